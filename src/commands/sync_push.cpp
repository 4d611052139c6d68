// The push to the phone, apart from the other sync commands: it alone needs the HTTP client.
#include "commands/sync.h"
#include "sync/push.h"

namespace penlark::commands::sync {
namespace {

using dispatch::Args;
using dispatch::CommandContext;
using dispatch::CommandResult;

CommandResult push_database_to_app(CommandContext& ctx, const Args& args) {
  penlark::sync::PushRequest request;
  request.device_ip = PL_TRY(args.get<std::string>("deviceIp"));
  request.device_id = PL_TRY(args.get<std::string>("deviceId"));
  request.token = PL_TRY(args.get<std::string>("token"));
  auto pushed = penlark::sync::push_database_to_app(ctx.state().db_path, request);
  if (!pushed) return fail(pushed.error());
  ordered_json j;
  j["success"] = true;
  j["message"] = nullptr;
  return dispatch::answer(j);
}

}  // namespace

std::vector<dispatch::CommandSpec> sync_push_commands() {
  // A phone that answers slowly holds its caller for up to the push's time-outs: that wait
  // belongs on the pool for remote calls, not on the store workers.
  return {{"push_database_to_app", dispatch::Mode::Remote, push_database_to_app}};
}

}  // namespace penlark::commands::sync
