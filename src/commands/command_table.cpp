// The whole table: the local commands, then those that wait on the writing service or the phone.
#include "commands/command_table.h"

#include <utility>

#include "commands/local_commands.h"
#include "commands/remote_service.h"
#include "commands/story_analysis.h"
#include "commands/sync.h"

namespace penlark::commands {

std::vector<dispatch::CommandSpec> build_command_table() {
  std::vector<dispatch::CommandSpec> rows = local_command_table();
  auto add = [&rows](std::vector<dispatch::CommandSpec> area) {
    for (auto& row : area) rows.push_back(std::move(row));
  };
  // One line per area.
  add(remote_service_commands());
  add(story_analysis_commands());
  add(sync::sync_push_commands());
  return rows;
}

}  // namespace penlark::commands
