// Floods of idle connections against both local servers: one address gets a few
// connections and no more, strangers together never take the descriptors the store needs,
// and the paired phone, the desktop and the writer's commands are served all along.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "commands/command_table.h"
#include "common/json.h"
#include "dispatch/dispatcher.h"
#include "lan_routes/local_servers_rig.h"
#include "support/wait_until.h"

namespace penlark::testing {
namespace {

using namespace std::chrono_literals;

// The number of admitted connections once it has not moved for a while: the servers have
// taken all they will take of a flood.
size_t settled_open(const peers::ConnectionLimiter& limiter) {
  return wait_until_settled([&] { return limiter.open(); }, 400ms, 20s);
}

HttpReply progress_from_phone(const LanFixture& lan, const std::string& session) {
  HttpCall poll;
  poll.target = "/sync/progress";
  return lan.phone(bearer(poll, session));
}

TEST(ConnectionBounds, TheSizeLeavesTheReserveOfDescriptors) {
  struct Case {
    size_t limit, open;
  } cases[] = {{1024, 40}, {1024, 700}, {4096, 100}, {20000, 60}, {1 << 20, 200}, {300, 30}};
  for (const auto& c : cases) {
    auto limits = peers::limits_for_descriptors(c.limit, c.open);
    size_t reserve = std::max<size_t>(256, c.limit / 4);
    EXPECT_EQ(peers::descriptor_reserve(c.limit), reserve);
    if (c.limit > reserve + c.open + 16) {
      EXPECT_LE(limits.total + c.open + reserve, c.limit) << c.limit << " " << c.open;
    }
    EXPECT_GE(limits.total, 16u) << "the page and the phone always get some";
    EXPECT_LE(limits.total, 8192u);
    EXPECT_LT(limits.known_headroom, limits.total);
  }
  EXPECT_EQ(peers::limits_for_descriptors(1024, 40).total, 1024u - 256 - 40);
}

TEST(ConnectionBounds, AFloodFromOneAddressLeavesThePhoneServedEveryTime) {
  peers::ConnectionLimits limits;
  limits.per_peer = 16;
  limits.total = 1000;
  LocalServersRig rig(peers::ConnectionLimiter::create(limits));
  std::string session = rig.lan.pair("phone");
  std::vector<int> flood;
  for (int i = 0; i < 120; ++i)
    flood.push_back(idle_connection("127.0.0.3", i % 2 ? rig.lan.port : rig.ws->port()));
  for (int fd : flood) ASSERT_GE(fd, 0);
  EXPECT_EQ(settled_open(*rig.connections), 16u) << "one address holds 16 on both servers";
  size_t refused = 0;
  wait_until([&] {
    refused = 0;
    for (int fd : flood) refused += closed_by_server(fd);
    return refused == flood.size() - 16;
  });
  EXPECT_EQ(refused, flood.size() - 16) << "the excess is closed at once";

  for (int i = 0; i < 20; ++i) {
    auto reply = progress_from_phone(rig.lan, session);
    EXPECT_EQ(reply.status, 200) << "request " << i;
    EXPECT_EQ(reply.body, R"({"success":true})");
  }
  EXPECT_EQ(ws_handshake_status(rig.ws->port(), kPhoneAddress), 101);
  EXPECT_EQ(ws_handshake_status(rig.ws->port(), "127.0.0.1", kAppOrigin), 101);
  EXPECT_EQ(rig.lan.desktop(HttpCall{"GET", "/devices"}).status, 200);
  // The flooding address itself gets nothing more until its connections go.
  EXPECT_EQ(ws_handshake_status(rig.ws->port(), "127.0.0.3"), 0);
  for (int fd : flood) ::close(fd);
  wait_until([&] { return rig.connections->open() == 0; });
  EXPECT_EQ(rig.connections->open(), 0u) << "every place is given back";
}

// Lowers this process's soft open-file limit while it lives.
class LoweredOpenFiles {
 public:
  explicit LoweredOpenFiles(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~LoweredOpenFiles() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// A child process that opens idle connections and holds them until it is ended; its
// descriptors are its own, so only the servers' side counts against this process's limit.
// Everything is laid out before the fork: the child makes only system calls.
class Flood {
 public:
  struct Target {
    std::string from;
    uint16_t port;
    int count;
  };
  explicit Flood(const std::vector<Target>& targets) {
    for (const auto& t : targets) {
      for (int i = 0; i < t.count; ++i) {
        Pair p{};
        p.local.sin_family = AF_INET;
        ::inet_pton(AF_INET, t.from.c_str(), &p.local.sin_addr);
        p.server.sin_family = AF_INET;
        p.server.sin_port = htons(t.port);
        ::inet_pton(AF_INET, "127.0.0.1", &p.server.sin_addr);
        pairs_.push_back(p);
      }
    }
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      rlimit limit{};
      ::getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = limit.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &limit);
      int connected = 0;
      for (auto& p : pairs_) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) continue;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&p.local), sizeof p.local) == 0 &&
            ::connect(fd, reinterpret_cast<sockaddr*>(&p.server), sizeof p.server) == 0)
          ++connected;
      }
      (void)!::write(up[1], &connected, sizeof connected);
      char quit;
      (void)!::read(down[0], &quit, 1);
      _exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    from_child_ = up[0];
    to_child_ = down[1];
    if (::read(from_child_, &connected_, sizeof connected_) != sizeof connected_) connected_ = -1;
  }
  ~Flood() {
    if (pid_ <= 0) return;
    (void)!::write(to_child_, "q", 1);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(to_child_);
    ::close(from_child_);
  }
  int connected() const { return connected_; }
  size_t planned() const { return pairs_.size(); }

 private:
  struct Pair {
    sockaddr_in local, server;
  };
  std::vector<Pair> pairs_;
  pid_t pid_ = -1;
  int from_child_ = -1, to_child_ = -1;
  int connected_ = -1;
};

