// The book commands. They run as tasks on the shared runtime and act for the stored user
// (0 when none is stored): the owner is never taken from the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/command.h"

namespace penlark::commands::book {

using dispatch::CommandResult;

// The stored user's id; 0 when no user is stored or the file cannot be read. Reads the
// file on the blocking pool.
int64_t book_command_current_user();

CommandResult get_books(const dispatch::CommandContext& ctx);
CommandResult get_book(const dispatch::CommandContext& ctx, int64_t id);
CommandResult create_book(const dispatch::CommandContext& ctx, const std::string& title,
                          const std::optional<std::string>& description,
                          const std::optional<std::string>& cover_url,
                          const std::optional<std::string>& type_name);
// Changes the given title and description (a description can be changed, not cleared) and
// stamps the update time.
CommandResult update_book(const dispatch::CommandContext& ctx, int64_t id,
                          const std::optional<std::string>& title,
                          const std::optional<std::string>& description);
CommandResult delete_book(const dispatch::CommandContext& ctx, int64_t id);

std::vector<dispatch::CommandSpec> book_commands();

}  // namespace penlark::commands::book
