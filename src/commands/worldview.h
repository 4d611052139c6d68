// The worldview commands: a book's locations, rules and items (one merged list), factions
// and quests, and the copy of an earlier schema's worldview table into them. All run on the
// main thread; rows created here carry user id 0, volume 1 and the source "user".
#pragma once

#include <vector>

#include "dispatch/command.h"

namespace penlark::commands::worldview {

std::vector<dispatch::CommandSpec> worldview_commands();
// migrate_worldview_data.
std::vector<dispatch::CommandSpec> worldview_migration_commands();

}  // namespace penlark::commands::worldview
