#include "app/shell_commands.h"

#include <string>

#include "fmt/format.h"
#include "platform/local_address.h"

namespace penlark {
namespace {

using dispatch::answer;
using dispatch::Args;
using dispatch::CommandContext;
using dispatch::CommandResult;

CommandResult greet(CommandContext&, const Args& args) {
  auto name = PL_TRY(args.get<std::string>("name"));
  return answer(json(fmt::format("Hello, {}! Welcome to penlark.", name)));
}

CommandResult get_local_ip(CommandContext&, const Args&) {
  auto address = platform::local_ipv4_address();
  if (!address) return fail("获取本机IP失败: " + address.error().message());
  return answer(json(*address));
}

}  // namespace

std::vector<dispatch::CommandSpec> shell_commands() {
  using dispatch::Mode;
  return {
      {"greet", Mode::Sync, greet},
      {"get_local_ip", Mode::Async, get_local_ip},
  };
}

}  // namespace penlark
