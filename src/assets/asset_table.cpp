#include "assets/asset_table.h"

#include <array>
#include <utility>

namespace penlark::assets {

std::uint64_t path_hash(std::string_view key) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::vector<std::int32_t> build_slots(const std::vector<std::string_view>& keys) {
  if (keys.empty()) return {};
  std::size_t size = 1;
  while (size < keys.size() * 2) size <<= 1;  // load factor at most one half
  std::vector<std::int32_t> slots(size, -1);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::size_t at = path_hash(keys[i]) & (size - 1);
    while (slots[at] != -1) at = (at + 1) & (size - 1);
    slots[at] = static_cast<std::int32_t>(i);
  }
  return slots;
}

const AssetEntry* find_asset(const AssetTable& table, std::string_view key) {
  if (table.slot_count == 0) return nullptr;
  const std::size_t mask = table.slot_count - 1;
  for (std::size_t at = path_hash(key) & mask, probes = 0; probes < table.slot_count;
       at = (at + 1) & mask, ++probes) {
    const std::int32_t index = table.slots[at];
    if (index < 0) return nullptr;
    if (static_cast<std::size_t>(index) < table.count && table.entries[index].path == key)
      return &table.entries[index];
  }
  return nullptr;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"svg", "image/svg+xml"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"ico", "image/vnd.microsoft.icon"},
      {"json", "application/json"},
      {"woff2", "font/woff2"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
  }};
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& [known, type] : kTypes)
    if (ext == known) return type;
  return "application/octet-stream";
}

}  // namespace penlark::assets
