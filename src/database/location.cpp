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

Expected<std::string> database_path_for_command() {
  auto p = get_database_path();
  if (!p) return fail("获取数据库路径失败: " + p.error());
  return p;
}

}  // namespace penlark::db
