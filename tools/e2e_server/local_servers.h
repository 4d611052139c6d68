// The program's two local servers for the end-to-end rig: the LAN sync server on 9527 and the
// WebSocket server on 9528, wired as start-up wires them, with the rig's own page origin
// trusted beside the app's. They bind fixed ports on every interface, so they start only in
// a network namespace of the test's own.
#pragma once

#include <functional>
#include <string>

#include "app/global_state.h"
#include "common/expected.h"
#include "dispatch/runtime.h"

namespace penlark::e2e {

// The interfaces a test makes in its namespace are named with this prefix.
inline constexpr const char* kRigInterfacePrefix = "plrig";

// Whether this process shares the network of the machine's first process (when that can be
// told), or sees interfaces the test did not make: there the fixed ports are not the test's to
// take.
bool in_machine_network();

// Starts both servers and waits until both accept connections. The answer stops them.
Expected<std::function<void()>, std::string> start_local_servers(GlobalState& global,
                                                                 dispatch::Runtime& runtime,
                                                                 const std::string& page_origin);

}  // namespace penlark::e2e
