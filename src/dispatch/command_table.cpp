#include <utility>

#include "app/shell_commands.h"
#include "commands/book.h"
#include "commands/chapter.h"
#include "commands/home.h"
#include "commands/layer.h"
#include "commands/plot_guide.h"
#include "commands/remote_service.h"
#include "commands/version.h"
#include "dispatch/command.h"

namespace penlark::dispatch {

std::vector<CommandSpec> build_command_table() {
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
  add(commands::remote_service_commands());
  return rows;
}

}  // namespace penlark::dispatch