std::vector<Flood::Target> many_strangers(uint16_t lan, uint16_t ws) {
  std::vector<Flood::Target> out;
  for (int host = 1; host <= 100; ++host) {
    std::string from = "127.0.1." + std::to_string(host);
    out.push_back({from, lan, 11});
    out.push_back({from, ws, 11});
  }
  return out;
}

TEST(ConnectionBounds, WithALimitOf1024FloodsNeverTakeTheStoresDescriptors) {
  constexpr rlim_t kLimit = 1024;
  LoweredOpenFiles lowered(kLimit);
  ASSERT_TRUE(lowered.ok());
  LocalServersRig rig(peers::ConnectionLimiter::create(peers::limits_for_this_process()));
  const auto limits = rig.connections->limits();
  ASSERT_LE(limits.total + peers::descriptor_reserve(kLimit), kLimit);
  std::string session = rig.lan.pair("phone");
  dispatch::Runtime runtime{2, 1};
  dispatch::Dispatcher commands{commands::build_command_table(),
                                store_state(rig.lan.store.db_path()), runtime};
  int books = 0;
  auto the_writer_works = [&](const char* when) {
    std::string title = "书" + std::to_string(++books);
    auto made =
        dispatch::invoke_and_wait(commands, "create_book", json{{"title", title}}.dump()).result;
    EXPECT_TRUE(made) << when << ": " << made.error();
    auto listed = dispatch::invoke_and_wait(commands, "get_books", "{}").result;
    ASSERT_TRUE(listed) << when << ": " << listed.error();
    EXPECT_EQ(json::parse(*listed).size(), static_cast<size_t>(books)) << when;
  };
  auto the_phone_is_served = [&](const char* when) {
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(progress_from_phone(rig.lan, session).status, 200) << when << " request " << i;
    EXPECT_EQ(ws_handshake_status(rig.ws->port(), kPhoneAddress), 101) << when;
  };

  // 1,100 idle connections from one host to each server.
  Flood one_host({{"127.0.0.3", rig.lan.port, 1100}, {"127.0.0.3", rig.ws->port(), 1100}});
  ASSERT_EQ(one_host.connected(), 2200);
  EXPECT_LE(settled_open(*rig.connections), 16u);
  the_writer_works("one host floods");
  the_phone_is_served("one host floods");
  HttpCall guess =
      json_call("/pair", json{{"code", "ABCDEF"}, {"device_name", "x"}, {"device_id", "x"}}.dump());
  guess.bind_address = "127.0.0.4";
  EXPECT_EQ(http_send(rig.lan.port, guess).status, 400) << "another host is served";

  // Then a hundred more hosts: together they reach the strangers' share and stop there.
  Flood many_hosts(many_strangers(rig.lan.port, rig.ws->port()));
  ASSERT_EQ(many_hosts.connected(), static_cast<int>(many_hosts.planned()));
  size_t open = settled_open(*rig.connections);
  EXPECT_EQ(open, limits.total - limits.known_headroom) << "the strangers' share is full";
  EXPECT_LE(open_descriptors_now() + peers::descriptor_reserve(kLimit), kLimit)
      << "the reserve of descriptors stays free";
  the_writer_works("many hosts flood");
  the_phone_is_served("many hosts flood");
}

}  // namespace
}  // namespace penlark::testing

