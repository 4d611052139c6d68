// Floods of idle connections against both local servers: one address gets a few
// connections and no more, strangers together never take the descriptors the store needs,
// and the paired phone, the desktop and the writer's commands are served all along.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/json.h"
#include "commands/command_table.h"
#include "dispatch/dispatcher.h"
#include "server/local_servers_rig.h"

namespace penlark::testing {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until the number of admitted connections has not moved for a while: the
// servers have taken all they will take of a flood.
size_t settled_open(const server::ConnectionLimiter& limiter) {
  size_t last = limiter.open();
  auto still_since = std::chrono::steady_clock::now();
  auto until = still_since + 20s;
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
    size_t now = limiter.open();
    if (now != last) {
      last = now;
      still_since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - still_since > 400ms) {
      break;
    }
  }
  return last;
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
    auto limits = server::limits_for_descriptors(c.limit, c.open);
    size_t reserve = std::max<size_t>(256, c.limit / 4);
    EXPECT_EQ(server::descriptor_reserve(c.limit), reserve);
    if (c.limit > reserve + c.open + 16)
      EXPECT_LE(limits.total + c.open + reserve, c.limit) << c.limit << " " << c.open;
    EXPECT_GE(limits.total, 16u) << "the page and the phone always get some";
    EXPECT_LE(limits.total, 8192u);
    EXPECT_LT(limits.known_headroom, limits.total);
  }
  EXPECT_EQ(server::limits_for_descriptors(1024, 40).total, 1024u - 256 - 40);
}

TEST(ConnectionBounds, AFloodFromOneAddressLeavesThePhoneServedEveryTime) {
  server::ConnectionLimits limits;
  limits.per_peer = 16;
  limits.total = 1000;
  LocalServersRig rig(server::ConnectionLimiter::create(limits));
  std::string session = rig.lan.pair("phone");
  std::vector<int> flood;
  for (int i = 0; i < 120; ++i)
    flood.push_back(idle_connection("127.0.0.3", i % 2 ? rig.lan.port : rig.ws->port()));
  for (int fd : flood) ASSERT_GE(fd, 0);
  EXPECT_EQ(settled_open(*rig.connections), 16u) << "one address holds 16 on both servers";
  size_t refused = 0;
  for (int i = 0; i < 200; ++i) {
    refused = 0;
    for (int fd : flood) refused += closed_by_server(fd);
    if (refused == flood.size() - 16) break;
    std::this_thread::sleep_for(10ms);
  }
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
  for (int i = 0; i < 200 && rig.connections->open() > 0; ++i) std::this_thread::sleep_for(10ms);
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
  LocalServersRig rig(server::ConnectionLimiter::create(server::limits_for_this_process()));
  const auto limits = rig.connections->limits();
  ASSERT_LE(limits.total + server::descriptor_reserve(kLimit), kLimit);
  std::string session = rig.lan.pair("phone");
  dispatch::Runtime runtime{2, 1};
  dispatch::Dispatcher commands{commands::build_command_table(), std::make_shared<const AppState>(),
                                runtime};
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
  EXPECT_LE(open_descriptors_now() + server::descriptor_reserve(kLimit), kLimit)
      << "the reserve of descriptors stays free";
  the_writer_works("many hosts flood");
  the_phone_is_served("many hosts flood");
}

}  // namespace
}  // namespace penlark::testing
