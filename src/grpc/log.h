// Diagnostic lines of the writing-service client and its commands: one line per call, so
// lines of concurrent calls never interleave within a line.
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <string_view>

namespace penlark::rpc {

inline void out_line(std::string_view text) { fmt::print(stdout, "{}\n", text); }
inline void err_line(std::string_view text) { fmt::print(stderr, "{}\n", text); }

}  // namespace penlark::rpc
