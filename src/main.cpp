// Process entry: start-up and the window's event loop.
#include "app/run.h"
#include "assets/embedded.h"
#include "shell/gtk_window_layer.h"

int main() {
  penlark::shell::GtkWindowLayer window(penlark::assets::embedded_assets());
  return penlark::run(window);
}
