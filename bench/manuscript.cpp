// Manuscript commands on a large store, each beside the bare SQLite statements that fetch or
// write the same rows: median time and peak heap of both, and their ratio.
//
// Store: one book of 5,000 chapters of about 3,000 CJK characters with 3 versions each, and
// 10 books of 500 chapters. Each command opens its own connection per call, as the program
// does, so the bare side opens one per call too.
#include "records/manuscript.h"

#include <fmt/format.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/book.h"
#include "commands/chapter.h"
#include "commands/home.h"
#include "commands/version.h"
#include "database/manager.h"
#include "repositories/chapter.h"

// ---- heap accounting: every malloc of the process, SQLite's included ----------------------
extern "C" {
// These are the names under which glibc exposes its own allocator. The replacements below must
// call them, since a call to malloc from inside malloc would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}
namespace {
// Live heap in bytes as malloc_usable_size reports it, not as requested. A free gets only the
// pointer, so the usable size is the one figure that both ends can read and that cancels out
// exactly. The atomics are constant-initialized, so allocations made before main can already be
// counted.
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};
// fetch_add returns the level before the change, so adding delta again gives the level this call
// produced. The loop then raises the peak: a failed exchange reloads `peak`, and the loop ends
// once the stored peak is at least `now`. With 100 live, a delta of 50 and a peak of 120, the peak
// becomes 150. It runs inside malloc, so it must not allocate.
void note(int64_t delta) {
  int64_t now = g_live.fetch_add(delta, std::memory_order_relaxed) + delta;
  int64_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}
}  // namespace
extern "C" {
// A failed allocation returns null and leaves the count alone. The recorded size may exceed n,
// because the allocator rounds requests up.
void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  if (p) note(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}
void* calloc(size_t n, size_t s) {
  void* p = __libc_calloc(n, s);
  if (p) note(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}
void* realloc(void* old, size_t n) {
  // The old size has to be read first, as the block may be gone after the call. Only the
  // difference is recorded: growing from 104 to 264 usable bytes notes 160. A null result with n
  // above zero means the old block still stands, so nothing changes, while a null result for n ==
  // 0 means it was released and its whole size is taken off.
  int64_t before = old ? static_cast<int64_t>(malloc_usable_size(old)) : 0;
  void* p = __libc_realloc(old, n);
  if (p)
    note(static_cast<int64_t>(malloc_usable_size(p)) - before);
  else if (n == 0)
    note(-before);
  return p;
}
void free(void* p) {
  // The size must be read while the block is still owned; after the release the pointer may no
  // longer be inspected.
  if (p) note(-static_cast<int64_t>(malloc_usable_size(p)));
  __libc_free(p);
}
}

namespace {

using namespace penlark;
using Clock = std::chrono::steady_clock;

// The two figures are summarized differently: the time is the median of the runs, the peak is the
// largest of them.
struct Sample {
  double median_ms = 0;
  int64_t peak_bytes = 0;
};

// Median wall time of `runs` calls and the highest heap rise above the level before each.
Sample measure(int runs, const std::function<void()>& fn) {
  std::vector<double> times;
  int64_t peak = 0;
  for (int i = 0; i < runs; ++i) {
    // The baseline is taken anew for each run and the peak is lowered to it. Memory kept from an
    // earlier run, such as a cache, therefore counts as level and not as rise, and an earlier peak
    // cannot leak into this run.
    int64_t base = g_live.load();
    g_peak.store(base);
    auto t0 = Clock::now();
    fn();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    peak = std::max(peak, g_peak.load() - base);
  }
  std::sort(times.begin(), times.end());
  // The index picks the middle of the sorted times: 2 for 5 runs, 10 for 21, 0 for a single one.
  // The callers pass odd counts, so this is the true median. `runs` must be at least 1, or the
  // index would point into an empty vector.
  return {times[times.size() / 2], peak};
}

// The file that bare_open opens, read at each call. main points it at a copy for the bare deletion
// and then back; the commands do not follow it, as they take their path from the application
// state.
std::string g_path;

// Accepts the success codes of both preparing and stepping, so one helper serves all calls.
// Anything else ends the process, because a time measured over a failed statement would be
// meaningless.
void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

// A connection as the program opens one.
sqlite3* bare_open() {
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(
            g_path.c_str(), &db,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
            nullptr),
        db, "open");
  // Waits up to 5 seconds for another connection's lock before giving up. This and the foreign key
  // setting below belong to the connection and are not stored in the file, so each opening has to
  // repeat them.
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  return db;
}

// Runs one statement with integer parameters, touching every column of every row.
int64_t bare_run(sqlite3* db, const char* sql, std::initializer_list<int64_t> params) {
  sqlite3_stmt* st = nullptr;
  check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), db, sql);
  // SQLite numbers parameters from 1. A statement that repeats ?1 needs just one value, while
  // plain ? marks take one value each, in the order they appear.
  int i = 1;
  for (int64_t p : params) sqlite3_bind_int64(st, i++, p);
  int64_t bytes = 0;
  int rc;
  // A statement without result rows, such as an UPDATE, returns SQLITE_DONE on the first step and
  // skips the body, so the same helper runs reads and writes. The code that ended the loop is
  // checked afterwards, which catches an error halfway through the rows.
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      if (sqlite3_column_type(st, c) == SQLITE_TEXT) {
        // The text is fetched before its length, the order SQLite documents for getting the byte
        // count of the UTF-8 form. The sum mixes text bytes with 1 for each nonzero number; it
        // exists to make the loop touch the values.
        sqlite3_column_text(st, c);
        bytes += sqlite3_column_bytes(st, c);
      } else {
        bytes += sqlite3_column_int64(st, c) != 0;
      }
    }
  }
  check(rc, db, sql);
  sqlite3_finalize(st);
  return bytes;
}

