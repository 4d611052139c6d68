// The embedded interface files: a read-only table from URL path ("/index.html",
// "/assets/index-1a2b3c4d.js") to the file's Brotli stream and content type.
//
// The table is generated at build time (tools/asset_gen) as an open-addressing hash table,
// so a lookup is one hash and a short probe with no allocation. This header is shared by the
// generator and the program: keep it free of anything but the standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace penlark::assets {

struct AssetEntry {
  std::string_view path;          // the key, with its leading "/"
  std::string_view content_type;  // e.g. "text/javascript"
  std::string_view brotli;        // the file's bytes as one Brotli stream
};

struct AssetTable {
  const AssetEntry* entries = nullptr;
  std::size_t count = 0;
  // Index into `entries` per slot, -1 for a free slot; the slot count is a power of two
  // (or zero for an empty table).
  const std::int32_t* slots = nullptr;
  std::size_t slot_count = 0;
};

// 64-bit FNV-1a of the key; the generator and the lookup must agree on it.
std::uint64_t path_hash(std::string_view key);

// The slots for `keys` (distinct), each slot holding the index of its key or -1.
std::vector<std::int32_t> build_slots(const std::vector<std::string_view>& keys);

// The entry stored under exactly `key`, or null.
const AssetEntry* find_asset(const AssetTable& table, std::string_view key);

// The content type of a file by its extension (case-insensitive);
// "application/octet-stream" for one we do not know.
std::string_view content_type_for(std::string_view path);

}  // namespace penlark::assets
