#include <utility>

#include "app/shell_commands.h"
#include "dispatch/command.h"

namespace penlark::dispatch {

std::vector<CommandSpec> build_command_table() {
  std::vector<CommandSpec> rows;
  auto add = [&rows](std::vector<CommandSpec> area) {
    for (auto& row : area) rows.push_back(std::move(row));
  };
  // One line per area.
  add(shell_commands());
  return rows;
}

}  // namespace penlark::dispatch
