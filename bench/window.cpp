// The real window's big moments: the program itself (WebKitGTK under Xvfb, in a network
// namespace of its own and a private home) driven through its benchmark hook (PENLARK_BENCH)
// by bench/window_page.js. The store holds a book of 5,000 chapters and one chapter of 1.4M
// CJK characters (4.2 MB) in the three forms it is stored in: 14,000 paragraphs, one paragraph
// of lines, plain text. Each figure prints as ours / goal / ratio:
//   - open to editable and painted (median of the later opens), for each form;
//   - a key in the middle of the chapter, keydown to the frame painted after it (median, p95);
//   - the session's first chapter open beside a later one;
//   - the main process's peak with the 5,000-chapter list open, above its idle size, beside the
//     size of the whole-book answer.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "commands/command_table.h"
#include "common/json.h"
#include "dispatch/dispatcher.h"
#include "window_run.h"

namespace {

using namespace penlark;
using namespace penlark::bench;

constexpr int kChapters = 5000;
constexpr int kLines = 14000;
constexpr int kLineChars = 100;  // 1.4M characters
constexpr int kRepeats = 5;
constexpr int kKeys = 30;

// The big chapter's lines: CJK characters of the counted range with commas and full stops.
std::vector<std::string> big_lines() {
  std::vector<std::string> lines;
  uint32_t x = 20240601;
  for (int i = 0; i < kLines; ++i) {
    std::string line;
    for (int c = 0; c < kLineChars; ++c) {
      x = x * 1103515245u + 12345u;
      const uint32_t r = (x >> 8) % 100;
      const char32_t cp = r < 5 ? (r < 4 ? 0xFF0C : 0x3002) : 0x4E00 + (x >> 12) % 20902;
      line += static_cast<char>(0xE0 | (cp >> 12));
      line += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      line += static_cast<char>(0x80 | (cp & 0x3F));
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines, const std::string& open,
                   const std::string& between, const std::string& close) {
  std::string out = open;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += between;
    out += lines[i];
  }
  return out + close;
}

struct Seeded {
  int64_t big_book = 0, plain = 0, lines = 0, paragraphs = 0;
  size_t answer_bytes = 0;
};

// Through the real handler: the book of the list (made as the other benchmarks make it), the
// big chapter's book and its three forms, and the size of the list's whole-book answer.
Expected<Seeded, std::string> seed(const std::string& store) {
  if (!make_store(store, kChapters)) return fail("seeding the store failed");
  dispatch::Runtime runtime{1, 1};
  dispatch::AppState state;
  state.db_path = store;
  dispatch::Dispatcher handler{commands::build_command_table(),
                               std::make_shared<const dispatch::AppState>(std::move(state)),
                               runtime};
  auto call = [&](const char* cmd, const json& args) -> Expected<std::string, std::string> {
    auto out = dispatch::invoke_and_wait(handler, cmd, to_text(args)).result;
    if (!out) return fail(std::string(cmd) + ": " + out.error());
    return std::move(*out);
  };
  Seeded s;
  const auto book = PL_TRY(
      call("create_book", {{"title", "长章"}, {"description", nullptr}, {"typeName", nullptr}}));
  s.big_book = std::stoll(book);
  const auto lines = big_lines();
  const std::vector<std::pair<int64_t*, std::string>> forms = {
      {&s.plain, joined(lines, "", "\n", "")},
      {&s.lines, joined(lines, "<p>", "<br>", "</p>")},
      {&s.paragraphs, joined(lines, "<p>", "</p><p>", "</p>")},
  };
  int index = 1;
  for (const auto& [id, content] : forms) {
    const auto made = PL_TRY(call("create_chapter", {{"bookId", s.big_book},
                                                     {"title", "长章"},
                                                     {"content", content},
                                                     {"chapterIndex", index++}}));
    *id = std::stoll(made);
  }
  s.answer_bytes = PL_TRY(call("get_chapters", {{"bookId", 1}})).size();
  return s;
}

double quantile(std::vector<double> xs, double q) {
  if (xs.empty()) return 0;
  std::sort(xs.begin(), xs.end());
  const double at = (xs.size() - 1) * q;
  const size_t lo = static_cast<size_t>(at);
  const size_t hi = std::min(lo + 1, xs.size() - 1);
  return xs[lo] + (xs[hi] - xs[lo]) * (at - lo);
}

std::vector<double> numbers(const json& list) {
  std::vector<double> out;
  for (const auto& x : list) out.push_back(x.get<double>());
  return out;
}

std::string runs(const std::vector<double>& xs) {
  std::string out;
  for (double x : xs) out += fmt::format("{}{:.0f}", out.empty() ? "" : " ", x);
  return out;
}

void figure(const std::string& name, double ours, double goal, const char* unit,
            const std::string& detail = "", bool strict = false) {
  const bool met = strict ? ours < goal : ours <= goal;
  std::printf("%-48s %10.1f %-3s / %8.1f %-3s / %5.2f%s%s\n", name.c_str(), ours, unit, goal, unit,
              ours / std::max(goal, 1e-9), met ? "" : "  MISSED",
              detail.empty() ? "" : ("   " + detail).c_str());
}

}  // namespace

int main() {
  if (!can_run("command -v xvfb-run")) {
    std::printf("skipped: needs xvfb-run\n");
    return 0;
  }
  const fs::path penlark = build_folder() / "penlark";
  if (!fs::exists(penlark)) {
    std::printf("skipped: %s is missing\n", penlark.c_str());
    return 0;
  }
  fs::path root = make_private_home("window");
  fs::create_directories(root / "cache");
  fs::create_directories(root / "config");
  fs::permissions(root / "runtime", fs::perms::owner_all);
  std::string store = (root / "data" / "pen_lark" / "tamberly.db").string();

  std::fflush(stdout);
  int saved_stdout = ::dup(1);
  quiet_stdout();  // the preparation's note
  auto seeded = seed(store);
  std::fflush(stdout);
  ::dup2(saved_stdout, 1);
  ::close(saved_stdout);
  if (!seeded) {
    std::fprintf(stderr, "%s\n", seeded.error().c_str());
    return 1;
  }

  // The page script, after the ids it needs.
  std::ifstream page_in(fs::path(PENLARK_SOURCE_DIR) / "bench" / "window_page.js");
  if (!page_in) {
    std::fprintf(stderr, "bench/window_page.js is missing\n");
    return 1;
  }
  std::ostringstream page;
  page << "const BENCH = "
       << to_text(json{{"bookId", 1},
                       {"chapters", kChapters},
                       {"bigBookId", seeded->big_book},
                       {"plainId", seeded->plain},
                       {"linesId", seeded->lines},
                       {"paragraphsId", seeded->paragraphs},
                       {"repeats", kRepeats},
                       {"keys", kKeys}})
       << "\n"
       << page_in.rdbuf();
  const fs::path script = root / "window_page.js";
  std::ofstream(script) << page.str();

  const std::string load_before = load_average();
  const std::string page_answer = run_window_page(root, penlark, script, 960);
  const json r = json::parse(page_answer, nullptr, false);
  if (!r.is_object()) return 1;

  std::printf("load %s (at the start %s); %s\n", load_average().c_str(), load_before.c_str(),
              r.value("webkit", "").c_str());
  std::printf("%-48s %14s / %12s / ratio\n", "figure (window, median of the runs)", "ours", "goal");
  const auto plain = numbers(r["open"]["plain"]), lines = numbers(r["open"]["lines"]),
             paragraphs = numbers(r["open"]["paragraphs"]);
  figure("open, 14,000 <p>", quantile(paragraphs, 0.5), 420, "ms", "runs: " + runs(paragraphs));
  figure("open, one <p> of <br>", quantile(lines, 0.5), 420, "ms", "runs: " + runs(lines));
  figure("open, plain text", quantile(plain, 0.5), 420, "ms", "runs: " + runs(plain));
  for (const auto& [form, name] :
       {std::pair{"paragraphs", "14,000 <p>"}, {"plain", "plain text"}}) {
    const auto keys = numbers(r["keys"][form]["samples"]);
    const std::string typed =
        fmt::format("{} keys, {} characters more", keys.size(), r["keys"][form].value("typed", 0));
    figure(fmt::format("key in the middle, {}, median", name), quantile(keys, 0.5), 16, "ms", typed,
           true);
    figure(fmt::format("key in the middle, {}, p95", name), quantile(keys, 0.95), 33, "ms",
           fmt::format("max {:.1f} ms", quantile(keys, 1)), true);
  }
  const double first = r["firstOpen"].get<double>(), later = quantile(plain, 0.5);
  figure("first chapter of the session (plain) / a later", first / later, 1.5, "x",
         fmt::format("{:.0f} ms, later {:.0f} ms", first, later));
  const double idle = r["idle"]["rss"].get<double>() / 1024.0;
  const double peak = r["listOpen"]["hwm"].get<double>() / 1024.0;
  const double open_rss = r["listOpen"]["rss"].get<double>() / 1024.0;
  const double answer = mib(seeded->answer_bytes);
  figure(
      "main process peak, list open, above idle / answer", (peak - idle) / answer, 3, "x",
      fmt::format("peak {:.0f} MiB, idle {:.0f}, list open {:.0f}, after {:.0f}; answer {:.1f} MiB",
                  peak, idle, open_rss, r["afterList"]["rss"].get<double>() / 1024.0, answer));
  // Where an open's time goes: the processor time of the main process (the commands, the
  // bridge, the window) and of the web process (script, layout, paint) during it.
  for (const auto& [form, name] : {std::pair{"paragraphs", "14,000 <p>"},
                                   {"lines", "one <p> of <br>"},
                                   {"plain", "plain text"}}) {
    std::vector<double> main, web;
    for (const auto& c : r["openCpu"][form]) {
      main.push_back(c["main"].get<double>());
      web.push_back(c["web"].get<double>());
    }
    std::printf("  open, %s: processor per open, main process %.0f ms, web process %.0f ms\n", name,
                quantile(main, 0.5), quantile(web, 0.5));
  }
  for (const auto& [form, name] :
       {std::pair{"paragraphs", "14,000 <p>"}, {"plain", "plain text"}}) {
    const auto& k = r["keys"][form];
    const double n = std::max<double>(1, k["samples"].size());
    std::printf(
        "  keys, %s: processor per key, main process %.1f ms, web process %.1f ms; longest "
        "task after a pause in the typing %.0f ms\n",
        name, k["cpu"]["main"].get<double>() / n, k["cpu"]["web"].get<double>() / n,
        k.value("pause", 0.0));
  }
  // What a key costs where the chapter's length plays no part.
  for (const auto& [form, name] : {std::pair{"small", "a chapter of 3,000 characters"},
                                   {"bare", "a bare editable box on the page"}}) {
    const auto keys = numbers(r["keys"][form]["samples"]);
    std::printf("  keys for reference, %s: median %.1f ms, p95 %.1f ms\n", name,
                quantile(keys, 0.5), quantile(keys, 0.95));
  }
  std::printf("  list of %d painted in %.0f ms; main process at the end %.0f MiB\n", kChapters,
              r["list"].get<double>(), r["end"]["rss"].get<double>() / 1024.0);
  return 0;
}
