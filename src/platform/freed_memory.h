// The JavaScript engine's allocator (in the window's process and in WebKit's web process) hands
// a page back to the system once it has been free for 300 ms, and takes one again at the next
// chapter open or line break: a page fault for every 4 KiB, about 11 µs each on a virtual
// machine. Kept for a few seconds, the memory of one open or key serves the next.
//
// The setting is a private variable of the engine, found by name: it is written only on the
// WebKitGTK releases whose allocator was read for it, and only when the symbol table still
// describes it as that variable (data, 8 bytes). Anywhere else the engine keeps its default.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "common/expected.h"

namespace penlark::platform {

// How long a freed page stays with the engine's allocator.
inline constexpr std::chrono::milliseconds kKeepFreedPages{10000};

// A WebKitGTK release (webkit_get_major_version() ...); its JavaScriptCore has the same number.
struct EngineVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned micro = 0;
};

std::string to_string(EngineVersion version);

// Whether the allocator of `version` was read for the setting: `pas_scavenger_max_epoch_delta`,
// a uint64_t count of nanoseconds that each scavenger pass compares a free page's age with.
bool engine_checked(EngineVersion version);

// A data symbol as the dynamic linker's symbol table gives it.
struct DataSymbol {
  void* address = nullptr;
  std::size_t size = 0;    // the symbol's st_size
  bool is_object = false;  // STT_OBJECT: a variable, not code
};

// Looks up a symbol of the engine's library in this process; nothing when there is none.
using SymbolLookup = std::optional<DataSymbol> (*)(const char* name);

// Sets how long the engine's allocator in this process keeps a freed page, on the release
// `running`. Fails, and nothing is changed, when that release was not checked, the engine has no
// such setting (another build of it, or none loaded) or its symbol is not an 8-byte variable.
Status<std::string> keep_freed_pages(std::chrono::milliseconds how_long, EngineVersion running,
                                     SymbolLookup lookup = nullptr);

// The engine's delay as it stands in this process, when its symbol is an 8-byte variable.
std::optional<std::chrono::nanoseconds> freed_pages_delay(SymbolLookup lookup = nullptr);

// One line on what keep_freed_pages() did in this process and the delay now in force, for the
// window's smoke test.
std::string freed_pages_report(EngineVersion running, const Status<std::string>& kept,
                               SymbolLookup lookup = nullptr);

}  // namespace penlark::platform
