// The foreshadowing commands. Threads are addressed by their text id. All run on the main
// thread; new rows carry user id 0.
#pragma once

#include <vector>

#include "dispatch/command.h"

namespace penlark::commands::foreshadowing {

std::vector<dispatch::CommandSpec> foreshadowing_commands();

}  // namespace penlark::commands::foreshadowing