namespace penlark::testing {
namespace {

// Idle connections from many addresses fill the strangers' share of both servers; a phone
// that never paired, from an address of its own, still pairs at its first try: its connection
// takes the place of a stranger's idle one.
TEST(ConnectionBounds, AFloodFromManyAddressesLeavesANewPhonePairingAtItsFirstTry) {
  peers::ConnectionLimits limits;
  limits.per_peer = 16;
  limits.total = 200;
  limits.known_headroom = 16;
  LocalServersRig rig(peers::ConnectionLimiter::create(limits));
  std::vector<Flood::Target> targets;
  for (int host = 1; host <= 60; ++host) {
    std::string from = "127.0.2." + std::to_string(host);
    targets.push_back({from, rig.lan.port, 4});
    targets.push_back({from, rig.ws->port(), 4});
  }
  Flood flood(targets);
  ASSERT_EQ(flood.connected(), static_cast<int>(flood.planned()));
  const size_t share = limits.total - limits.known_headroom;
  EXPECT_EQ(settled_open(*rig.connections), share) << "the strangers' share is full";
  EXPECT_GT(rig.connections->replaced(), 0u) << "newcomers took idle strangers' places";

  for (int phone = 1; phone <= 3; ++phone) {
    std::string code = rig.lan.pairing->generate_new_code();
    HttpCall pair = json_call("/pair", json{{"code", code},
                                            {"device_name", "new phone"},
                                            {"device_id", "new-" + std::to_string(phone)}}
                                           .dump());
    pair.bind_address = "127.0.3." + std::to_string(phone);
    pair.timeout = std::chrono::seconds(5);
    const auto start = std::chrono::steady_clock::now();
    auto reply = http_send(rig.lan.port, pair);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_EQ(reply.status, 200) << "phone " << phone << " at its first try: " << reply.body;
    std::printf("new phone %d paired at its first try in %lld ms during a flood of %zu\n", phone,
                static_cast<long long>(took.count()), flood.planned());
    EXPECT_EQ(ws_handshake_status(rig.ws->port(), pair.bind_address), 101)
        << "and then hears the desktop";
  }
  EXPECT_LE(settled_open(*rig.connections), limits.total);
}

}  // namespace
}  // namespace penlark::testing

namespace penlark::testing {
namespace {

// Accepted loopback connections from distinct addresses, both ends.
struct Accepted {
  int client = -1, server = -1;
};
std::vector<Accepted> accepted_connections(int count) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
  socklen_t size = sizeof at;
  ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
  ::listen(listener, 64);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
  std::vector<Accepted> out;
  for (int i = 0; i < count; ++i) {
    Accepted a;
    a.client = idle_connection("127.0.4." + std::to_string(i + 1), ntohs(at.sin_port));
    a.server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    out.push_back(a);
  }
  ::close(listener);
  return out;
}

TEST(ConnectionBounds, ANewcomerReplacesTheStrangerIdleLongestButNeverOneBeingServed) {
  peers::ConnectionLimits limits;
  limits.total = 5;
  limits.known_headroom = 2;  // three for strangers; one may be closing at a time
  auto limiter = peers::ConnectionLimiter::create(limits);
  auto c = accepted_connections(6);
  auto admit = [&](int i) {
    return limiter->admit(
        "127.0.4." + std::to_string(i + 1), false, [] { return false; }, c[i].server);
  };
  std::vector<std::optional<peers::ConnectionSlot>> slots;
  for (int i = 0; i < 3; ++i) slots.push_back(admit(i));
  for (auto& s : slots) ASSERT_TRUE(s);
  slots[0]->serving(true);  // the oldest is being served
  slots.push_back(admit(3));
  ASSERT_TRUE(slots[3]) << "the newcomer takes a place";
  EXPECT_FALSE(closed_by_server(c[0].client)) << "one being served stays";
  EXPECT_TRUE(wait_until([&] { return closed_by_server(c[1].client); }))
      << "the one idle longest is ended";
  EXPECT_FALSE(closed_by_server(c[2].client));
  EXPECT_FALSE(admit(4)) << "while one replaced is still closing, no second goes";
  slots[1].reset();          // the replaced connection ends
  slots[0]->serving(false);  // served: now the most recently active
  slots.push_back(admit(4));
  ASSERT_TRUE(slots[4]);
  EXPECT_TRUE(wait_until([&] { return closed_by_server(c[2].client); }));
  EXPECT_FALSE(closed_by_server(c[0].client));
  EXPECT_EQ(limiter->replaced(), 2u);
  for (auto& a : c) {
    ::close(a.client);
    ::close(a.server);
  }
}

}  // namespace
}  // namespace penlark::testing

