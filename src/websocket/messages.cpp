/*
 * Turns a notification into the JSON text sent to clients: to_text serializes to_json, which takes
 * the name from type() and builds the data from the alternative the variant holds.
 */
#include "websocket/messages.h"

namespace penlark {

ordered_json user_info_data_json(const UserInfoData& u) {
  ordered_json j;
  j["id"] = u.id;
  j["nickname"] = u.nickname;
  j["avatar"] = u.avatar;
  j["gender"] = u.gender;
  j["status"] = u.status;
  return j;
}

const char* WsMessage::type() const {
  // The numbers follow the order of the alternatives in `body`. Reordering them, or inserting one,
  // changes the names sent unless this switch changes too.
  switch (body.index()) {
    case 0:
      return "login_success";
    case 1:
      return "sync_request";
    default:
      return "error";
  }
}

ordered_json WsMessage::to_json() const {
  ordered_json j;
  j["type"] = type();
  if (auto* l = std::get_if<LoginSuccessData>(&body)) {
    ordered_json d;
    d["user"] = user_info_data_json(l->user);
    d["device"] = l->device;
    d["timestamp"] = l->timestamp;
    j["data"] = std::move(d);
  } else if (auto* s = std::get_if<SyncRequestData>(&body)) {
    ordered_json d;
    d["operation"] = s->operation;
    d["timestamp"] = s->timestamp;
    j["data"] = std::move(d);
  } else {
    j["data"] = std::get<WsErrorData>(body).message;
  }
  return j;
}

std::string WsMessage::to_text() const { return penlark::to_text(to_json()); }

}  // namespace penlark
