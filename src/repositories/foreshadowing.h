// Foreshadowing threads of a book (table foreshadowing_threads). The caller fills the whole
// record, id and creation time included; only trigger and abandon read the clock.
// Every function opens its own connection and returns the database failure unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/connection.h"
#include "records/foreshadowing.h"

namespace penlark::repositories::analysis {

db::DbStatus create_foreshadowing(const std::string& path, const Foreshadowing& f);

// The chapter a new thread of the book refers to: the given one when it belongs to the book,
// else (no id given) the book's chapter with the highest index. None when there is none.
struct ChapterReference {
  int64_t chapter_id = 0;
  int32_t chapter_index = 0;
};
db::DbResult<std::optional<ChapterReference>> thread_chapter(const std::string& path,
                                                             int64_t book_id,
                                                             std::optional<int64_t> chapter_id);
// Writes title, description, thread_type, importance, status, related_characters, the
// resolution members and the two hint texts of the row with f.id; the rest stays as stored.
db::DbStatus update_foreshadowing(const std::string& path, const Foreshadowing& f);
// The same write on a connection the caller holds (inside its transaction).
db::DbStatus update_foreshadowing(db::Connection& conn, const Foreshadowing& f);
// The thread with that id, whatever its book; none when there is none.
db::DbResult<std::optional<Foreshadowing>> get_foreshadowing(db::Connection& conn,
                                                             const std::string& id);
db::DbStatus delete_foreshadowing(const std::string& path, const std::string& id);
// Status "abandoned", abandoned_at = `now` (Unix seconds) as "%Y-%m-%d %H:%M:%S" text.
db::DbStatus abandon_foreshadowing(const std::string& path, const std::string& id, int64_t now);
// Status "triggered", triggered_at = `now` in Unix seconds.
db::DbStatus trigger_foreshadowing(const std::string& path, const std::string& id, int64_t now);

// By chapter_index, then created_at.
// The same list handed on row by row, none kept (for the list's answer).
db::DbStatus each_foreshadowing(const std::string& path, int64_t book_id,
                                const std::function<void(const Foreshadowing&)>& visit);
db::DbResult<std::vector<Foreshadowing>> list_foreshadowings(const std::string& path,
                                                             int64_t book_id);
// The same on a connection the caller already holds.
db::DbResult<std::vector<Foreshadowing>> list_foreshadowings(db::Connection& conn, int64_t book_id);
// Importance 7 or more, status "active" or "triggered"; most important first, then oldest.
db::DbResult<std::vector<Foreshadowing>> list_high_priority_foreshadowings(const std::string& path,
                                                                           int64_t book_id);

}  // namespace penlark::repositories::analysis
