#include "app/shutdown.h"

namespace penlark {

void on_close_requested(const std::shared_ptr<StopSlot>& server_shutdown,
                        const std::shared_ptr<StopSlot>& ws_shutdown) {
  for (const auto* slot : {&server_shutdown, &ws_shutdown})
    if (*slot) (*slot)->try_take_and_fire();
}

}  // namespace penlark
