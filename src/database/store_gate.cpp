/*
 * Counts open passes under one mutex and holds new ones back while the gate is closed.
 * close_store_gate() sets the closed flag, then waits for leave() to bring the count to zero;
 * reopen() clears the flag. One condition variable serves all these waits, so leaving and
 * reopening wake every waiter.
 */
#include "database/store_gate.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace penlark::db {
namespace {

struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  long open = 0;
  bool closed = false;
  std::atomic<uint64_t> generation = 0;
};

Gate& gate() {
  static Gate g;
  return g;
}

}  // namespace

GatePass GatePass::enter() {
  auto& g = gate();
  std::unique_lock lock(g.mutex);
  g.changed.wait(lock, [&] { return !g.closed; });
  ++g.open;
  GatePass pass;
  pass.held_ = true;
  return pass;
}

GatePass& GatePass::operator=(GatePass&& o) noexcept {
  if (this != &o) {
    leave();
    held_ = o.held_;
    o.held_ = false;
  }
  return *this;
}

void GatePass::leave() {
  if (!held_) return;
  held_ = false;
  auto& g = gate();
  {
    std::lock_guard lock(g.mutex);
    --g.open;
  }
  g.changed.notify_all();
}

void ClosedGate::reopen() {
  if (!held_) return;
  held_ = false;
  auto& g = gate();
  {
    std::lock_guard lock(g.mutex);
    g.closed = false;
    ++g.generation;
  }
  g.changed.notify_all();
}

std::optional<ClosedGate> close_store_gate(std::chrono::milliseconds wait) {
  auto& g = gate();
  std::unique_lock lock(g.mutex);
  // One swap at a time: a second closer waits its turn within the same bound.
  if (!g.changed.wait_for(lock, wait, [&] { return !g.closed; })) return std::nullopt;
  g.closed = true;
  ++g.generation;
  // The flag is already set, so the count can only fall during this wait, which gets the full
  // bound again.
  if (!g.changed.wait_for(lock, wait, [&] { return g.open == 0; })) {
    g.closed = false;
    // A timed-out close still counts as two changes, for example 4 to 6.
    ++g.generation;
    lock.unlock();
    g.changed.notify_all();
    return std::nullopt;
  }
  ClosedGate closed;
  closed.held_ = true;
  return closed;
}

uint64_t store_generation() { return gate().generation.load(); }

}  // namespace penlark::db
