// The home screen's command: the recently worked-on books of every user. It writes
// "[DEBUG] " and "[ERROR] " lines to standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dispatch/command.h"

namespace penlark::commands::home {

using dispatch::CommandResult;

// 10 books when no limit is given, never more than 50; a negative limit lists every book.
CommandResult get_recent_writings(const dispatch::CommandContext& ctx,
                                  std::optional<int32_t> limit);

std::vector<dispatch::CommandSpec> home_commands();

}  // namespace penlark::commands::home
