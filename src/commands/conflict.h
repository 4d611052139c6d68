// The conflict commands: a book's or a chapter's continuity conflicts, their status, new
// records singly or in a batch, the purge of settled ones and the three option lists. They
// run as tasks on the shared runtime and answer the records as written, in declared key order.
#pragma once

#include <vector>

#include "dispatch/command.h"

namespace penlark::commands::conflict {

std::vector<dispatch::CommandSpec> conflict_commands();

}  // namespace penlark::commands::conflict
