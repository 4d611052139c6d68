// SyncProgressTracker: the record of the current (or last) whole-database transfer, and the
// process-wide transfer slot that keeps the phone's pushes and uploads (each an import) and the
// exports to it from overlapping.
// Built empty once at start-up and shared; it guards its own state.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "common/clock.h"

namespace penlark {

enum class SyncDirection : uint8_t { Export, Import };
enum class SyncStatus : uint8_t { Preparing, InProgress, Completed, Failed, Cancelled };
enum class SyncStep : uint8_t { Validating, Reading, Compressing, Writing, Complete };

// The text forms every reader shows: the variant names ("Export", "InProgress", ...).
const char* sync_direction_text(SyncDirection d);
const char* sync_status_text(SyncStatus s);
const char* sync_step_text(SyncStep s);

struct SyncProgress {
  SyncDirection operation = SyncDirection::Export;
  SyncStatus status = SyncStatus::Preparing;
  SyncStep step = SyncStep::Validating;
  uint8_t progress = 0;
  uint64_t transferred_bytes = 0;
  uint64_t total_bytes = 0;
  std::optional<std::string> error;
  UtcTime started_at;
  std::optional<int64_t> estimated_remaining_seconds;
};

// The record's diagnostic form: SyncProgress { operation: Export, ... } with the nine fields.
std::string sync_progress_debug(const SyncProgress& p);
// None, or Some(<the form above>).
std::string sync_progress_debug(const std::optional<SyncProgress>& p);

class SyncProgressTracker;

// A held transfer slot; released when destroyed (or by release()). Move-only.
class TransferLease {
 public:
  TransferLease() = default;
  explicit TransferLease(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  TransferLease(TransferLease&& o) noexcept : flag_(std::move(o.flag_)) {}
  TransferLease& operator=(TransferLease&& o) noexcept {
    if (this != &o) {
      release();
      flag_ = std::move(o.flag_);
    }
    return *this;
  }
  TransferLease(const TransferLease&) = delete;
  TransferLease& operator=(const TransferLease&) = delete;
  ~TransferLease() { release(); }
  void release() {
    if (flag_) flag_->store(false);
    flag_.reset();
  }
  bool held() const { return flag_ != nullptr; }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

class SyncProgressTracker {
 public:
  // `clock`: the program's one clock (the commands' state holds it), which the records are
  // stamped with.
  explicit SyncProgressTracker(UtcClock clock);
  static std::shared_ptr<SyncProgressTracker> create(UtcClock clock) {
    return std::make_shared<SyncProgressTracker>(std::move(clock));
  }

  // Replaces any record with a new Preparing one; gives a copy.
  SyncProgress start(SyncDirection operation, uint64_t total_bytes);
  // Step, percent (capped at 100), bytes (capped at the total) and the estimate.
  void update(SyncStep step, uint8_t percent, uint64_t transferred_bytes);
  void complete();
  void fail(std::string error);
  void cancel();
  void reset();
  std::optional<SyncProgress> get() const;

  // The transfer slot. One holder at a time across the process: the imports (pushed or
  // uploaded) and the exports each take it first and give the busy answer when it is held. A
  // pull takes none: it relays the phone's file to the interface and touches no store.
  // try_lease_transfer gives a lease that frees the slot on every path; try_begin_import /
  // end_import are the same slot for hand-overs a lease cannot follow.
  std::optional<TransferLease> try_lease_transfer();
  bool try_begin_import();
  void end_import();
  bool transfer_slot_held() const { return slot_->load(); }

  // "Now" on the clock the records are stamped with.
  UtcTime now() const { return clock_(); }

 private:
  UtcClock clock_;
  mutable std::shared_mutex mutex_;
  std::optional<SyncProgress> current_;
  std::shared_ptr<std::atomic<bool>> slot_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace penlark
