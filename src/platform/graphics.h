// Whether this machine renders with a graphics processor. Where it has none, Mesa's software
// GL stands in for one, and a web view compositing its layers through it spends more per frame
// than one that paints on the processor.
#pragma once

#include <filesystem>

namespace penlark::platform {

// True when `dri` (the kernel's DRM device folder) holds a render node ("renderD128", ...):
// a GPU the web view can composite on.
bool has_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace penlark::platform
