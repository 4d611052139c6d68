// Setup step, probe, close handler and start-up order, with a stand-in window layer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "app/probe.h"
#include "app/run.h"
#include "app/shutdown.h"
#include "peers/connection_limit.h"
#include "platform/process.h"
#include "support/temp_env.h"
#include "support/wait_until.h"
#include "support/ws_client.h"
#include "websocket/server.h"

namespace penlark {
namespace {

namespace fs = std::filesystem;

// Builds the two address queries with fixed answers. A null `ip` makes the route query fail, which
// stands for a machine without a network. Both answers name the same interface, so that the route
// can be matched to its address.
platform::AddressQueries fixed_address(const char* ip) {
  using platform::AddressLookupError;
  // Each lambda keeps its own copy of the string, so the queries do not depend on how long `ip`
  // lives.
  std::string addr = ip ? ip : "";
  return {[addr]() -> Expected<std::vector<platform::RouteRow>, AddressLookupError> {
            if (addr.empty()) return fail(AddressLookupError{});
            return std::vector<platform::RouteRow>{{"eth0", 0}};
          },
          [addr]() -> Expected<std::vector<platform::InterfaceAddress>, AddressLookupError> {
            return std::vector<platform::InterfaceAddress>{{"eth0", addr}};
          }};
}

// A stand-in for curl that writes its arguments to a file.
fs::path fake_curl(const fs::path& dir) {
  auto script = dir / "curl";
  // The arguments go to a temporary file that is then renamed. A rename within one folder is
  // atomic, so a test that sees "args" sees it complete. printf repeats its format, which puts a
  // "|" after each argument.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$@\" > \"" << (dir / "args").string()
                        << ".tmp\"\nmv \"" << (dir / "args").string() << ".tmp\" \""
                        << (dir / "args").string() << "\"\n";
  // The script has to be executable to be started as a program.
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

bool wait_for_file(const fs::path& p, std::chrono::milliseconds bound = std::chrono::seconds(2)) {
  return testing::wait_until([&] { return fs::exists(p); }, bound);
}

TEST(Probe, RequestsTheLocalAddressOnTheServerPort) {
  testing::TempEnv env;
  ProbeOptions options{.delay = std::chrono::milliseconds(0),
                       .port = 9527,
                       .curl_path = fake_curl(env.root()).string(),
                       .addresses = fixed_address("192.168.1.20")};
  EXPECT_TRUE(server_probe_thread(options));
  // The file has to be waited for, since a true result does not say that the script has finished
  // writing.
  ASSERT_TRUE(wait_for_file(env.root() / "args"));
  std::ifstream in(env.root() / "args");
  std::string args((std::istreambuf_iterator<char>(in)), {});
  // The closing "|" is part of the check: a second argument would show up behind it.
  EXPECT_EQ(args, "http://192.168.1.20:9527|");
}

TEST(Probe, DoesNothingWithoutAnAddressOrWithoutCurl) {
  testing::TempEnv env;
  ProbeOptions no_address{.delay = std::chrono::milliseconds(0),
                          .port = 9527,
                          .curl_path = fake_curl(env.root()).string(),
                          .addresses = fixed_address(nullptr)};
  EXPECT_FALSE(server_probe_thread(no_address));
  ProbeOptions no_curl{.delay = std::chrono::milliseconds(0),
                       .port = 9527,
                       .curl_path = std::nullopt,
                       .addresses = fixed_address("10.0.0.1")};
  EXPECT_FALSE(server_probe_thread(no_curl));
  // A path is given here but no file is there, so the failure comes from starting the program and
  // not from an absent setting.
  ProbeOptions missing_curl = no_curl;
  missing_curl.curl_path = (env.root() / "no-such-curl").string();
  EXPECT_FALSE(server_probe_thread(missing_curl));
  // Shows that nothing ran late either: a script started by mistake gets 100 ms to leave its file.
  EXPECT_FALSE(wait_for_file(env.root() / "args", std::chrono::milliseconds(100)));
}

TEST(Process, ChildIsReapedWithoutWaitingForIt) {
  std::atomic<bool> exited{false};
  std::atomic<int> status{-1};
  auto pid = platform::spawn_detached("/bin/sh", {"-c", "exit 3"}, [&](int s) {
    // The status is stored before the flag, so whoever sees `exited` true also reads the final
    // status.
    status = s;
    exited = true;
  });
  ASSERT_TRUE(pid) << pid.error();
  ASSERT_TRUE(testing::wait_until([&] { return exited.load(); }));
  EXPECT_TRUE(WIFEXITED(status.load()));
  EXPECT_EQ(WEXITSTATUS(status.load()), 3);
  // Reaped: no zombie is left behind under that pid.
  EXPECT_EQ(::waitpid(*pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(platform::find_system_tool("sh").value_or("").front(), '/');
}

// Records the order in which senders fire. The senders keep a pointer to this object, so it has to
// outlive the slots that hold them; the tests declare it first for that reason. The mutex covers
// senders that fire on different threads.
struct Fired {
  std::mutex m;
  std::vector<std::string> order;
  std::function<void()> sender(std::string name) {
    return [this, name] {
      std::lock_guard lock(m);
      order.push_back(name);
    };
  }
};

// Holds a slot's lock as another writer does: a second thread stores a sender in it while the
// sender it replaces is still being let go (that sender's last copy waits in its destructor
// until release()). Meanwhile the slot is locked for everyone else.
class HeldByAWriter {
 public:
  HeldByAWriter(StopSlot& slot, std::function<void()> replacement) {
    auto in_destructor = entered_.get_future();
    {
      // make_shared builds the object in place, so it is never copied and its destructor, which
      // does the blocking, runs once.
      auto lingering = std::make_shared<Lingering>(entered_, leave_.get_future());
      slot.put([lingering] {});
    }  // the slot holds its last copy
    // This put drops the slot's last copy of the lingering sender, and the thread stays inside the
    // call until release().
    writer_ = std::thread([&slot, replacement = std::move(replacement)]() mutable {
      slot.put(std::move(replacement));
    });
    // Waits until the destructor has been entered. From here on the slot is known to be locked, so
    // the tests need no sleep.
    in_destructor.wait();
  }
  ~HeldByAWriter() { release(); }
  void release() {
    // Makes a second call harmless: after the join the thread is no longer joinable, and setting
    // the promise twice would throw.
    if (!writer_.joinable()) return;
    leave_.set_value();
    // Once joined, the writer's put is complete and the slot holds the replacement.
    writer_.join();
  }

 private:
  struct Lingering {
    Lingering(std::promise<void>& entered, std::future<void> leave)
        : entered(entered), leave(std::move(leave)) {}
    ~Lingering() {
      entered.set_value();
      leave.wait();
    }
    // Refers to the holder's own promise. That is sound because the holder joins the writer before
    // its members go.
    std::promise<void>& entered;
    std::future<void> leave;
  };
  std::promise<void> entered_;
  std::promise<void> leave_;
  std::thread writer_;
};

// Firing takes the sender out of its slot, which is why the second call adds nothing to the
// recorded order.
TEST(CloseHandler, FiresTheLanServerThenTheWebSocketServerOnce) {
  Fired fired;
  auto server = std::make_shared<StopSlot>();
  auto ws = std::make_shared<StopSlot>();
  server->put(fired.sender("lan"));
  ws->put(fired.sender("ws"));
  on_close_requested(server, ws);
  on_close_requested(server, ws);  // a second close finds both empty
  EXPECT_EQ(fired.order, (std::vector<std::string>{"lan", "ws"}));
  EXPECT_TRUE(server->empty());
  EXPECT_TRUE(ws->empty());
}

TEST(CloseHandler, SkipsALockedOrEmptySlotAndHandlesTheOther) {
  Fired fired;
  auto server = std::make_shared<StopSlot>();
  auto ws = std::make_shared<StopSlot>();
  ws->put(fired.sender("ws"));
  {
    // The holder's replacement is the "lan" sender, so when this scope ends the slot contains a
    // sender that has never fired.
    HeldByAWriter held(*server, fired.sender("lan"));
    // Has to return without waiting for the lock: the thread that calls it is also the one that
    // releases the holder, so a blocking lock would hang here.
    on_close_requested(server, ws);
  }
  EXPECT_EQ(fired.order, std::vector<std::string>{"ws"});
  EXPECT_FALSE(server->empty());  // still there: nobody took it

  // Second case: the first slot is empty instead of locked, and the second must fire all the same.
  Fired second;
  auto empty = std::make_shared<StopSlot>();
  auto only = std::make_shared<StopSlot>();
  only->put(second.sender("ws"));
  on_close_requested(empty, only);
  EXPECT_EQ(second.order, std::vector<std::string>{"ws"});
}

// The close handler with the real WebSocket server behind its slot: one client signed on and
// one still in its opening handshake (a connection the stop has to wait out). The handler
// returns at once; the wait happens on the pending stop, bounded, and afterwards the server is
// gone and the client's connection ended.
TEST(CloseHandler, ReturnsAtOnceWithWebSocketClientsConnected) {
  namespace asio = boost::asio;
  namespace beast = boost::beast;
  using tcp = asio::ip::tcp;
  using Clock = std::chrono::steady_clock;
  dispatch::Runtime runtime(2, 1, 1);
  WsServerOptions options;
  options.bind_host = "127.0.0.1";
  // Port 0 lets the system pick a free port, which is read back below; a fixed one could clash
  // with another program.
  options.port = 0;
  auto connections = peers::ConnectionLimiter::create(peers::ConnectionLimits{});
  options.connections = connections;
  auto server = WsServer::start(runtime.io(), WsClients::create(), options);
  ASSERT_TRUE(server) << server.error();
  const uint16_t port = (*server)->port();
  const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), port);

  auto signed_on = testing::WsTestClient::connect(port);
  asio::io_context cio;
  // A bare TCP connection that sends no upgrade request, so the server keeps it in the opening
  // handshake.
  tcp::socket half_open(cio);
  half_open.connect(at);
  // Accepting happens on the server's threads. Without this wait the stop could come before the
  // half-open connection is known, and the test would not cover it.
  ASSERT_TRUE(testing::wait_until([&] { return connections->open() == 2; }));  // both accepted

  PendingStops pending;
  auto lan = std::make_shared<StopSlot>();
  auto ws = std::make_shared<StopSlot>();
  // The LAN slot stays empty, so the time measured next belongs to the WebSocket stop alone.
  ws->put(ws_stop_sender(*server, pending, std::chrono::milliseconds(1500)));
  const auto start = Clock::now();
  on_close_requested(lan, ws);
  // Far below the 1500 ms bound, so a handler that waited for the stop itself would fail here.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_TRUE(ws->empty());

  const auto joining = Clock::now();
  pending.join_all();
  // Twice the bound given to the stop, which leaves room for a slow machine but still catches an
  // endless wait.
  EXPECT_LT(Clock::now() - joining, std::chrono::milliseconds(3000));  // the bound holds
  EXPECT_TRUE(signed_on->ended_by_server());  // the server dropped the client
  tcp::socket late(cio);
  beast::error_code refused;
  // The overload with an error code reports the refusal as a value, where the other one would
  // throw.
  late.connect(at, refused);
  EXPECT_TRUE(refused);  // no longer listening
}

TEST(StopSenders, LockedSlotLeavesTheSenderWithTheCaller) {
  Fired fired;
  StopSlot slot;
  std::function<void()> sender = fired.sender("lan");
  {
    HeldByAWriter held(slot, fired.sender("other"));
    // Takes the sender by reference and empties it only when the slot accepts it. The slot is
    // locked here, so `sender` must come back unchanged.
    store_stop_sender(slot, sender);
  }
  ASSERT_TRUE(sender);  // still the caller's; the slot has the other writer's
  // The same call on the free slot succeeds and replaces the "other" sender, which is discarded
  // without having fired, as the last check shows.
  store_stop_sender(slot, sender);
  EXPECT_FALSE(sender);
  EXPECT_TRUE(slot.try_take_and_fire());
  EXPECT_EQ(fired.order, std::vector<std::string>{"lan"});
}

// Runs setup as its loop starts, then the user closes the window.
struct FakeWindow : WindowLayer {
  std::vector<std::function<void()>> listeners;
  std::vector<std::string> known;
  void on_close_requested(std::function<void()> listener) override {
    listeners.push_back(std::move(listener));
  }
  Status<std::string> run(dispatch::Dispatcher& dispatcher, std::function<void()> setup) override {
    // Setup is called directly and finishes before the close is played, so the listeners below
    // find the senders that setup stored.
    setup();
    // Asks for one name after another and keeps those the dispatcher knows, in this order; a
    // missing command shows up as a shorter list.
    for (const char* name : {"greet", "get_local_ip", "get_stored_user"})
      if (dispatcher.knows(name)) known.push_back(name);
    for (auto& l : listeners) l();
    return {};
  }
};

TEST(Run, StartsServersKeepsTheirSendersAndStopsThemOnClose) {
  testing::TempEnv env;
  Fired fired;
  std::atomic<bool> connected{false};
  std::shared_ptr<GrpcClient> connected_with;
  RunHooks hooks;
  std::string name_given;
  // What an earlier run left in the transfer folder is gone before the servers start.
  fs::path transfer = fs::path(init_global_state().app.db_path).parent_path() / "transfer";
  fs::path left_behind = transfer / "tamberly_push_0123456789abcdef.db.gz";
  fs::create_directories(transfer);
  fs::permissions(transfer, fs::perms::owner_all);
  std::ofstream(left_behind) << "half a push";
  // Starts as true, so the check at the end also fails when the LAN hook is never called.
  bool left_when_listening = true;
  hooks.start_lan_server = [&](const GlobalState&, const std::string& name) {
    name_given = name;
    // Looked up inside the hook, because the cleaning has to be done by the time a server starts
    // and not merely by the end of the run.
    left_when_listening = fs::exists(left_behind);
    return fired.sender("lan");
  };
  hooks.start_ws_server = [&](const GlobalState&, dispatch::Runtime&) {
    return fired.sender("ws");
  };
  hooks.startup_connect = [&](std::shared_ptr<GrpcClient> grpc) {
    // The client is stored before the flag is set. The test reads it only after it has seen the
    // flag, so the two threads do not collide over it.
    connected_with = grpc;
    connected = true;
  };
  // With neither an address nor a curl path the probe has nothing to start, so the test makes no
  // request.
  hooks.probe = ProbeOptions{.delay = std::chrono::milliseconds(0),
                             .port = 9527,
                             .curl_path = std::nullopt,
                             .addresses = fixed_address(nullptr)};
  FakeWindow window;
  EXPECT_EQ(run(window, hooks), 0);
  // Neither hook result is fired by the test itself: both names appear only if run kept the
  // senders and the close reached them, LAN first.
  EXPECT_EQ(fired.order, (std::vector<std::string>{"lan", "ws"}));
  // One listener serves both servers.
  EXPECT_EQ(window.listeners.size(), 1u);
  EXPECT_EQ(window.known, (std::vector<std::string>{"greet", "get_local_ip", "get_stored_user"}));
  EXPECT_FALSE(name_given.empty());
  EXPECT_FALSE(left_when_listening);
  ASSERT_TRUE(testing::wait_until([&] { return connected.load(); }));
  // Compares pointers: the hook must have been given the shared client of the global state, not a
  // second one.
  EXPECT_EQ(connected_with, init_global_state().app.grpc);
}

// A stand-in window that only takes notices.
struct NoticeWindow : FakeWindow {
  std::vector<std::string> notices;
  // Tells whether the window's loop was entered at all.
  bool ran = false;
  void show_notice(const std::string& text) override { notices.push_back(text); }
  Status<std::string> run(dispatch::Dispatcher& dispatcher, std::function<void()> setup) override {
    ran = true;
    return FakeWindow::run(dispatcher, std::move(setup));
  }
};

// Another program holds the store: this start says so and ends, with the store's folder, the
// transfer files and the ports left alone.
TEST(Run, ASecondStartOnAHeldStoreEndsBeforeDoingAnything) {
  testing::TempEnv env;
  fs::path dir = fs::path(env.db_path()).parent_path();
  fs::create_directories(dir / "transfer");
  fs::permissions(dir / "transfer", fs::perms::owner_all);
  fs::path transfer_file = dir / "transfer" / "unpack_0123456789abcdef.db";
  std::ofstream(transfer_file) << "the running program's";
  // flock belongs to the open file and not to the process, so a lock taken through this separate
  // descriptor conflicts inside one process too and can play the other program. O_CLOEXEC keeps a
  // child process from inheriting it and holding the lock longer.
  int other = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // LOCK_NB makes the test fail at once, instead of hanging, if the folder is already locked.
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

  bool started_anything = false;
  RunHooks hooks;
  hooks.start_lan_server = [&](const GlobalState&, const std::string&) {
    started_anything = true;
    // An empty function is enough, as the hook is not expected to be called.
    return std::function<void()>();
  };
  hooks.start_ws_server = [&](const GlobalState&, dispatch::Runtime&) {
    started_anything = true;
    return std::function<void()>();
  };
  hooks.probe.addresses = fixed_address(nullptr);
  NoticeWindow window;
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  int status = run(window, hooks);
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  ::close(other);

  EXPECT_EQ(status, kAlreadyRunningStatus);
  // Guards the constant itself: were it ever set to 0, the line above would still pass, and a
  // caller would take the refused start for a success.
  EXPECT_NE(status, 0);
  // The text goes to standard error with a line feed and to the window's notice without one;
  // standard output stays empty.
  EXPECT_EQ(err, std::string(kAlreadyRunningText) + "\n");
  EXPECT_EQ(out, "");
  EXPECT_EQ(window.notices, std::vector<std::string>{kAlreadyRunningText});
  EXPECT_FALSE(window.ran);
  EXPECT_FALSE(started_anything);
  EXPECT_TRUE(fs::exists(transfer_file));
  // The test creates the folder but never the database file, so its presence would mean that run
  // had made it.
  EXPECT_FALSE(fs::exists(env.db_path()));  // no store made or prepared
}

// Fails without calling setup and drops the close listener, like a window system that cannot
// start.
struct FailingWindow : WindowLayer {
  void on_close_requested(std::function<void()>) override {}
  Status<std::string> run(dispatch::Dispatcher&, std::function<void()>) override {
    return fail("no display");
  }
};

TEST(Run, WindowLayerFailureEndsWithStatus101) {
  testing::TempEnv env;
  FailingWindow window;
  RunHooks hooks;
  hooks.probe.addresses = fixed_address(nullptr);
  EXPECT_EQ(run(window, hooks), 101);
}

}  // namespace
}  // namespace penlark
