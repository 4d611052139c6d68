// Slows down guessing of pairing codes: after a few wrong codes from one peer, that peer is
// refused for a growing while (without trying its code), and a run of wrong codes
// invalidates the current code, so the desktop must show a new one.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace penlark::server {

class PairingThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  PairingThrottle(unsigned failures_before_delay, std::chrono::milliseconds base_delay,
                  unsigned failures_to_invalidate, Clock clock = {});

  // Whether the peer must wait before its next attempt.
  bool must_wait(const std::string& peer);
  // A wrong or expired code: true when this failure should invalidate the current code
  // (the peer's run then starts again).
  bool record_failure(const std::string& peer);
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
  unsigned to_invalidate_;
  Clock clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> peers_;
};

}  // namespace penlark::server
