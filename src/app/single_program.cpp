#include "app/single_program.h"

#include "common/output_line.h"
#include "database/location.h"
#include "platform/store_lock.h"

namespace penlark {

Expected<StoreClaim, std::string> claim_the_store() {
  auto path = db::get_database_path();
  if (!path) return StoreClaim{};  // no store to share: preparation reports the folder's reason
  auto held = platform::hold_store_lock(*path);
  if (held) return StoreClaim{true};
  if (held.error().held_elsewhere) return fail(kAlreadyRunningText);
  err_line("[初始化] 无法锁定数据库: " + held.error().reason);
  return StoreClaim{};
}

}  // namespace penlark
