#include "pairing/state_manager.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/output_line.h"
#include "common/uuid.h"

namespace penlark {

const char* session_type_text(SessionType type) {
  return type == SessionType::Login ? "Login" : "Sync";
}

PairingSession PairingSession::make(std::string code, std::string device_name,
                                    std::string device_id, std::string client_ip, std::string token,
                                    int lifetime_minutes, SessionType type, UtcTime now) {
  PairingSession s;
  s.code = std::move(code);
  s.device_name = std::move(device_name);
  s.device_id = std::move(device_id);
  s.client_ip = std::move(client_ip);
  s.token = std::move(token);
  s.created_at = now;
  s.expires_at = now + std::chrono::minutes(lifetime_minutes);
  s.session_type = type;
  return s;
}

PairingManager::PairingManager(UtcClock clock) : clock_(std::move(clock)) {}

std::string PairingManager::generate_new_code() {
  std::unique_lock lock(code_mutex_);
  current_code_ = pairing::generate_code(clock_());
  ++code_generation_;
  return current_code_->code;
}

uint64_t PairingManager::code_generation() const {
  std::shared_lock lock(code_mutex_);
  return code_generation_;
}

std::optional<std::string> PairingManager::get_current_code() const {
  std::shared_lock lock(code_mutex_);
  if (!current_code_ || clock_() > current_code_->expires_at) return std::nullopt;
  return current_code_->code;
}

Expected<bool, std::string> PairingManager::verify_locked(const std::string& code,
                                                          UtcTime now) const {
  if (!current_code_) return false;
  if (!pairing::is_code_alphabet_text(code)) return false;
  if (code != current_code_->code) return false;
  if (now > current_code_->expires_at) return fail("配对码已过期");
  return current_code_->is_valid(now);
}

Expected<bool, std::string> PairingManager::verify_code(const std::string& code) const {
  std::shared_lock lock(code_mutex_);
  return verify_locked(code, clock_());
}

void PairingManager::note_pairing_crowded(uint64_t code_generation) {
  std::unique_lock lock(code_mutex_);
  crowded_generation_ = std::max(crowded_generation_, code_generation);
}

bool PairingManager::pairing_crowded() const {
  std::shared_lock lock(code_mutex_);
  return code_generation_ != 0 && crowded_generation_ == code_generation_;
}

void PairingManager::prune_locked(UtcTime now) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (now - it->second.expires_at > kExpiredSessionRetention)
      it = sessions_.erase(it);
    else
      ++it;
  }
  std::erase_if(forgotten_, [&](const std::string& token) { return !sessions_.contains(token); });
}

Expected<PairingSession, std::string> PairingManager::create_session(const std::string& code,
                                                                     const std::string& device_name,
                                                                     const std::string& device_id,
                                                                     const std::string& client_ip,
                                                                     SessionType type) {
  std::unique_lock sessions_lock(sessions_mutex_);
  std::unique_lock code_lock(code_mutex_);
  UtcTime now = clock_();
  auto verified = verify_locked(code, now);
  if (!verified) return fail(verified.error());
  if (!*verified) return fail("配对码无效或已过期");

  out_line(fmt::format("[DEBUG] create_session: 清理前有 {} 个会话", sessions_.size()));
  std::erase_if(sessions_, [&](const auto& entry) { return entry.second.device_id == device_id; });
  prune_locked(now);
  out_line(fmt::format("[DEBUG] create_session: 清理后有 {} 个会话", sessions_.size()));

  auto session = PairingSession::make(code, device_name, device_id, client_ip, new_uuid_v4(),
                                      kSessionLifetimeMinutes, type, now);
  out_line(fmt::format("[DEBUG] create_session: 插入前有 {} 个会话", sessions_.size()));
  sessions_.insert_or_assign(session.token, session);
  out_line(fmt::format("[DEBUG] create_session: 插入后会话数: {}", sessions_.size()));
  current_code_->used = true;
  return session;
}

Expected<PairingSession, std::string> PairingManager::validate_session_token(
    const std::string& token) const {
  std::shared_lock lock(sessions_mutex_);
  auto it = sessions_.find(token);
  if (it == sessions_.end()) return fail("无效的令牌");
  if (clock_() > it->second.expires_at) return fail("会话已过期");
  return it->second;
}

Status<std::string> PairingManager::set_session_user_info(const std::string& token,
                                                          const storage::StoredUserInfo& user) {
  std::unique_lock lock(sessions_mutex_);
  auto it = sessions_.find(token);
  if (it == sessions_.end()) return fail("会话不存在");
  it->second.user_info = user;
  return {};
}

void PairingManager::remove_session(const std::string& token) {
  std::unique_lock lock(sessions_mutex_);
  sessions_.erase(token);
  forgotten_.erase(token);
}

bool PairingManager::has_live_session_from(const std::string& client_ip) const {
  std::shared_lock lock(sessions_mutex_);
  UtcTime now = clock_();
  for (const auto& [token, s] : sessions_)
    if (s.expires_at >= now && s.client_ip == client_ip && !forgotten_.contains(token)) return true;
  return false;
}

void PairingManager::forget_address(const std::string& client_ip) {
  std::unique_lock lock(sessions_mutex_);
  for (const auto& [token, s] : sessions_)
    if (s.client_ip == client_ip) forgotten_.insert(token);
}

std::vector<PairingSession> PairingManager::unexpired_sessions() const {
  std::shared_lock lock(sessions_mutex_);
  UtcTime now = clock_();
  std::vector<PairingSession> out;
  for (const auto& [token, s] : sessions_)
    if (s.expires_at >= now) out.push_back(s);
  return out;
}

std::vector<PairingSession> PairingManager::paired_sessions() const {
  std::shared_lock lock(sessions_mutex_);
  UtcTime now = clock_();
  std::vector<PairingSession> out;
  for (const auto& [token, s] : sessions_)
    if (s.expires_at >= now && s.session_type == SessionType::Sync && !s.user_info)
      out.push_back(s);
  return out;
}

std::optional<storage::StoredUserInfo> PairingManager::find_user_info_by_code(
    const std::string& code) const {
  std::shared_lock lock(sessions_mutex_);
  for (const auto& [token, s] : sessions_)
    if (s.code == code) return s.user_info;
  return std::nullopt;
}

std::optional<SessionDeviceInfo> PairingManager::find_device_info_by_code(
    const std::string& code) const {
  std::shared_lock lock(sessions_mutex_);
  for (const auto& [token, s] : sessions_)
    if (s.code == code) return SessionDeviceInfo{s.device_name, s.device_id, s.token};
  return std::nullopt;
}

std::size_t PairingManager::session_count() const {
  std::shared_lock lock(sessions_mutex_);
  return sessions_.size();
}

}  // namespace penlark
