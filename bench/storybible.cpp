// The story-bible repositories and commands on a large seeded store, each next to the bare
// SQLite code that reads the same rows (open, prepare, step, copy the columns, close).
//
//   a book of 5,000 chapters (~15 million characters over 700 days), 200 characters with
//   profiles and 100,000 presence logs, 5,000 rows per world table, 2,000 quests, 20,000
//   conflicts, 1,000 foreshadowing threads, 5,000 timeline events, and one 20,000-character
//   chapter for recovery detection.
//
// The commands run through the real handler, from the argument text to the reply text. Each
// of them and its bare query also reports "peak_kb": the most heap (C++ allocations and the
// engine's own) held above the level before the call, over the last call.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "commands/command_table.h"
#include "common/time_text.h"
#include "database/manager.h"
#include "dispatch/dispatcher.h"
#include "repositories/analysis.h"
#include "repositories/character.h"
#include "repositories/conflict.h"
#include "repositories/foreshadowing.h"
#include "repositories/foreshadowing_analysis.h"
#include "repositories/timeline.h"
#include "repositories/worldview_elements.h"
#if __has_include("repositories/presence.h")
#include "repositories/presence.h"
// Set only when the header exists, so the file also builds in a tree without that repository. It
// guards the benchmark that calls the repository and its registration; the bare counterpart needs
// only SQL and is built either way.
#define HAVE_PRESENCE_REPOSITORY 1
#endif

namespace {

using namespace penlark;

// Seeded rows refer to chapters by an offset below this count from the first chapter id, so the
// chapter ids must stay consecutive. Raising it also packs more chapters into each of the kDays
// days: 5,000 over 700 is about seven a day.
constexpr int kChapters = 5000;
constexpr int kCharsPerChapter = 3000;
constexpr int kDays = 700;
constexpr int kCharacters = 200;
constexpr int kPresenceLogs = 100000;
constexpr int kWorldRows = 5000;
constexpr int kQuests = 2000;
constexpr int kConflicts = 20000;
constexpr int kThreads = 1000;
constexpr int kLongChapterChars = 20000;
constexpr int kTimelineEvents = 5000;

// ---- heap accounting ----------------------------------------------------------------

std::atomic<int64_t> g_live{0};
// Shared by the whole process and lowered at the start of each PeakHeap, so two measurements must
// not overlap.
std::atomic<int64_t> g_peak{0};

// Counts the usable size of the block, which note_free can read again from the pointer alone. `p`
// must not be null here. The loop raises the peak unless another thread has already stored a
// higher one.
void note_alloc(void* p) {
  int64_t now = g_live += static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
// Has to run before the block is released, since the size is read from it. Deleting null is legal
// in C++ and counts as nothing.
void note_free(void* p) {
  if (p) g_live -= static_cast<int64_t>(malloc_usable_size(p));
}

// The peak of live heap above its level at construction: C++ allocations plus the engine's.
class PeakHeap {
 public:
  PeakHeap() {
    g_peak = g_live.load();
    base_ = g_live.load();
    sqlite3_int64 cur = 0, hi = 0;
    // The last argument of 1 lowers SQLite's high-water mark to the present use. Without it the
    // mark would still hold the peak of an earlier benchmark or of the seeding.
    sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &cur, &hi, 1);
    sqlite_base_ = cur;
    faults_base_ = minor_faults();
  }
  // Pages first touched since construction (each is a trap into the kernel).
  int64_t faults() const { return minor_faults() - faults_base_; }
  int64_t bytes() const {
    sqlite3_int64 cur = 0, hi = 0;
    sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &cur, &hi, 0);
    // Adds the rise of the C++ heap to the rise of the engine's own memory. SQLite allocates
    // through malloc and not operator new, so no block is counted twice. The two peaks may fall at
    // different moments: 300 KB and 200 KB give 500 KB even if they were never held together, so
    // the sum is an upper bound.
    return (g_peak.load() - base_) + (hi - sqlite_base_);
  }

 private:
  static int64_t minor_faults() {
    // The counter covers the whole process, so faults taken by other threads during a command are
    // included.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
  }
  int64_t base_ = 0;
  sqlite3_int64 sqlite_base_ = 0;
  int64_t faults_base_ = 0;
};

const std::vector<std::string>& vocabulary() {
  static const std::vector<std::string> words = [] {
    const char* base[] = {"少年", "玉佩", "青云门", "长老", "剑气", "秘境", "灵石", "丹药",
                          "师兄", "师妹", "魔教",   "天道", "雷劫", "古籍", "符文", "阵法",
                          "山门", "江湖", "皇城",   "密信", "血脉", "神兽", "宗主", "弟子",
                          "夜色", "月光", "大殿",   "石碑", "传承", "誓言", "背叛", "复仇",
                          "命运", "因果", "轮回",   "风雪", "烈火", "寒冰", "剑",   "刀",
                          "他",   "她",   "我们",   "看见", "走进", "忽然", "终于", "慢慢",
                          "说道", "心中", "远方",   "身后", "眼前", "一道", "一声", "仿佛"};
    std::vector<std::string> v(std::begin(base), std::end(base));
    // Adds 150 compounds to the 56 base words, 206 in all. Both indices stay below 56, so a
    // compound is built from base words and never from another compound; i = 0 joins words 0 and 3
    // into 少年长老.
    for (int i = 0; i < 150; ++i) v.push_back(v[i % 40] + v[(i * 7 + 3) % 56]);
    return v;
  }();
  return words;
}

// Roughly `chars` Chinese characters of prose from the vocabulary.
std::string prose(std::mt19937& rng, int chars) {
  const auto& v = vocabulary();
  std::string s;
  int n = 0;
  while (n < chars) {
    const std::string& w = v[rng() % v.size()];
    s += w;
    // Each character of the vocabulary takes three bytes in UTF-8, so the byte length over 3 is
    // the character count. The last word is added whole, so the text can run a few characters past
    // `chars`.
    n += static_cast<int>(w.size() / 3);
    // About one word in eight is followed by punctuation, two thirds of it commas and one third
    // full stops. Each draw advances the shared generator, so changing the order of calls changes
    // all the text that follows.
    if (rng() % 8 == 0) {
      s += rng() % 3 ? "，" : "。";
      ++n;
    }
  }
  return s;
}

