// Loaded by WebKit into the window's web process, from the folder "web-extensions" beside the
// program: the web process keeps its freed memory as the window's process does.
#include <webkit2/webkit-web-extension.h>

#include "platform/freed_memory.h"

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  penlark::platform::keep_freed_pages(penlark::platform::kKeepFreedPages);
}
