/*
 * Drives a SyncProgressTracker under a clock that the test moves by hand and checks what get()
 * returns after the calls. Nothing is recorded before start(), and reset() empties the tracker
 * again; in between, update() changes the step and the numbers, while complete(), fail() and
 * cancel() set the status. The last test covers the transfer slot, which a lease and an import
 * compete for.
 */
#include "sync/progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace penlark {
namespace {

using namespace std::chrono_literals;

struct ProgressTest : ::testing::Test {
  // The clock lambda holds its own share of this counter, so the tracker can keep the lambda for
  // as long as it likes. The start value is the 21:20:00.500 that DebugForm expects.
  std::shared_ptr<std::atomic<int64_t>> ns =
      std::make_shared<std::atomic<int64_t>>(1'740'000'000'500'000'000);
  std::shared_ptr<SyncProgressTracker> t = SyncProgressTracker::create(
      [ns = ns] { return UtcTime(std::chrono::nanoseconds(ns->load())); });
  void advance(std::chrono::nanoseconds d) { *ns += d.count(); }
};

TEST_F(ProgressTest, EmptyTrackerIgnoresEverything) {
  t->update(SyncStep::Reading, 10, 10);
  t->complete();
  t->fail("x");
  t->cancel();
  EXPECT_FALSE(t->get());
}

TEST_F(ProgressTest, UpdatesCapAndEstimate) {
  t->start(SyncDirection::Import, 1000);
  EXPECT_EQ(t->get()->status, SyncStatus::Preparing);
  // Both numbers are over their limits: 150 is cut to 100 percent and 5000 to the total of 1000
  // given to start().
  t->update(SyncStep::Writing, 150, 5000);
  auto p = *t->get();
  EXPECT_EQ(p.progress, 100);
  EXPECT_EQ(p.transferred_bytes, 1000u);
  EXPECT_FALSE(p.estimated_remaining_seconds);  // within the first second

  advance(30s + 900ms);  // 30.9 s count as 30
  // 20 percent took 30 seconds, so the other 80 need 30 * 80 / 20 = 120.
  t->update(SyncStep::Reading, 20, 1);
  EXPECT_EQ(*t->get()->estimated_remaining_seconds, 120);
  // Zero percent gives no rate to divide by, so the earlier estimate stays.
  t->update(SyncStep::Reading, 0, 5);  // no estimate change
  EXPECT_EQ(*t->get()->estimated_remaining_seconds, 120);
  t->update(SyncStep::Reading, 100, 5);
  EXPECT_EQ(*t->get()->estimated_remaining_seconds, 0);
  EXPECT_EQ(t->get()->status, SyncStatus::Preparing);  // update never moves the status

  // Leaves the numbers at 40 percent and 400 bytes, so the full values below must come from
  // complete().
  t->update(SyncStep::Reading, 40, 400);
  t->complete();
  p = *t->get();
  EXPECT_EQ(p.status, SyncStatus::Completed);
  EXPECT_EQ(p.step, SyncStep::Complete);
  EXPECT_EQ(p.progress, 100);
  EXPECT_EQ(p.transferred_bytes, 1000u);
  EXPECT_EQ(*p.estimated_remaining_seconds, 0);
}

TEST_F(ProgressTest, StatusMovesAreNeverRefused) {
  t->start(SyncDirection::Export, 10);
  t->cancel();
  EXPECT_EQ(t->get()->status, SyncStatus::Cancelled);
  t->fail("one");
  t->fail("two");
  EXPECT_EQ(t->get()->status, SyncStatus::Failed);
  EXPECT_EQ(*t->get()->error, "two");
  t->cancel();
  EXPECT_EQ(t->get()->status, SyncStatus::Cancelled);
  t->start(SyncDirection::Import, 5);
  EXPECT_FALSE(t->get()->error);
  EXPECT_EQ(t->get()->operation, SyncDirection::Import);
  t->reset();
  EXPECT_FALSE(t->get());
}

TEST_F(ProgressTest, DebugForm) {
  t->start(SyncDirection::Import, 7);
  t->fail("缺少\"表\"");
  // The quotes inside the text must come out escaped and the Chinese unchanged.
  EXPECT_EQ(sync_progress_debug(t->get()),
            "Some(SyncProgress { operation: Import, status: Failed, step: Validating, progress: "
            "0, transferred_bytes: 0, total_bytes: 7, error: Some(\"缺少\\\"表\\\"\"), "
            "started_at: 2025-02-19T21:20:00.500Z, estimated_remaining_seconds: None })");
  EXPECT_EQ(sync_progress_debug(std::optional<SyncProgress>{}), "None");
}

TEST_F(ProgressTest, TransferSlotHasOneHolder) {
  std::atomic<int> got{0};
  std::vector<std::thread> threads;
  std::vector<std::optional<TransferLease>> leases(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      // Each thread writes its own element, and the vector keeps the winner's lease alive until
      // all have tried; a local lease would free the slot for the next thread.
      leases[i] = t->try_lease_transfer();
      if (leases[i]) ++got;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(got.load(), 1);
  EXPECT_FALSE(t->try_begin_import());
  leases.clear();  // the holder's lease ends: the slot is free
  EXPECT_FALSE(t->transfer_slot_held());
  EXPECT_TRUE(t->try_begin_import());
  EXPECT_FALSE(t->try_lease_transfer());
  t->end_import();
  EXPECT_TRUE(t->try_lease_transfer());
}

}  // namespace
}  // namespace penlark