// What the benchmarks need to know about the seeded store. Chapter ids are consecutive, so
// first_chapter_id + n is the chapter whose chapter_index is n + 1.
struct Store {
  std::filesystem::path dir;
  std::string path;
  int64_t book_id = 0;
  int64_t long_chapter_id = 0;
  int64_t first_chapter_id = 0;
};

// Accepts the codes of a good bind, prepare or step and aborts on anything else, so no benchmark
// runs on a partly filled store.
void must(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "seed failed: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

// A prepared insert bound by position and run once per row.
class Insert {
 public:
  Insert(sqlite3* db, const char* sql) : db_(db) {
    must(sqlite3_prepare_v2(db, sql, -1, &s_, nullptr), db);
  }
  // sqlite3_close refuses to close a connection that still has statements. seed therefore keeps
  // its Insert objects in inner scopes that end before the connection is closed.
  ~Insert() { sqlite3_finalize(s_); }
  Insert& i(int64_t v) {
    // Positions count up from 1 with each call, so the chain of calls has to follow the order of
    // the question marks in the SQL.
    must(sqlite3_bind_int64(s_, ++n_, v), db_);
    return *this;
  }
  Insert& t(const std::string& v) {
    // The text is copied at once because callers pass temporaries. Where a row is bound over
    // several C++ statements, as for the conflicts, such a string is gone before run() steps the
    // insert.
    must(sqlite3_bind_text(s_, ++n_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT), db_);
    return *this;
  }
  Insert& null() {
    must(sqlite3_bind_null(s_, ++n_), db_);
    return *this;
  }
  void run() {
    must(sqlite3_step(s_), db_);
    // The reset readies the statement for the next row, and n_ = 0 starts the binding at the first
    // parameter again. Old bindings survive a reset, so each row has to bind all of its columns.
    sqlite3_reset(s_);
    n_ = 0;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
  int n_ = 0;
};

Store seed() {
  Store st;
  // The process id keeps two benchmarks that run at the same time out of each other's store.
  st.dir = std::filesystem::temp_directory_path() / ("penlark-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(st.dir / "pen_lark");
  // Set before the store is prepared. The child processes started at the end inherit it too and so
  // find this same store.
  setenv("XDG_DATA_HOME", st.dir.c_str(), 1);
  st.path = (st.dir / "pen_lark" / "tamberly.db").string();
  db::DatabaseManager manager{st.path, std::nullopt};
  if (!db::initialize(manager)) std::abort();
  // The manager has created the tables; its connection is dropped before the seeding connection
  // opens and starts its long transaction.
  manager.connection.reset();

  sqlite3* db = nullptr;
  must(sqlite3_open(st.path.c_str(), &db), db);
  must(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
  // A fixed seed makes the text and the random choices repeat from run to run. The timestamps are
  // relative to the present instead, so that queries such as the last seven days find rows
  // whenever the benchmark runs.
  std::mt19937 rng(42);
  int64_t now = unix_now();

  Insert(db, "INSERT INTO books (title, user_id) VALUES ('长篇', 0)").run();
  st.book_id = sqlite3_last_insert_rowid(db);

  {
    Insert ch(db,
              "INSERT INTO chapters (book_id, user_id, title, word_count, content, created_at, "
              "chapter_index) VALUES (?, 0, ?, ?, ?, ?, ?)");
    for (int i = 0; i < kChapters; ++i) {
      // Lengths vary from 2,700 to 3,299 characters.
      int chars = kCharsPerChapter - 300 + static_cast<int>(rng() % 600);
      // Spreads the chapters evenly over the days by integer division and adds a random second of
      // the day. Chapter 0 falls 700 days back; for the last one 4999 * 700 / 5000 gives 699, so
      // it lies one day back plus less than a day and never in the future.
      int64_t created = now - static_cast<int64_t>(kDays - i * kDays / kChapters) * 86400 +
                        static_cast<int64_t>(rng() % 86400);
      ch.i(st.book_id)
          .t("第" + std::to_string(i + 1) + "章")
          .i(chars)
          .t(prose(rng, chars))
          .i(created)
          .i(i + 1)
          .run();
      if (i == 0) st.first_chapter_id = sqlite3_last_insert_rowid(db);
    }
    // The extra chapter follows the regular ones, at index 5001 and dated now. It is thus the
    // longest of the book, and the random offsets below kChapters never select it.
    ch.i(st.book_id)
        .t("长章")
        .i(kLongChapterChars)
        .t(prose(rng, kLongChapterChars))
        .i(now)
        .i(kChapters + 1)
        .run();
    st.long_chapter_id = sqlite3_last_insert_rowid(db);
  }
  {
    // Character ids are text such as char-7, and the later tables build the same strings to refer
    // to them.
    Insert c(db,
             "INSERT INTO characters (id, user_id, book_id, name, importance, created_at) "
             "VALUES (?, 0, ?, ?, ?, ?)");
    for (int i = 0; i < kCharacters; ++i) {
      c.t("char-" + std::to_string(i))
          .i(st.book_id)
          .t(vocabulary()[i % 56] + std::to_string(i))
          .i(i % 10)
          .i(now)
          .run();
    }
    Insert pr(db,
              "INSERT INTO character_profiles (character_id, user_id, book_id, appearance, "
              "personality, background) VALUES (?, 0, ?, ?, ?, ?)");
    // One profile for each character, so the LEFT JOIN in the character list yields 200 rows with
    // their texts filled in.
    for (int i = 0; i < kCharacters; ++i) {
      pr.t("char-" + std::to_string(i))
          .i(st.book_id)
          .t(prose(rng, 60))
          .t(prose(rng, 60))
          .t(prose(rng, 200))
          .run();
    }
    Insert p(db,
             "INSERT INTO character_presence_logs (id, user_id, book_id, character_id, "
             "chapter_id, chapter_index, presence_type, action_summary, location, created_at) "
             "VALUES (?, 0, ?, ?, ?, ?, 'appear', ?, ?, ?)");
    // The product of two draws, divided by 200, leans towards small numbers: 100 and 50 give 25.
    // The largest result is 199 * 199 / 200 = 198, so the last character has no logs.
    for (int i = 0; i < kPresenceLogs; ++i) {
      // Skewed towards the leading characters, as real books are.
      int who = static_cast<int>((rng() % kCharacters) * (rng() % kCharacters) / kCharacters);
      // One draw yields both the chapter's id and its index, so the two agree: 0 means the first
      // chapter and index 1.
      int chapter = static_cast<int>(rng() % kChapters);
      p.t("log-" + std::to_string(i))
          .i(st.book_id)
          .t("char-" + std::to_string(who))
          .t(std::to_string(st.first_chapter_id + chapter))
          .i(chapter + 1)
          .t(prose(rng, 20))
          .t("青云门")
          .i(now)
          .run();
    }
  }
  for (const char* table : {"world_locations", "world_factions", "world_rules", "world_items"}) {
    // A table name cannot be a bound parameter, so it is joined into the SQL. The joined string
    // may end with this declaration, as sqlite3_prepare_v2 keeps its own copy of the text.
    Insert w(db,
             (std::string("INSERT INTO ") + table +
              " (id, user_id, book_id, name, description, first_chapter_index, volume_index, "
              "data_source, is_core, created_at) VALUES (?, 0, ?, ?, ?, ?, ?, 'inferred', ?, ?)")
                 .c_str());
    for (int i = 0; i < kWorldRows; ++i) {
      // The id is the table name followed by the row number, such as world_locations17, which is
      // the form the timeline events use for their location. Every seventh row is marked as core.
      w.t(std::string(table) + std::to_string(i))
          .i(st.book_id)
          .t(prose(rng, 4))
          .t(prose(rng, 60))
          .i(i)
          .i(i / 100)
          .i(i % 7 == 0)
          .i(now)
          .run();
    }
  }
  {
    Insert q(db,
             "INSERT INTO quest_nodes (id, user_id, book_id, name, description, status, "
             "line_type, related_character_ids, related_element_ids, depends_on_ids, "
             "volume_index, priority, data_source, created_at) VALUES (?, 0, ?, ?, ?, "
             "'in_progress', 'main', '[\"char-1\",\"char-2\"]', '[]', '[]', ?, 1, 'inferred', ?)");
    for (int i = 0; i < kQuests; ++i) {
      // 40 quests share a volume, which gives volumes 0 to 49. Each row is one second older than
      // the one before, so sorting by time has no ties.
      q.t("quest-" + std::to_string(i))
          .i(st.book_id)
          .t(prose(rng, 6))
          .t(prose(rng, 80))
          .i(i / 40)
          .i(now - i)
          .run();
    }
  }
  {
    const char* severities[] = {"critical", "major", "minor"};
    // Listing pending twice makes about half of the conflicts pending, and a quarter each resolved
    // and ignored.
    const char* statuses[] = {"pending", "pending", "resolved", "ignored"};
    Insert c(db,
             "INSERT INTO conflict_records (chapter_id, conflict_type, severity, description, "
             "detected_at, resolved_at, status, user_id, related_entity_id, related_entity_name, "
             "fix_suggestion, conflict_text) VALUES (?, 'world_rules', ?, ?, ?, ?, ?, 0, "
             "'char-1', '少年', ?, ?)");
    for (int i = 0; i < kConflicts; ++i) {
      const char* status = statuses[rng() % 4];
      // The table gets no book id; a conflict belongs to a book through its chapter, which is why
      // the reading queries join the chapters.
      c.i(st.first_chapter_id + static_cast<int64_t>(rng() % kChapters))
          .t(severities[rng() % 3])
          .t(prose(rng, 40))
          .i(now - static_cast<int64_t>(rng() % (kDays * 86400)));
      // Binding goes by position, so resolved_at must be bound here, between detected_at and
      // status. A pending conflict has no such time and gets NULL; the others were closed an hour
      // ago.
      if (std::string(status) == "pending")
        c.null();
      else
        c.i(now - 3600);
      c.t(status).t(prose(rng, 30)).t(prose(rng, 20)).run();
    }
  }
  {
    const char* types[] = {"character", "item", "event", "location", "emotion", "plot"};
    const char* statuses[] = {"active", "active", "active", "triggered", "resolved", "abandoned"};
    const auto& v = vocabulary();
    Insert f(db,
             "INSERT INTO foreshadowing_threads (id, user_id, book_id, chapter_id, chapter_index, "
             "thread_type, title, description, importance, status, created_at) "
             "VALUES (?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < kThreads; ++i) {
      // Titles of one or two words, descriptions of a few space-separated phrases.
      std::string title = v[rng() % v.size()];
      // Half of the titles get a second word after a space. Together with the space and comma in
      // the description this gives detection text that can be split into separate terms.
      if (rng() % 2) title += " " + v[rng() % v.size()];
      std::string description = prose(rng, 8) + " " + v[rng() % v.size()] + "，" + prose(rng, 10);
      int chapter = static_cast<int>(rng() % kChapters);
      // Statuses are drawn from six entries of which three are active, so about half the threads
      // are active. Importance runs from 0 to 10.
      f.t("thread-" + std::to_string(i))
          .i(st.book_id)
          .i(st.first_chapter_id + chapter)
          .i(chapter + 1)
          .t(types[rng() % 6])
          .t(title)
          .t(description)
          .i(static_cast<int64_t>(rng() % 11))
          .t(statuses[rng() % 6])
          .i(now - i)
          .run();
    }
  }
  {
    const char* types[] = {"battle", "meeting", "journey", "discovery"};
    Insert e(db,
             "INSERT INTO timeline_events (id, user_id, book_id, chapter_id, chapter_index, "
             "event_type, description, story_time, duration_hours, location_id, "
             "affected_characters, created_at) VALUES (?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < kTimelineEvents; ++i) {
      // With as many events as chapters, each regular chapter gets exactly one event.
      int chapter = i % kChapters;
      // 30 events share a story year: events 0 to 29 fall in year 1 and the last, 4999, in year
      // 167. The location id points at a seeded row, and the affected characters form a JSON array
      // as text.
      e.t("event-" + std::to_string(i))
          .i(st.book_id)
          .i(st.first_chapter_id + chapter)
          .i(chapter + 1)
          .t(types[rng() % 4])
          .t(prose(rng, 40))
          .t("第" + std::to_string(i / 30 + 1) + "年春")
          .i(static_cast<int64_t>(rng() % 48))
          .t("world_locations" + std::to_string(rng() % kWorldRows))
          .t("[\"char-1\",\"char-" + std::to_string(rng() % kCharacters) + "\"]")
          .i(now - i)
          .run();
    }
  }
  must(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
  return st;
}

Store& store() {
  // The first call does the seeding and later calls return the same object. A benchmark run asks
  // for it before its timed loop, and main calls it before any of them.
  static Store st = seed();
  return st;
}

// ---- bare SQL -----------------------------------------------------------------------

struct Raw {
  sqlite3* db = nullptr;
  explicit Raw(const std::string& path) {
    // Opens the file without SQLITE_OPEN_CREATE, so a wrong path does not quietly leave an empty
    // store behind. Benchmarks build this object inside the timed loop, which puts opening and
    // closing into the bare time.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_busy_timeout(db, 5000);
  }
  ~Raw() { sqlite3_close_v2(db); }
};

// Steps every row, copying each column as the repository's reader would keep it.
size_t read_rows(sqlite3* db, const char* sql, const std::vector<int64_t>& ints,
                 const std::vector<std::string>& texts = {}) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
  int n = 0;
  // Numbers are bound first and texts after them, so a statement that uses both must place its
  // parameters in that order. The texts are not copied, as the caller's vector outlives the
  // statement.
  for (int64_t v : ints) sqlite3_bind_int64(s, ++n, v);
  for (const auto& t : texts)
    sqlite3_bind_text(s, ++n, t.data(), static_cast<int>(t.size()), SQLITE_STATIC);
  size_t bytes = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    int cols = sqlite3_column_count(s);
    for (int c = 0; c < cols; ++c) {
      if (sqlite3_column_type(s, c) == SQLITE_TEXT) {
        // The copy makes the bare side pay for owning each string, as a reader that returns
        // records must. Numbers add their lowest bit, and NULL reads as 0; the sum goes back to
        // the caller so that it can be used.
        std::string copy(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                         sqlite3_column_bytes(s, c));
        bytes += copy.size();
      } else {
        bytes += static_cast<size_t>(sqlite3_column_int64(s, c) & 1);
      }
    }
  }
  sqlite3_finalize(s);
  return bytes;
}

// ---- benchmarks ---------------------------------------------------------------------

void BM_WritingStats(benchmark::State& state) {
  auto& st = store();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        repositories::analysis::get_writing_stats(st.path, st.book_id, unix_now()));
}

void BM_WritingStats_BareSql(benchmark::State& state) {
  auto& st = store();
  const char* statements[] = {
      "SELECT COUNT(*), COALESCE(SUM(word_count), 0) FROM chapters WHERE book_id = ?",
      "SELECT COALESCE(SUM(word_count), 0) FROM chapters WHERE book_id = ? AND "
      "date(created_at, 'unixepoch') = date('now')",
      "SELECT COALESCE(SUM(word_count), 0) FROM chapters WHERE book_id = ? AND created_at >= "
      "strftime('%s', 'now', '-7 days')",
      "SELECT COALESCE(SUM(word_count), 0) FROM chapters WHERE book_id = ? AND created_at >= "
      "strftime('%s', 'now', 'start of month')",
      "SELECT COUNT(DISTINCT date(created_at, 'unixepoch')) FROM chapters WHERE book_id = ?",
      "SELECT COALESCE(MAX(word_count), 0) FROM chapters WHERE book_id = ?",
      "SELECT MIN(date(created_at, 'unixepoch')) FROM chapters WHERE book_id = ?",
      "SELECT DISTINCT date(created_at, 'unixepoch') as write_date FROM chapters WHERE "
      "book_id = ? ORDER BY write_date DESC"};
  for (auto _ : state) {
    // One connection serves all eight statements of an iteration.
    Raw raw(st.path);
    size_t n = 0;
    for (const char* sql : statements) n += read_rows(raw.db, sql, {st.book_id});
    benchmark::DoNotOptimize(n);
  }
}

void BM_WritingSpeed(benchmark::State& state) {
  auto& st = store();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        repositories::analysis::get_writing_speed(st.path, st.book_id, state.range(0)));
}

void BM_WritingSpeed_BareSql(benchmark::State& state) {
  auto& st = store();
  int64_t days = state.range(0);
  for (auto _ : state) {
    Raw raw(st.path);
    // A positive number of days limits the range, and '-' || ? || ' days' becomes '-30 days' for
    // 30. Zero selects the statement without a lower bound, which covers the whole history.
    size_t n =
        days > 0
            ? read_rows(raw.db,
                        "SELECT date(created_at, 'unixepoch') as date, "
                        "COALESCE(SUM(word_count), 0) as words FROM chapters WHERE "
                        "book_id = ? AND created_at >= strftime('%s', 'now', '-' || ? || ' days') "
                        "GROUP BY date(created_at, 'unixepoch') ORDER BY date ASC",
                        {st.book_id, days})
            : read_rows(raw.db,
                        "SELECT date(created_at, 'unixepoch') as date, "
                        "COALESCE(SUM(word_count), 0) as words FROM chapters WHERE "
                        "book_id = ? GROUP BY date(created_at, 'unixepoch') ORDER BY date ASC",
                        {st.book_id});
    benchmark::DoNotOptimize(n);
  }
}

void BM_CharacterFrequency(benchmark::State& state) {
  auto& st = store();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        repositories::analysis::get_character_frequency(st.path, st.book_id, 0));
}

