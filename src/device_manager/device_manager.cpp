/*
 * Keeps device records in a map behind a reader-writer lock: lookups share it, changes take it
 * alone. register_device() issues the token that verify_device_token() later checks, and a repeat
 * registration replaces it, so the earlier token stops matching. Activity stamps and pull flags go
 * on an existing record and never create one.
 */
#include "device_manager/device_manager.h"

#include <mutex>

#include "common/random_bytes.h"
#include "common/uuid.h"

namespace penlark {

DeviceManager::DeviceManager(UtcClock clock, size_t max_devices)
    : max_devices_(max_devices), clock_(std::move(clock)) {}

std::chrono::system_clock::time_point DeviceManager::now() const { return clock_(); }

Expected<std::string, std::string> DeviceManager::register_device(const std::string& device_id,
                                                                  const std::string& device_name,
                                                                  const std::string& device_ip) {
  std::string token = new_uuid_v4();
  std::unique_lock lock(mutex_);
  auto it = devices_.find(device_id);
  if (it != devices_.end()) {
    // A known id is updated even at the cap, and registered_at and last_active_at keep their
    // values.
    it->second.device_name = device_name;
    it->second.device_ip = device_ip;
    it->second.device_token = token;
    return token;
  }
  // With a cap of 64, the 64th device is accepted (63 held) and the 65th is refused.
  if (devices_.size() >= max_devices_) return fail("已注册设备过多");
  // The clock runs under the exclusive lock here, so it must not call back into this manager.
  devices_.emplace(device_id, RegisteredDevice{device_id, device_name, device_ip, token, now(),
                                               std::nullopt, false});
  return token;
}

std::optional<RegisteredDevice> DeviceManager::get_device(const std::string& device_id) const {
  std::shared_lock lock(mutex_);
  auto it = devices_.find(device_id);
  if (it == devices_.end()) return std::nullopt;
  return it->second;
}

bool DeviceManager::verify_device_token(const std::string& device_id,
                                        const std::string& token) const {
  std::shared_lock lock(mutex_);
  auto it = devices_.find(device_id);
  if (it == devices_.end()) return false;
  const std::string& expected = it->second.device_token;
  // Sizes are compared first because the constant-time comparison reads token.size() bytes from
  // both buffers.
  return expected.size() == token.size() &&
         equal_in_constant_time(expected.data(), token.data(), token.size());
}

void DeviceManager::touch_device(const std::string& device_id) {
  // Read before locking, so the clock does not hold up other callers.
  auto stamp = now();
  std::unique_lock lock(mutex_);
  auto it = devices_.find(device_id);
  if (it != devices_.end()) it->second.last_active_at = stamp;
}

bool DeviceManager::set_pull_pending(const std::string& device_id, bool value) {
  std::unique_lock lock(mutex_);
  auto it = devices_.find(device_id);
  if (it == devices_.end()) return false;
  it->second.pull_pending = value;
  return true;
}

bool DeviceManager::is_pull_pending(const std::string& device_id) const {
  std::shared_lock lock(mutex_);
  auto it = devices_.find(device_id);
  return it != devices_.end() && it->second.pull_pending;
}

size_t DeviceManager::count() const {
  std::shared_lock lock(mutex_);
  return devices_.size();
}

}  // namespace penlark
