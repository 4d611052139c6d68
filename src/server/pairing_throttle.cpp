#include "server/pairing_throttle.h"

#include <algorithm>

namespace penlark::server {
namespace {

constexpr auto kMaxDelay = std::chrono::seconds(30);

}  // namespace

PairingThrottle::PairingThrottle(unsigned failures_before_delay,
                                 std::chrono::milliseconds base_delay, SteadyClock clock,
                                 ThrottleBounds bounds)
    : before_delay_(failures_before_delay),
      base_delay_(base_delay),
      clock_(clock ? std::move(clock) : system_steady_clock()),
      bounds_(bounds) {}

void PairingThrottle::count_failure(Entry& e, std::chrono::steady_clock::time_point t) {
  ++e.failures;
  if (e.failures < before_delay_) return;
  unsigned shift = std::min(e.failures - before_delay_, 6u);
  auto delay = std::min<std::chrono::milliseconds>(
      base_delay_ * (1u << shift),
      std::chrono::duration_cast<std::chrono::milliseconds>(kMaxDelay));
  e.blocked_until = t + delay;
}

bool PairingThrottle::allow_check(const std::string& peer, uint64_t code_generation) {
  const auto t = clock_();
  std::lock_guard lock(mutex_);
  if (code_generation != generation_) {
    generation_ = code_generation;
    peers_.clear();
    beyond_table_ = Entry{};
    first_tries_ = further_tries_ = 0;
  }
  // First tries take at most one check per table entry; the rest of the checks are shared.
  const size_t first_share = std::min(bounds_.tracked_peers, bounds_.checks_per_code);
  const bool budget_left = further_tries_ < bounds_.checks_per_code - first_share;
  auto it = peers_.find(peer);
  if (it == peers_.end() && peers_.size() < bounds_.tracked_peers) {
    ++first_tries_;
    count_failure(peers_[peer], t);
    return true;
  }
  Entry& e = it != peers_.end() ? it->second : beyond_table_;
  if (t < e.blocked_until || !budget_left) return false;
  ++further_tries_;
  count_failure(e, t);
  return true;
}

void PairingThrottle::record_success(const std::string& peer) {
  std::lock_guard lock(mutex_);
  peers_.erase(peer);
}

size_t PairingThrottle::checks_of_current_code() const {
  std::lock_guard lock(mutex_);
  return first_tries_ + further_tries_;
}

}  // namespace penlark::server
