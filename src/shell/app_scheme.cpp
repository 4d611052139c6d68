// penlark://localhost/<path>: the embedded files, decoded per request.
#include <string>

#include "assets/serve.h"
#include "shell/shell_impl.h"

namespace penlark::shell {
namespace {

// Ends a request with one complete in-memory response; found and missing files both go through
// here.
void finish(WebKitURISchemeRequest* request, std::string body, const std::string& type,
            int status) {
  // WebKit may read the stream after this function has returned, so the body moves to the heap and
  // the GBytes deletes it when its last reference goes.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // Drops this function's reference alone: the stream holds its own on the bytes, as the response
  // does on the stream.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null path is looked up as the empty one.
  auto file = assets::serve_path(*impl->assets, path ? path : "");
  if (!file) {
    finish(request, "not found", "text/plain", 404);
    return;
  }
  finish(request, std::move(file->body), file->content_type, 200);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, Impl* impl) {
  // Requests get impl as a bare pointer with no destroy callback, so it has to outlive the
  // context's use of the scheme.
  webkit_web_context_register_uri_scheme(context, "penlark", &on_app_request, impl, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "penlark");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "penlark");
}

}  // namespace penlark::shell
