// The character commands: a book's characters with their profiles, and the records that
// hang off a character (arc snapshots, presence logs, states, aliases, relationships).
// All run on the main thread; new rows carry user id 0.
#pragma once

#include <vector>

#include "dispatch/command.h"

namespace penlark::commands::character {

// Characters and profiles, including the extraction entry points.
std::vector<dispatch::CommandSpec> character_commands();
// Arc snapshots, presence logs, states, aliases and relationships.
std::vector<dispatch::CommandSpec> character_record_commands();

}  // namespace penlark::commands::character
