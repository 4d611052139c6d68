// Every command that runs on this machine alone: the store, pairing, the shell. Kept apart from
// the commands that reach the network, so that a program of local commands links no network
// client.
#include <utility>

#include "app/shell_commands.h"
#include "commands/book.h"
#include "commands/chapter.h"
#include "commands/character.h"
#include "commands/conflict.h"
#include "commands/foreshadowing.h"
#include "commands/home.h"
#include "commands/layer.h"
#include "commands/plot_guide.h"
#include "commands/statistics.h"
#include "commands/sync.h"
#include "commands/version.h"
#include "commands/worldview.h"
#include "dispatch/command.h"
#include "dispatch/local_commands.h"

namespace penlark::dispatch {

std::vector<CommandSpec> local_command_table() {
  std::vector<CommandSpec> rows;
  auto add = [&rows](std::vector<CommandSpec> area) {
    for (auto& row : area) rows.push_back(std::move(row));
  };
  // One line per area.
  add(shell_commands());
  add(commands::book::book_commands());
  add(commands::chapter::chapter_commands());
  add(commands::version::version_commands());
  add(commands::layer::layer_commands());
  add(commands::plot_guide::plot_guide_commands());
  add(commands::home::home_commands());
  add(commands::character::character_commands());
  add(commands::character::character_record_commands());
  add(commands::worldview::worldview_commands());
  add(commands::worldview::worldview_migration_commands());
  add(commands::foreshadowing::foreshadowing_commands());
  add(commands::foreshadowing::timeline_commands());
  add(commands::statistics::statistics_commands());
  add(commands::conflict::conflict_commands());
  add(commands::sync::sync_commands());
  return rows;
}

}  // namespace penlark::dispatch
