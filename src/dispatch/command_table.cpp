#include <utility>

#include "dispatch/command.h"

namespace penlark::dispatch {

std::vector<CommandSpec> build_command_table() {
  std::vector<CommandSpec> rows;
  auto add = [&rows](std::vector<CommandSpec> area) {
    for (auto& row : area) rows.push_back(std::move(row));
  };
  // One line per area.
  (void)add;
  return rows;
}

}  // namespace penlark::dispatch
