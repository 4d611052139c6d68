// The LAN server with its real route table and real managers over a prepared store in a
// temporary home, on a free loopback port. The desktop is 127.0.0.1; a phone calls from
// 127.0.0.2 (another loopback address, so the server can tell the two apart).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "device_manager/device_manager.h"
#include "lan_routes/http_client.h"
#include "lan_routes/routes.h"
#include "lan_transport/lan_server.h"
#include "pairing/state_manager.h"
#include "support/temp_env.h"
#include "sync/progress.h"
#include "websocket/clients.h"

namespace penlark::testing {

inline constexpr const char* kPhoneAddress = "127.0.0.2";

struct LanFixture {
  explicit LanFixture(std::function<void(lan_routes::ServerConfig&)> adjust = {});
  ~LanFixture();

  // A fresh code, paired by `device_id` from the phone's address; gives the session token.
  std::string pair(const std::string& device_id, const std::string& from = kPhoneAddress);
  // Pairs, then registers the device from the phone; gives the device token.
  std::string register_phone(const std::string& device_id, std::string* session = nullptr);
  // A session that has already expired.
  std::string expired_session(const std::string& device_id);

  HttpReply phone(HttpCall call) const;    // from the phone's address
  HttpReply desktop(HttpCall call) const;  // from this machine

  // Waits (bounded) until no transfer holds the slot.
  bool wait_until_idle(std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

  TempStore store;
  std::atomic<int64_t> clock_offset_ms{0};
  std::shared_ptr<PairingManager> pairing;
  std::shared_ptr<SyncProgressTracker> tracker;
  std::shared_ptr<WsClients> ws;
  std::shared_ptr<DeviceManager> devices;
  lan_routes::ServerConfig config;
  std::unique_ptr<lan_transport::LanServer> server;
  uint16_t port = 0;
};

// A POST with a JSON body.
HttpCall json_call(const std::string& target, const std::string& body);
HttpCall bearer(HttpCall call, const std::string& token);

// The names in the store's transfer folder.
std::vector<std::string> transfer_files(const LanFixture& lan);

// The rows of a store file's books table, by title.
std::vector<std::string> book_titles(const std::string& db_path);
// A copy of the prepared store with one book of this title, as the phone would send it.
std::string store_with_book(const TempStore& store, const std::string& title);
// A copy of the prepared store that claims another schema version.
std::string store_with_version(const TempStore& store, int version);
std::string read_file(const std::string& path);

}  // namespace penlark::testing
