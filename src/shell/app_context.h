// The application's fixed configuration and the context the window runs with.
#pragma once

#include <string>

#include "assets/asset_table.h"
#include "common/expected.h"

namespace penlark::shell {

struct WindowConfig {
  std::string label = "main";
  std::string title = "penlark";
  double width = 1200;
  double height = 800;
  std::string url = "index.html";  // of the embedded files
  bool devtools = false;
};

struct AppConfig {
  std::string product_name = "pen_lark";
  std::string version = "0.1.0";
  std::string identifier = "com.zorvane.penlark";
  WindowConfig window;
  // Development builds load the interface from the dev server instead of the table.
  std::string dev_url;
};

struct AppContext {
  AppConfig config;
  const assets::AssetTable* assets = nullptr;
};

AppContext build_app_context(const assets::AssetTable& assets);

// build_app_context on a thread of its own with an 8 MiB stack, joined before returning.
Expected<AppContext, std::string> build_app_context_on_large_stack(
    const assets::AssetTable& assets);

}  // namespace penlark::shell
