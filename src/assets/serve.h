// Serving the embedded interface: how a request path of the web view (or of the end-to-end
// test server) becomes one file of the asset table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assets/asset_table.h"

namespace penlark::assets {

// Percent-decodes `text`; a "%" not followed by two hex digits stays as it is, and byte
// sequences that are not UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

struct ServedFile {
  std::string key;  // the entry actually served, e.g. "/index.html" for an unknown path
  std::string content_type;
  std::string body;
};

// The file for a request path: one trailing "/" removed, percent-decoded, "" meaning
// "index.html"; then the path itself, the path + ".html", the path + "/index.html" and
// finally "/index.html", the first that is present and decodes. None when even the page
// itself is missing.
std::optional<ServedFile> serve_path(const AssetTable& table, std::string_view request_path);

}  // namespace penlark::assets
