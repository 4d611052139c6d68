// What the transfer benchmarks share: a private home with a store made by the program's own
// schema code and filled with varied chapter text, the process's resident memory from
// /proc, steps timed in a child process of their own, medians and the machine's load.
#pragma once

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "database/manager.h"
#include "platform/process_memory.h"

namespace penlark::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Chapters of about 3,000 CJK characters, varied enough that a compressor has real work
// (repeating text would make every compressor look fast).
inline std::string cjk_text(int seed, int chars) {
  std::string out;
  out.reserve(static_cast<size_t>(chars) * 3 + static_cast<size_t>(chars) / 60);
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (int i = 0; i < chars; ++i) {
    x = x * 1664525u + 1013904223u;
    char32_t cp = 0x4E00 + static_cast<char32_t>((x >> 8) % 3000);
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
    if (i % 60 == 59) out += "\n";
  }
  return out;
}

// About 9 KB of file per chapter: 5,500 chapters make a store of about 50 MB.
inline constexpr int kChaptersFor50MB = 5500;

// A store made by the program's own schema code, then one book of `chapters` chapters.
inline bool make_store(const std::string& path, int chapters) {
  {
    db::DatabaseManager manager{path, std::nullopt};
    if (!db::initialize(manager)) return false;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(db,
                         "INSERT INTO books (title, user_id, type_id, chapter_count, created_at) "
                         "VALUES ('长篇', 0, 1, 0, 1700000000)",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* st = nullptr;
  ok = ok && sqlite3_prepare_v2(db,
                                "INSERT INTO chapters (book_id, title, word_count, content, "
                                "created_at, chapter_index) VALUES (1, ?, 3000, ?, 1700000000, ?)",
                                -1, &st, nullptr) == SQLITE_OK;
  for (int i = 1; ok && i <= chapters; ++i) {
    std::string title = fmt::format("第{}章", i), text = cjk_text(i, 3000);
    sqlite3_bind_text(st, 1, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 3, i);
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

inline fs::path& private_home_root() {
  static fs::path root;
  return root;
}
inline pid_t& private_home_owner() {
  static pid_t owner = 0;
  return owner;
}

// A private home (HOME and the XDG folders) under /tmp; gives its root. It is removed when
// the benchmark exits, by failure too (never by a child that exits).
inline fs::path make_private_home(const char* name) {
  std::string tmpl = fmt::format("/tmp/penlark-bench-{}-XXXXXX", name);
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  fs::path root = mkdtemp(buf.data());
  private_home_root() = root;
  private_home_owner() = ::getpid();
  std::atexit([] {
    if (::getpid() != private_home_owner()) return;
    std::error_code ec;
    fs::remove_all(private_home_root(), ec);
  });
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  fs::create_directories(root / "runtime");
  fs::create_directories(root / "data" / "pen_lark");
  return root;
}

using platform::reset_peak_rss;
using platform::status_kib;

inline void quiet_stdout() {
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, 1);
    ::close(null);
  }
}

inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  double a = 0, b = 0, c = 0;
  in >> a >> b >> c;
  return fmt::format("{:.2f} {:.2f} {:.2f} on {} cores", a, b, c, sysconf(_SC_NPROCESSORS_ONLN));
}

struct Run {
  double ms = 0;
  double growth_mib = 0;  // the step's peak resident size above its start
  double tools_mib = 0;   // the largest peak of the programs the step ran (gzip, gunzip)
};

// Runs fn in a child process with standard output silenced; the child's own time of fn and
// its memory. Exits the benchmark when fn fails.
inline Run in_child(const std::function<bool()>& fn) {
  struct Report {
    int ok;
    double ms;
    long start_kib, peak_kib, tools_kib;
  };
  int pipefd[2];
  if (::pipe(pipefd) != 0) std::exit(1);
  std::fflush(stdout);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipefd[0]);
    quiet_stdout();
    reset_peak_rss();
    Report r{};
    r.start_kib = status_kib("VmRSS:");
    auto t0 = Clock::now();
    r.ok = fn() ? 1 : 0;
    r.ms = ms_since(t0);
    r.peak_kib = status_kib("VmHWM:");
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    r.tools_kib = usage.ru_maxrss;
    (void)!::write(pipefd[1], &r, sizeof r);
    _exit(0);
  }
  ::close(pipefd[1]);
  Report r{};
  ssize_t got = ::read(pipefd[0], &r, sizeof r);
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (got != static_cast<ssize_t>(sizeof r) || !r.ok) {
    std::fprintf(stderr, "a benchmark step failed\n");
    std::exit(1);
  }
  return {r.ms, (r.peak_kib - r.start_kib) / 1024.0, r.tools_kib / 1024.0};
}

