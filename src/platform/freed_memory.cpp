#include "platform/freed_memory.h"

#include <dlfcn.h>

#include <cstdint>

namespace penlark::platform {
namespace {

// The engine's allocator (libpas) exports it: nanoseconds a page may stay free.
constexpr const char* kMaxEpochDelta = "pas_scavenger_max_epoch_delta";

void* in_this_process(const char* name) { return dlsym(RTLD_DEFAULT, name); }

}  // namespace

bool keep_freed_pages(std::chrono::milliseconds how_long, SymbolLookup lookup) {
  void* setting = (lookup ? lookup : in_this_process)(kMaxEpochDelta);
  if (setting == nullptr || how_long.count() <= 0) return false;
  *static_cast<std::uint64_t*>(setting) = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(how_long).count());
  return true;
}

}  // namespace penlark::platform
