// The writing-layer state commands, keyed by the user id the page sends and the chapter.
// They write "[DEBUG] " lines (and one "[ERROR] " line) to standard output.
#pragma once

#include <cstdint>
#include <vector>

#include "dispatch/command.h"
#include "records/manuscript_requests.h"

namespace penlark::commands::layer {

using dispatch::CommandResult;

CommandResult get_layer_state(const dispatch::CommandContext& ctx, int64_t user_id,
                              int64_t chapter_id);
// Inserts the pair's row or rewrites it in place; answers its id.
CommandResult save_layer_state(const dispatch::CommandContext& ctx,
                               const SaveLayerStateRequest& request);
CommandResult delete_layer_state(const dispatch::CommandContext& ctx, int64_t user_id,
                                 int64_t chapter_id);

std::vector<dispatch::CommandSpec> layer_commands();

}  // namespace penlark::commands::layer
