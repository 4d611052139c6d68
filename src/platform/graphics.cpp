/*
 * Scans the device folder for a render node's name; no device is opened.
 */
#include "platform/graphics.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

namespace penlark::platform {

bool has_render_node(const std::filesystem::path& dri) {
  static constexpr std::string_view kPrefix = "renderD";
  std::error_code ec;
  // A missing or unreadable folder sets ec and ends the loop, giving false without throwing.
  // "renderD128" matches; "card0" and a bare "renderD" do not.
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() > kPrefix.size() && name.compare(0, kPrefix.size(), kPrefix) == 0 &&
        std::all_of(name.begin() + static_cast<long>(kPrefix.size()), name.end(),
                    [](unsigned char c) { return std::isdigit(c) != 0; }))
      return true;
  }
  return false;
}

}  // namespace penlark::platform