namespace penlark::testing {
namespace {

// One connection from an address of its own, written and read by hand, so a request can be
// sent in parts and several go over it.
class HandConnection {
 public:
  HandConnection(const std::string& from, uint16_t port) : fd_(idle_connection(from, port)) {}
  ~HandConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  HandConnection(const HandConnection&) = delete;
  HandConnection& operator=(const HandConnection&) = delete;
  bool ok() const { return fd_ >= 0; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // The next reply (its body framed by Content-Length); status 0 when the connection ended
  // before it was whole.
  HttpReply reply() {
    HttpReply out;
    size_t head_end;
    while ((head_end = in_.find("\r\n\r\n")) == std::string::npos)
      if (!receive()) return out;
    const std::string head = in_.substr(0, head_end);
    size_t length = 0;
    for (const char* name : {"Content-Length: ", "content-length: "})
      if (auto at = head.find(name); at != std::string::npos)
        length = std::stoul(head.substr(at + std::strlen(name)));
    while (in_.size() < head_end + 4 + length)
      if (!receive()) return out;
    if (head.rfind("HTTP/1.1 ", 0) == 0) out.status = std::stoi(head.substr(9, 3));
    out.body = in_.substr(head_end + 4, length);
    in_.erase(0, head_end + 4 + length);
    return out;
  }

 private:
  bool receive() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    char bytes[4096];
    ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
    if (n <= 0) return false;
    in_.append(bytes, static_cast<size_t>(n));
    return true;
  }

  int fd_;
  std::string in_;
};

// Idle connections from `addresses` addresses (two each) of 127.<net>.0.x, as a stranger's
// flood: once the strangers' share is full, each newcomer replaces a stranger's idle one.
class IdleFlood {
 public:
  IdleFlood(int net, int addresses, uint16_t port) {
    for (int a = 1; a <= addresses; ++a)
      for (int i = 0; i < 2; ++i)
        fds_.push_back(
            idle_connection("127." + std::to_string(net) + ".0." + std::to_string(a), port));
  }
  ~IdleFlood() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  size_t size() const { return fds_.size(); }

