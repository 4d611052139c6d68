// Books (table books) and the deletion of a book with everything that belongs to it.
// Every function opens its own connection for the call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/connection.h"
#include "records/manuscript.h"
#include "repositories/write_error.h"

namespace penlark::repositories::book {

// The user's books, most recently updated first; books without an update time last.
db::DbResult<std::vector<Book>> list_books(const std::string& path, int64_t user_id);
// None when no book has this id for this user.
db::DbResult<std::optional<Book>> get_book(const std::string& path, int64_t id, int64_t user_id);
// Gives the new row id; the record's id is not used.
db::DbResult<int64_t> create_book(const std::string& path, const Book& book);
// The title and the description given (none keeps the stored one) and the change time `now`
// (Unix seconds), written to the book of this id and user in one statement, so a chapter count
// changed meanwhile by a chapter command is never overwritten. False when the user has no book
// of this id.
WriteResult<bool> edit_book(const std::string& path, int64_t id, int64_t user_id,
                            const std::optional<std::string>& title,
                            const std::optional<std::string>& description, int64_t now);
// Removes the book and every row of it, table by table, in one transaction on a connection
// that does not enforce references. A book that is not this user's deletes nothing and
// reports zero counts.
db::DbResult<DeleteResult> delete_book(const std::string& path, int64_t id, int64_t user_id);

// Columns id, title, user_id, description, type_id, type_name, chapter_count,
// is_completed, created_at, updated_at, cover_url.
Book map_book_row(db::Row& r);

}  // namespace penlark::repositories::book
