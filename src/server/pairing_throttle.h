// Slows down guessing of pairing codes. After a few wrong codes from one peer, that peer is
// refused for a growing while (without trying its code). A peer's failures count against
// that peer alone: the code on the desktop's screen stays valid for the real phone, so no
// host can keep the writer from pairing by guessing.
//
// What a peer did is kept for the life of the current code and never dropped for a
// newcomer: a host cycling through addresses gains nothing. The table of peers is bounded;
// addresses beyond it share one entry. Over one code's life the checks are bounded however
// many addresses guess: each address's first try is its own (one per table entry), every
// further try draws on a budget shared by all. A fresh code starts everything afresh.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/clock.h"

namespace penlark::server {

struct ThrottleBounds {
  size_t tracked_peers = 4096;     // peers remembered one by one
  size_t checks_per_code = 10000;  // codes checked at most over one code's life
};

class PairingThrottle {
 public:
  PairingThrottle(unsigned failures_before_delay, std::chrono::milliseconds base_delay,
                  SteadyClock clock = system_steady_clock(), ThrottleBounds bounds = {});

  // Whether the peer's code may be checked now, for the code of this generation. A check
  // it allows is counted at once as a failure; a success takes the peer off again.
  bool allow_check(const std::string& peer, uint64_t code_generation);
  void record_success(const std::string& peer);

  // Codes checked for the current code (tests and measurements).
  size_t checks_of_current_code() const;

 private:
  struct Entry {
    unsigned failures = 0;
    std::chrono::steady_clock::time_point blocked_until{};
  };
  void count_failure(Entry& entry, std::chrono::steady_clock::time_point now);

  const unsigned before_delay_;
  const std::chrono::milliseconds base_delay_;
  const SteadyClock clock_;
  const ThrottleBounds bounds_;
  mutable std::mutex mutex_;
  uint64_t generation_ = 0;
  size_t first_tries_ = 0;  // of peers in the table
  size_t further_tries_ = 0;
  std::unordered_map<std::string, Entry> peers_;
  Entry beyond_table_;  // every address that found the table full
};

}  // namespace penlark::server
