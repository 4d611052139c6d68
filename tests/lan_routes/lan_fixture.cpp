/*
 * Runs the LAN server inside the test process, on a temporary store and a loopback port. The
 * constructor makes the pairing, progress, WebSocket and device objects, keeps them and puts them
 * into the server's config, so a test can act on the same state that its requests reach. Requests
 * go through http_send, and the destructor stops the server. The free functions build requests and
 * read or prepare database files.
 */
#include "lan_routes/lan_fixture.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

#include "common/json.h"
#include "repositories/book.h"
#include "support/wait_until.h"

namespace penlark::testing {

LanFixture::LanFixture(std::function<void(lan_routes::ServerConfig&)> adjust) {
  // Reads the offset on each call, so changing clock_offset_ms moves time for the objects that
  // share this clock while the server runs.
  auto clock = [this] {
    return std::chrono::system_clock::now() + std::chrono::milliseconds(clock_offset_ms.load());
  };
  pairing = PairingManager::create(clock);
  tracker = SyncProgressTracker::create(clock);
  ws = WsClients::create();
  devices = DeviceManager::create(clock);
  config.host = "127.0.0.1";
  config.port = 0;
  config.desktop_name = "192.168.31.8";
  config.app.db_path = store.db_path();
  config.app.pairing = pairing;
  config.app.progress = tracker;
  config.app.ws_clients = ws;
  config.app.devices = devices;
  config.app.clock = clock;
  config.phone_port = 1;  // nothing listens there unless a test starts a receiver
  config.pairing_failures_before_delay = 1000;
  config.own_machine = [](const boost::asio::ip::address& peer, const boost::asio::ip::address&) {
    return peer.to_string() == "127.0.0.1";
  };
  // Runs after the defaults, so a test can replace them, and before the server state is made from
  // the config.
  if (adjust) adjust(config);
  auto state = lan_routes::ServerState::make(config);
  auto started = lan_transport::LanServer::start(state->config, lan_routes::route_table(state));
  if (!started) throw std::runtime_error("server did not start: " + started.error());
  server = std::move(*started);
  port = server->port();
}

LanFixture::~LanFixture() {
  wait_until_idle();
  // A handler that hangs would hold the stop (it waits for the handlers) until the suite's
  // limit: the test has failed by then, so the run ends here, within seconds.
  auto stopped = std::async(std::launch::async, [this] { server->stop(); });
  if (stopped.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    std::fprintf(stderr, "the LAN server did not stop within 10 s: a handler hangs\n");
    std::fflush(stderr);
    // Returning would not help: the future from std::async waits in its destructor for the stop
    // that hangs. _Exit runs no destructors.
    std::_Exit(1);
  }
}

// Takes the code straight from the pairing manager and returns the session token. A refusal
// throws, so a broken setup shows as such.
std::string LanFixture::pair(const std::string& device_id, const std::string& from) {
  std::string code = pairing->generate_new_code();
  HttpCall call = json_call(
      "/pair",
      json{{"code", code}, {"device_name", "Pixel " + device_id}, {"device_id", device_id}}.dump());
  call.bind_address = from;
  auto reply = http_send(port, call);
  if (reply.status != 200) throw std::runtime_error("pairing failed: " + reply.body);
  return json::parse(reply.body)["data"]["token"].get<std::string>();
}

// Pairs first, then registers from the phone's address. Two tokens result: the pairing one goes to
// session if that is not null, the device one is returned.
std::string LanFixture::register_phone(const std::string& device_id, std::string* session) {
  std::string token = pair(device_id);
  if (session) *session = token;
  auto reply = phone(json_call(
      "/device/register",
      json{{"device_id", device_id}, {"device_name", "Pixel"}, {"device_type", "android"}}.dump()));
  if (reply.status != 200) throw std::runtime_error("registration failed: " + reply.body);
  return json::parse(reply.body)["device_token"].get<std::string>();
}

std::string LanFixture::expired_session(const std::string& device_id) {
  // The code is both made and used with the clock 61 minutes back, so it is fresh when used, and
  // the token is 61 minutes old once the clock returns.
  clock_offset_ms = -61 * 60 * 1000;
  std::string token = pair(device_id);
  clock_offset_ms = 0;
  return token;
}

HttpReply LanFixture::phone(HttpCall call) const {
  call.bind_address = kPhoneAddress;
  return http_send(port, call);
}

HttpReply LanFixture::desktop(HttpCall call) const { return http_send(port, call); }

bool LanFixture::wait_until_idle(std::chrono::milliseconds limit) const {
  return wait_until([this] { return !tracker->transfer_slot_held(); }, limit);
}

HttpCall json_call(const std::string& target, const std::string& body) {
  HttpCall call;
  call.method = "POST";
  call.target = target;
  call.with("Content-Type", "application/json");
  call.body = body;
  return call;
}

HttpCall bearer(HttpCall call, const std::string& token) {
  call.with("Authorization", "Bearer " + token);
  return call;
}

std::vector<std::string> transfer_files(const LanFixture& lan) {
  std::vector<std::string> names;
  auto dir = std::filesystem::path(lan.store.db_path()).parent_path() / "transfer";
  std::error_code ec;
  // With the error code, a missing directory gives an empty list instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    names.push_back(e.path().filename());
  return names;
}

// Opens read-only, so a missing file is not created; an empty result can mean no books or a file
// that could not be read.
std::vector<std::string> book_titles(const std::string& db_path) {
  std::vector<std::string> titles;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return titles;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT title FROM books ORDER BY id", -1, &st, nullptr) ==
      SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW)
      titles.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  }
  // Finalized first, as sqlite3_close refuses while a statement is open.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return titles;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Adds the book to a copy and returns the copy's bytes, leaving the store itself unchanged. The
// title becomes part of a file name, so it must be valid there.
std::string store_with_book(const TempStore& store, const std::string& title) {
  auto copy = store.root() / ("phone-" + title + ".db");
  std::filesystem::copy_file(store.db_path(), copy,
                             std::filesystem::copy_options::overwrite_existing);
  Book book;
  book.title = title;
  book.user_id = 1;
  book.created_at = "2025-01-01 00:00:00";
  auto made = repositories::book::create_book(copy.string(), book);
  if (!made) throw std::runtime_error("seeding the phone's store failed");
  std::string bytes = read_file(copy.string());
  std::filesystem::remove(copy);
  return bytes;
}

}  // namespace penlark::testing

namespace penlark::testing {

std::string store_with_version(const TempStore& store, int version) {
  auto copy = store.root() / "other-version.db";
  std::filesystem::copy_file(store.db_path(), copy,
                             std::filesystem::copy_options::overwrite_existing);
  sqlite3* db = nullptr;
  sqlite3_open(copy.c_str(), &db);
  sqlite3_exec(db, ("PRAGMA user_version=" + std::to_string(version)).c_str(), nullptr, nullptr,
               nullptr);
  // Closed before the file is read: in WAL mode, closing the last connection writes the log back
  // into it.
  sqlite3_close(db);
  std::string bytes = read_file(copy.string());
  std::filesystem::remove(copy);
  return bytes;
}

}  // namespace penlark::testing
