/*
 * Accepts TCP connections on one listening socket and serves each as HTTP until a request upgrades
 * to the bridge, when its socket moves from HttpSession to WsSession. A command frame is parsed,
 * matched against the commands the test has taken over, and otherwise given to the dispatcher; the
 * reply returns over the socket, or is parked for one HTTP fetch when it is long. Both session
 * types share ServerShared without a lock, so everything that touches it must run on one thread. A
 * session lives through the shared_ptr held by its pending operation and ends once it starts no
 * other.
 */
#include "bridge_server.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <charconv>
#include <deque>
#include <map>
#include <string_view>

#include "assets/bridge_protocol.h"
#include "assets/page_script.h"
#include "assets/serve.h"
#include "common/json.h"

namespace penlark::e2e {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// The page side of the rig's transport; the test injects /__e2e/bridge.js before the page's
// own scripts.
constexpr std::string_view kTransport = R"js((function () {
  var ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/__e2e/bridge');
  var pending = new Map();
  var waiting = [];
  var next = 1;
  ws.onopen = function () { waiting.forEach(function (m) { ws.send(m); }); waiting = []; };
  // A reply comes as "<id>\n<reply text>", its text as the window hands it over, for the
  // bridge to parse once; a long one as "<id>:<ticket>\n", its text fetched over HTTP once
  // (Chromium takes a tenth of a second per megabyte off a socket, the window nothing like
  // it); an event as the JSON of {event, payload}. While a long reply is on its way, what came
  // after it waits, so that replies and events keep the order they were sent in.
  var fetching = 0;
  var chain = Promise.resolve();
  function deliver(data, text) {
    var cut = data.indexOf('\n');
    if (cut > 0 && data.charCodeAt(0) !== 123) {
      var id = Number(data.slice(0, cut).split(':')[0]);
      var p = pending.get(id);
      if (p) { pending.delete(id); p.resolve(text === undefined ? data.slice(cut + 1) : text); }
      return;
    }
    var m = JSON.parse(data);
    if (typeof m.event === 'string') window.__penlark.emit(m.event, m.payload);
  }
  ws.onmessage = function (ev) {
    var data = ev.data;
    var cut = data.indexOf('\n');
    var colon = cut > 0 && data.charCodeAt(0) !== 123 ? data.lastIndexOf(':', cut) : -1;
    if (colon < 0 && fetching === 0) return deliver(data);
    var text = colon < 0 ? undefined : fetch('/__e2e/reply/' + data.slice(colon + 1, cut)).then(function (r) { return r.text(); });
    fetching += 1;
    chain = chain.then(function () { return text; }).then(function (t) { deliver(data, t); }, function () { deliver(data, ''); })
      .then(function () { fetching -= 1; });
  };
  ws.onclose = function () {
    pending.forEach(function (p) { p.reject('bridge closed'); });
    pending.clear();
  };
  return {
    post: function (text) {
      return new Promise(function (resolve, reject) {
        var id = next++;
        var m = JSON.stringify({ id: id, text: text });
        pending.set(id, { resolve: resolve, reject: reject });
        if (ws.readyState === 1) ws.send(m);
        else if (ws.readyState === 0) waiting.push(m);
        else { pending.delete(id); reject('bridge closed'); }
      });
    }
  };
})())js";

class WsSession;

// A reply longer than this goes by HTTP (see kTransport).
constexpr std::size_t kParkAbove = 256 * 1024;
// Must match the path that kTransport fetches; the rest of the path is the ticket in decimal.
constexpr std::string_view kReplyPrefix = "/__e2e/reply/";

}  // namespace

struct ServerShared : std::enable_shared_from_this<ServerShared> {
  ServerShared(asio::io_context& io, const assets::AssetTable& a, dispatch::Dispatcher& d,
               ControlRoutes r)
      : acceptor(io), assets(a), dispatcher(d), routes(std::move(r)) {}

