// The timeline commands: a book's events, addressed by their row number. All run on the main
// thread; new rows carry user id 0.
#pragma once

#include <vector>

#include "dispatch/command.h"

namespace penlark::commands::timeline {

std::vector<dispatch::CommandSpec> timeline_commands();

}  // namespace penlark::commands::timeline
