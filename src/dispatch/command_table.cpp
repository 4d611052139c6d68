// The whole table: the local commands, then those that wait on the writing service or the phone.
#include <utility>

#include "commands/remote_service.h"
#include "commands/story_analysis.h"
#include "commands/sync.h"
#include "dispatch/command.h"
#include "dispatch/local_commands.h"

namespace penlark::dispatch {

std::vector<CommandSpec> build_command_table() {
  std::vector<CommandSpec> rows = local_command_table();
  auto add = [&rows](std::vector<CommandSpec> area) {
    for (auto& row : area) rows.push_back(std::move(row));
  };
  // One line per area.
  add(commands::remote_service_commands());
  add(commands::story_analysis_commands());
  add(commands::sync::sync_push_commands());
  return rows;
}

}  // namespace penlark::dispatch
