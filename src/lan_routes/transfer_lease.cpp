/*
 * Admits whole-database transfers by asking for the store, then for a waiting preparation, then
 * for the transfer slot; the first that fails picks the refusal. A preparation leaves only a
 * record in the shared tracker and does not take the slot, so it needs a check of its own.
 */
#include "lan_routes/transfer_lease.h"

namespace penlark::lan_routes {
namespace {

// A preparation's record waits for the phone without the slot; one nobody followed stops
// counting after a while.
bool preparation_waiting(const ServerState& state) {
  const auto& tracker = *state.config.app.progress;
  auto record = tracker.get();
  if (!record) return false;
  if (record->status != SyncStatus::Preparing && record->status != SyncStatus::InProgress)
    return false;
  // With the default ten minutes, a record started nine minutes ago still blocks; one exactly ten
  // minutes old does not.
  return tracker.now() - record->started_at < state.config.preparation_lifetime;
}

}  // namespace

Expected<Transfer, Reply> take_transfer(const ServerState& state, const TransferRule& rule) {
  auto store = dispatch::store_path(state.config.app);
  if (!store) return fail(rule.without_store(store.error()));
  if (!rule.preparation_waits_for_it && preparation_waiting(state)) return fail(rule.busy());
  const auto& tracker = state.config.app.progress;
  auto lease = tracker->try_lease_transfer();
  if (!lease) return fail(rule.busy());
  return Transfer{std::move(*lease), std::move(*store), tracker};
}

void record_preparation(const ServerState& state, uint64_t total_bytes) {
  auto& tracker = *state.config.app.progress;
  if (!tracker.transfer_slot_held()) tracker.start(SyncDirection::Import, total_bytes);
}

}  // namespace penlark::lan_routes
