// Whole-store transfers: the export beside `gzip -6` of a consistent copy of the store, and
// the import (unpack, verify, back up, swap) beside `gunzip` + integrity_check + a file copy.
// Both sides take the same input, on the same machine in the same run, alternating.
//
// Each step runs in a child process of its own: the time is the child's own, the memory the
// child's peak resident size above its start (for the bare side also the largest peak of
// the programs it ran). Two store sizes show whether memory grows with the store.
//
// Usage: bench_transfer [chapters of the large store] (default about 50 MB); -- flags are
// ignored, so `make bench` may pass its own.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "sync/export.h"
#include "sync/import.h"

namespace {

using namespace penlark::bench;

constexpr int kRuns = 5;

bool integrity_ok(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  bool ok = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW &&
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok";
  sqlite3_finalize(st);
  sqlite3_close(db);
  return ok;
}

void line(const char* name, const Run& ours, const Run& bare) {
  double bare_peak = std::max(bare.growth_mib, bare.tools_mib);
  std::printf("  %-7s %9.1f ms %9.1f ms %6.2fx   %8.1f MiB %8.1f MiB\n", name, ours.ms, bare.ms,
              ours.ms / std::max(bare.ms, 1e-9), ours.growth_mib, bare_peak);
  std::fflush(stdout);
}

void run_size(const fs::path& root, int chapters) {
  fs::path dir = root / "data" / "pen_lark";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string store = (dir / "tamberly.db").string();
  if (!make_store(store, chapters)) {
    std::fprintf(stderr, "seeding the store failed\n");
    std::exit(1);
  }
  std::string copy = (root / "copy.db").string();
  fs::copy_file(store, copy, fs::copy_options::overwrite_existing);  // nothing writes meanwhile
  std::string out = (root / "export.db.gz").string();
  std::string bare_out = (root / "bare.db.gz").string();

  std::vector<Run> ours, bare;
  for (int i = 0; i < kRuns; ++i) {
    ours.push_back(in_child([&] {
      return static_cast<bool>(penlark::sync::copy_database_file_compressed(store, out, {}));
    }));
    bare.push_back(in_child(
        [&] { return shell("gzip -6 -c " + sh_quoted(copy) + " > " + sh_quoted(bare_out)); }));
  }
  std::printf("store %.1f MiB (%d chapters); export %.1f MiB, gzip -6 %.1f MiB\n",
              mib(fs::file_size(store)), chapters, mib(fs::file_size(out)),
              mib(fs::file_size(bare_out)));
  std::printf("  %-7s %12s %12s %7s   %12s %12s\n", "", "ours", "bare", "ratio", "ours peak+",
              "bare peak");
  line("export", median(ours), median(bare));

  // Both sides take the exported file; each import keeps a backup, removed between runs.
  ours.clear();
  bare.clear();
  std::string unpacked = (root / "unpacked.db").string();
  std::string backup = (root / "backup.db").string();
  for (int i = 0; i < kRuns; ++i) {
    ours.push_back(in_child([&] {
      penlark::sync::ImportOptions options;
      options.clock = penlark::system_utc_clock();
      return static_cast<bool>(penlark::sync::import_database(out, store, options, nullptr));
    }));
    remove_backups(dir);
    bare.push_back(in_child([&] {
      if (!shell("gunzip -c " + sh_quoted(out) + " > " + sh_quoted(unpacked))) return false;
      if (!integrity_ok(unpacked)) return false;
      fs::copy_file(store, backup, fs::copy_options::overwrite_existing);
      return true;
    }));
  }
  line("import", median(ours), median(bare));
  fs::remove(copy);
  fs::remove(out);
  fs::remove(bare_out);
  fs::remove(unpacked);
  fs::remove(backup);
}

}  // namespace

int main(int argc, char** argv) {
  int chapters = kChaptersFor50MB;
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') chapters = std::max(1, std::atoi(argv[i]));
  fs::path root = make_private_home("transfer");
  std::printf("load before: %s\n", load_average().c_str());
  std::printf("medians of %d runs; peak+ is the rise of resident memory during the step\n", kRuns);
  run_size(root, std::max(1, chapters / 5));
  run_size(root, chapters);
  std::printf("load after: %s\n", load_average().c_str());
  fs::remove_all(root);
  return 0;
}
