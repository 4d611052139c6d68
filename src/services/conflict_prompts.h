// The texts of AI conflict detection: the system prompt of every call, the one-line digests
// of characters and worldview entries, and the three questions, each embedding the whole
// chapter uncut. Pure functions.
#pragma once

#include <string>
#include <string_view>

#include "records/character.h"
#include "records/world.h"

namespace penlark::services::conflict_detection {

extern const char CONFLICT_SYSTEM_PROMPT[];

// "- 名字: 主角类型, 重要程度5, 存活"
std::string format_character_line(const Character& c);
// "- [location] 青云山: 描述" (nothing after ": " without content)
std::string format_world_rule_line(const WorldviewEntry& e);

// Lines joined with line feeds, no line feed after the last.
std::string build_character_prompt(std::string_view character_lines,
                                   std::string_view chapter_content);
std::string build_world_prompt(std::string_view world_lines, std::string_view chapter_content);
std::string build_timeline_prompt(std::string_view chapter_content);

}  // namespace penlark::services::conflict_detection
