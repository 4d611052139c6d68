// The window layer over GTK 3 and WebKitGTK 4.1: the window "main" showing the embedded
// interface under penlark://localhost, the page bridge over the dispatcher, the opener and the
// close request.
//
// Threads: everything here runs on the GTK main thread; the dispatcher's main queue is
// drained there from a GLib idle source scheduled by its wake-up.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/window_layer.h"
#include "assets/asset_table.h"

namespace penlark::shell {

class GtkWindowLayer final : public WindowLayer {
 public:
  explicit GtkWindowLayer(const assets::AssetTable& assets);
  ~GtkWindowLayer() override;
  GtkWindowLayer(const GtkWindowLayer&) = delete;
  GtkWindowLayer& operator=(const GtkWindowLayer&) = delete;

  void on_close_requested(std::function<void()> listener) override;
  Status<std::string> run(dispatch::Dispatcher& dispatcher, std::function<void()> setup) override;
  // A message dialog titled "penlark" with "确定", the program's icon, kept above other windows
  // and closed by itself after a minute; nothing without a display.
  void show_notice(const std::string& text) override;
  // The same dialog beside the window, once it shows: it waits for nobody.
  void show_notice_beside(const std::string& text) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace penlark::shell
