// What happens when the window "main" is asked to close: both local servers are told to stop.
#pragma once

#include <memory>

#include "app/global_state.h"

namespace penlark {

// Fires the LAN server's stop sender, then the WebSocket server's; a slot that is empty or
// whose lock is held is skipped without waiting. Never delays the close.
void on_close_requested(const std::shared_ptr<StopSlot>& server_shutdown,
                        const std::shared_ptr<StopSlot>& ws_shutdown);

}  // namespace penlark
