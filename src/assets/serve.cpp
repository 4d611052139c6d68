#include "assets/serve.h"

#include <array>

#include "assets/brotli_stream.h"
#include "common/utf8.h"

namespace penlark::assets {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return utf8_lossy(out);
}

std::optional<std::string> asset_get(const AssetTable& table, std::string_view key) {
  const AssetEntry* entry = find_asset(table, key);
  if (entry == nullptr) return std::nullopt;
  return brotli_decode(entry->brotli);
}

std::optional<ServedFile> serve_path(const AssetTable& table, std::string_view request_path) {
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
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
