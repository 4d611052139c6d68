// The plot-guide commands, the fixed intent types and the rule-based plot suggestions.
// Guides are read and written as user 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/command.h"
#include "records/manuscript.h"
#include "records/manuscript_requests.h"

namespace penlark::commands::plot_guide {

using dispatch::CommandResult;

CommandResult get_plot_guide(const dispatch::CommandContext& ctx, int64_t chapter_id);
CommandResult get_unapplied_plot_guide(const dispatch::CommandContext& ctx, int64_t book_id);
CommandResult get_plot_guides_by_book(const dispatch::CommandContext& ctx, int64_t book_id);
// Makes the new guide the book's only pending one; answers it as stored.
CommandResult save_plot_guide(const dispatch::CommandContext& ctx,
                              const SavePlotGuideRequest& request);
CommandResult mark_plot_guide_applied(const dispatch::CommandContext& ctx, int64_t id);
CommandResult delete_plot_guide(const dispatch::CommandContext& ctx, int64_t id);
CommandResult get_intent_types();
// Two suggestions by the chapter's band, and a third after a fight or conflict.
std::vector<PlotSuggestion> suggest_plot_directions(int64_t book_id, int64_t chapter_index,
                                                    const std::optional<std::string>& summary);

std::vector<dispatch::CommandSpec> plot_guide_commands();

}  // namespace penlark::commands::plot_guide
