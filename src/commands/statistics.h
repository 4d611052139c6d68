// The writing statistics of a book: totals and streaks, words per day, the characters that
// appear most. They only read, on the main thread.
#pragma once

#include <vector>

#include "dispatch/command.h"

namespace penlark::commands::statistics {

std::vector<dispatch::CommandSpec> statistics_commands();

}  // namespace penlark::commands::statistics
