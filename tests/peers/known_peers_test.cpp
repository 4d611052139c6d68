// Who the WebSocket server serves besides this machine: an address with a live pairing
// session, judged by the connection's own address. A registration's device_ip is stored as
// the phone's address for pulls and makes no other address known; disconnecting and
// unpairing end it, for new connections and for one already open.
#include <gtest/gtest.h>

#include <utility>

#include "commands/command_table.h"
#include "common/json.h"
#include "dispatch/dispatcher.h"
#include "lan_routes/local_servers_rig.h"
#include "support/wait_until.h"
#include "support/ws_client.h"

namespace penlark::testing {
namespace {

constexpr const char* kNamedAddress = "127.0.0.66";

struct KnownRig {
  LocalServersRig rig{peers::ConnectionLimiter::create(peers::ConnectionLimits{})};
  dispatch::Runtime runtime{2, 1};
  dispatch::Dispatcher commands{commands::build_command_table(),
                                [this] {
                                  dispatch::AppState app;
                                  app.pairing = rig.lan.pairing;
                                  app.ws_clients = rig.lan.ws;
                                  return std::make_shared<const dispatch::AppState>(std::move(app));
                                }(),
                                runtime};

  // Pairs and registers the phone, its registration naming another address.
  std::string pair_and_register() {
    std::string session = rig.lan.pair("phone");
    auto reply = rig.lan.phone(json_call("/device/register", json{{"device_id", "phone"},
                                                                  {"device_name", "Pixel"},
                                                                  {"device_type", "android"},
                                                                  {"device_ip", kNamedAddress}}
                                                                 .dump()));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return session;
  }
  int upgrade_from(const std::string& from) { return ws_handshake_status(rig.ws->port(), from); }
  void broadcast_sign_in() {
    LoginSuccessData login{{7, "作者", "a.png", 1, 0}, "Pixel", "t"};
    websocket_broadcast(*rig.lan.ws, WsMessage::login_success(login));
  }
};

TEST(KnownPeers, ARegistrationNamesNoOtherAddress) {
  KnownRig k;
  k.pair_and_register();
  auto device = k.rig.lan.devices->get_device("phone");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->device_ip, kNamedAddress) << "stored as the phone's address for pulls";
  EXPECT_EQ(k.upgrade_from(kPhoneAddress), 101);
  EXPECT_EQ(k.upgrade_from(kNamedAddress), 403) << "the named address never paired";
  EXPECT_EQ(k.upgrade_from("127.0.0.67"), 403);
  EXPECT_EQ(k.upgrade_from("127.0.0.1"), 101);
}

TEST(KnownPeers, KnownEndsWithDisconnectAndWithUnpairing) {
  struct Case {
    const char* how;
    std::function<void(KnownRig&, const std::string& session)> end;
  } cases[] = {
      {"/disconnect",
       [](KnownRig& k, const std::string& session) {
         auto reply =
             k.rig.lan.phone(bearer(json_call("/disconnect", R"({"device_id":"phone"})"), session));
         ASSERT_EQ(reply.status, 200) << reply.body;
       }},
      {"unpair_device",
       [](KnownRig& k, const std::string&) {
         auto done =
             dispatch::invoke_and_wait(k.commands, "unpair_device", R"({"deviceId":"phone"})");
         ASSERT_TRUE(done.result) << done.result.error();
       }},
  };
  for (const auto& c : cases) {
    KnownRig k;
    std::string session = k.pair_and_register();
    auto listening = WsTestClient::connect(k.rig.ws->port(), kPhoneAddress);
    ASSERT_TRUE(wait_until([&] { return websocket_client_count(*k.rig.lan.ws) == 1; }));
    k.broadcast_sign_in();
    EXPECT_EQ(listening->read_text().rfind(R"({"type":"login_success")", 0), 0u) << c.how;

    c.end(k, session);
    EXPECT_EQ(k.upgrade_from(kPhoneAddress), 403) << "after " << c.how;
    k.broadcast_sign_in();
    EXPECT_TRUE(listening->ended_by_server())
        << "the open connection hears nothing after " << c.how;
    EXPECT_EQ(k.upgrade_from("127.0.0.1"), 101) << "this machine still is served";
  }
}

TEST(KnownPeers, UnpairingForgetsAPhoneThatSignedTheWriterIn) {
  KnownRig k;
  // The phone signed the writer in through one session, then paired for sync.
  std::string signed_in = k.rig.lan.pair("signer");
  auto login = k.rig.lan.phone(json_call(
      "/login",
      json{{"token", signed_in},
           {"user_info",
            {{"id", 7}, {"nickname", "作者"}, {"avatar", ""}, {"gender", 1}, {"status", 0}}}}
          .dump()));
  ASSERT_EQ(login.body, R"({"success":true})");
  k.pair_and_register();
  auto listening = WsTestClient::connect(k.rig.ws->port(), kPhoneAddress);
  auto second = WsTestClient::connect(k.rig.ws->port(), kPhoneAddress);
  auto desk = WsTestClient::connect(k.rig.ws->port(), "127.0.0.1");
  ASSERT_TRUE(wait_until([&] { return websocket_client_count(*k.rig.lan.ws) == 3; }));

  auto done = dispatch::invoke_and_wait(k.commands, "unpair_device", R"({"deviceId":"phone"})");
  ASSERT_TRUE(done.result) << done.result.error();
  // Every connection of the phone ends at once, before anything is broadcast.
  EXPECT_TRUE(listening->ended_by_server());
  EXPECT_TRUE(second->ended_by_server());
  EXPECT_EQ(k.upgrade_from(kPhoneAddress), 403) << "its address is no longer known";
  EXPECT_FALSE(k.rig.lan.pairing->has_live_session_from(kPhoneAddress));
  k.broadcast_sign_in();
  EXPECT_EQ(desk->read_text().rfind(R"({"type":"login_success")", 0), 0u) << "this machine hears";
  // The sign-in itself stays.
  EXPECT_TRUE(k.rig.lan.pairing->validate_session_token(signed_in));
  // Pairing again makes the phone known again.
  k.rig.lan.pair("phone");
  EXPECT_EQ(k.upgrade_from(kPhoneAddress), 101);
}

// An address that begins another (127.0.0.2 and 127.0.0.23): unpairing the phone at the one
// leaves the phone at the other known, its connection open and hearing.
TEST(KnownPeers, UnpairingAPhoneLeavesAPhoneWhoseAddressItBegins) {
  const std::string other_address = std::string(kPhoneAddress) + "3";
  KnownRig k;
  k.pair_and_register();
  k.rig.lan.pair("other", other_address);
  auto phone = WsTestClient::connect(k.rig.ws->port(), kPhoneAddress);
  auto other = WsTestClient::connect(k.rig.ws->port(), other_address);
  ASSERT_TRUE(wait_until([&] { return websocket_client_count(*k.rig.lan.ws) == 2; }));

  auto done = dispatch::invoke_and_wait(k.commands, "unpair_device", R"({"deviceId":"phone"})");
  ASSERT_TRUE(done.result) << done.result.error();
  EXPECT_TRUE(phone->ended_by_server());
  EXPECT_EQ(k.upgrade_from(kPhoneAddress), 403);
  EXPECT_EQ(k.upgrade_from(other_address), 101) << "the other phone is still known";
  EXPECT_TRUE(k.rig.lan.pairing->has_live_session_from(other_address));
  k.broadcast_sign_in();
  EXPECT_EQ(other->read_text().rfind(R"({"type":"login_success")", 0), 0u)
      << "and its open connection still hears";
}

}  // namespace
}  // namespace penlark::testing
