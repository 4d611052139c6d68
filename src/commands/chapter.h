// The chapter commands. Each body takes its decoded arguments and answers JSON text or
// the error text the page shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/command.h"

namespace penlark::commands::chapter {

using dispatch::CommandResult;

// Answers the whole list at once; the text is built from the rows without holding them as records.
CommandResult get_chapters(const dispatch::CommandContext& ctx, int64_t book_id);
// Reads a single page and holds it in memory while the JSON is built.
CommandResult get_chapters_paginated(const dispatch::CommandContext& ctx, int64_t book_id,
                                     int64_t offset, int64_t limit);
CommandResult get_chapter_count(const dispatch::CommandContext& ctx, int64_t book_id);
// Answers null when there is no such chapter.
CommandResult get_chapter(const dispatch::CommandContext& ctx, int64_t id);
// Answers the new chapter's id as text. The word count is worked out from content.
CommandResult create_chapter(const dispatch::CommandContext& ctx, int64_t book_id,
                             const std::string& title, const std::string& content,
                             int64_t chapter_index);
// Answers null on success; a chapter that doesn't exist is an error.
CommandResult update_chapter(const dispatch::CommandContext& ctx, int64_t id,
                             const std::optional<std::string>& title,
                             const std::optional<std::string>& content);
// Answers null on success and an error when there was nothing to delete.
CommandResult delete_chapter(const dispatch::CommandContext& ctx, int64_t id);

std::vector<dispatch::CommandSpec> chapter_commands();

}  // namespace penlark::commands::chapter
