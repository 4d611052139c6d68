// The failure value of every database operation; its text is what reaches the user.
#pragma once

#include <string>

#include "common/expected.h"

namespace penlark::db {

struct DatabaseError {
  enum class Kind {
    EngineFailure,
    EngineInputFailure,
    NoRows,
    ColumnTypeMismatch,
    IntegerOutOfRange,
    TextNotUtf8,
    ColumnIndexOutOfRange,
    ParameterCountMismatch,
    ExecuteReturnedResults,
  };
  Kind kind = Kind::EngineFailure;
  std::string text;

  const std::string& message() const { return text; }
  bool is_no_rows() const { return kind == Kind::NoRows; }
};

// A write refused because the store was replaced by the phone's while it was under way.
inline constexpr const char* kStoreReplacedText =
    "数据库正被手机的数据库替换，本次修改未保存，请稍后重试";

template <class T>
using DbResult = Expected<T, DatabaseError>;
using DbStatus = Expected<void, DatabaseError>;

DatabaseError no_rows_error();

}  // namespace penlark::db