 private:
  std::vector<int> fds_;
};

std::string push_head(const std::string& device_id, const std::string& token_header,
                      size_t length) {
  return "POST /sync/push/" + device_id + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + token_header +
         "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) +
         "\r\n\r\n";
}

// The push's body file in the store's transfer folder has `bytes` bytes: the server reads
// the body.
bool push_file_has(const LanFixture& lan, size_t bytes) {
  auto dir = std::filesystem::path(lan.store.db_path()).parent_path() / "transfer";
  return wait_until([&] {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
      if (e.path().filename().string().rfind("tamberly_push_", 0) == 0 && e.file_size(ec) == bytes)
        return true;
    return false;
  });
}

// Half the body, a flood of 80 idle connections from 40 addresses, then the other half: the
// reply to the push.
HttpReply push_through_a_flood(LocalServersRig& rig, HandConnection& phone, const std::string& head,
                               const std::string& body, int flood_net) {
  const size_t half = body.size() / 2;
  if (!phone.send(head) || !phone.send(std::string_view(body).substr(0, half))) return {};
  EXPECT_TRUE(push_file_has(rig.lan, half)) << "the server reads the body";
  const size_t replaced = rig.connections->replaced();
  IdleFlood flood(flood_net, 40, rig.lan.port);
  settled_open(*rig.connections);
  EXPECT_GT(rig.connections->replaced(), replaced) << "the flood replaced strangers";
  if (!phone.send(std::string_view(body).substr(half))) return {};
  return phone.reply();
}

peers::ConnectionLimits small_limits() {
  peers::ConnectionLimits limits;
  limits.per_peer = 16;
  limits.total = 40;
  limits.known_headroom = 8;  // 32 for strangers
  return limits;
}

// A phone whose session has ended pushes with its device token, from a connection accepted as
// a stranger's: a flood of strangers' idle connections arrives while its body does.
TEST(ConnectionBounds, ARegisteredPhonesPushWithItsDeviceTokenIsNotCutByAFlood) {
  LocalServersRig rig(peers::ConnectionLimiter::create(small_limits()));
  std::string session;
  const std::string device_token = rig.lan.register_phone("phone", &session);
  rig.lan.pairing->remove_session(session);
  ASSERT_FALSE(rig.lan.pairing->has_live_session_from(kPhoneAddress)) << "a stranger's address";
  const std::string body = store_with_book(rig.lan.store, "推送中的书");

  HandConnection phone(kPhoneAddress, rig.lan.port);
  ASSERT_TRUE(phone.ok());
  auto reply = push_through_a_flood(
      rig, phone, push_head("phone", "X-Device-Token: " + device_token, body.size()), body, 5);
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_NE(reply.body.find("Database received successfully"), std::string::npos);
  ASSERT_TRUE(rig.lan.wait_until_idle());
  auto titles = book_titles(rig.lan.store.db_path());
  EXPECT_NE(std::find(titles.begin(), titles.end(), "推送中的书"), titles.end())
      << "the pushed store was imported";
}

// A phone pairs over a connection accepted as a stranger's, keeps it, and pushes over it with
// its new session: a flood between the two requests and another while the body comes.
TEST(ConnectionBounds, AFreshlyPairedPhonesPushOverItsPairingConnectionIsNotCutByAFlood) {
  LocalServersRig rig(peers::ConnectionLimiter::create(small_limits()));
  const std::string from = "127.0.6.1";
  HandConnection phone(from, rig.lan.port);
  ASSERT_TRUE(phone.ok());
  const std::string pair = json{
      {"code", rig.lan.pairing->generate_new_code()},
      {"device_name", "new phone"},
      {"device_id", "new"}}.dump();
  ASSERT_TRUE(
      phone.send("POST /pair HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                 "application/json\r\nContent-Length: " +
                 std::to_string(pair.size()) + "\r\n\r\n" + pair));
  auto paired = phone.reply();
  ASSERT_EQ(paired.status, 200) << paired.body;
  const std::string session = json::parse(paired.body)["data"]["token"].get<std::string>();

  {
    const size_t replaced = rig.connections->replaced();
    IdleFlood between(5, 40, rig.lan.port);
    settled_open(*rig.connections);
    EXPECT_GT(rig.connections->replaced(), replaced) << "the flood replaced strangers";
  }
  wait_until([&] { return rig.connections->open() == 1; });
  const std::string body = store_with_book(rig.lan.store, "新手机的书");
  auto reply = push_through_a_flood(
      rig, phone, push_head("new", "Authorization: Bearer " + session, body.size()), body, 7);
  EXPECT_EQ(reply.status, 200) << reply.body;
  ASSERT_TRUE(rig.lan.wait_until_idle());
  auto titles = book_titles(rig.lan.store.db_path());
  EXPECT_NE(std::find(titles.begin(), titles.end(), "新手机的书"), titles.end());
}

// A flood from many addresses grows the per-address table and leaves the allocator's arenas
// holding what its connections freed; once it has gone, both are given back.
TEST(ConnectionBounds, WhenAFloodHasGoneItsAddressesTableShrinksAndFreedMemoryGoesBack) {
  peers::ConnectionLimits limits;
  limits.total = 1000;
  limits.give_back_after = 16;
  LocalServersRig rig(peers::ConnectionLimiter::create(limits));
  const size_t at_rest = rig.connections->address_buckets();
  {
    // 300 connections from 250 addresses.
    std::vector<int> flood;
    for (int i = 0; i < 300; ++i)
      flood.push_back(idle_connection("127.0.8." + std::to_string(i % 250 + 1), rig.lan.port));
    EXPECT_EQ(settled_open(*rig.connections), 300u);
    EXPECT_GE(rig.connections->address_buckets(), 250u) << "the table holds every address";
    for (int fd : flood) ::close(fd);
  }
  ASSERT_TRUE(wait_until([&] { return rig.connections->open() == 0; }));
  EXPECT_GE(rig.connections->memory_given_back(), 1u) << "freed memory went back";
  EXPECT_LE(rig.connections->address_buckets(), std::max<size_t>(at_rest, 64))
      << "the table is as small as a few addresses need";
  // Served as before.
  std::string session = rig.lan.pair("phone");
  EXPECT_EQ(progress_from_phone(rig.lan, session).status, 200);
}

}  // namespace
}  // namespace penlark::testing

