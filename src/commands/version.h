// The chapter-version commands. Every version is read and written as user 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/command.h"

namespace penlark::commands::version {

using dispatch::CommandResult;

// At most 50 when no limit is given.
CommandResult get_chapter_versions(const dispatch::CommandContext& ctx, int64_t chapter_id,
                                   std::optional<int64_t> limit);
CommandResult get_version_detail(const dispatch::CommandContext& ctx, int64_t version_id);
CommandResult create_version_snapshot(const dispatch::CommandContext& ctx, int64_t chapter_id,
                                      const std::optional<std::string>& notes);
CommandResult add_version_notes(const dispatch::CommandContext& ctx, int64_t version_id,
                                const std::string& notes);
// Puts the version's content back into its chapter and records that as a new version.
CommandResult restore_version(const dispatch::CommandContext& ctx, int64_t chapter_id,
                              int64_t version_id);
CommandResult compare_versions(const dispatch::CommandContext& ctx, int64_t version_id1,
                               int64_t version_id2);
CommandResult delete_version(const dispatch::CommandContext& ctx, int64_t version_id);
// Keeps 20 when no count is given.
CommandResult cleanup_old_versions(const dispatch::CommandContext& ctx, int64_t chapter_id,
                                   std::optional<int64_t> keep_count);

std::vector<dispatch::CommandSpec> version_commands();

}  // namespace penlark::commands::version
