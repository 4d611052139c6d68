// The shell's own commands: greet, get_local_ip, get_stored_user, clear_stored_user.
#pragma once

#include <vector>

#include "dispatch/command.h"

namespace penlark::commands {

std::vector<dispatch::CommandSpec> shell_commands();

}  // namespace penlark::commands