  tcp::acceptor acceptor;
  // The table and the dispatcher are held by reference and must outlive every session, since an
  // open session keeps this object alive after BridgeServer is gone.
  const assets::AssetTable& assets;
  dispatch::Dispatcher& dispatcher;
  ControlRoutes routes;
  // Weak, because each session owns this object and strong pointers would make a cycle. An entry
  // whose session has ended fails to lock and is passed over.
  std::vector<std::weak_ptr<WsSession>> sockets;
  std::vector<std::string> hosts;   // Host header values that name this server
  std::vector<std::string> opened;  // what the opener was asked to open, in order
  // Commands the test has taken over: name -> the reply given instead of running them (an
  // error text, or an answer's JSON text).
  std::map<std::string, dispatch::CommandResult, std::less<>> failing;
  // Handed to each dispatched command. It refers back to this object weakly, so that the two do
  // not own each other.
  std::shared_ptr<dispatch::EventSink> events;
  // Long replies waiting for the page to fetch them, by ticket; each is handed out once.
  std::map<std::uint64_t, std::string> parked;
  // Counts over all sessions, so a ticket names one reply whichever socket announced it.
  std::uint64_t next_ticket = 1;

  void accept();
};

namespace {

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket socket, std::shared_ptr<ServerShared> shared)
      : ws_(std::move(socket)), shared_(std::move(shared)) {}

  // Completes the handshake from the request HttpSession has already read. The session joins the
  // broadcast list only after that succeeds, so no event is written to a socket that is not yet
  // open.
  void start(http::request<http::string_body> upgrade) {
    ws_.text(true);
    // Each message goes out as one frame instead of being split at the write buffer's size.
    ws_.auto_fragment(false);
    ws_.async_accept(upgrade, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->shared_->sockets.push_back(self);
      self->read();
    });
  }

  // A frame of `head` then `body`, written as they are: a reply's body is a whole book.
  void send(std::string head, std::string body = {}) {
    // The queue owns the strings while they are written. A size of one after the push means no
    // write was under way, so one starts here; otherwise the running write's handler reaches this
    // frame in its turn.
    queue_.push_back(Frame{std::move(head), std::move(body)});
    if (queue_.size() == 1) write();
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      std::string text = beast::buffers_to_string(self->buffer_.data());
      // async_read appends to what the buffer holds, so without this the next message would arrive
      // joined to this one.
      self->buffer_.consume(self->buffer_.size());
      self->handle(text);
      self->read();
    });
  }

  void handle(const std::string& frame) {
    // With exceptions off, bad JSON gives a discarded value, which fails the is_object test. A
    // frame that fails these tests gets no reply.
    json m = json::parse(frame, nullptr, false);
    if (!m.is_object() || !m.contains("id") || !m["id"].is_number_integer() ||
        !m.contains("text") || !m["text"].is_string())
      return;
    const auto id = m["id"].get<std::int64_t>();
    // A reply can come after the page has gone; the weak pointer lets the session end meanwhile,
    // and the reply is then dropped.
    std::weak_ptr<WsSession> weak = shared_from_this();
    auto reply = [weak, id](dispatch::CommandResult result) {
      auto self = weak.lock();
      if (!self) return;
      std::string text = assets::bridge_reply(std::move(result));
      // Counted in bytes, and exactly kParkAbove still goes by the socket. For id 7 a short reply
      // is "7\n" and its text; a long one under ticket 3 is "7:3\n" alone.
      if (text.size() <= kParkAbove) return self->send(std::to_string(id) + "\n", std::move(text));
      const auto ticket = self->shared_->next_ticket++;
      // Parked before it is announced, so that the text is there when the page's fetch arrives.
      self->shared_->parked.emplace(ticket, std::move(text));
      self->send(fmt::format("{}:{}\n", id, ticket));
    };
    auto message = assets::parse_bridge_message(m["text"].get<std::string>());
    if (!message) return reply(fail(message.error()));
    // The address is only recorded, for /__e2e/opened to list; nothing is launched here.
    if (auto* open = std::get_if<assets::OpenUrl>(&*message)) {
      if (!assets::is_openable_url(open->url))
        return reply(fail("not allowed to open " + open->url));
      shared_->opened.push_back(open->url);
      return reply(dispatch::answer_null());
    }
    // Relies on a message being either an OpenUrl or a CommandCall; std::get would throw on a
    // third kind.
    auto& call = std::get<assets::CommandCall>(*message);
    // Looked up before dispatch, so a command taken over does not run and has no effect on the
    // store. The stored result is copied, so it serves repeated calls.
    if (auto made = shared_->failing.find(call.cmd); made != shared_->failing.end())
      return reply(made->second);
    shared_->dispatcher.invoke(call.cmd, std::move(call.payload), reply, shared_->events);
  }

  // The frame stays at the front until its write completes, since the buffers point into its
  // strings; push_back on a deque leaves existing elements where they are. After an error it is
  // not popped, so later sends start no write on the broken socket.
  void write() {
    const Frame& frame = queue_.front();
    // Two buffers in one write make one message, so a long body need not be copied behind its
    // head.
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(frame.head),
                                                    asio::buffer(frame.body)};
    ws_.async_write(buffers, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->write();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::shared_ptr<ServerShared> shared_;
  beast::flat_buffer buffer_;
  struct Frame {
    std::string head;
    std::string body;
  };
  std::deque<Frame> queue_;
};

