/*
 * Accepts WebSocket connections, checks each upgrade request and sends queued notifications to the
 * clients registered in WsClients. Server runs the accept loop on one strand, asks the limiter for
 * a slot and gives each admitted socket to a Connection. That goes from run() through on_request
 * and on_accept into a read loop, while offer() and close() post their work to its executor.
 * Pending handlers hold a shared_ptr, so a Connection lives until its last operation ends. stop()
 * waits until the connections and the accept loop are gone.
 */
#include "websocket/server.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/close_on_exec.h"

namespace penlark {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;

// What the server and its connections share: the registry, the limits and a count of the
// connections still running, which stop() waits on.
struct Shared {
  std::shared_ptr<WsClients> clients;
  WsServerOptions options;
  std::mutex mutex;
  std::condition_variable changed;
  // One for each Connection object plus one for the accept loop, guarded by `mutex`.
  int live = 0;
  // Read and changed on the server's strand once the loop runs, so it needs no lock.
  bool accepting = true;

  void enter() {
    std::lock_guard lock(mutex);
    ++live;
  }
  void leave() {
    {
      std::lock_guard lock(mutex);
      --live;
    }
    changed.notify_all();
  }
};

class Connection : public WsClientSink, public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::shared_ptr<Shared> shared, peers::ConnectionSlot slot)
      : ws_(std::move(socket)), shared_(std::move(shared)), slot_(std::move(slot)) {
    shared_->enter();
    beast::error_code ec;
    auto& sock = beast::get_lowest_layer(ws_).socket();
    auto peer = sock.remote_endpoint(ec);
    // The "address:port" form is what WsClients::close_from matches. A peer whose address cannot
    // be read leaves peer_ empty, and known_peer() then refuses it.
    id_ = ec ? "unknown" : peer.address().to_string() + ":" + std::to_string(peer.port());
    if (!ec) peer_ = peer.address();
    auto local = sock.local_endpoint(ec);
    if (!ec) local_ = local.address();
  }
  // The count falls on destruction, not in shut(), so stop() also waits for handlers that still
  // hold the object.
  ~Connection() override { shared_->leave(); }

  void run() {
    // This deadline covers reading the request and, if it is refused, writing the answer.
    beast::get_lowest_layer(ws_).expires_after(shared_->options.handshake_timeout);
    // An upgrade request has no body.
    parser_.header_limit(8 * 1024);
    http::async_read(ws_.next_layer(), buffer_, parser_,
                     beast::bind_front_handler(&Connection::on_request, shared_from_this()));
  }

  // A broadcast calls this under the registry's shared lock, on its own thread. Nothing here
  // touches the queue or runs shut() directly: shut() needs the registry's exclusive lock and
  // would deadlock, so both are posted.
  void offer(const WsMessage& message) override {
    // A phone hears only while its session lives: disconnecting or unpairing ends it.
    if (!own_machine_ && !known_peer()) return close();
    std::string text = message.to_text();
    asio::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      self->enqueue(std::move(text));
    });
  }

  void close() override {
    asio::post(ws_.get_executor(), [self = shared_from_this()] { self->shut(); });
  }

 private:
  // This machine or a known phone, by the connection's own address. Any thread.
  bool known_peer() const {
    return peer_ && local_ && shared_->options.peers.is_known(*peer_, *local_);
  }

  void on_request(beast::error_code ec, std::size_t) {
    if (ec) return shut();
    const auto& request = parser_.get();
    const bool known = known_peer();
    // Remembered because this machine has no phone session: the later known_peer() tests are
    // skipped for it.
    own_machine_ = peer_ && local_ && shared_->options.peers.is_own_machine(*peer_, *local_);
    auto origin_it = request.find(http::field::origin);
    std::string origin;
    if (origin_it != request.end()) origin = std::string(origin_it->value());
    bool allowed = ws_origin_allowed(origin_it == request.end() ? nullptr : &origin,
                                     shared_->options.allowed_origins);
    // The peer is judged first, then the origin, then the request. A known peer with an allowed
    // origin that sends a plain GET gets 400; the other two refusals get 403.
    if (!ws::is_upgrade(request) || !allowed || !known) {
      const char* refusal = !known     ? "Peer not allowed"
                            : !allowed ? "Origin not allowed"
                                       : "WebSocket upgrade required";
      auto res = std::make_shared<http::response<http::string_body>>(
          known && allowed ? http::status::bad_request : http::status::forbidden,
          request.version());
      res->set(http::field::content_type, "text/plain");
      res->keep_alive(false);
      res->body() = refusal;
      res->prepare_payload();
      // async_write only refers to the response, so the handler holds `res` to keep it alive until
      // the write ends.
      http::async_write(
          ws_.next_layer(), *res,
          [self = shared_from_this(), res](beast::error_code, std::size_t) { self->shut(); });
      return;
    }
    // The WebSocket layer has its own timeouts; the TCP stream's timer must be off before they
    // take over.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(ws::stream_base::timeout::suggested(beast::role_type::server));
    // The request has already been read from the socket, so it is passed in for the handshake
    // instead of being read again.
    ws_.async_accept(request,
                     beast::bind_front_handler(&Connection::on_accept, shared_from_this()));
  }

  void on_accept(beast::error_code ec) {
    if (ec) return shut();
    registered_ = true;
    // Registering comes before the second known_peer() test. In the reverse order, a close_from()
    // landing between the two would miss this client.
    shared_->clients->add(id_, shared_from_this());
    // A phone forgotten while its handshake ran is not served.
    if (!own_machine_ && !known_peer()) return shut();
    read();
  }

  void read() {
    // A read stays pending even for clients that send nothing, because Beast handles ping, pong
    // and close frames while reading.
    ws_.async_read(in_, beast::bind_front_handler(&Connection::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    if (ec) return shut();
    // The reply goes through the queue, since a WebSocket stream allows only one write at a time.
    // Other messages are read and dropped.
    if (ws_.got_text() && beast::buffers_to_string(in_.data()) == "ping") enqueue("pong");
    // Beast appends to the buffer, so without this the next message would be joined to the last.
    in_.consume(in_.size());
    read();
  }

  void enqueue(std::string text) {
    if (closed_) return;
    // The message being written still counts, as it leaves the queue only in on_write. With a
    // limit of 3, one in flight and two waiting, the next message ends the connection.
    if (queue_.size() >= shared_->options.max_queued_messages) return shut();
    queue_.push_back(std::move(text));
    // While a write is in flight, on_write picks up the new message when it finishes.
    if (!writing_) write_next();
  }

  void write_next() {
    if (queue_.empty() || closed_) {
      writing_ = false;
      return;
    }
    writing_ = true;
    ws_.text(true);
    // The buffer only points into the front string. Appending to a deque does not move its
    // elements, so enqueue may go on meanwhile.
    ws_.async_write(asio::buffer(queue_.front()),
                    beast::bind_front_handler(&Connection::on_write, shared_from_this()));
  }

  void on_write(beast::error_code ec, std::size_t) {
    if (ec || closed_) return shut();
    queue_.pop_front();
    write_next();
  }

  // Runs its work once, however many handlers fail. Closing the socket makes the pending read or
  // write complete with an error, and those handlers then let go of the object.
  void shut() {
    if (closed_) return;
    closed_ = true;
    // The queue stays until the connection goes: a write in flight still uses its front.
    if (registered_) shared_->clients->remove(id_, this);
    // Given back first: the limiter may end a replaced connection through its descriptor.
    slot_.release();
    beast::error_code ignored;
    auto& sock = beast::get_lowest_layer(ws_).socket();
    sock.shutdown(tcp::socket::shutdown_both, ignored);
    sock.close(ignored);
  }

  ws::stream<beast::tcp_stream> ws_;
  std::shared_ptr<Shared> shared_;
  peers::ConnectionSlot slot_;  // this connection's place within the bounds
  std::string id_;
  // Set in the constructor and not changed afterwards, so other threads may read them without a
  // lock.
  std::optional<asio::ip::address> peer_, local_;
  // Written in on_request and read by offer() on broadcasting threads, hence atomic.
  std::atomic<bool> own_machine_{false};
  beast::flat_buffer buffer_;
  http::request_parser<http::empty_body> parser_;
  beast::flat_buffer in_;
  std::deque<std::string> queue_;
  bool writing_ = false;
  bool closed_ = false;
  bool registered_ = false;
};

class Server : public WsServer, public std::enable_shared_from_this<Server> {
 public:
  // The acceptor and the retry timer share one strand, so their handlers never overlap the work
  // stop() posts there.
  Server(asio::io_context& io, std::shared_ptr<Shared> shared)
      : io_(io),
        strand_(asio::make_strand(io)),
        acceptor_(strand_),
        retry_(strand_),
        shared_(std::move(shared)) {}

  Status<std::string> listen() {
    beast::error_code ec;
    auto address = asio::ip::make_address(shared_->options.bind_host, ec);
    if (ec) return fail(ec.message());
    tcp::endpoint ep(address, shared_->options.port);
    // Each step runs only if the one before succeeded, so `ec` keeps the first failure. The
    // address reuse option has to be set before bind to count.
    platform::open_close_on_exec(acceptor_, ep.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(ep, ec);
    if (!ec) acceptor_.listen(peers::kListenBacklog, ec);
    if (ec) {
      beast::error_code ignored;
      acceptor_.close(ignored);
      return fail(ec.message());
    }
    // Read back from the socket because a configured port of 0 lets the system choose one.
    port_ = acceptor_.local_endpoint().port();
    shared_->enter();  // the accept loop counts as running work
    accept();
    return {};
  }

  uint16_t port() const override { return port_; }

  // Returns false if work is still running when `wait` is over. The io_context must be running on
  // another thread, since the count falls only as its handlers finish.
  bool stop(std::chrono::milliseconds wait) override {
    asio::post(strand_, [self = shared_from_this()] {
      if (!self->shared_->accepting) return;
      self->shared_->accepting = false;
      beast::error_code ignored;
      self->acceptor_.close(ignored);
      self->retry_.cancel();
    });
    shared_->clients->clear();
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, wait, [&] { return shared_->live == 0; });
  }

 private:
  // Empty both when the limiter refuses and when the peer has gone before its addresses could be
  // read.
  std::optional<peers::ConnectionSlot> admit(tcp::socket& socket) {
    beast::error_code ec;
    auto peer = socket.remote_endpoint(ec);
    if (ec) return std::nullopt;
    auto local = socket.local_endpoint(ec);
    if (ec) return std::nullopt;
    const auto& peers = shared_->options.peers;
    auto address = peers::plain_address(peer.address());
    return shared_->options.connections->admit(
        address.to_string(), peers.is_own_machine(address, local.address()),
        [&] { return peers.is_known(address, local.address()); }, socket.native_handle());
  }

  void accept() {
    // A new strand for each socket keeps one connection's handlers in turn, while different
    // connections may run in parallel.
    platform::async_accept_close_on_exec(
        acceptor_, asio::make_strand(io_),
        beast::bind_front_handler(&Server::on_accept, shared_from_this()));
  }

  void on_accept(beast::error_code ec, tcp::socket socket) {
    // The loop's single enter() is matched by one leave(): each path either ends here or in the
    // timer, or starts another accept.
    if (!shared_->accepting || ec == asio::error::operation_aborted || !acceptor_.is_open()) {
      shared_->leave();
      return;
    }
    if (ec) {
      // Out of descriptors or buffers, an aborted handshake: wait a moment and go on rather
      // than leave the desktop without notifications.
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([self = shared_from_this()](beast::error_code wait_ec) {
        // Cancelling the timer sets wait_ec, but a wait that had already expired still reports
        // success, so the flag is tested as well.
        if (wait_ec || !self->shared_->accepting) {
          self->shared_->leave();
          return;
        }
        self->accept();
      });
      return;
    }
    // Over a bound: closed at once, before it holds a descriptor or any memory.
    if (auto slot = admit(socket)) {
      // run() is separate from the constructor because shared_from_this() works only once
      // make_shared has taken ownership.
      std::make_shared<Connection>(std::move(socket), shared_, std::move(*slot))->run();
    } else {
      beast::error_code ignored;
      socket.close(ignored);
    }
    accept();
  }

  asio::io_context& io_;
  asio::strand<asio::io_context::executor_type> strand_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  std::shared_ptr<Shared> shared_;
  uint16_t port_ = 0;
};

}  // namespace

