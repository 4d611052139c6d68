#include "assets/serve.h"

#include <array>

#include "assets/brotli_stream.h"
#include "common/percent_decode.h"
#include "common/utf8.h"

namespace penlark::assets {

std::string percent_decode_lossy(std::string_view text) {
  return utf8_lossy(percent_decode_bytes(text));
}

std::optional<ServedFile> serve_path(const AssetTable& table, std::string_view request_path) {
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode_lossy(request_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  const std::array<std::string, 4> candidates{"/" + path, "/" + path + ".html",
                                              "/" + path + "/index.html", "/index.html"};
  for (const auto& key : candidates) {
    const AssetEntry* entry = find_asset(table, key);
    if (entry == nullptr) continue;
    auto body = brotli_decode(entry->brotli);
    if (!body) continue;  // a corrupt stream counts as a missing file
    return ServedFile{
        .key = key, .content_type = std::string(entry->content_type), .body = std::move(*body)};
  }
  return std::nullopt;
}

}  // namespace penlark::assets
