// Loaded by WebKit into the window's web process, from the folder "web-extensions" beside the
// program: the web process keeps its freed memory as the window's process does.
#include <webkit2/webkit-web-extension.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/freed_memory.h"

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  namespace platform = penlark::platform;
  const platform::EngineVersion running{webkit_get_major_version(), webkit_get_minor_version(),
                                        webkit_get_micro_version()};
  const auto kept = platform::keep_freed_pages(platform::kKeepFreedPages, running);
  // The smoke test reads what this process did on the output it shares with the window's.
  const char* smoke = std::getenv("PENLARK_SMOKE");
  if (smoke != nullptr && std::strcmp(smoke, "1") == 0) {
    const std::string line =
        "[smoke] freed pages in the web process: " + platform::freed_pages_report(running, kept) +
        "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
}
