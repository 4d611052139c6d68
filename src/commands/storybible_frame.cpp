/*
 * Gives story-bible commands their time text and their blank test, which rests on the
 * repositories' white-space splitter.
 */
#include "commands/storybible_frame.h"

#include "common/time_text.h"
#include "repositories/foreshadowing_words.h"

namespace penlark::commands::storybible {

std::string now_text(const dispatch::CommandContext& ctx) {
  return format_unix_timestamp(ctx.now());
}

bool is_blank(std::string_view text) {
  // Text that splits into no words is blank: "" and "  " both are.
  return repositories::analysis::split_white_space(text).empty();
}

std::optional<std::string> unless_blank(const std::optional<std::string>& text) {
  if (!text || is_blank(*text)) return std::nullopt;
  return text;
}

}  // namespace penlark::commands::storybible