void BM_CharacterFrequency_BareSql(benchmark::State& state) {
  auto& st = store();
  for (auto _ : state) {
    Raw raw(st.path);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(raw.db,
                       "SELECT character_id, COUNT(*) as count FROM character_presence_logs "
                       "WHERE book_id = ? AND user_id = ? GROUP BY character_id "
                       "ORDER BY count DESC LIMIT 10",
                       -1, &s, nullptr);
    sqlite3_bind_int64(s, 1, st.book_id);
    sqlite3_bind_int64(s, 2, 0);
    // The ids are copied out because the text SQLite hands back is valid only until the next step.
    // Each one then costs its own lookup of the name, so an iteration runs up to eleven
    // statements.
    std::vector<std::string> ids;
    while (sqlite3_step(s) == SQLITE_ROW)
      ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    size_t n = 0;
    for (const auto& id : ids)
      n += read_rows(raw.db, "SELECT name FROM characters WHERE id = ?", {}, {id});
    benchmark::DoNotOptimize(n);
  }
}

#ifdef HAVE_PRESENCE_REPOSITORY
void BM_PresenceLogsOfBook(benchmark::State& state) {
  auto& st = store();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        repositories::character::list_presence_logs(st.path, st.book_id, std::nullopt));
}
#endif

void BM_PresenceLogsOfBook_BareSql(benchmark::State& state) {
  auto& st = store();
  for (auto _ : state) {
    Raw raw(st.path);
    // Reads all 100,000 seeded logs, since they belong to the single book. The time includes the
    // sort and a copy of each text.
    benchmark::DoNotOptimize(read_rows(
        raw.db,
        "SELECT id, user_id, book_id, character_id, chapter_id, chapter_index, presence_type, "
        "action_summary, location, target_character_id, created_at FROM character_presence_logs "
        "WHERE book_id = ? ORDER BY chapter_index DESC, created_at DESC",
        {st.book_id}));
  }
}

