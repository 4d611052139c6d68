// Every command of the writing-service client, for the command table.
#pragma once

#include <vector>

#include "dispatch/command.h"

namespace penlark::commands {

std::vector<dispatch::CommandSpec> remote_service_commands();

}  // namespace penlark::commands
