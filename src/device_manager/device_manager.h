// DeviceManager: the registry of phones announced to the LAN server, keyed by device id
// (compared byte for byte). In memory only: empty at start, lost at exit. Built once at
// start-up and shared; it guards its own state, every operation holds the lock only for
// itself and hands out copies. Device tokens are never printed.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "common/clock.h"
#include "common/expected.h"

namespace penlark {

struct RegisteredDevice {
  std::string device_id;
  std::string device_name;
  std::string device_ip;     // where the phone's receiver is reached
  std::string device_token;  // a UUID v4, the phone's proof on pushes
  std::chrono::system_clock::time_point registered_at;
  std::optional<std::chrono::system_clock::time_point> last_active_at;
  bool pull_pending = false;  // the desktop asked this phone to push its database
};

class DeviceManager {
 public:
  // `clock`: the program's one clock (the commands' state holds it), which stamps the records.
  explicit DeviceManager(UtcClock clock, size_t max_devices = 64);
  static std::shared_ptr<DeviceManager> create(UtcClock clock, size_t max_devices = 64) {
    return std::make_shared<DeviceManager>(std::move(clock), max_devices);
  }

  // Registers the device with a fresh token, or, when it is registered already, gives it a
  // fresh token and takes the new name and address (its pull request stays). Gives the new
  // token. Error "已注册设备过多" when a new device would pass the cap.
  Expected<std::string, std::string> register_device(const std::string& device_id,
                                                     const std::string& device_name,
                                                     const std::string& device_ip);
  std::optional<RegisteredDevice> get_device(const std::string& device_id) const;
  // The device exists and its token equals `token` (compared in constant time).
  bool verify_device_token(const std::string& device_id, const std::string& token) const;
  // Stamps the last activity; an unknown id changes nothing.
  void touch_device(const std::string& device_id);
  // false when no device has the id.
  bool set_pull_pending(const std::string& device_id, bool value);
  // false for an unknown id.
  bool is_pull_pending(const std::string& device_id) const;
  size_t count() const;

 private:
  std::chrono::system_clock::time_point now() const;

  size_t max_devices_;
  UtcClock clock_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, RegisteredDevice> devices_;
};

}  // namespace penlark