namespace penlark::testing {
namespace {

// Connections from `addresses` addresses (two each) of 127.<net>.0.x, each sending a pairing
// request's head that announces a large body, then one byte of it and nothing more: strangers
// trickling bodies.
class TrickleFlood {
 public:
  TrickleFlood(int net, int addresses, uint16_t port) {
    const std::string head =
        "POST /pair HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: 1000000\r\n\r\n{";
    for (int a = 1; a <= addresses; ++a) {
      for (int i = 0; i < 2; ++i) {
        int fd = idle_connection("127." + std::to_string(net) + ".0." + std::to_string(a), port);
        if (fd >= 0 &&
            ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size()))
          ++sent_;
        fds_.push_back(fd);
      }
    }
  }
  ~TrickleFlood() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  size_t size() const { return fds_.size(); }
  // The heads that went out whole (those replaced at once may have failed).
  size_t sent() const { return sent_; }

 private:
  std::vector<int> fds_;
  size_t sent_ = 0;
};

// More trickling strangers than the strangers' share holds: a stranger whose body is still
// coming is not served yet and is replaced like an idle one, so a new phone pairs at its first
// try and a phone whose session ended pushes with its device token.
TEST(ConnectionBounds, StrangersTricklingBodiesLeaveANewPhonePairingAndARegisteredPhonePushing) {
  const auto limits = small_limits();
  LocalServersRig rig(peers::ConnectionLimiter::create(limits));
  std::string session;
  const std::string device_token = rig.lan.register_phone("phone", &session);
  rig.lan.pairing->remove_session(session);

  TrickleFlood flood(8, 24, rig.lan.port);
  ASSERT_GT(flood.sent(), limits.total - limits.known_headroom) << "more than the share";
  EXPECT_EQ(settled_open(*rig.connections), limits.total - limits.known_headroom)
      << "the strangers' share is full";

  HttpCall pair = json_call("/pair", json{{"code", rig.lan.pairing->generate_new_code()},
                                          {"device_name", "new phone"},
                                          {"device_id", "new"}}
                                         .dump());
  pair.bind_address = "127.0.3.1";
  pair.timeout = std::chrono::seconds(5);
  auto paired = http_send(rig.lan.port, pair);
  EXPECT_EQ(paired.status, 200) << "a new phone at its first try: " << paired.body;

  const std::string body = store_with_book(rig.lan.store, "涓流中推送的书");
  HttpCall push{"POST", "/sync/push/phone"};
  push.with("X-Device-Token", device_token).with("Content-Type", "application/octet-stream");
  push.body = body;
  push.bind_address = kPhoneAddress;
  push.timeout = std::chrono::seconds(10);
  auto pushed = http_send(rig.lan.port, push);
  EXPECT_EQ(pushed.status, 200) << pushed.body;
  ASSERT_TRUE(rig.lan.wait_until_idle());
  auto titles = book_titles(rig.lan.store.db_path());
  EXPECT_NE(std::find(titles.begin(), titles.end(), "涓流中推送的书"), titles.end())
      << "the pushed store was imported";
}

}  // namespace
}  // namespace penlark::testing
