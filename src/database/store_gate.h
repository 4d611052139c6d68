// The gate every connection of ours passes while it is open. Replacing a store closes it:
// new connections wait, and the swap goes ahead only once every open one has closed, so no
// connection of ours writes to a file being replaced and a write that waited lands in the
// new store. A connection left idle between commands (idle_connection.h) holds no pass, so a
// swap never waits for it; the generation below tells it the gate has closed since.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace penlark::db {

// Held by an open connection.
class GatePass {
 public:
  GatePass() = default;
  static GatePass enter();  // waits while the gate is closed
  GatePass(GatePass&& o) noexcept : held_(o.held_) { o.held_ = false; }
  GatePass& operator=(GatePass&& o) noexcept;
  GatePass(const GatePass&) = delete;
  GatePass& operator=(const GatePass&) = delete;
  ~GatePass() { leave(); }

 private:
  void leave();
  bool held_ = false;
};

// The closed gate; reopens when destroyed. Move-only.
class ClosedGate {
 public:
  ClosedGate() = default;
  ClosedGate(ClosedGate&& o) noexcept : held_(o.held_) { o.held_ = false; }
  ClosedGate& operator=(ClosedGate&&) = delete;
  ClosedGate(const ClosedGate&) = delete;
  ~ClosedGate() { reopen(); }
  void reopen();

 private:
  friend std::optional<ClosedGate> close_store_gate(std::chrono::milliseconds);
  bool held_ = false;
};

// Closes the gate and waits up to `wait` for the open connections to close. None when they
// did not (the gate is open again): the caller must not swap.
std::optional<ClosedGate> close_store_gate(std::chrono::milliseconds wait);

// Changes each time the gate closes and each time it opens again: a connection left idle
// (holding no pass) before a change may be on a file a swap has since replaced.
uint64_t store_generation();

}  // namespace penlark::db
