#include "server/pairing_throttle.h"

#include <algorithm>

namespace penlark::server {
namespace {

constexpr size_t kMaxPeers = 1024;
constexpr auto kForgetAfter = std::chrono::minutes(15);
constexpr auto kMaxDelay = std::chrono::seconds(30);

}  // namespace

PairingThrottle::PairingThrottle(unsigned failures_before_delay,
                                 std::chrono::milliseconds base_delay, SteadyClock clock)
    : before_delay_(failures_before_delay),
      base_delay_(base_delay),
      clock_(clock ? std::move(clock) : system_steady_clock()) {}

std::chrono::steady_clock::time_point PairingThrottle::now() const { return clock_(); }

void PairingThrottle::prune_locked(std::chrono::steady_clock::time_point t) {
  if (peers_.size() < kMaxPeers) return;
  for (auto it = peers_.begin(); it != peers_.end();) {
    it = t - it->second.last > kForgetAfter ? peers_.erase(it) : std::next(it);
  }
  // Still full: the oldest entry goes.
  if (peers_.size() >= kMaxPeers) {
    auto oldest = std::min_element(peers_.begin(), peers_.end(), [](const auto& a, const auto& b) {
      return a.second.last < b.second.last;
    });
    peers_.erase(oldest);
  }
}

bool PairingThrottle::must_wait(const std::string& peer) {
  std::lock_guard lock(mutex_);
  auto it = peers_.find(peer);
  return it != peers_.end() && now() < it->second.blocked_until;
}

void PairingThrottle::record_failure(const std::string& peer) {
  auto t = now();
  std::lock_guard lock(mutex_);
  if (!peers_.count(peer)) prune_locked(t);
  Entry& e = peers_[peer];
  if (t - e.last > kForgetAfter) e.failures = 0;
  e.last = t;
  ++e.failures;
  if (e.failures >= before_delay_) {
    unsigned shift = std::min(e.failures - before_delay_, 6u);
    auto delay = std::min<std::chrono::milliseconds>(
        base_delay_ * (1u << shift),
        std::chrono::duration_cast<std::chrono::milliseconds>(kMaxDelay));
    e.blocked_until = t + delay;
  }
}

void PairingThrottle::record_success(const std::string& peer) {
  std::lock_guard lock(mutex_);
  peers_.erase(peer);
}

}  // namespace penlark::server
