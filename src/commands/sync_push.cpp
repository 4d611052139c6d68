// The push to the phone, apart from the other sync commands: it alone needs the HTTP client.
#include "commands/sync.h"
#include "sync/push.h"

namespace penlark::commands::sync {
namespace {

using dispatch::Args;
using dispatch::CommandContext;
using dispatch::CommandResult;

CommandResult push_database(const std::string& db_path, const penlark::sync::PushRequest& request) {
  auto pushed = penlark::sync::push_database_to_app(db_path, request);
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
  return {
      {"push_database_to_app", dispatch::Mode::Remote,
       [](CommandContext& ctx, const Args& args) -> CommandResult {
         penlark::sync::PushRequest request;
         request.device_ip = PL_TRY(args.get<std::string>("deviceIp"));
         request.device_id = PL_TRY(args.get<std::string>("deviceId"));
         request.token = PL_TRY(args.get<std::string>("token"));
         auto path = PL_TRY(ctx.store_path());
         return push_database(path, request);
       }},
  };
}

}  // namespace penlark::commands::sync