// Events go to every page connected to the bridge, as the window's do.
class Broadcast final : public dispatch::EventSink {
 public:
  explicit Broadcast(std::weak_ptr<ServerShared> shared) : shared_(std::move(shared)) {}
  void emit(const std::string& event, const std::string& payload_json) override {
    auto shared = shared_.lock();
    if (!shared) return;
    // The payload goes in as a JSON string, not a nested value. The text starts with "{", which is
    // how the page tells an event from a reply, whose first character is a digit of its id.
    const std::string text = to_text(json{{"event", event}, {"payload", payload_json}});
    for (auto& weak : shared->sockets)
      if (auto socket = weak.lock()) socket->send(text);
  }

 private:
  std::weak_ptr<ServerShared> shared_;
};

// One HTTP connection, handling one request at a time: read, route, respond, then read again if
// the connection is kept alive.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::shared_ptr<ServerShared> shared)
      : stream_(std::move(socket)), shared_(std::move(shared)) {}

  void read() {
    // A parser serves a single message, so each request gets a new one. buffer_ is kept, as it may
    // already hold the start of the next request.
    parser_.emplace();
    // 1 MiB; a longer body fails the read, and the connection ends without a response.
    parser_->body_limit(1 << 20);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return;
                       self->route(self->parser_->release());
                     });
  }

 private:
  // The order decides who answers: the host check precedes everything, and the control routes come
  // before the method check, so they may take any method and may also stand in for the paths below
  // them.
  void route(http::request<http::string_body> req) {
    // As the window's bridge answers only its own origin: a request for another host name
    // (DNS rebinding) or a bridge socket opened by another origin's page is refused.
    const std::string host(req[http::field::host]);
    if (!names_this_server(host))
      return respond(req, http::status::forbidden, "text/plain", "forbidden host");
    // target and path are views into req and must not be used once req has been moved from.
    std::string_view target(req.target().data(), req.target().size());
    // "/a.js?v=2" gives "/a.js"; with neither mark, npos makes substr take the whole target.
    const auto query = target.find_first_of("?#");
    const std::string_view path = target.substr(0, query);

    if (websocket::is_upgrade(req)) {
      if (std::string(req[http::field::origin]) != "http://" + host)
        return respond(req, http::status::forbidden, "text/plain", "forbidden origin");
      if (path == "/__e2e/bridge") {
        // The socket leaves this session here, so nothing may be read or written through stream_
        // afterwards.
        std::make_shared<WsSession>(stream_.release_socket(), shared_)->start(std::move(req));
      }
      return;
    }
    if (path == "/__e2e/fail") return respond_failing(req);
    // An empty std::function means no further routes; calling it would throw.
    if (shared_->routes) {
      const auto verb = req.method_string();
      if (auto reply =
              shared_->routes(std::string_view(verb.data(), verb.size()), path, req.body()))
        return respond(req, static_cast<http::status>(reply->status), reply->content_type,
                       std::move(reply->body));
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head)
      return respond(req, http::status::method_not_allowed, "text/plain", "method not allowed");
    if (path == "/__e2e/bridge.js")
      return respond(req, http::status::ok, "text/javascript",
                     assets::page_bridge_script(kTransport));
    if (path.starts_with(kReplyPrefix))
      return respond_parked(req, path.substr(kReplyPrefix.size()));
    if (path == "/__e2e/opened")
      return respond(req, http::status::ok, "application/json", to_text(json(shared_->opened)));
    auto file = assets::serve_path(shared_->assets, path);
    if (!file) return respond(req, http::status::not_found, "text/plain", "not found");
    respond(req, http::status::ok, file->content_type, std::move(file->body));
  }

  // POST {"cmd": "<name>", "error": "<text>"} makes the command fail with that text, and
  // {"cmd": "<name>", "answer": <value>} makes it answer that value (a reply the store cannot
  // give), until POST {"cmd": "<name>"} alone or DELETE, which ends them all. GET lists them.
  void respond_failing(const http::request<http::string_body>& req) {
    auto& failing = shared_->failing;
    if (req.method() == http::verb::delete_) {
      failing.clear();
    } else if (req.method() == http::verb::post) {
      const json body = json::parse(req.body(), nullptr, false);
      if (!body.is_object() || !body.contains("cmd") || !body["cmd"].is_string() ||
          (body.contains("error") && !body["error"].is_string() && !body["error"].is_null()))
        return respond(req, http::status::bad_request, "application/json",
                       to_text(json{{"error", "expected {\"cmd\": text, \"error\": text}"}}));
      const auto cmd = body["cmd"].get<std::string>();
      // An error text wins over an answer when both are given. A null error counts as none, while
      // a null answer is still an answer.
      if (body.contains("error") && body["error"].is_string())
        failing.insert_or_assign(cmd,
                                 dispatch::CommandResult(fail(body["error"].get<std::string>())));
      else if (body.contains("answer"))
        failing.insert_or_assign(cmd, dispatch::CommandResult(to_text(body["answer"])));
      else
        failing.erase(cmd);
    } else if (req.method() != http::verb::get) {
      return respond(req, http::status::method_not_allowed, "text/plain", "method not allowed");
    }
    // POST and DELETE come through here too, and so answer with the list as it now stands.
    json listed = json::object();
    for (const auto& [cmd, result] : failing)
      listed[cmd] =
          result ? json{{"answer", json::parse(*result)}} : json{{"error", result.error()}};
    respond(req, http::status::ok, "application/json", to_text(listed));
  }

  // The ticket must be a number to its last character: "12" looks up 12, while "", "12x" and a
  // value beyond 64 bits get the same 404 as an unknown ticket.
  void respond_parked(const http::request<http::string_body>& req, std::string_view ticket) {
    std::uint64_t number = 0;
    const auto [end, ec] = std::from_chars(ticket.data(), ticket.data() + ticket.size(), number);
    const auto found = ec == std::errc() && end == ticket.data() + ticket.size()
                           ? shared_->parked.find(number)
                           : shared_->parked.end();
    if (found == shared_->parked.end())
      return respond(req, http::status::not_found, "text/plain", "no such reply");
    // Moved out first, since the erase destroys the map's string.
    std::string text = std::move(found->second);
    shared_->parked.erase(found);
    respond(req, http::status::ok, "application/json", std::move(text));
  }

  // Compares the whole text, port included, so a bare "localhost" does not match "localhost:8080".
  bool names_this_server(const std::string& host) const {
    for (const auto& h : shared_->hosts)
      if (h == host) return true;
    return false;
  }

  void respond(const http::request<http::string_body>& req, http::status status,
               std::string_view type, std::string body) {
    // async_write only refers to the response, so the handler's copy of this pointer keeps it
    // alive until the write is done.
    auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
    res->set(http::field::content_type, std::string(type));
    res->set(http::field::cache_control, "no-store");
    res->keep_alive(req.keep_alive());
    const bool head = req.method() == http::verb::head;
    res->body() = std::move(body);
    res->prepare_payload();
    // Cleared after prepare_payload, so that a HEAD response keeps the Content-Length of the full
    // body.
    if (head) res->body().clear();
    http::async_write(stream_, *res,
                      [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
                        if (ec || !res->keep_alive()) {
                          beast::error_code ignored;
                          // Closes only the sending side, which tells the client that the response
                          // is complete; with no new read, the session then ends.
                          self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                          return;
                        }
                        self->read();
                      });
  }

  beast::tcp_stream stream_;
  std::shared_ptr<ServerShared> shared_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

