// The program's two local servers for the end-to-end rig: the LAN sync server on 9527 and the
// WebSocket server on 9528, wired as start-up wires them, with the rig's own page origin
// trusted beside the app's. They bind fixed ports on every interface, so they start only in
// a network namespace of the test's own.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "app/global_state.h"
#include "bridge_server.h"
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
// `pairing_checks`, when not 0, bounds the codes checked over one code's life, so that a test
// crowds the throttle out with a few hundred addresses rather than thousands.
Expected<std::function<void()>, std::string> start_local_servers(GlobalState& global,
                                                                 dispatch::Runtime& runtime,
                                                                 const std::string& page_origin,
                                                                 size_t pairing_checks = 0);

// Gives the pairing a clock that a test moves on, so that a code expires without a five-minute
// wait: POST /__e2e/pairing/age {"seconds": N} puts it N seconds further. Call it before anything
// else takes the pairing manager.
ControlRoutes pairing_clock_routes(GlobalState& global);

}  // namespace penlark::e2e