void BM_ConflictsOfBook(benchmark::State& state) {
  auto& st = store();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        repositories::conflict::list_conflicts_by_book(st.path, st.book_id, std::nullopt));
}

void BM_ConflictsOfBook_BareSql(benchmark::State& state) {
  auto& st = store();
  for (auto _ : state) {
    Raw raw(st.path);
    benchmark::DoNotOptimize(read_rows(
        raw.db,
        "SELECT cr.id, cr.chapter_id, cr.conflict_type, cr.severity, cr.description, "
        "cr.detected_at, cr.resolved_at, cr.status, cr.user_id, cr.related_entity_id, "
        "cr.related_entity_name, cr.fix_suggestion, cr.conflict_text, cr.text_start_position, "
        "cr.text_end_position, cr.text_hash FROM conflict_records cr INNER JOIN chapters c ON "
        "cr.chapter_id = c.id WHERE c.book_id = ?1 ORDER BY cr.severity DESC, cr.detected_at DESC",
        {st.book_id}));
  }
}

void BM_DetectRecovery(benchmark::State& state) {
  auto& st = store();
  size_t suggestions = 0;
  for (auto _ : state) {
    auto r = repositories::analysis::detect_recovery(st.path, st.long_chapter_id, 0);
    // A failed call counts as no suggestions, so a counter of 0 can mean either. The counter shows
    // the last iteration.
    suggestions = r ? r->size() : 0;
  }
  state.counters["suggestions"] = static_cast<double>(suggestions);
}

