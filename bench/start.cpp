// A start that does nothing costly: `penlark_invoke get_books` on a small store beside
// `sqlite3 store 'select * from books'` (whole processes, alternating), and the disk syncs of
// the store's preparation: on a first start (a new file) and on a start over a current store.
//
// The syncs are counted in this process: the engine calls fsync/fdatasync through the C
// library, and the two below stand in for them.
#include <sys/syscall.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {
std::atomic<int> g_syncs{0};
}  // namespace

extern "C" int fsync(int fd) {
  ++g_syncs;
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
extern "C" int fdatasync(int fd) {
  ++g_syncs;
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

namespace {

using namespace penlark;
using namespace penlark::bench;

constexpr int kRounds = 31;

// The syncs of one preparation of the store at `path`.
int preparation_syncs(const std::string& path) {
  g_syncs = 0;
  db::DatabaseManager manager{path, std::nullopt};
  if (!db::initialize(manager)) {
    std::fprintf(stderr, "preparing the store failed\n");
    std::exit(1);
  }
  return g_syncs.load();
}

}  // namespace

int main() {
  fs::path root = make_private_home("start");
  std::string store = (root / "data" / "pen_lark" / "tamberly.db").string();
  // The preparation's note on standard output is not part of the figures.
  std::fflush(stdout);
  int saved_stdout = ::dup(1);
  quiet_stdout();
  int first = preparation_syncs(store);
  int again = preparation_syncs(store);
  std::fflush(stdout);
  ::dup2(saved_stdout, 1);
  ::close(saved_stdout);

  // A small store: a few books, as a new writer has.
  sqlite3* db = nullptr;
  sqlite3_open(store.c_str(), &db);
  for (int i = 1; i <= 5; ++i) {
    auto sql = fmt::format(
        "INSERT INTO books (title, user_id, type_id, created_at) VALUES ('书{}', 0, 1, 1700000000)",
        i);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);

  std::string invoke = (build_folder() / "penlark_invoke").string();
  auto [ours, reference] =
      alternate({invoke, "get_books"}, {"/usr/bin/sqlite3", store, "select * from books"}, kRounds);

  std::printf("load %s\n", load_average().c_str());
  ratio_line("penlark_invoke get_books (small store)", ours.ms, reference.ms, "ms", 3.0);
  std::printf("%-44s ours %10.1f MiB reference %10.1f MiB\n", "  peak resident size", ours.peak_mib,
              reference.peak_mib);
  std::printf("%-44s %d (goal: a few)\n", "disk syncs of a first start", first);
  std::printf("%-44s %d (goal: 0)\n", "disk syncs of a start over a current store", again);
  return 0;
}
