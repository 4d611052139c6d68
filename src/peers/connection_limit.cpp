#include "peers/connection_limit.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/process_memory.h"

namespace penlark::peers {
namespace {

constexpr size_t kMinReserve = 256;
// However many descriptors there are, the servers of one desktop never need more than this,
// and an idle connection still costs memory.
constexpr size_t kMaxTotal = 8192;
// With a tiny limit the page and one phone still get a connection or two.
constexpr size_t kMinTotal = 16;

size_t open_descriptors() {
  std::error_code ec;
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// Whether the descriptor is still a socket connected to this peer.
bool same_peer(int descriptor, const sockaddr_storage& peer, socklen_t size) {
  sockaddr_storage now{};
  socklen_t now_size = sizeof now;
  return ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&now), &now_size) == 0 &&
         now_size == size && std::memcmp(&now, &peer, size) == 0;
}

}  // namespace

size_t descriptor_reserve(size_t open_file_limit) {
  return std::max(kMinReserve, open_file_limit / 4);
}

ConnectionLimits limits_for_descriptors(size_t open_file_limit, size_t already_open) {
  ConnectionLimits limits;
  const size_t kept = descriptor_reserve(open_file_limit) + already_open;
  limits.total =
      std::clamp(open_file_limit > kept ? open_file_limit - kept : 0, kMinTotal, kMaxTotal);
  limits.known_headroom = std::max<size_t>(4, std::min(limits.known_headroom, limits.total / 8));
  return limits;
}

ConnectionLimits limits_for_this_process() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return limits_for_descriptors(1024, 64);
  size_t soft =
      limit.rlim_cur == RLIM_INFINITY ? kMaxTotal * 4 : static_cast<size_t>(limit.rlim_cur);
  return limits_for_descriptors(soft, open_descriptors());
}

ConnectionSlot::ConnectionSlot(ConnectionSlot&& other) noexcept
    : owner_(std::move(other.owner_)),
      peer_(std::move(other.peer_)),
      tracked_(std::exchange(other.tracked_, std::nullopt)) {
  other.peer_.reset();
}

ConnectionSlot& ConnectionSlot::operator=(ConnectionSlot&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::move(other.owner_);
    peer_ = std::exchange(other.peer_, std::nullopt);
    tracked_ = std::exchange(other.tracked_, std::nullopt);
  }
  return *this;
}

ConnectionSlot::~ConnectionSlot() { release(); }

void ConnectionSlot::serving(bool now_serving) {
  if (owner_ && tracked_) owner_->update(*tracked_, &PeerConnection::serving, now_serving);
}

void ConnectionSlot::known(bool now_known) {
  if (owner_ && tracked_) owner_->update(*tracked_, &PeerConnection::known, now_known);
}

void ConnectionSlot::release() {
  if (!owner_) return;
  owner_->give_back(*this);
  owner_.reset();
  peer_.reset();
  tracked_.reset();
}

std::shared_ptr<ConnectionLimiter> ConnectionLimiter::create(ConnectionLimits limits) {
  return std::make_shared<ConnectionLimiter>(limits);
}

bool ConnectionLimiter::replace_idle_stranger() {
  // Replaced connections still closing hold places of the known headroom: only a few at once.
  while (!idle_strangers_.empty() && leaving_ < std::max<size_t>(1, limits_.known_headroom / 2)) {
    auto oldest = idle_strangers_.begin();
    oldest->leaving = true;
    held_.splice(held_.end(), idle_strangers_, oldest);
    ++leaving_;
    // Its descriptor, unless a time-out closed it already (then it ends by itself).
    if (same_peer(oldest->descriptor, oldest->peer, oldest->peer_size)) {
      ::shutdown(oldest->descriptor, SHUT_RDWR);
      ++replaced_;
      return true;
    }
  }
  return false;
}

std::optional<ConnectionSlot> ConnectionLimiter::admit(const std::string& peer, bool own_machine,
                                                       const std::function<bool()>& known,
                                                       int descriptor) {
  std::lock_guard lock(mutex_);
  if (open_ >= limits_.total) return std::nullopt;
  if (!own_machine) {
    auto it = per_peer_.find(peer);
    if (it != per_peer_.end() && it->second >= limits_.per_peer) return std::nullopt;
  }
  const size_t strangers = limits_.total - std::min(limits_.known_headroom, limits_.total);
  // Known phones are never replaced, so every other address is asked about.
  const bool stranger = !own_machine && !(known && known());
  if (stranger && open_ - leaving_ >= strangers && !replace_idle_stranger()) return std::nullopt;
  peak_ = std::max(peak_, ++open_);
  ConnectionSlot slot;
  slot.owner_ = shared_from_this();
  if (!own_machine) {
    ++per_peer_[peer];
    slot.peer_ = peer;
  }
  // Another host's connection is tracked whatever it is now: its standing may change with
  // its requests.
  if (!own_machine && descriptor >= 0) {
    PeerConnection entry;
    entry.descriptor = descriptor;
    entry.known = !stranger;
    entry.peer_size = sizeof entry.peer;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&entry.peer), &entry.peer_size) ==
        0) {
      auto& list = entry.replaceable() ? idle_strangers_ : held_;
      slot.tracked_ = list.insert(list.end(), entry);
    }
  }
  return slot;
}

size_t ConnectionLimiter::open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

size_t ConnectionLimiter::replaced() const {
  std::lock_guard lock(mutex_);
  return replaced_;
}

size_t ConnectionLimiter::memory_given_back() const {
  std::lock_guard lock(mutex_);
  return given_back_;
}

size_t ConnectionLimiter::address_buckets() const {
  std::lock_guard lock(mutex_);
  return per_peer_.bucket_count();
}

void ConnectionLimiter::update(PeerList::iterator connection, bool PeerConnection::*flag,
                               bool value) {
  std::lock_guard lock(mutex_);
  if (connection->leaving) return;
  auto& from = connection->replaceable() ? idle_strangers_ : held_;
  (*connection).*flag = value;
  // Idle again: the most recently active of the idle ones.
  auto& to = connection->replaceable() ? idle_strangers_ : held_;
  to.splice(to.end(), from, connection);
}

bool ConnectionLimiter::flood_gone() {
  if (peak_ < open_ + limits_.give_back_after || open_ > peak_ / 2) return false;
  peak_ = open_;
  ++given_back_;
  // The addresses' table keeps the buckets of its largest size; a flood's go with it.
  per_peer_.rehash(0);
  return true;
}

void ConnectionLimiter::give_back(ConnectionSlot& slot) {
  bool trim = false;
  {
    std::lock_guard lock(mutex_);
    --open_;
    if (slot.tracked_) {
      auto it = *slot.tracked_;
      if (it->leaving) --leaving_;
      (it->replaceable() ? idle_strangers_ : held_).erase(it);
    }
    if (slot.peer_) {
      auto it = per_peer_.find(*slot.peer_);
      if (it != per_peer_.end() && --it->second == 0) per_peer_.erase(it);
    }
    trim = flood_gone();
  }
  // The flood's connections freed their memory in the allocator's arenas.
  if (trim) platform::give_back_freed_memory();
}

}  // namespace penlark::peers
