// Runs the real window once for a benchmark: the program under Xvfb with its benchmark hook
// (PENLARK_BENCH) pointed at a page script, in a private home and, where one can be made, in
// a network namespace of its own holding only loopback.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_support.h"

namespace penlark::bench {

inline bool can_run(const std::string& command) { return shell(command + " >/dev/null 2>&1"); }

// The page's answer (its last "[bench] " line), or "" when the window failed, after printing
// the tails of its output to standard error.
inline std::string run_window_page(const fs::path& root, const fs::path& penlark,
                                   const fs::path& script, int limit_seconds) {
  std::string netns = ::getuid() == 0 ? "unshare -n" : "unshare -rn";
  std::string inside = netns + " sh -c 'ip link set lo up && exec \"$0\"' " + sh_quoted(penlark);
  if (!can_run(netns + " true")) {
    std::printf("no network namespace available; running in the machine's network\n");
    inside = sh_quoted(penlark);
  }
  const fs::path out = root / "window.out", err = root / "window.err";
  const char* path = std::getenv("PATH");
  const std::string run = "env -i PATH=" + sh_quoted(path ? path : "/usr/bin:/bin") +
                          " HOME=" + sh_quoted(root.string()) +
                          " XDG_DATA_HOME=" + sh_quoted((root / "data").string()) +
                          " XDG_CONFIG_HOME=" + sh_quoted((root / "config").string()) +
                          " XDG_CACHE_HOME=" + sh_quoted((root / "cache").string()) +
                          " XDG_RUNTIME_DIR=" + sh_quoted((root / "runtime").string()) +
                          " PENLARK_BENCH=" + sh_quoted(script.string()) + " timeout -k 5 " +
                          std::to_string(limit_seconds) +
                          " xvfb-run -a -s '-screen 0 1600x1000x24' " + inside + " >" +
                          sh_quoted(out.string()) + " 2>" + sh_quoted(err.string());
  const bool ran = shell(run);

  std::ifstream lines_in(out);
  std::string line, answer;
  while (std::getline(lines_in, line))
    if (line.rfind("[bench] ", 0) == 0) answer = line.substr(8);
  if (!ran || answer.empty()) {
    std::fprintf(stderr, "the window's benchmark failed\n");
    shell("tail -20 " + sh_quoted(out.string()) + " >&2; tail -20 " + sh_quoted(err.string()) +
          " >&2");
    return "";
  }
  return answer;
}

}  // namespace penlark::bench
