// A whole-database transfer's hold on the store, taken once when its route admits it: the
// process's transfer slot, the store's path and the tracker. The one place that says whether
// a transfer is running, for the transfer routes and for a sync preparation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/expected.h"
#include "lan_routes/server_state.h"
#include "sync/progress.h"

namespace penlark::lan_routes {

// Held from the route's admission until its transfer ends (a push hands it to its import).
struct Transfer {
  TransferLease lease;
  std::string store;
  std::shared_ptr<SyncProgressTracker> tracker;
};

// A transfer row's refusals, in its own envelope: without a store, and while another transfer
// runs. A preparation that waits for the phone's push counts as running unless the row is that
// push (`preparation_waits_for_it`).
struct TransferRule {
  Reply (*without_store)(std::string cause);
  Reply (*busy)();
  bool preparation_waits_for_it = false;
};

// The slot at once, or the row's refusal: the store is asked for first, then the slot.
Expected<Transfer, Reply> take_transfer(const ServerState& state, const TransferRule& rule);

// A preparation's record of the coming import, unless a running transfer's record is there
// (it shows once that transfer has ended).
void record_preparation(const ServerState& state, uint64_t total_bytes);

}  // namespace penlark::lan_routes
