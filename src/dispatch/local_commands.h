// The rows that need neither the writing service nor the phone (local_commands.cpp): a program
// that runs only these links no network client.
#pragma once

#include <vector>

#include "dispatch/command.h"

namespace penlark::dispatch {

std::vector<CommandSpec> local_command_table();

}  // namespace penlark::dispatch