void bare_exec(sqlite3* db, const char* sql) {
  check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

std::string cjk_text(int seed, int chars) {
  std::string out;
  out.reserve(static_cast<size_t>(chars) * 3);
  for (int i = 0; i < chars; ++i) {
    // The code points run from 0x4E00 to 0x55CF, a range in which UTF-8 takes exactly three bytes.
    // With i = 0 and seed = 0, 0x4E00 splits into E4 B8 80. The same seed gives the same text on
    // each run, and 3,000 characters make 9,000 bytes plus 50 line breaks.
    char32_t cp = 0x4E00 + static_cast<char32_t>((i * 7 + seed * 13) % 2000);
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
    if (i % 60 == 59) out += "\n";
  }
  return out;
}

// One transaction, prepared inserts.
void seed() {
  sqlite3* db = bare_open();
  // Outside a transaction each insert would commit by itself, and seeding 10,000 chapters and
  // 15,000 versions would spend its time on commits.
  bare_exec(db, "BEGIN");
  sqlite3_stmt *book, *chapter, *version;
  sqlite3_prepare_v2(db,
                     "INSERT INTO books (title, user_id, type_id, chapter_count, created_at, "
                     "updated_at) VALUES (?, 0, 1, ?, 1700000000, ?)",
                     -1, &book, nullptr);
  sqlite3_prepare_v2(
      db,
      "INSERT INTO chapters (book_id, user_id, title, word_count, content, created_at, updated_at, "
      "chapter_index) VALUES (?, 0, ?, 3000, ?, 1700000000, ?, ?)",
      -1, &chapter, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO chapter_versions (chapter_id, version_number, content, "
                     "is_auto_saved, created_at, user_id) VALUES (?, ?, ?, 0, 1700000000, 0)",
                     -1, &version, nullptr);
  // The three statements are shared by all books: a reset makes a statement ready to run again but
  // keeps its old bindings, so each pass binds every parameter anew.
  auto add_book = [&](const std::string& title, int chapters, bool with_versions, int64_t when) {
    sqlite3_bind_text(book, 1, title.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(book, 2, chapters);
    sqlite3_bind_int64(book, 3, when);
    check(sqlite3_step(book), db, "book");
    sqlite3_reset(book);
    // The id must be taken before the chapters go in, because each insert on the connection
    // replaces the last rowid. The chapter id below is read before the versions for the same
    // reason.
    int64_t book_id = sqlite3_last_insert_rowid(db);
    for (int i = 1; i <= chapters; ++i) {
      std::string text = cjk_text(i, 3000);
      std::string name = fmt::format("第{}章", i);
      sqlite3_bind_int64(chapter, 1, book_id);
      sqlite3_bind_text(chapter, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      // SQLITE_STATIC spares a copy of about 9 KB and is valid because `text` outlives the step
      // and the reset. The next pass binds its own string before it steps again.
      sqlite3_bind_text(chapter, 3, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
      sqlite3_bind_int64(chapter, 4, 1700000000 + i);
      sqlite3_bind_int64(chapter, 5, i);
      check(sqlite3_step(chapter), db, "chapter");
      sqlite3_reset(chapter);
      int64_t chapter_id = sqlite3_last_insert_rowid(db);
      if (!with_versions) continue;
      for (int v = 1; v <= 3; ++v) {
        std::string vt = cjk_text(i + v, 3000);
        sqlite3_bind_int64(version, 1, chapter_id);
        sqlite3_bind_int64(version, 2, v);
        sqlite3_bind_text(version, 3, vt.data(), static_cast<int>(vt.size()), SQLITE_STATIC);
        check(sqlite3_step(version), db, "version");
        sqlite3_reset(version);
      }
    }
    return book_id;
  };
  // The order fixes the ids that main relies on: this book becomes 1 with chapters 1 to 5000, and
  // the first of the smaller ones becomes 2 with chapters 5001 to 5500. Its update time is also
  // the latest, so it leads the list of recent writings.
  add_book("长篇", 5000, true, 1700000500);
  for (int b = 0; b < 10; ++b) add_book(fmt::format("中篇{}", b), 500, false, 1700000000 + b);
  sqlite3_finalize(book);
  sqlite3_finalize(chapter);
  sqlite3_finalize(version);
  bare_exec(db, "COMMIT");
  sqlite3_close_v2(db);
}

struct Line {
  std::string name;
  Sample cmd, bare;
};
std::vector<Line> g_lines;

void report(const std::string& name, Sample cmd, Sample bare) {
  g_lines.push_back({name, cmd, bare});
  // The ratio is command over bare, so 6 ms against 4 ms prints 1.50x. The floor of 1e-9 keeps a
  // bare time of zero from dividing by zero.
  std::printf("%-34s %10.3f ms %10.3f ms %6.2fx   %10.2f MiB %10.2f MiB\n", name.c_str(),
              cmd.median_ms, bare.median_ms, cmd.median_ms / std::max(bare.median_ms, 1e-9),
              cmd.peak_bytes / 1048576.0, bare.peak_bytes / 1048576.0);
  std::fflush(stdout);
}

template <class F>
void expect_ok(const F& result, const char* what) {
  // Works with any result that tests false on failure and carries its message in error(). The
  // calls sit inside the measured functions, so a failing command stops the benchmark before its
  // time can enter the table.
  if (!result) {
    std::fprintf(stderr, "%s failed: %s\n", what, result.error().c_str());
    std::exit(1);
  }
}

}  // namespace

int main() {
  // mkdtemp replaces the X characters in place, so the template has to be a writable array and not
  // a string literal.
  char tmpl[] = "/tmp/penlark-bench-XXXXXX";
  std::filesystem::path root = mkdtemp(tmpl);
  // The environment is redirected before the store is prepared or a command runs, so folders
  // looked up through these variables lie under the temporary root.
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  std::filesystem::create_directories(root / "runtime");
  std::filesystem::create_directories(root / "data" / "pen_lark");
  g_path = (root / "data" / "pen_lark" / "tamberly.db").string();
  {
    // The block creates the tables and ends the manager's life before seed opens its own
    // connection.
    db::DatabaseManager manager{g_path, std::nullopt};
    if (!db::initialize(manager)) return 1;
  }
  auto t0 = Clock::now();
  seed();
  std::printf("seeded in %.1f s, store %.0f MiB\n",
              std::chrono::duration<double>(Clock::now() - t0).count(),
              std::filesystem::file_size(g_path) / 1048576.0);
  dispatch::AppState state;
  state.db_path = g_path;
  const dispatch::CommandContext ctx(std::make_shared<const dispatch::AppState>(std::move(state)),
                                     nullptr);
  // These ids follow from the insertion order in seed on a fresh store. A change to the order or
  // to the chapter counts there has to be carried over here.
  const int64_t big = 1, small = 2;
  const int64_t first_big_chapter = 1, small_chapter = 5001;
  std::printf("%-34s %13s %13s %7s   %14s %14s\n", "", "command", "bare", "ratio", "cmd peak",
              "bare peak");

  const char* kChapterSelect =
      "SELECT id, book_id, user_id, title, word_count, content, summary, is_read, created_at, "
      "updated_at, chapter_index, story_time, season FROM chapters ";
  std::string whole = std::string(kChapterSelect) + "WHERE book_id = ? ORDER BY chapter_index ASC";
  std::string page = whole + " LIMIT ? OFFSET ?";
  std::string one = std::string(kChapterSelect) + "WHERE id = ? AND user_id = ?";

  size_t answer_size = 0;
  auto cmd = measure(5, [&] {
    auto r = commands::chapter::get_chapters(ctx, big);
    expect_ok(r, "get_chapters");
    // Holds the reply size in bytes of the last run, which the line after the report sets against
    // the command's peak heap.
    answer_size = r->size();
  });
  auto bare = measure(5, [&] {
    sqlite3* db = bare_open();
    bare_run(db, whole.c_str(), {big});
    sqlite3_close_v2(db);
  });
  report("get_chapters (5,000)", cmd, bare);
  std::printf("%-34s answer %.2f MiB, peak/answer %.2f\n", "", answer_size / 1048576.0,
              static_cast<double>(cmd.peak_bytes) / static_cast<double>(answer_size));
  {
    // Where the time goes: reading the rows into records, then writing the text.
    std::vector<Chapter> rows;
    // Each of the three runs replaces `rows`, and the list of the last one is kept as the input of
    // the write measurement below.
    auto read = measure(
        3, [&] { rows = std::move(*repositories::chapter::list_chapters_by_book(g_path, big)); });
    // chapters_json consumes the rows, so this can run just once; a second run would write a list
    // that had already been moved away.
    auto write = measure(1, [&] { answer_size = chapters_json(std::move(rows)).size(); });
    std::printf("%-34s read %.1f ms, write %.1f ms\n", "", read.median_ms, write.median_ms);
  }

  // The first and the last page of the 5,000 chapters, as 4950 + 50 = 5000. SQLite has to step
  // over the rows an OFFSET skips, so the pair shows what depth costs.
  for (int64_t offset : {int64_t{0}, int64_t{4950}}) {
    cmd = measure(21, [&] {
      expect_ok(commands::chapter::get_chapters_paginated(ctx, big, offset, 50), "page");
    });
    bare = measure(21, [&] {
      sqlite3* db = bare_open();
      bare_run(db, page.c_str(), {big, 50, offset});
      sqlite3_close_v2(db);
    });
    report(fmt::format("get_chapters_paginated 50@{}", offset), cmd, bare);
  }

  cmd = measure(51, [&] { expect_ok(commands::chapter::get_chapter(ctx, 2500), "get_chapter"); });
  bare = measure(51, [&] {
    sqlite3* db = bare_open();
    bare_run(db, one.c_str(), {2500, 0});
    sqlite3_close_v2(db);
  });
  report("get_chapter", cmd, bare);

  cmd = measure(21, [&] {
    expect_ok(commands::version::get_chapter_versions(ctx, first_big_chapter, std::nullopt),
              "versions");
  });
  bare = measure(21, [&] {
    sqlite3* db = bare_open();
    bare_run(db,
             "SELECT id, chapter_id, version_number, content, summary, is_auto_saved, "
             "restore_comment, created_at, user_id FROM chapter_versions WHERE chapter_id = ? "
             "AND user_id = ? ORDER BY version_number DESC LIMIT ?",
             {first_big_chapter, 0, 50});
    sqlite3_close_v2(db);
  });
  report("get_chapter_versions", cmd, bare);

  cmd = measure(
      5, [&] { expect_ok(commands::home::get_recent_writings(ctx, std::nullopt), "recent"); });
  // With 11 books and a limit of 10, the ordering drops the book with the oldest update time, the
  // first of the smaller ones.
  bare = measure(5, [&] {
    sqlite3* db = bare_open();
    bare_run(db,
             "SELECT b.id, b.title, (SELECT title FROM chapters WHERE book_id = b.id ORDER BY "
             "updated_at DESC LIMIT 1) as last_chapter, b.chapter_count, b.updated_at, "
             "COUNT(DISTINCT c.id) as character_count FROM books b LEFT JOIN characters c ON "
             "c.book_id = b.id GROUP BY b.id ORDER BY b.updated_at DESC LIMIT ?",
             {10});
    sqlite3_close_v2(db);
  });
  report("get_recent_writings", cmd, bare);

  // Writes go to a small book, so the large one stays as seeded.
  std::string content = cjk_text(7, 3000);
  cmd = measure(21, [&] {
    expect_ok(commands::chapter::create_chapter(ctx, small, "新章", content, 999), "create");
  });
  bare = measure(21, [&] {
    sqlite3* db = bare_open();
    // IMMEDIATE takes the write lock at the start, not at the first write. The insert and the new
    // chapter count commit together, so the two cannot disagree. Each run adds a real row, and the
    // book grows during the measurement.
    bare_exec(db, "BEGIN IMMEDIATE");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO chapters (book_id, user_id, title, word_count, content, summary, is_read, "
        "created_at, updated_at, chapter_index, story_time, season) VALUES (?1, 0, '新章', 3000, "
        "?2, NULL, 0, 1700000000, 1700000000, 999, NULL, NULL)",
        -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, small);
    sqlite3_bind_text(st, 2, content.data(), static_cast<int>(content.size()), SQLITE_STATIC);
    check(sqlite3_step(st), db, "insert");
    sqlite3_finalize(st);
    bare_run(db, "UPDATE books SET chapter_count = chapter_count + 1 WHERE id = ?", {small});
    bare_exec(db, "COMMIT");
    sqlite3_close_v2(db);
  });
  report("create_chapter", cmd, bare);

  std::string edited = cjk_text(9, 3000);
  cmd = measure(21, [&] {
    expect_ok(commands::chapter::update_chapter(ctx, small_chapter, std::nullopt, edited),
              "update");
  });
  bare = measure(21, [&] {
    sqlite3* db = bare_open();
    bare_run(db, one.c_str(), {small_chapter, 0});
    sqlite3_stmt* st = nullptr;
    // Columns that keep their value are assigned to themselves, so the statement names the full
    // row as a general update would. There is no explicit transaction, so the UPDATE commits by
    // itself.
    sqlite3_prepare_v2(
        db,
        "UPDATE chapters SET title = title, word_count = 3000, content = ?1, summary = summary, "
        "is_read = is_read, updated_at = 1700000001, chapter_index = chapter_index, story_time = "
        "story_time, season = season WHERE id = ?2 AND user_id = 0",
        -1, &st, nullptr);
    sqlite3_bind_text(st, 1, edited.data(), static_cast<int>(edited.size()), SQLITE_STATIC);
    sqlite3_bind_int64(st, 2, small_chapter);
    check(sqlite3_step(st), db, "update");
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
  });
  report("update_chapter", cmd, bare);

  cmd = measure(21, [&] {
    expect_ok(commands::version::create_version_snapshot(ctx, small_chapter, std::nullopt),
              "snapshot");
  });
  bare = measure(21, [&] {
    sqlite3* db = bare_open();
    bare_run(db, "SELECT content FROM chapters WHERE id = ?", {small_chapter});
    // MAX over no rows is NULL, so COALESCE makes 1 the next number for a chapter without
    // versions. The result is discarded here; only the cost of the query matters.
    bare_run(
        db,
        "SELECT COALESCE(MAX(version_number), 0) + 1 FROM chapter_versions WHERE chapter_id = ?",
        {small_chapter});
    bare_run(db,
             "INSERT INTO chapter_versions (chapter_id, version_number, content, summary, "
             "is_auto_saved, created_at, user_id) SELECT id, 1, content, NULL, 0, unixepoch(), 0 "
             "FROM chapters WHERE id = ?",
             {small_chapter});
    sqlite3_close_v2(db);
  });
  report("create_version_snapshot", cmd, bare);

  cmd = measure(21, [&] {
    expect_ok(commands::version::cleanup_old_versions(ctx, small_chapter, 20), "cleanup");
  });
  bare = measure(21, [&] {
    sqlite3* db = bare_open();
    bare_exec(db, "BEGIN IMMEDIATE");
    bare_run(db,
             "SELECT id FROM chapter_versions WHERE chapter_id = ? AND user_id = ? ORDER BY "
             "version_number DESC LIMIT ?",
             {small_chapter, 0, 20});
    // Removes what is not among the 20 highest version numbers. The inner query repeats the
    // chapter and user filter, hence the doubled parameters. At most 20 versions remain after one
    // run, so the next run finds nothing to delete.
    bare_run(db,
             "DELETE FROM chapter_versions WHERE chapter_id = ? AND user_id = ? AND id NOT IN "
             "(SELECT id FROM chapter_versions WHERE chapter_id = ? AND user_id = ? ORDER BY "
             "version_number DESC LIMIT ?)",
             {small_chapter, 0, small_chapter, 0, 20});
    bare_exec(db, "COMMIT");
    sqlite3_close_v2(db);
  });
  report("cleanup_old_versions (keep 20)", cmd, bare);

  // The deletion runs once on each of two copies of the store.
  std::string copy = g_path + ".copy";
  // A deletion cannot be repeated on the same data, so the bare side works on a copy and the
  // command on the original, both starting from the same rows.
  std::filesystem::copy_file(g_path, copy);
  std::string main_path = g_path;
  g_path = copy;
  bare = measure(1, [&] {
    sqlite3* db = bare_open();
    // Has to come before BEGIN, because SQLite ignores this setting inside a transaction.
    bare_exec(db, "PRAGMA foreign_keys = OFF");
    bare_exec(db, "BEGIN");
    bare_run(db, "SELECT COUNT(*) FROM books WHERE id = ? AND user_id = 0", {big});
    // The chapters go last: the statements before them find their rows through a subquery on the
    // chapters of the book, which would come up empty if those were already gone.
    for (const char* sql : {"DELETE FROM chapter_versions WHERE chapter_id IN (SELECT id FROM "
                            "chapters WHERE book_id = ?1)",
                            "DELETE FROM layer_states WHERE chapter_id IN (SELECT id FROM chapters "
                            "WHERE book_id = ?1)",
                            "DELETE FROM conflict_records WHERE chapter_id IN (SELECT id FROM "
                            "chapters WHERE book_id = ?1)",
                            "DELETE FROM scene_transitions WHERE from_chapter_id IN (SELECT id "
                            "FROM chapters WHERE book_id = ?1) OR to_chapter_id IN (SELECT id FROM "
                            "chapters WHERE book_id = ?1) OR book_id = ?1",
                            "DELETE FROM plot_guides WHERE chapter_id IN (SELECT id FROM chapters "
                            "WHERE book_id = ?1) OR book_id = ?1",
                            "DELETE FROM chapters WHERE book_id = ?1"}) {
      bare_run(db, sql, {big});
    }
    bare_exec(db, "COMMIT");
    sqlite3_close_v2(db);
  });
  // The closing count opens its connection through g_path and must see the store the command
  // changed, not the copy.
  g_path = main_path;
  cmd = measure(1, [&] { expect_ok(commands::book::delete_book(ctx, big), "delete_book"); });
  report("delete_book (5,000 chapters)", cmd, bare);
  std::filesystem::remove(copy);

  sqlite3* db = bare_open();
  int64_t left = 0, versions = 0, books = 0;
  sqlite3_stmt* st = nullptr;
  // Book 2 gained chapters from the write benchmarks, so the chapter count starts at book 3: nine
  // books of 500 make the expected 4,500.
  sqlite3_prepare_v2(db,
                     "SELECT (SELECT COUNT(*) FROM chapters WHERE book_id > 2), (SELECT COUNT(*) "
                     "FROM chapter_versions), (SELECT COUNT(*) FROM books)",
                     -1, &st, nullptr);
  if (sqlite3_step(st) == SQLITE_ROW) {
    left = sqlite3_column_int64(st, 0);
    versions = sqlite3_column_int64(st, 1);
    books = sqlite3_column_int64(st, 2);
  }
  sqlite3_finalize(st);
  sqlite3_close_v2(db);
  std::printf(
      "after delete_book: books %lld (expect 10), chapters of books 3..11: %lld (expect 4500), "
      "versions left %lld (only the small book's snapshots)\n",
      static_cast<long long>(books), static_cast<long long>(left),
      static_cast<long long>(versions));
  std::filesystem::remove_all(root);
  return 0;
}
