#include "commands/remote_service.h"

#include "commands/ai_chat.h"
#include "commands/feedback.h"
#include "commands/hot_idea.h"
#include "commands/sensitive_word.h"
#include "commands/writing_tool.h"

namespace penlark::commands {

std::vector<dispatch::CommandSpec> remote_service_commands() {
  std::vector<dispatch::CommandSpec> rows;
  for (auto area : {hot_idea_commands(), writing_tool_commands(), ai_chat_commands(),
                    sensitive_word_commands(), feedback_commands()})
    for (auto& row : area) rows.push_back(std::move(row));
  return rows;
}

}  // namespace penlark::commands
