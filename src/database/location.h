#pragma once

#include <string>

#include "common/expected.h"

namespace penlark::db {

// "tamberly.db" in "pen_lark" under the local application-data folder; the folder is
// created. Errors: "无法获取用户数据目录", "创建目录失败: " + the system's text. Asked once, at
// start-up: commands take the answer from their context.
Expected<std::string> get_database_path();

}  // namespace penlark::db
