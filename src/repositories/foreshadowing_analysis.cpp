/*
 * Counts a book's foreshadowing threads and finds the active ones whose words turn up in a
 * chapter. The recovery search reads the chapter, its book and the book's threads, then puts each
 * active thread through matched_words against one shared ChapterText, which carries its scan count
 * and indexes from thread to thread. Failed counts and a failed chapter read are absorbed as zero
 * or empty text, while a failure to open the database or list the threads ends the call.
 */
#include "repositories/foreshadowing_analysis.h"

#include <array>
#include <optional>

#include "repositories/foreshadowing.h"
#include "repositories/foreshadowing_words.h"

namespace penlark::repositories::analysis {
namespace {

// These become the keys of by_type, each present even at zero. A thread of another type still
// counts in the total and under its status.
constexpr std::array<const char*, 6> kThreadTypes = {"character", "item",    "event",
                                                     "location",  "emotion", "plot"};

int64_t count_or_zero(db::Connection& conn, std::string_view sql, const db::Params& params) {
  auto r = db::query_int(conn, sql, params);
  return r ? *r : 0;
}

// The thread's rowid through one statement prepared for the whole call; 0 when it fails.
class RowidLookup {
 public:
  explicit RowidLookup(db::Connection& conn) : conn_(conn) {}
  int64_t operator()(const std::string& id) {
    // The statement is prepared on first use, so a chapter without matches never pays for it; a
    // failed prepare is tried again on the next call.
    if (!stmt_) {
      auto s =
          db::Statement::prepare(conn_, "SELECT rowid FROM foreshadowing_threads WHERE id = ?");
      if (!s) return 0;
      stmt_.emplace(std::move(s).value());
    }
    // The values need a named object because the engine reads the bound text during the step. The
    // rowid is then read before the reset, which ends the row.
    db::Params params{id};
    if (!stmt_->bind(params)) return 0;
    auto has_row = stmt_->step();
    if (!has_row || !*has_row) return 0;
    db::Row row(stmt_->get());
    int64_t rowid = row.integer(0);
    (void)stmt_->reset();
    return row.ok() ? rowid : 0;
  }

 private:
  db::Connection& conn_;
  std::optional<db::Statement> stmt_;
};

}  // namespace

db::DbResult<ForeshadowingStats> get_foreshadowing_stats(const std::string& path, int64_t book_id) {
  auto conn = PL_TRY(db::open_connection(path));
  ForeshadowingStats s;
  constexpr const char* kBase = "SELECT COUNT(*) FROM foreshadowing_threads WHERE book_id = ?";
  // The total has no status filter, so it can exceed the sum of the four states below.
  s.total = count_or_zero(conn, kBase, {book_id});
  s.active = count_or_zero(
      conn, "SELECT COUNT(*) FROM foreshadowing_threads WHERE book_id = ? AND status = 'active'",
      {book_id});
  s.triggered = count_or_zero(
      conn, "SELECT COUNT(*) FROM foreshadowing_threads WHERE book_id = ? AND status = 'triggered'",
      {book_id});
  s.resolved = count_or_zero(
      conn, "SELECT COUNT(*) FROM foreshadowing_threads WHERE book_id = ? AND status = 'resolved'",
      {book_id});
  s.abandoned = count_or_zero(
      conn, "SELECT COUNT(*) FROM foreshadowing_threads WHERE book_id = ? AND status = 'abandoned'",
      {book_id});
  for (const char* type : kThreadTypes) {
    s.by_type[type] = count_or_zero(
        conn, "SELECT COUNT(*) FROM foreshadowing_threads WHERE book_id = ? AND thread_type = ?",
        {book_id, type});
  }
  return s;
}

db::DbResult<std::vector<RecoverySuggestion>> detect_recovery(const std::string& path,
                                                              int64_t chapter_id, int64_t user_id) {
  auto conn = PL_TRY(db::open_connection(path));
  // One read transaction for all the reads: each statement alone would take and drop the
  // file lock again. A failure to begin only costs that.
  auto reading = db::Transaction::begin(conn);
  auto content = db::query_one(conn, "SELECT content FROM chapters WHERE id = ? AND user_id = ?",
                               {chapter_id, user_id}, [](db::Row& r) { return r.text(0); });
  auto book = db::query_int(conn, "SELECT book_id FROM chapters WHERE id = ? AND user_id = ?",
                            {chapter_id, user_id});
  // A chapter the user does not own yields book 0 and empty text, so no word can match whatever
  // the listing returns.
  int64_t book_id = book ? *book : 0;
  auto threads = PL_TRY(list_foreshadowings(conn, book_id));

  ChapterText chapter(lower_text(content ? *content : std::string()));
  RowidLookup rowid_of(conn);
  std::vector<RecoverySuggestion> out;
  for (const Foreshadowing& f : threads) {
    if (f.status != "active") continue;
    auto words = matched_words(f.title, f.description, chapter);
    if (words.empty()) continue;
    // foreshadowing_id is the table's numeric rowid, thread_id the text id. The rowid is looked up
    // only after a match.
    out.push_back(RecoverySuggestion{
        .foreshadowing_id = rowid_of(f.id),
        .title = f.title,
        .confidence = recovery_confidence(words.size(), f.importance),
        .reason = recovery_reason(words),
        .thread_id = f.id,
    });
  }
  return out;
}

}  // namespace penlark::repositories::analysis
