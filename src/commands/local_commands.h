// The rows that need neither the writing service nor the phone: a program that runs only these
// links no network client.
#pragma once

#include <vector>

#include "dispatch/command.h"

namespace penlark::commands {

std::vector<dispatch::CommandSpec> local_command_table();

}  // namespace penlark::commands
