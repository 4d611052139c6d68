// The commands of AI story analysis: layered worldview inference after a save, and AI
// conflict detection over one chapter. Both wait on the writing service, so both run on
// the remote-call pool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/expected.h"
#include "dispatch/command.h"
#include "grpc/client.h"
#include "worldview/inference_flow.h"

namespace penlark::commands {

namespace worldview {

// The model of worldview inference in the program: one streamed chat call per prompt, with
// the signed-in user's token read afresh on every call.
::penlark::worldview::AiCaller make_ai_caller(WritingToolClient client);

Expected<::penlark::worldview::InferenceResponse, std::string> infer_worldview(
    const dispatch::CommandContext& ctx, int64_t chapter_id, const std::string& chapter_summary,
    int32_t chapter_index, int64_t user_id, int64_t book_id);

}  // namespace worldview

// infer_worldview, detect_conflicts
std::vector<dispatch::CommandSpec> story_analysis_commands();

}  // namespace penlark::commands
