// The whole command table: every area's rows, the local ones first (local_commands.h).
#pragma once

#include <vector>

#include "dispatch/command.h"

namespace penlark::commands {

std::vector<dispatch::CommandSpec> build_command_table();

}  // namespace penlark::commands
