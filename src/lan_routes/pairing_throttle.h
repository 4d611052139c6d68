// Slows down guessing of pairing codes. After a few wrong codes from one peer, that peer is
// refused for a growing while (without trying its code). A peer's failures count against
// that peer alone: the code on the desktop's screen stays valid for the real phone, so no
// host can keep the writer from pairing by guessing.
//
// What a peer did is kept for the life of the current code and never dropped for a
// newcomer: a host cycling through addresses gains nothing. The table of peers holds an
// IPv4 /16 at a few bytes an address; addresses beyond it (and peers that are not IPv4
// addresses) share one entry. Over one code's life the checks are bounded however many
// addresses guess, in shares by a peer's tries: first tries have the largest, so a phone
// scanning the code is checked at once however hard others retry; second tries one of their
// own, so a phone whose first try failed (a mistyped code, a QR read as the code changed)
// keeps its retry while many addresses guess; every later try, and every try of the shared
// entry, draws on the rest. A peer refused because its share is spent is crowded out (the
// desktop says so), not slowed. Only a newer code starts everything afresh: a late request
// under an earlier code counts against the current.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/clock.h"

namespace penlark::lan_routes {

struct ThrottleBounds {
  size_t tracked_peers = 65536;    // peers remembered one by one
  size_t checks_per_code = 10000;  // codes checked at most over one code's life
};

enum class ThrottleAnswer {
  kCheck,    // check the code now
  kSlowed,   // this peer waits for its own failures
  kCrowded,  // refused for want of checks: too many tries from the network under this code
};

class PairingThrottle {
 public:
  PairingThrottle(unsigned failures_before_delay, std::chrono::milliseconds base_delay,
                  SteadyClock clock = system_steady_clock(), ThrottleBounds bounds = {});

  // Whether the peer's code may be checked now, for the code of this generation. A check
  // it allows is counted at once as a failure; a success takes the peer off again.
  ThrottleAnswer decide(const std::string& peer, uint64_t code_generation);
  bool allow_check(const std::string& peer, uint64_t code_generation) {
    return decide(peer, code_generation) == ThrottleAnswer::kCheck;
  }
  void record_success(const std::string& peer);

  // Codes checked for the current code (tests and measurements).
  size_t checks_of_current_code() const;
  // Bytes the table of peers holds now (tests and measurements).
  size_t table_bytes() const;

 private:
  struct Entry {
    uint32_t address = 0;        // 0: a free slot
    uint32_t blocked_until = 0;  // milliseconds since the code's first try
    uint16_t failures = 0;
  };
  uint32_t since_start(std::chrono::steady_clock::time_point t) const;
  void count_failure(Entry& entry, uint32_t now);
  Entry* find(uint32_t address);
  Entry* insert(uint32_t address);
  void reset(std::chrono::steady_clock::time_point t);

  const unsigned before_delay_;
  const std::chrono::milliseconds base_delay_;
  const SteadyClock clock_;
  const ThrottleBounds bounds_;
  // The checks of one code in shares: first tries of the table's peers, their second tries,
  // and every other try.
  enum Share { kFirstTries, kSecondTries, kLaterTries, kShares };
  // Which share a try of a peer with this many failures draws on (the shared entry: the last).
  static Share share_of(const Entry& entry, bool shared_entry);
  // Takes a check from the share; false when it is spent.
  bool take(Share share);

  const size_t shares_[kShares];
  mutable std::mutex mutex_;
  uint64_t generation_ = 0;
  std::chrono::steady_clock::time_point started_{};
  size_t taken_[kShares] = {};
  size_t peers_ = 0;
  std::vector<Entry> table_;  // open addressing, linear probing; at most half full
  Entry beyond_table_;        // every address that found the table full
};

}  // namespace penlark::lan_routes