// The median time; the memory figures are the highest of the runs.
inline Run median(std::vector<Run> runs) {
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.ms < b.ms; });
  Run m = runs[runs.size() / 2];
  for (const Run& r : runs) {
    m.growth_mib = std::max(m.growth_mib, r.growth_mib);
    m.tools_mib = std::max(m.tools_mib, r.tools_mib);
  }
  return m;
}

// Backups an import left beside the store.
inline void remove_backups(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("tamberly.db.", 0) == 0) fs::remove(e.path());
}

inline std::string sh_quoted(const std::string& path) { return "'" + path + "'"; }

inline bool shell(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

inline double mib(uint64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

// ---- whole processes ---------------------------------------------------------------------

// The build folder, where the benchmark and the tools are.
inline fs::path build_folder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

struct ProcessRun {
  double ms = 0;        // from the spawn to the exit
  double cpu_ms = 0;    // the program's processor time, user and system
  double peak_mib = 0;  // the program's peak resident size
};

// One run of `argv` (a path and its arguments) with standard output to `out`; exits the
// benchmark when the program fails.
inline ProcessRun run_process(const std::vector<std::string>& argv,
                              const std::string& out = "/dev/null") {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::fflush(stdout);
  // The child starts on this process's memory (it is spawned from it) and its peak counts
  // from there: this process's own peak is set back to its current size first.
  reset_peak_rss();
  auto t0 = Clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), ::environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  if (rc != 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return {ms_since(t0), ms(usage.ru_utime) + ms(usage.ru_stime), usage.ru_maxrss / 1024.0};
}

// `rounds` runs of each program, alternating so that both meet the same machine: the median
// wall and processor times and the largest peak of each.
inline std::pair<ProcessRun, ProcessRun> alternate(const std::vector<std::string>& ours,
                                                   const std::vector<std::string>& reference,
                                                   int rounds) {
  std::vector<ProcessRun> a, b;
  for (int i = 0; i < rounds; ++i) {
    a.push_back(run_process(ours));
    b.push_back(run_process(reference));
  }
  auto summary = [](std::vector<ProcessRun>& runs) {
    ProcessRun m;
    auto median_of = [&runs](double ProcessRun::*field) {
      std::sort(runs.begin(), runs.end(),
                [field](const ProcessRun& x, const ProcessRun& y) { return x.*field < y.*field; });
      return runs[runs.size() / 2].*field;
    };
    m.ms = median_of(&ProcessRun::ms);
    m.cpu_ms = median_of(&ProcessRun::cpu_ms);
    for (const ProcessRun& r : runs) m.peak_mib = std::max(m.peak_mib, r.peak_mib);
    return m;
  };
  return {summary(a), summary(b)};
}

// "what   ours X  reference Y  ratio R (goal G)"
inline void ratio_line(const std::string& what, double ours, double reference, const char* unit,
                       double goal) {
  double ratio = ours / std::max(reference, 1e-9);
  std::printf("%-44s ours %10.2f %-3s reference %10.2f %-3s ratio %5.2f (goal <= %.1f)%s\n",
              what.c_str(), ours, unit, reference, unit, ratio, goal,
              ratio <= goal ? "" : "  MISSED");
  std::fflush(stdout);
}

}  // namespace penlark::bench
