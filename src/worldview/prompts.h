// The four inference prompts: fixed instruction text in "---名称---" sections, each inserted
// value cut to its byte budget, and the whole prompt cut to its cap. Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace penlark::worldview::inference_flow {

std::string build_realtime_prompt(std::string_view book_title, std::string_view book_type,
                                  std::string_view world_snapshot,
                                  std::string_view chapter_summary);

std::string build_summary_prompt(std::string_view book_title, std::string_view book_type,
                                 std::string_view volume_snapshot,
                                 const std::vector<std::string>& chapter_summaries,
                                 std::string_view character_states);

std::string build_volume_prompt(std::string_view book_title, std::string_view book_type,
                                std::string_view previous_snapshot,
                                const std::vector<std::string>& volume_summary,
                                std::string_view core_character_arcs);

std::string build_global_prompt(std::string_view book_title, std::string_view book_type,
                                std::string_view global_snapshot,
                                const std::vector<std::string>& volume_snapshots,
                                std::string_view main_quest_status);

}  // namespace penlark::worldview::inference_flow
