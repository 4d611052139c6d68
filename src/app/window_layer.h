// What start-up needs of the window layer (GTK + WebKitGTK, src/shell/). Implemented there;
// start-up (run.h) drives it.
#pragma once

#include <functional>
#include <string>

#include "common/expected.h"
#include "dispatch/dispatcher.h"

namespace penlark {

class WindowLayer {
 public:
  virtual ~WindowLayer() = default;

  // Registers the listener of the close request of the window "main". It runs on the main
  // thread once per close request, before the window is gone, and must not block.
  virtual void on_close_requested(std::function<void()> listener) = 0;

  // Builds the window "main" with the embedded page and its bridge over `dispatcher`, calls
  // `setup` once on the main thread as the event loop starts (before any command is
  // handled), and runs the loop on the calling (main) thread until it ends. The bridge
  // answers each page call through dispatcher.invoke(), delivers the reply and events on the
  // main thread, and drains dispatcher.main_queue() whenever its wake-up fires
  // (set_wakeup: e.g. g_main_context_invoke on the default context).
  // The error is the reason the window could not be built or run.
  virtual Status<std::string> run(dispatch::Dispatcher& dispatcher,
                                  std::function<void()> setup) = 0;

  // A message in a dialog of its own, for a start that ends before any window: returns when
  // the writer has closed it (at once where there is no display).
  virtual void show_notice(const std::string& text) { (void)text; }

  // A message beside the window, for a start that goes on: shown once the window is up (call
  // before run), never in the way of the window or of anything that serves meanwhile.
  virtual void show_notice_beside(const std::string& text) { (void)text; }
};

}  // namespace penlark
