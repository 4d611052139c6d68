#include "platform/graphics.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_env.h"

namespace penlark::platform {
namespace {

namespace fs = std::filesystem;

TEST(Graphics, OnlyARenderNodeCountsAsAGpu) {
  testing::TempEnv env;
  const fs::path dri = env.root() / "dri";
  EXPECT_FALSE(has_render_node(dri));  // no such folder: a machine without DRM
  fs::create_directories(dri);
  EXPECT_FALSE(has_render_node(dri));
  // A display card alone, the prefix, a name with more after the number, a folder of the name.
  for (const char* name : {"card0", "renderD", "renderD128x", "render128", "by-path"})
    std::ofstream(dri / name).put('\0');
  EXPECT_FALSE(has_render_node(dri));
  std::ofstream(dri / "renderD128").put('\0');
  EXPECT_TRUE(has_render_node(dri));
}

}  // namespace
}  // namespace penlark::platform
