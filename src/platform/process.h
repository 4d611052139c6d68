// Starting helper programs without a shell and without leaving zombies.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"

namespace penlark::platform {

// The tool's absolute path in the system's own folders (/usr/bin, /bin, /usr/local/bin),
// when there is an executable of that name; PATH is not consulted.
std::optional<std::string> find_system_tool(std::string_view name);

// Starts `program` (an absolute path) with `args`, its standard streams on /dev/null. A
// detached waiter reaps it and then calls `on_exit` with the wait status, if given; the
// caller never waits. The error is the system's text.
Expected<pid_t, std::string> spawn_detached(const std::string& program,
                                            const std::vector<std::string>& args,
                                            std::function<void(int status)> on_exit = nullptr);

}  // namespace penlark::platform
