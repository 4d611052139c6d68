/*
 * Builds the database path under the user's local data folder, creating the program's own folder
 * on the way but not the file.
 */
#include "database/location.h"

#include "platform/folders.h"

namespace penlark::db {

Expected<std::string> get_database_path() {
  auto base = platform::local_data_dir();
  if (!base) return fail("无法获取用户数据目录");
  auto dir = *base / "pen_lark";
  if (auto made = platform::create_private_dirs(dir); !made)
    return fail("创建目录失败: " + made.error());
  return platform::path_text(dir / "tamberly.db");
}

}  // namespace penlark::db