std::vector<std::string> configured_ws_origins() {
  std::vector<std::string> out;
  const char* v = std::getenv("PENLARK_WS_ALLOWED_ORIGINS");
  if (!v) return out;
  std::string all(v), item;
  // The added comma ends the last item like the others. " a, ,b " gives "a" and "b": outer spaces
  // are trimmed and blank items skipped.
  for (char c : all + ",") {
    if (c == ',') {
      while (!item.empty() && item.back() == ' ') item.pop_back();
      std::size_t start = item.find_first_not_of(' ');
      if (start != std::string::npos) out.push_back(item.substr(start));
      item.clear();
    } else {
      item += c;
    }
  }
  return out;
}

bool ws_origin_allowed(const std::string* origin, const std::vector<std::string>& allowed) {
  // Browsers send Origin with a WebSocket handshake, other programs often do not. A request
  // without it still has to pass the peer test.
  if (!origin) return true;
  if (*origin == kAppOrigin) return true;
  // The match is exact, including scheme, port and letter case.
  for (const auto& a : allowed)
    if (*origin == a) return true;
  return false;
}

Expected<std::shared_ptr<WsServer>, std::string> WsServer::start(boost::asio::io_context& io,
                                                                 std::shared_ptr<WsClients> clients,
                                                                 WsServerOptions options) {
  auto shared = std::make_shared<Shared>();
  shared->clients = std::move(clients);
  shared->options = std::move(options);
  if (!shared->options.connections)
    shared->options.connections =
        peers::ConnectionLimiter::create(peers::limits_for_this_process());
  auto server = std::make_shared<Server>(io, shared);
  // listen() starts the first accept, which calls shared_from_this(), so the server must already
  // be held by a shared_ptr.
  if (auto ok = server->listen(); !ok) return fail(ok.error());
  return std::shared_ptr<WsServer>(server);
}

}  // namespace penlark
