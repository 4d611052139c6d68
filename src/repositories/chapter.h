// Chapters (table chapters). Reads open their own connection; the writes that also move
// the book's chapter_count run both statements in one transaction on one connection, so
// the count never drifts from the rows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/connection.h"
#include "records/manuscript.h"
#include "repositories/write_error.h"

namespace penlark::repositories::chapter {

// By chapter_index ascending; no user filter.
db::DbResult<std::vector<Chapter>> list_chapters_by_book(const std::string& path, int64_t book_id);
// The same list, `limit` rows after `offset` (both as the engine takes them: a negative
// limit means no limit, a negative offset counts as 0).
db::DbResult<std::vector<Chapter>> list_chapters_page(const std::string& path, int64_t book_id,
                                                      int64_t offset, int64_t limit);
// The whole book walked twice row by row over one snapshot (database/row_walk.h): it is tens
// of megabytes, so its answer is sized, then written, without a list of records.
using ChapterVisit = std::function<void(const ChapterView&)>;
db::DbStatus walk_chapters_by_book(const std::string& path, int64_t book_id,
                                   const ChapterVisit& size_pass, const ChapterVisit& write_pass);
db::DbResult<int64_t> count_chapters_by_book(const std::string& path, int64_t book_id);
// None when no chapter has this id and user id.
db::DbResult<std::optional<Chapter>> get_chapter(const std::string& path, int64_t id,
                                                 int64_t user_id);
db::DbResult<std::optional<Chapter>> get_chapter(db::Connection& conn, int64_t id, int64_t user_id);
// Reads one chapter and gives the text `render` makes of its row, read in place (a chapter can
// be megabytes, and its text is not copied out of the engine first); none when there is no
// such chapter.
db::DbResult<std::optional<std::string>> read_chapter_text(
    const std::string& path, int64_t id, int64_t user_id,
    const std::function<std::string(const ChapterView&)>& render);
// The chapter's content and book, with no user filter; a NoRows error when no chapter has
// this id.
db::DbResult<std::string> chapter_content(db::Connection& conn, int64_t id);
db::DbResult<int64_t> chapter_book_id(db::Connection& conn, int64_t id);
// Gives the new row id; the record's id is not used.
db::DbResult<int64_t> insert_chapter(db::Connection& conn, const Chapter& chapter);
// Puts `content` in the chapter of this id (no user filter) with its character count, and
// stamps the update time now.
db::DbStatus replace_chapter_content(db::Connection& conn, int64_t id, const std::string& content);
// Gives the number of rows removed.
db::DbResult<int64_t> delete_chapter(db::Connection& conn, int64_t id, int64_t user_id);
// Adds `delta` to the book's chapter_count (no row for an unknown book).
db::DbStatus change_chapter_count(db::Connection& conn, int64_t book_id, int64_t delta);

// The insert and the count's increase, together or not at all. Gives the new id.
WriteResult<int64_t> create_chapter_counted(const std::string& path, const Chapter& chapter);
// The title and the content given (none keeps the stored one; a content brings its character
// count) and the change time `now` (Unix seconds), written to the chapter of this id and user id
// in one statement: nothing of the row is read first (a chapter can be megabytes) and no other
// write lands between a read and the write. False when no chapter has this id and user id.
WriteResult<bool> edit_chapter(const std::string& path, int64_t id, int64_t user_id,
                               const std::optional<std::string>& title,
                               const std::optional<std::string>& content, int64_t now);
// Deletes the chapter of this id and user id with the rows that mean nothing without it
// (versions, layer states, plot guides, conflict records, scene transitions, timeline events)
// and decreases its book's count, together or not at all, in one transaction that also finds
// the chapter. Foreshadowing threads planted in it move to the book's nearest remaining
// chapter (the closest earlier one first), or go when none remains; threads resolved in it keep
// their resolution without the chapter reference. False when no chapter has this id and user
// id.
WriteResult<bool> delete_chapter_counted(const std::string& path, int64_t id, int64_t user_id);

}  // namespace penlark::repositories::chapter
