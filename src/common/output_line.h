// The program's diagnostic lines. Each is written whole by one call and flushed at once, so
// lines of concurrent threads never interleave within a line and a reader of the pipe sees
// each as it happens.
#pragma once

#include <string_view>

namespace penlark {

void out_line(std::string_view text);  // standard output
void err_line(std::string_view text);  // standard error

}  // namespace penlark
