// PairingManager: the current pairing code and the pairing sessions keyed by session token.
// Built empty once at start-up and shared; it guards its own state. Every lookup hands out
// copies. No lock is held across anything but the map operation itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/clock.h"
#include "common/expected.h"
#include "pairing/code_generator.h"
#include "storage/stored_user_info.h"

namespace penlark {

enum class SessionType { Login, Sync };
// "Login" / "Sync".
const char* session_type_text(SessionType type);

inline constexpr int kSessionLifetimeMinutes = 60;
// Sessions expired for longer than this are dropped when the map is touched for writing, so
// the map cannot grow without bound; until then an expired session answers as expired.
inline constexpr std::chrono::hours kExpiredSessionRetention{24};

struct PairingSession {
  std::string code;
  std::string device_name;
  std::string device_id;
  std::string client_ip;
  std::string token;  // never printed
  std::optional<storage::StoredUserInfo> user_info;
  UtcTime created_at;
  UtcTime expires_at;
  SessionType session_type = SessionType::Sync;

  static PairingSession make(std::string code, std::string device_name, std::string device_id,
                             std::string client_ip, std::string token, int lifetime_minutes,
                             SessionType type, UtcTime now);
};

// Device name, device id and session token of the first session carrying a code.
struct SessionDeviceInfo {
  std::string device_name;
  std::string device_id;
  std::string token;
};

class PairingManager {
 public:
  // `clock`: the program's one clock (the commands' state holds it), which codes and sessions
  // expire by.
  explicit PairingManager(UtcClock clock);
  static std::shared_ptr<PairingManager> create(UtcClock clock) {
    return std::make_shared<PairingManager>(std::move(clock));
  }

  UtcTime now() const { return clock_(); }

  // Makes a new current code (the previous one is discarded) and gives its text.
  std::string generate_new_code();
  // Counts the codes made so far: what was tried against one code is told from the next.
  uint64_t code_generation() const;
  // The current code's text while it has not expired (a used code is still answered).
  std::optional<std::string> get_current_code() const;
  // false for no code, wrong form or a different code; "配对码已过期" when it equals an
  // expired current code; else whether the current code is unused and unexpired.
  Expected<bool, std::string> verify_code(const std::string& code) const;
  // The pairing route refused a newcomer under this code generation because of many tries
  // from the network; the pairing screen tells the writer while that code is current.
  void note_pairing_crowded(uint64_t code_generation);
  bool pairing_crowded() const;

  // Checking the code, marking it used and storing the session happen under one lock, so a
  // code opens exactly one session however many callers race for it. Earlier sessions of
  // the same device id are removed. Errors: "配对码已过期", "配对码无效或已过期".
  Expected<PairingSession, std::string> create_session(const std::string& code,
                                                       const std::string& device_name,
                                                       const std::string& device_id,
                                                       const std::string& client_ip,
                                                       SessionType type);

  // A copy of the session; "无效的令牌" for an unknown token, "会话已过期" once past its
  // expiry (valid at the expiry instant).
  Expected<PairingSession, std::string> validate_session_token(const std::string& token) const;
  // Sets the signed-in user of a session (expired or not); "会话不存在" for an unknown token.
  Status<std::string> set_session_user_info(const std::string& token,
                                            const storage::StoredUserInfo& user);
  // Removes the session under the token, if any.
  void remove_session(const std::string& token);

  // Whether an unexpired session of any kind was opened from this client address (and the
  // address was not forgotten since).
  bool has_live_session_from(const std::string& client_ip) const;
  // The sessions opened so far from this address no longer make it known; they stay
  // otherwise (a user signed in through one stays signed in). A later pairing makes it
  // known again.
  void forget_address(const std::string& client_ip);
  // Copies of the unexpired sessions of any kind.
  std::vector<PairingSession> unexpired_sessions() const;
  // Copies of the paired sessions: unexpired, kind Sync, no user.
  std::vector<PairingSession> paired_sessions() const;
  // The user of the first session carrying the code (expired ones count).
  std::optional<storage::StoredUserInfo> find_user_info_by_code(const std::string& code) const;
  std::optional<SessionDeviceInfo> find_device_info_by_code(const std::string& code) const;

  std::size_t session_count() const;

 private:
  // Drops sessions expired for longer than the retention; sessions lock held for writing.
  void prune_locked(UtcTime now);
  Expected<bool, std::string> verify_locked(const std::string& code, UtcTime now) const;

  UtcClock clock_;
  // Lock order: sessions_mutex_ before code_mutex_.
  mutable std::shared_mutex code_mutex_;
  std::optional<pairing::PairingCode> current_code_;
  uint64_t code_generation_ = 0;
  uint64_t crowded_generation_ = 0;
  mutable std::shared_mutex sessions_mutex_;
  std::unordered_map<std::string, PairingSession> sessions_;
  std::unordered_set<std::string> forgotten_;  // tokens of sessions whose address was forgotten
};

// The paired-device selection and the unexpired selection by their shared names.
inline std::vector<PairingSession> pairing_state_get_paired_device(const PairingManager& m) {
  return m.paired_sessions();
}
inline std::vector<PairingSession> unexpired_sessions_collect(const PairingManager& m) {
  return m.unexpired_sessions();
}

}  // namespace penlark