void BM_DetectRecovery_BareSql(benchmark::State& state) {
  auto& st = store();
  for (auto _ : state) {
    Raw raw(st.path);
    // The bare side covers the reads alone: the long chapter and the 1,000 threads. What the
    // repository takes beyond this is mainly the search through the text.
    size_t n =
        read_rows(raw.db, "SELECT content, book_id FROM chapters WHERE id = ? AND user_id = ?",
                  {st.long_chapter_id, 0});
    n += read_rows(raw.db,
                   "SELECT rowid, id, user_id, book_id, chapter_id, chapter_index, thread_type, "
                   "title, description, importance, status, related_characters, "
                   "resolved_chapter_id, resolved_chapter_index, created_at, resolved_at, "
                   "triggered_at, abandoned_at, trigger_conditions, resolution_hints FROM "
                   "foreshadowing_threads WHERE book_id = ? ORDER BY chapter_index, created_at",
                   {st.book_id});
    benchmark::DoNotOptimize(n);
  }
}

std::vector<CreateConflictRequest> hundred_requests(int64_t chapter_id) {
  std::vector<CreateConflictRequest> out(100);
  for (auto& r : out) {
    r.chapter_id = chapter_id;
    // drop_batch_rows deletes by exactly this type. The seeded conflicts all use world_rules, so
    // the clean-up does not touch them.
    r.conflict_type = "timeline_coherence";
    r.severity = "major";
    r.description = "时间线前后矛盾，第三章与第五章的季节不一致";
    r.related_entity_name = "少年";
    r.fix_suggestion = "统一季节描写";
  }
  return out;
}

// Both batch benchmarks remove their rows outside the timing, so the table stays as seeded.
void drop_batch_rows(const Store& st) {
  Raw raw(st.path);
  sqlite3_exec(raw.db, "DELETE FROM conflict_records WHERE conflict_type = 'timeline_coherence'",
               nullptr, nullptr, nullptr);
}

void BM_ConflictBatch100(benchmark::State& state) {
  auto& st = store();
  for (auto _ : state) {
    // The insert consumes the requests, so each iteration builds a new hundred. The bare version
    // also builds them inside its timing, which keeps the two comparable.
    auto requests = hundred_requests(st.first_chapter_id);
    benchmark::DoNotOptimize(
        repositories::conflict::batch_insert_conflicts(st.path, std::move(requests), unix_now()));
    state.PauseTiming();
    drop_batch_rows(st);
    state.ResumeTiming();
  }
}

