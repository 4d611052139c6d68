// The window's icon, drawn at start-up: an ink-green rounded square with a pale quill stroke.
#include <cmath>
#include <cstdint>

#include "shell/shell_impl.h"

namespace penlark::shell {

GdkPixbuf* make_window_icon() {
  constexpr int kSize = 32;
  GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kSize, kSize);
  if (icon == nullptr) return nullptr;
  const int stride = gdk_pixbuf_get_rowstride(icon);
  guchar* pixels = gdk_pixbuf_get_pixels(icon);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      guchar* p = pixels + y * stride + x * 4;
      // Rounded corners of radius 6.
      const double cx = x < 6 ? 6 - x : (x > 25 ? x - 25 : 0);
      const double cy = y < 6 ? 6 - y : (y > 25 ? y - 25 : 0);
      const bool inside = std::hypot(cx, cy) <= 6.0;
      // The stroke: a band along the diagonal from the lower left to the upper right.
      const double d = std::fabs((x + y) - 31.0) / std::sqrt(2.0);
      const bool stroke = inside && d < 2.0 && x > 7 && x < 25;
      p[0] = stroke ? 0xf4 : 0x2f;
      p[1] = stroke ? 0xef : 0x3a;
      p[2] = stroke ? 0xe4 : 0x36;
      p[3] = inside ? 0xff : 0x00;
    }
  }
  return icon;
}

}  // namespace penlark::shell
