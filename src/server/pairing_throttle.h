// Slows down guessing of pairing codes: after a few wrong codes from one peer, that peer is
// refused for a growing while (without trying its code). A peer's failures count against
// that peer alone: the code on the desktop's screen stays valid for the real phone, so no
// host can keep the writer from pairing by guessing.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/clock.h"

namespace penlark::server {

class PairingThrottle {
 public:
  PairingThrottle(unsigned failures_before_delay, std::chrono::milliseconds base_delay,
                  SteadyClock clock = system_steady_clock());

  // Whether the peer must wait before its next attempt.
  bool must_wait(const std::string& peer);
  // A wrong or expired code from the peer.
  void record_failure(const std::string& peer);
  void record_success(const std::string& peer);

 private:
  struct Entry {
    unsigned failures = 0;
    std::chrono::steady_clock::time_point blocked_until{};
    std::chrono::steady_clock::time_point last{};
  };
  std::chrono::steady_clock::time_point now() const;
  void prune_locked(std::chrono::steady_clock::time_point now);

  unsigned before_delay_;
  std::chrono::milliseconds base_delay_;
  SteadyClock clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> peers_;
};

}  // namespace penlark::server
