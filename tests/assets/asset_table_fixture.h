// An asset table built at test time, shaped like the generated one.
#pragma once

#include <brotli/encode.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "assets/asset_table.h"

namespace penlark::testing {

// `size` goes in as the room in `out` and comes back as the number of bytes written, so the final
// resize cuts the buffer down to the stream itself.
inline std::string brotli_encode(const std::string& raw) {
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  // The bound is 0 when it would not fit a size_t; the buffer then gets the raw size and 64 bytes
  // more.
  if (size == 0) size = raw.size() + 64;
  std::string out(size, '\0');
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                        raw.size(), reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// Owns the strings and vectors behind `table_`, which holds raw pointers into `entries_` and
// `slots_`. A copied table would still point into its source, hence the deleted copies; the object
// must also outlive whatever `table()` hands out.
class OwnedAssetTable {
 public:
  // Each file's content is compressed; `corrupt` keys get a stream that does not decode.
  OwnedAssetTable(std::vector<std::pair<std::string, std::string>> files,
                  std::vector<std::string> corrupt = {}) {
    for (auto& [path, body] : files) {
      paths_.push_back(path);
      streams_.push_back(brotli_encode(body));
    }
    for (auto& path : corrupt) {
      paths_.push_back(path);
      streams_.push_back(std::string("\xff\xfe not brotli", 13));
    }
    // Views are taken once `paths_` has stopped growing: a later push_back could move the strings
    // and leave the keys dangling.
    std::vector<std::string_view> keys;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      entries_.push_back({paths_[i], assets::content_type_for(paths_[i]), streams_[i]});
      keys.push_back(paths_[i]);
    }
    slots_ = assets::build_slots(keys);
    table_ = {entries_.data(), entries_.size(), slots_.data(), slots_.size()};
  }
  OwnedAssetTable(const OwnedAssetTable&) = delete;
  OwnedAssetTable& operator=(const OwnedAssetTable&) = delete;

  const assets::AssetTable& table() const { return table_; }

 private:
  std::vector<std::string> paths_;
  std::vector<std::string> streams_;
  std::vector<assets::AssetEntry> entries_;
  std::vector<std::int32_t> slots_;
  assets::AssetTable table_;
};

}  // namespace penlark::testing