// Keeps one accept pending by calling itself from its handler. Closing the acceptor ends the loop
// with operation_aborted; after other errors it goes on to the next connection.
void ServerShared::accept() {
  acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      // A reply goes out as a head and a body: with Nagle's wait the body sat behind the
      // browser's delayed acknowledgement of the head, some 40 ms a command when two were in
      // flight together.
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<HttpSession>(std::move(socket), self)->read();
    }
    self->accept();
  });
}

// The steps depend on their order: the port is known only after bind, and hosts must be filled
// before the first accept, or requests would be refused. A failure to open, bind or listen throws.
BridgeServer::BridgeServer(asio::io_context& io, const tcp::endpoint& at,
                           const assets::AssetTable& assets, dispatch::Dispatcher& dispatcher,
                           ControlRoutes routes)
    : shared_(std::make_shared<ServerShared>(io, assets, dispatcher, std::move(routes))) {
  shared_->events = std::make_shared<Broadcast>(shared_);
  shared_->acceptor.open(at.protocol());
  shared_->acceptor.set_option(asio::socket_base::reuse_address(true));
  shared_->acceptor.bind(at);
  shared_->acceptor.listen();
  // Read back from the socket, because port 0 lets the system choose one.
  const std::string port = std::to_string(shared_->acceptor.local_endpoint().port());
  const auto address = at.address();
  // A Host header puts an IPv6 address in brackets: ::1 on port 8080 is "[::1]:8080".
  const std::string bound = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  shared_->hosts = {bound + ":" + port};
  if (address.is_loopback())
    for (const char* name : {"localhost", "127.0.0.1", "[::1]"})
      if (name != bound) shared_->hosts.push_back(name + (":" + port));
  shared_->accept();

  // Replies and events of asynchronous commands come back on the io thread.
  auto scheduled = std::make_shared<std::atomic<bool>>(false);
  // Wakeups that come while a drain is already posted are folded into it. The flag is shared
  // because a posted drain can outlast this callback.
  dispatcher.main_queue().set_wakeup([&io, &dispatcher, scheduled] {
    if (scheduled->exchange(true)) return;
    asio::post(io, [&dispatcher, scheduled] {
      // Cleared before draining, so that work queued meanwhile posts another drain; clearing it
      // afterwards could lose that wakeup.
      scheduled->store(false);
      dispatcher.main_queue().drain();
    });
  });
}

// The wakeup is removed because it refers to io. Closing the acceptor aborts the pending accept,
// which gives up its hold on the shared state once its handler has run; open sessions keep theirs
// until they end.
BridgeServer::~BridgeServer() {
  shared_->dispatcher.main_queue().set_wakeup(nullptr);
  beast::error_code ignored;
  shared_->acceptor.close(ignored);
}

unsigned short BridgeServer::port() const { return shared_->acceptor.local_endpoint().port(); }

}  // namespace penlark::e2e