void BM_ConflictBatch100_BareSql(benchmark::State& state) {
  auto& st = store();
  for (auto _ : state) {
    auto requests = hundred_requests(st.first_chapter_id);
    Raw raw(st.path);
    sqlite3_exec(raw.db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    // All hundred rows share one transaction and so one commit.
    sqlite3_exec(raw.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(raw.db,
                       "INSERT INTO conflict_records (chapter_id, conflict_type, severity, "
                       "description, detected_at, status, user_id, related_entity_id, "
                       "related_entity_name, fix_suggestion, conflict_text, text_start_position, "
                       "text_end_position, text_hash) VALUES (?1, ?2, ?3, ?4, ?5, 'pending', ?6, "
                       "NULL, ?7, ?8, NULL, NULL, NULL, NULL)",
                       -1, &s, nullptr);
    for (const auto& r : requests) {
      sqlite3_bind_int64(s, 1, r.chapter_id);
      // The strings are bound without a copy; `requests` lives until after the statement is
      // finalized.
      sqlite3_bind_text(s, 2, r.conflict_type.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(s, 3, r.severity.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(s, 4, r.description.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int64(s, 5, unix_now());
      sqlite3_bind_int64(s, 6, r.user_id);
      // The entity name and the suggestion are reached through ->, so they must hold a value;
      // hundred_requests sets both.
      sqlite3_bind_text(s, 7, r.related_entity_name->c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(s, 8, r.fix_suggestion->c_str(), -1, SQLITE_STATIC);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    // The commit must come before the clean-up, which deletes through a second connection. An open
    // write transaction here would keep that connection waiting until its busy timeout ran out.
    sqlite3_exec(raw.db, "COMMIT", nullptr, nullptr, nullptr);
    state.PauseTiming();
    drop_batch_rows(st);
    state.ResumeTiming();
  }
}

// ---- the commands through the real handler --------------------------------------------

void common(benchmark::internal::Benchmark* b) {
  // Real time also counts the time spent waiting for work on other threads, which the calling
  // thread's CPU time would miss. The repetitions are what produce the median aggregate that
  // MedianReporter collects.
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

dispatch::Dispatcher& handler() {
  // Declared before the dispatcher that is given it. Local statics are destroyed in reverse order,
  // so the runtime outlives the dispatcher.
  static dispatch::Runtime runtime{2, 1};
  static dispatch::Dispatcher d{
      commands::build_command_table(),
      [] {
        dispatch::AppState state;
        // Asking for the store here seeds it if that has not happened yet, so the handler cannot
        // point at a missing file.
        state.db_path = store().path;
        return std::make_shared<const dispatch::AppState>(std::move(state));
      }(),
      runtime};
  return d;
}

// One command per iteration; the reply's size and the last call's peak heap as counters.
void run_command(benchmark::State& state, const char* command, const std::string& args) {
  // Makes sure that seeding happens before the loop, outside both the timing and the heap
  // measurement.
  store();
  size_t reply = 0;
  int64_t peak = 0, faults = 0;
  for (auto _ : state) {
    // A new object for each call takes a new baseline. The counters are overwritten each time, so
    // the figures reported are those of the last call, when first-use costs are past.
    PeakHeap heap;
    auto out = dispatch::invoke_and_wait(handler(), command, args).result;
    if (!out) {
      state.SkipWithError(out.error().c_str());
      return;
    }
    reply = out->size();
    peak = heap.bytes();
    faults = heap.faults();
  }
  state.counters["reply_kb"] = static_cast<double>(reply) / 1024;
  state.counters["peak_kb"] = static_cast<double>(peak) / 1024;
  state.counters["faults"] = static_cast<double>(faults);
}

// The bare reads of one command, with the same counter.
template <class F>
void run_bare(benchmark::State& state, F&& reads) {
  auto& st = store();
  int64_t peak = 0, faults = 0;
  for (auto _ : state) {
    PeakHeap heap;
    {
      // The inner scope closes the connection before the figures are read, so its closing is part
      // of the faults. The peak is a high-water mark and does not fall when the memory is
      // released.
      Raw raw(st.path);
      benchmark::DoNotOptimize(reads(raw.db, st));
    }
    peak = heap.bytes();
    faults = heap.faults();
  }
  state.counters["peak_kb"] = static_cast<double>(peak) / 1024;
  state.counters["faults"] = static_cast<double>(faults);
}

// The repository reads the list commands wrap, without the reply.
template <class F>
void run_read(benchmark::State& state, F&& read) {
  auto& st = store();
  int64_t peak = 0, faults = 0;
  for (auto _ : state) {
    PeakHeap heap;
    // Set beside the command of the same list, this shows how much of the time and heap goes into
    // the arguments and the reply.
    auto list = read(st);
    if (!list) {
      state.SkipWithError("read failed");
      return;
    }
    benchmark::DoNotOptimize(list->size());
    peak = heap.bytes();
    faults = heap.faults();
  }
  state.counters["peak_kb"] = static_cast<double>(peak) / 1024;
  state.counters["faults"] = static_cast<double>(faults);
}

void BM_Read_Characters(benchmark::State& state) {
  run_read(state, [](const Store& st) {
    return repositories::character::list_characters_with_profile(st.path, st.book_id);
  });
}
void BM_Read_WorldviewEntries(benchmark::State& state) {
  run_read(state, [](const Store& st) {
    return repositories::worldview::list_world_entries(st.path, st.book_id);
  });
}
void BM_Read_Foreshadowing(benchmark::State& state) {
  run_read(state, [](const Store& st) {
    return repositories::analysis::list_foreshadowings(st.path, st.book_id);
  });
}
void BM_Read_TimelineEvents(benchmark::State& state) {
  run_read(state, [](const Store& st) {
    return repositories::analysis::list_timeline_events(st.path, st.book_id);
  });
}
void BM_Read_Conflicts(benchmark::State& state) {
  run_read(state, [](const Store& st) {
    return repositories::conflict::list_conflicts_by_book(st.path, st.book_id, std::nullopt);
  });
}

// Builds the argument text of the list commands, such as {"bookId":1} for book 1.
std::string book_args() { return "{\"bookId\":" + std::to_string(store().book_id) + "}"; }

// The list commands, each with the statements that read the same rows (one parameter: the
// book id). The in-process pair is Cmd_<name> and Cmd_<name>_BareSql; the whole-process pair
// runs penlark_invoke and `sqlite3 -json` with the same statements.
struct ListCase {
  const char* name;
  const char* command;
  std::vector<std::string> statements;
};

std::vector<std::string> world_entry_statements() {
  std::vector<std::string> out = {
      "SELECT rowid, id, user_id, book_id, name, description, first_chapter_index, is_core, "
      "created_at, updated_at FROM world_locations WHERE book_id = ?1 ORDER BY rowid"};
  // These two tables are read without updated_at, which the statement for the locations includes.
  // The three statements together return 15,000 rows.
  for (const char* table : {"world_rules", "world_items"})
    out.push_back(std::string("SELECT rowid, id, user_id, book_id, name, description, "
                              "first_chapter_index, is_core, created_at FROM ") +
                  table + " WHERE book_id = ?1 ORDER BY rowid");
  return out;
}

const std::vector<ListCase>& list_cases() {
  // The list is static because the registered benchmarks keep references to its elements until the
  // run ends. In the conflict statement the CASE puts critical first, then major, then minor;
  // sorting the words alone in descending order would give minor, major, critical.
  static const std::vector<ListCase> cases = {
      {"GetCharacters",
       "get_characters",
       {"SELECT c.id, c.user_id, c.book_id, c.name, c.role_type, c.importance, c.is_active, "
        "c.created_at, p.appearance, p.personality, p.background FROM characters c LEFT JOIN "
        "character_profiles p ON c.id = p.character_id WHERE c.book_id = ?1 ORDER BY "
        "c.importance DESC, c.created_at DESC"}},
      {"GetWorldviewEntries", "get_worldview_entries", world_entry_statements()},
      {"GetForeshadowing",
       "get_foreshadowing",
       {"SELECT id, user_id, book_id, chapter_id, chapter_index, thread_type, title, "
        "description, importance, status, related_characters, resolved_chapter_id, "
        "resolved_chapter_index, created_at, resolved_at, triggered_at, abandoned_at, "
        "trigger_conditions, resolution_hints FROM foreshadowing_threads WHERE book_id = ?1 "
        "ORDER BY chapter_index, created_at"}},
      {"GetTimelineEvents",
       "get_timeline_events",
       {"SELECT rowid, id, user_id, book_id, chapter_id, chapter_index, event_type, "
        "description, story_time, duration_hours, location_id, affected_characters, "
        "created_at FROM timeline_events WHERE book_id = ?1 ORDER BY chapter_index, "
        "created_at"}},
      {"GetConflicts",
       "get_conflicts",
       {"SELECT cr.id, cr.chapter_id, cr.conflict_type, cr.severity, cr.description, "
        "cr.detected_at, cr.resolved_at, cr.status, cr.user_id, cr.related_entity_id, "
        "cr.related_entity_name, cr.fix_suggestion, cr.conflict_text, cr.text_start_position, "
        "cr.text_end_position, cr.text_hash FROM conflict_records cr INNER JOIN chapters c ON "
        "cr.chapter_id = c.id WHERE c.book_id = ?1 ORDER BY CASE cr.severity WHEN 'critical' "
        "THEN 0 WHEN 'major' THEN 1 WHEN 'minor' THEN 2 ELSE 3 END, cr.severity DESC, "
        "cr.detected_at DESC"}},
  };
  return cases;
}

void register_list_cases() {
  for (const auto& c : list_cases()) {
    // print_ratios looks the medians up by these names, with and without the _BareSql ending, so
    // the two places have to change together.
    benchmark::RegisterBenchmark(
        (std::string("BM_Cmd_") + c.name).c_str(),
        [&c](benchmark::State& state) { run_command(state, c.command, book_args()); })
        ->Apply(common);
    benchmark::RegisterBenchmark((std::string("BM_Cmd_") + c.name + "_BareSql").c_str(),
                                 [&c](benchmark::State& state) {
                                   run_bare(state, [&c](sqlite3* db, const Store& st) {
                                     size_t n = 0;
                                     for (const auto& sql : c.statements)
                                       n += read_rows(db, sql.c_str(), {st.book_id});
                                     return n;
                                   });
                                 })
        ->Apply(common);
  }
}

// One character's loads as the character screen and the graph make them, 800 of each on a
// screen's open: through the handler (which opens its connection per command), and the bare
// opening and reads of the same rows.
void per_character(benchmark::internal::Benchmark* b) {
  // Reports in microseconds, since one call is far shorter than reading a whole list.
  b->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}
// One of the seeded characters. The seeding writes no states and no relationships, so both reads
// find no rows, and the time is that of opening, preparing and searching.
const std::string kLoadedCharacter = "char-7";
void BM_Cmd_CharacterLoads(benchmark::State& state) {
  store();
  const std::string state_args = "{\"characterId\":\"" + kLoadedCharacter + "\"}";
  const std::string from_args = "{\"fromCharacterId\":\"" + kLoadedCharacter + "\"}";
  for (auto _ : state) {
    auto a = dispatch::invoke_and_wait(handler(), "get_character_state", state_args).result;
    auto b = dispatch::invoke_and_wait(handler(), "get_character_relationships", from_args).result;
    // A failure of either command ends the benchmark with the message of the one that failed, the
    // first taking precedence.
    if (!a || !b) {
      state.SkipWithError((a ? b.error() : a.error()).c_str());
      return;
    }
  }
}
void BM_Cmd_CharacterLoads_BareSql(benchmark::State& state) {
  run_bare(state, [](sqlite3* db, const Store&) {
    size_t n = read_rows(db,
                         "SELECT character_id, user_id, book_id, physical_state, mental_state, "
                         "motivation, last_location, source_chapter_id, source_chapter_index, "
                         "updated_at FROM character_states WHERE character_id = ?",
                         {}, {kLoadedCharacter});
    // The second read opens its own connection, because the handler opens one for each command and
    // the pair above issues two.
    Raw second(store().path);
    return n + read_rows(second.db,
                         "SELECT id, user_id, book_id, from_character_id, to_character_id, "
                         "relation_type, trust_level, description, source_chapter_id, "
                         "source_chapter_index, updated_at FROM character_relationships WHERE "
                         "from_character_id = ?",
                         {}, {kLoadedCharacter});
  });
}

void BM_Cmd_GetWritingStats(benchmark::State& state) {
  run_command(state, "get_writing_stats", book_args());
}
void BM_Cmd_GetWritingStats_BareSql(benchmark::State& state) {
  // The same eight statements as in BM_WritingStats_BareSql, run here through run_bare so that
  // heap and faults are reported as well. A change to one list belongs in the other too.
  const char* statements[] = {
      "SELECT COUNT(*), COALESCE(SUM(word_count), 0) FROM chapters WHERE book_id = ?",
      "SELECT COALESCE(SUM(word_count), 0) FROM chapters WHERE book_id = ? AND "
      "date(created_at, 'unixepoch') = date('now')",
      "SELECT COALESCE(SUM(word_count), 0) FROM chapters WHERE book_id = ? AND created_at >= "
      "strftime('%s', 'now', '-7 days')",
      "SELECT COALESCE(SUM(word_count), 0) FROM chapters WHERE book_id = ? AND created_at >= "
      "strftime('%s', 'now', 'start of month')",
      "SELECT COUNT(DISTINCT date(created_at, 'unixepoch')) FROM chapters WHERE book_id = ?",
      "SELECT COALESCE(MAX(word_count), 0) FROM chapters WHERE book_id = ?",
      "SELECT MIN(date(created_at, 'unixepoch')) FROM chapters WHERE book_id = ?",
      "SELECT DISTINCT date(created_at, 'unixepoch') as write_date FROM chapters WHERE "
      "book_id = ? ORDER BY write_date DESC"};
  run_bare(state, [&](sqlite3* db, const Store& st) {
    size_t n = 0;
    for (const char* sql : statements) n += read_rows(db, sql, {st.book_id});
    return n;
  });
}

BENCHMARK(BM_WritingStats)->Apply(common);
BENCHMARK(BM_WritingStats_BareSql)->Apply(common);
// The two arguments make two benchmarks: 0 for the whole history and 30 for the last thirty days.
BENCHMARK(BM_WritingSpeed)->Arg(0)->Arg(30)->Apply(common);
BENCHMARK(BM_WritingSpeed_BareSql)->Arg(0)->Arg(30)->Apply(common);
BENCHMARK(BM_CharacterFrequency)->Apply(common);
BENCHMARK(BM_CharacterFrequency_BareSql)->Apply(common);
#ifdef HAVE_PRESENCE_REPOSITORY
BENCHMARK(BM_PresenceLogsOfBook)->Apply(common);
#endif
BENCHMARK(BM_PresenceLogsOfBook_BareSql)->Apply(common);
BENCHMARK(BM_ConflictsOfBook)->Apply(common);
BENCHMARK(BM_ConflictsOfBook_BareSql)->Apply(common);
BENCHMARK(BM_DetectRecovery)->Apply(common);
BENCHMARK(BM_DetectRecovery_BareSql)->Apply(common);
BENCHMARK(BM_ConflictBatch100)->Apply(common);
BENCHMARK(BM_ConflictBatch100_BareSql)->Apply(common);
BENCHMARK(BM_Read_Characters)->Apply(common);
BENCHMARK(BM_Read_WorldviewEntries)->Apply(common);
BENCHMARK(BM_Read_Foreshadowing)->Apply(common);
BENCHMARK(BM_Read_TimelineEvents)->Apply(common);
BENCHMARK(BM_Read_Conflicts)->Apply(common);
BENCHMARK(BM_Cmd_GetWritingStats)->Apply(common);
BENCHMARK(BM_Cmd_CharacterLoads)->Apply(per_character);
BENCHMARK(BM_Cmd_CharacterLoads_BareSql)->Apply(per_character);
BENCHMARK(BM_Cmd_GetWritingStats_BareSql)->Apply(common);

}  // namespace

// Every C++ allocation of the process is counted for PeakHeap. The pair is malloc and free
// on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  // malloc(0) may return null, which would look like a failure, so an empty request asks for one
  // byte. operator new has to return a pointer or throw; it must not return null.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
// The array and sized forms all forward to the plain pair, so each block is counted once on the
// way in and once on the way out.
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  note_free(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// Keeps the median real time of every benchmark, for the ratios printed after the run.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> median_ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.aggregate_name == "median")
        median_ms[r.run_name.function_name] = r.GetAdjustedRealTime();
    // Handing the runs on keeps the usual console table.
    ConsoleReporter::ReportRuns(runs);
  }
};

std::string with_book(std::string sql, int64_t book_id) {
  // The sqlite3 tool receives plain SQL with nothing bound, so the id is written into the text:
  // with book 1, `book_id = ?1` becomes `book_id = 1`. The loop ends because the inserted digits
  // never contain the pattern. A parameter such as ?10 would be cut apart, so only ?1 may appear.
  for (size_t at; (at = sql.find("?1")) != std::string::npos;)
    sql.replace(at, 2, std::to_string(book_id));
  return sql;
}

void print_ratios(const MedianReporter& medians) {
  const auto& st = store();
  std::printf("\nlist commands, load %s\n", penlark::bench::load_average().c_str());
  for (const auto& c : list_cases()) {
    auto ours = medians.median_ms.find(std::string("BM_Cmd_") + c.name);
    auto bare = medians.median_ms.find(std::string("BM_Cmd_") + c.name + "_BareSql");
    // A median is missing when a filter on the command line left the benchmark out; such a pair is
    // skipped.
    if (ours == medians.median_ms.end() || bare == medians.median_ms.end()) continue;
    penlark::bench::ratio_line(std::string(c.command) + ", in process", ours->second, bare->second,
                               "ms", 1.5);
  }
  // The tools find the store where the program does; the configuration folder stays here too.
  setenv("XDG_CONFIG_HOME", (st.dir / "config").c_str(), 1);
  setenv("HOME", st.dir.c_str(), 1);
  std::string invoke = (penlark::bench::build_folder() / "penlark_invoke").string();
  for (const auto& c : list_cases()) {
    std::string statements;
    // The tool takes its SQL as one argument, so statements are joined with semicolons; the
    // worldview list has three of them.
    for (const auto& sql : c.statements) statements += with_book(sql, st.book_id) + ";";
    // Both sides are whole processes that print JSON, so starting up and writing the output are
    // counted for each.
    auto [ours, reference] = penlark::bench::alternate(
        {invoke, c.command, book_args()}, {"/usr/bin/sqlite3", "-json", st.path, statements}, 11);
    penlark::bench::ratio_line(std::string(c.command) + ", whole process", ours.ms, reference.ms,
                               "ms", 2.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Removes the flags the library knows from argv, so the check below sees only what is left and
  // refuses it.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::fprintf(stderr, "seeding the store...\n");
  store();
  // Has to happen before the run starts. The other benchmarks register themselves during static
  // initialization, while these are built from the list of cases.
  register_list_cases();
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Comes before the folder is removed, because the processes it starts read the store from disk.
  print_ratios(reporter);
  benchmark::Shutdown();
  std::error_code ec;
  // The overload with an error code does not throw, so a failed clean-up does not turn a finished
  // run into a crash.
  std::filesystem::remove_all(store().dir, ec);
  return 0;
}
