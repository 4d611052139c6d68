#pragma once

#include <string>

#include "common/expected.h"

namespace penlark::db {

// "tamberly.db" in "pen_lark" under the local application-data folder; the folder is
// created. Errors: "无法获取用户数据目录", "创建目录失败: " + the system's text.
Expected<std::string> get_database_path();

// get_database_path with the callers' prefix "获取数据库路径失败: " on its error.
Expected<std::string> database_path_for_command();

}  // namespace penlark::db
