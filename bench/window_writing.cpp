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
#include "window_run.h"

namespace {

using namespace penlark;
using namespace penlark::bench;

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

  const std::string load_before = load_average();
  const std::string answer = run_window_page(root, penlark, script, 900);
  if (answer.empty() || !json::parse(answer, nullptr, false).is_object()) return 1;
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
