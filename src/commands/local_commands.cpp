// Every command that runs on this machine alone: the store, pairing, the shell. Kept apart from
// the commands that reach the network, so that a program of local commands links no network
// client.
#include "commands/local_commands.h"

#include <utility>

#include "commands/book.h"
#include "commands/chapter.h"
#include "commands/character.h"
#include "commands/conflict.h"
#include "commands/foreshadowing.h"
#include "commands/home.h"
#include "commands/layer.h"
#include "commands/plot_guide.h"
#include "commands/shell_commands.h"
#include "commands/statistics.h"
#include "commands/sync.h"
#include "commands/timeline.h"
#include "commands/version.h"
#include "commands/worldview.h"
#include "dispatch/command.h"

namespace penlark::commands {

std::vector<dispatch::CommandSpec> local_command_table() {
  std::vector<dispatch::CommandSpec> rows;
  auto add = [&rows](std::vector<dispatch::CommandSpec> area) {
    for (auto& row : area) rows.push_back(std::move(row));
  };
  // One line per area.
  add(shell_commands());
  add(book::book_commands());
  add(chapter::chapter_commands());
  add(version::version_commands());
  add(layer::layer_commands());
  add(plot_guide::plot_guide_commands());
  add(home::home_commands());
  add(character::character_commands());
  add(character::character_record_commands());
  add(worldview::worldview_commands());
  add(worldview::worldview_migration_commands());
  add(foreshadowing::foreshadowing_commands());
  add(timeline::timeline_commands());
  add(statistics::statistics_commands());
  add(conflict::conflict_commands());
  add(sync::sync_commands());
  return rows;
}

}  // namespace penlark::commands
