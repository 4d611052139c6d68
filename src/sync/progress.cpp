/*
 * Keeps one optional transfer record and one atomic busy flag, and turns records into text. The
 * mutex guards the record: start() creates it, update(), complete(), fail() and cancel() change it
 * in place and do nothing when it is absent, and get() hands out a copy. The flag is separate from
 * the record, so taking the slot starts no record and finishing a record frees no slot.
 */
#include "sync/progress.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <mutex>

#include "common/debug_text.h"
#include "common/rfc3339.h"

namespace penlark {

const char* sync_direction_text(SyncDirection d) {
  return d == SyncDirection::Export ? "Export" : "Import";
}

const char* sync_status_text(SyncStatus s) {
  switch (s) {
    case SyncStatus::Preparing:
      return "Preparing";
    case SyncStatus::InProgress:
      return "InProgress";
    case SyncStatus::Completed:
      return "Completed";
    case SyncStatus::Failed:
      return "Failed";
    case SyncStatus::Cancelled:
      return "Cancelled";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "Preparing";
}

const char* sync_step_text(SyncStep s) {
  switch (s) {
    case SyncStep::Validating:
      return "Validating";
    case SyncStep::Reading:
      return "Reading";
    case SyncStep::Compressing:
      return "Compressing";
    case SyncStep::Writing:
      return "Writing";
    case SyncStep::Complete:
      return "Complete";
  }
  return "Validating";
}

std::string sync_progress_debug(const SyncProgress& p) {
  // The doubled braces are fmt escapes and print as single ones.
  return fmt::format(
      "SyncProgress {{ operation: {}, status: {}, step: {}, progress: {}, transferred_bytes: {}, "
      "total_bytes: {}, error: {}, started_at: {}, estimated_remaining_seconds: {} }}",
      sync_direction_text(p.operation), sync_status_text(p.status), sync_step_text(p.step),
      p.progress, p.transferred_bytes, p.total_bytes,
      p.error ? "Some(" + debug_quote(*p.error) + ")" : std::string("None"),
      rfc3339_utc_z(p.started_at),
      p.estimated_remaining_seconds ? fmt::format("Some({})", *p.estimated_remaining_seconds)
                                    : std::string("None"));
}

std::string sync_progress_debug(const std::optional<SyncProgress>& p) {
  return p ? "Some(" + sync_progress_debug(*p) + ")" : std::string("None");
}

SyncProgressTracker::SyncProgressTracker(UtcClock clock) : clock_(std::move(clock)) {}

SyncProgress SyncProgressTracker::start(SyncDirection operation, uint64_t total_bytes) {
  SyncProgress p;
  p.operation = operation;
  p.total_bytes = total_bytes;
  p.started_at = clock_();
  std::unique_lock lock(mutex_);
  current_ = p;
  return p;
}

void SyncProgressTracker::update(SyncStep step, uint8_t percent, uint64_t transferred_bytes) {
  std::unique_lock lock(mutex_);
  if (!current_) return;
  auto& p = *current_;
  p.step = step;
  p.progress = percent > 100 ? 100 : percent;
  p.transferred_bytes = std::min(transferred_bytes, p.total_bytes);
  // The test uses the raw byte count, so a total of 0 does not stop the estimate. A nonzero
  // percent also keeps the division below from dividing by zero. An early return leaves the
  // previous estimate in place.
  if (percent == 0 || transferred_bytes == 0) return;
  auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock_() - p.started_at).count();
  if (elapsed <= 0) return;
  double e = static_cast<double>(elapsed);
  // Assumes a steady pace: 30 s spent at 25% gives 30 * 100 / 25 - 30 = 90 s left.
  double remaining = e * 100.0 / p.progress - e;
  if (remaining < 0) remaining = 0;
  // As a double this literal rounds up to 2^63, one past the int64_t maximum, so >= keeps
  // out-of-range values from the cast.
  constexpr double kMax = 9223372036854775807.0;
  p.estimated_remaining_seconds =
      remaining >= kMax ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(remaining);
}

void SyncProgressTracker::complete() {
  std::unique_lock lock(mutex_);
  if (!current_) return;
  current_->status = SyncStatus::Completed;
  current_->step = SyncStep::Complete;
  current_->progress = 100;
  current_->transferred_bytes = current_->total_bytes;
  current_->estimated_remaining_seconds = 0;
}

// Step, percent and bytes stay as last reported, showing how far the transfer got.
void SyncProgressTracker::fail(std::string error) {
  std::unique_lock lock(mutex_);
  if (!current_) return;
  current_->status = SyncStatus::Failed;
  current_->error = std::move(error);
}

void SyncProgressTracker::cancel() {
  std::unique_lock lock(mutex_);
  if (current_) current_->status = SyncStatus::Cancelled;
}

void SyncProgressTracker::reset() {
  std::unique_lock lock(mutex_);
  current_.reset();
}

std::optional<SyncProgress> SyncProgressTracker::get() const {
  std::shared_lock lock(mutex_);
  return current_;
}

std::optional<TransferLease> SyncProgressTracker::try_lease_transfer() {
  if (!try_begin_import()) return std::nullopt;
  return TransferLease(slot_);
}

// exchange() sets the flag and returns its old value in one atomic step, so of two callers racing
// for a free slot just one sees false and wins.
bool SyncProgressTracker::try_begin_import() { return !slot_->exchange(true); }

void SyncProgressTracker::end_import() { slot_->store(false); }

}  // namespace penlark
