#include "lan_routes/pairing_throttle.h"

#include <arpa/inet.h>

#include <algorithm>
#include <iterator>
#include <limits>

namespace penlark::lan_routes {
namespace {

constexpr auto kMaxDelay = std::chrono::seconds(30);
constexpr size_t kFirstSlots = 1024;

// The dotted IPv4 address as a number; 0 for anything else (which shares the beyond entry).
uint32_t ipv4_key(const std::string& peer) {
  in_addr a{};
  if (::inet_pton(AF_INET, peer.c_str(), &a) != 1) return 0;
  return ntohl(a.s_addr);
}

// Of one code's checks: four fifths for first tries (but one for each peer the table holds),
// three quarters of the rest for second tries, the remainder for every other try.
size_t first_share(const ThrottleBounds& b) {
  return std::min(b.tracked_peers, b.checks_per_code - b.checks_per_code / 5);
}
size_t second_share(const ThrottleBounds& b) {
  return (b.checks_per_code - first_share(b)) * 3 / 4;
}

size_t slot_of(uint32_t address, size_t slots) {
  return (static_cast<size_t>(address) * 0x9E3779B1u) & (slots - 1);
}

}  // namespace

PairingThrottle::PairingThrottle(unsigned failures_before_delay,
                                 std::chrono::milliseconds base_delay, SteadyClock clock,
                                 ThrottleBounds bounds)
    : before_delay_(failures_before_delay),
      base_delay_(base_delay),
      clock_(clock ? std::move(clock) : system_steady_clock()),
      bounds_(bounds),
      shares_{first_share(bounds), second_share(bounds),
              bounds.checks_per_code - first_share(bounds) - second_share(bounds)},
      started_(clock_()) {}

PairingThrottle::Share PairingThrottle::share_of(const Entry& entry, bool shared_entry) {
  if (shared_entry || entry.failures > 1) return kLaterTries;
  return entry.failures == 0 ? kFirstTries : kSecondTries;
}

bool PairingThrottle::take(Share share) {
  if (taken_[share] >= shares_[share]) return false;
  ++taken_[share];
  return true;
}

uint32_t PairingThrottle::since_start(std::chrono::steady_clock::time_point t) const {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - started_).count();
  return static_cast<uint32_t>(
      std::clamp<int64_t>(ms, 0, std::numeric_limits<uint32_t>::max() - 1));
}

void PairingThrottle::count_failure(Entry& e, uint32_t now) {
  if (e.failures < std::numeric_limits<uint16_t>::max()) ++e.failures;
  if (e.failures < before_delay_) return;
  unsigned shift = std::min(e.failures - before_delay_, 6u);
  auto delay = std::min<std::chrono::milliseconds>(
      base_delay_ * (1u << shift),
      std::chrono::duration_cast<std::chrono::milliseconds>(kMaxDelay));
  e.blocked_until = static_cast<uint32_t>(
      std::min<int64_t>(int64_t{now} + delay.count(), std::numeric_limits<uint32_t>::max()));
}

PairingThrottle::Entry* PairingThrottle::find(uint32_t address) {
  if (table_.empty()) return nullptr;
  for (size_t i = slot_of(address, table_.size());; i = (i + 1) & (table_.size() - 1)) {
    if (table_[i].address == address) return &table_[i];
    if (table_[i].address == 0) return nullptr;
  }
}

PairingThrottle::Entry* PairingThrottle::insert(uint32_t address) {
  if (2 * (peers_ + 1) > table_.size()) {
    std::vector<Entry> grown(std::max(kFirstSlots, 2 * table_.size()));
    for (const Entry& e : table_) {
      if (e.address == 0) continue;
      size_t i = slot_of(e.address, grown.size());
      while (grown[i].address != 0) i = (i + 1) & (grown.size() - 1);
      grown[i] = e;
    }
    table_.swap(grown);
  }
  size_t i = slot_of(address, table_.size());
  while (table_[i].address != 0) i = (i + 1) & (table_.size() - 1);
  ++peers_;
  table_[i].address = address;
  return &table_[i];
}

void PairingThrottle::reset(std::chrono::steady_clock::time_point t) {
  std::vector<Entry>().swap(table_);  // what a flood grew is given back
  peers_ = 0;
  std::fill(std::begin(taken_), std::end(taken_), 0);
  beyond_table_ = Entry{};
  started_ = t;
}

ThrottleAnswer PairingThrottle::decide(const std::string& peer, uint64_t code_generation) {
  const auto t = clock_();
  const uint32_t key = ipv4_key(peer);
  std::lock_guard lock(mutex_);
  // A request that read the generation before a new code was made counts against the new one.
  if (code_generation > generation_) {
    generation_ = code_generation;
    reset(t);
  }
  const uint32_t now = since_start(t);
  Entry* e = key != 0 ? find(key) : nullptr;
  if (e == nullptr && key != 0 && peers_ < bounds_.tracked_peers) {
    // A newcomer: its first try, while that share lasts; then what is left of the others
    // (by then new phones are crowded out already).
    if (!take(kFirstTries) && !take(kSecondTries) && !take(kLaterTries))
      return ThrottleAnswer::kCrowded;
    count_failure(*insert(key), now);
    return ThrottleAnswer::kCheck;
  }
  const bool shared_entry = e == nullptr;
  if (shared_entry) e = &beyond_table_;
  // Waiting for its own failures: slowed (a newcomer beyond the table waits for others').
  if (now < e->blocked_until)
    return shared_entry ? ThrottleAnswer::kCrowded : ThrottleAnswer::kSlowed;
  if (!take(share_of(*e, shared_entry))) return ThrottleAnswer::kCrowded;
  count_failure(*e, now);
  return ThrottleAnswer::kCheck;
}

void PairingThrottle::record_success(const std::string& peer) {
  std::lock_guard lock(mutex_);
  // Its slot stays (probing runs through it); its failures are forgiven.
  const uint32_t key = ipv4_key(peer);
  if (Entry* e = key != 0 ? find(key) : nullptr; e != nullptr) {
    e->failures = 0;
    e->blocked_until = 0;
  }
}

size_t PairingThrottle::checks_of_current_code() const {
  std::lock_guard lock(mutex_);
  return taken_[kFirstTries] + taken_[kSecondTries] + taken_[kLaterTries];
}

size_t PairingThrottle::table_bytes() const {
  std::lock_guard lock(mutex_);
  return table_.capacity() * sizeof(Entry);
}

}  // namespace penlark::lan_routes
