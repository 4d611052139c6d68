// The desktop's pairing and sync commands.
#pragma once

#include <string>
#include <vector>

#include "dispatch/command.h"
#include "pairing/state_manager.h"
#include "sync/progress.h"

namespace penlark::commands::sync {

std::vector<dispatch::CommandSpec> sync_commands();

// The reply records, for the LAN server and tests.
ordered_json paired_device_info_json(const PairingSession& s);
ordered_json sync_progress_info_json(const SyncProgress& p);

}  // namespace penlark::commands::sync
