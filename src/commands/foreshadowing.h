// The foreshadowing and timeline commands. Threads are addressed by their text id, timeline
// events by their row number. All run on the main thread; new rows carry user id 0.
#pragma once

#include <vector>

#include "dispatch/command.h"

namespace penlark::commands::foreshadowing {

std::vector<dispatch::CommandSpec> foreshadowing_commands();
std::vector<dispatch::CommandSpec> timeline_commands();

}  // namespace penlark::commands::foreshadowing
