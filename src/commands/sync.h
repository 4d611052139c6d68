// The desktop's pairing and sync commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "dispatch/command.h"
#include "pairing/state_manager.h"
#include "sync/progress.h"

namespace penlark::commands::sync {

std::vector<dispatch::CommandSpec> sync_commands();
// push_database_to_app: the one sync command that reaches the phone over HTTP.
std::vector<dispatch::CommandSpec> sync_push_commands();

// The reply records, for the LAN server and tests.
ordered_json paired_device_info_json(const PairingSession& s);
ordered_json sync_progress_info_json(const SyncProgress& p);

// Whole seconds since the file was last written (the fraction dropped); 0 when its
// information cannot be read or the time lies after `now`.
uint64_t file_age_seconds(const std::string& path, std::chrono::system_clock::time_point now);

}  // namespace penlark::commands::sync
