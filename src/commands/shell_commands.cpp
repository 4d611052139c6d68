#include "commands/shell_commands.h"

#include <fmt/format.h>

#include <string>

#include "dispatch/runtime.h"
#include "platform/local_address.h"
#include "storage/user_storage.h"

namespace penlark::commands {
namespace {

using dispatch::answer;
using dispatch::Args;
using dispatch::CommandContext;
using dispatch::CommandResult;

CommandResult greet(const std::string& name) {
  return answer(json(fmt::format("Hello, {}! Welcome to penlark.", name)));
}

CommandResult get_local_ip() {
  auto address = platform::local_ipv4_address();
  if (!address) return fail("获取本机IP失败: " + address.error().message());
  return answer(json(*address));
}

// The file is read on the blocking pool so no runtime worker waits on the disk for long.
CommandResult get_stored_user() {
  using Loaded = Expected<std::optional<storage::StoredUserInfo>, std::string>;
  Loaded loaded = std::optional<storage::StoredUserInfo>{};
  try {
    loaded = dispatch::shared_runtime()
                 .spawn_blocking([] {
                   return storage::user_storage_load(storage::user_file_path_or_fallback());
                 })
                 .get();
  } catch (const std::exception&) {
    // A failed read is no stored user.
  }
  if (!loaded) return fail(std::move(loaded).error());
  return storage::stored_user_reply(*loaded);
}

// Signing out forgets the phone's user here too, so its service token stops serving the
// writing-service calls of whoever sits at this desk next.
CommandResult clear_stored_user() {
  Status<std::string> removed;
  try {
    removed = dispatch::shared_runtime()
                  .spawn_blocking([] {
                    return storage::user_storage_remove(storage::user_file_path_or_fallback());
                  })
                  .get();
  } catch (const std::exception& e) {
    removed = fail(std::string("删除失败: ") + e.what());
  }
  return dispatch::answer_status(removed);
}

}  // namespace

std::vector<dispatch::CommandSpec> shell_commands() {
  using dispatch::Mode;
  return {
      {"greet", Mode::Sync,
       [](CommandContext&, const Args& args) -> CommandResult {
         auto name = PL_TRY(args.get<std::string>("name"));
         return greet(name);
       }},
      {"get_local_ip", Mode::Async,
       [](CommandContext&, const Args&) -> CommandResult { return get_local_ip(); }},
      {"get_stored_user", Mode::Async,
       [](CommandContext&, const Args&) -> CommandResult { return get_stored_user(); }},
      {"clear_stored_user", Mode::Async,
       [](CommandContext&, const Args&) -> CommandResult { return clear_stored_user(); }},
  };
}

}  // namespace penlark::commands
