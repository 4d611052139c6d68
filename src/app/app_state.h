// The command state (dispatch/state.h) taken from the process-wide state.
#pragma once

#include "app/global_state.h"
#include "dispatch/state.h"

namespace penlark {

// Copies the path and the five handles (same instances) out of the process-wide state.
AppState app_state_from(const GlobalState& global);

}  // namespace penlark
