#include "common/output_line.h"

#include <cstdio>
#include <string>

namespace penlark {
namespace {

void write_line(FILE* to, std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), to);
  std::fflush(to);
}

}  // namespace

void out_line(std::string_view text) { write_line(stdout, text); }
void err_line(std::string_view text) { write_line(stderr, text); }

}  // namespace penlark
