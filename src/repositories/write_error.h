// Which step of a write failed, for the commands' wording: opening the store and reading what
// the write needs, the row itself, or the book's chapter count moved with it.
#pragma once

#include "common/expected.h"
#include "database/error.h"

namespace penlark::repositories {

enum class WriteStep { Read, Row, Count };
struct WriteError {
  WriteStep step;
  db::DatabaseError error;
};
template <class T>
using WriteResult = Expected<T, WriteError>;

inline Unexpected<WriteError> failed_at(WriteStep step, db::DatabaseError e) {
  return fail(WriteError{step, std::move(e)});
}

}  // namespace penlark::repositories
