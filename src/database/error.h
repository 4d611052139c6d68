// The failure value of every database operation; its text is what reaches the user.
#pragma once

#include <string>
#include <string_view>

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

// The text a failure reaches the user with: the step's own words, then the engine's
// ("查询章节失败: " and the text). Found by its argument, so callers in any area write it bare.
inline std::string with_cause(std::string_view prefix, const DatabaseError& e) {
  return std::string(prefix) + e.text;
}

}  // namespace penlark::db
