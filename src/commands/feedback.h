// Feedback to the writing service: checked locally, then sent with the signed-in user's token.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"
#include "common/json.h"
#include "dispatch/command.h"
#include "grpc/client.h"

namespace penlark::commands {

struct FeedbackResult {
  bool success = false;
  std::string message;
  int64_t feedback_id = 0;
};

ordered_json feedback_result_json(const FeedbackResult& r);

// The first failing local check's text, or nothing: content not blank, 10 to 500 characters
// (code points, surrounding blanks counted), type "suggestion" or "complaint".
std::optional<std::string> feedback_input_error(const std::string& content,
                                                const std::string& feedback_type);

// A reply with success false is still a result, not a failure.
Expected<FeedbackResult, std::string> submit_feedback(GrpcClient& grpc, int64_t user_id,
                                                      const std::string& content,
                                                      const std::string& feedback_type);

// submit_feedback
std::vector<dispatch::CommandSpec> feedback_commands();

}  // namespace penlark::commands
