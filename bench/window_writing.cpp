// The writing screen's chapter in the real window: the program itself (WebKitGTK under Xvfb, in
// a network namespace of its own and a private home) driven through its benchmark hook
// (PENLARK_BENCH) by bench/window_writing_page.js, which ui/bench/writing.js runs in Chromium
// too. Chapters of 10k, 200k and 1.4M characters, plain and as the editor's HTML, are opened
// from the chapter list and continued chunk by chunk, beside the same text in a bare box; the
// table is printed by ui/bench/writingTable.js from the page's raw samples.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_support.h"
#include "common/json.h"

namespace {

using namespace penlark;
using namespace penlark::bench;

bool can_run(const std::string& command) { return shell(command + " >/dev/null 2>&1"); }

}  // namespace

int main() {
  if (!can_run("command -v xvfb-run") || !can_run("command -v node")) {
    std::printf("skipped: needs xvfb-run and node\n");
    return 0;
  }
  const fs::path penlark = build_folder() / "penlark";
  if (!fs::exists(penlark)) {
    std::printf("skipped: %s is missing\n", penlark.c_str());
    return 0;
  }
  fs::path root = make_private_home("window_writing");
  fs::create_directories(root / "cache");
  fs::create_directories(root / "config");
  fs::permissions(root / "runtime", fs::perms::owner_all);
  const std::string store = (root / "data" / "pen_lark" / "tamberly.db").string();
  if (!make_store(store, 0)) {
    std::fprintf(stderr, "making the store failed\n");
    return 1;
  }

  const fs::path source = PENLARK_SOURCE_DIR;
  std::ifstream page_in(source / "bench" / "window_writing_page.js");
  if (!page_in) {
    std::fprintf(stderr, "bench/window_writing_page.js is missing\n");
    return 1;
  }
  std::ostringstream page;
  page << "const BENCH = "
       << to_text(json{{"sizes", {10000, 200000, 1400000}},
                       {"repeats", 3},
                       {"chunks", 30},
                       {"window", true}})
       << "\n"
       << page_in.rdbuf();
  const fs::path script = root / "window_writing_page.js";
  std::ofstream(script) << page.str();

  // Only loopback inside a network namespace of its own; where none can be made, the machine's.
  std::string netns = ::getuid() == 0 ? "unshare -n" : "unshare -rn";
  std::string inside = netns + " sh -c 'ip link set lo up && exec \"$0\"' " + sh_quoted(penlark);
  if (!can_run(netns + " true")) {
    std::printf("no network namespace available; running in the machine's network\n");
    inside = sh_quoted(penlark);
  }
  const fs::path out = root / "window.out";
  const char* path = std::getenv("PATH");
  const std::string run = "env -i PATH=" + sh_quoted(path ? path : "/usr/bin:/bin") +
                          " HOME=" + sh_quoted(root.string()) +
                          " XDG_DATA_HOME=" + sh_quoted((root / "data").string()) +
                          " XDG_CONFIG_HOME=" + sh_quoted((root / "config").string()) +
                          " XDG_CACHE_HOME=" + sh_quoted((root / "cache").string()) +
                          " XDG_RUNTIME_DIR=" + sh_quoted((root / "runtime").string()) +
                          " PENLARK_BENCH=" + sh_quoted(script.string()) +
                          " timeout -k 5 900 xvfb-run -a -s '-screen 0 1600x1000x24' " + inside +
                          " >" + sh_quoted(out.string()) + " 2>" +
                          sh_quoted((root / "window.err").string());
  const std::string load_before = load_average();
  const bool ran = shell(run);

  std::ifstream lines_in(out);
  std::string line, answer;
  while (std::getline(lines_in, line))
    if (line.rfind("[bench] ", 0) == 0) answer = line.substr(8);
  if (!ran || answer.empty() || !json::parse(answer, nullptr, false).is_object()) {
    std::fprintf(stderr, "the window's benchmark failed\n");
    shell("tail -20 " + sh_quoted(out.string()) + " >&2; tail -20 " +
          sh_quoted((root / "window.err").string()) + " >&2");
    return 1;
  }
  const fs::path answer_file = root / "answer.json";
  std::ofstream(answer_file) << answer;
  std::printf("real window, load %s (at the start %s)\n", load_average().c_str(),
              load_before.c_str());
  std::fflush(stdout);
  return shell("node " + sh_quoted((source / "ui" / "bench" / "writingTable.js").string()) + " " +
               sh_quoted(answer_file.string()))
             ? 0
             : 1;
}
