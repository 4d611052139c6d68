// The JavaScript engine's allocator (in the window's process and in WebKit's web process) hands
// a page back to the system once it has been free for 300 ms, and takes one again at the next
// chapter open or line break: a page fault for every 4 KiB, about 11 µs each on a virtual
// machine. Kept for a few seconds, the memory of one open or key serves the next.
#pragma once

#include <chrono>

namespace penlark::platform {

// How long a freed page stays with the engine's allocator.
inline constexpr std::chrono::milliseconds kKeepFreedPages{10000};

// Looks up a data symbol of the running process by name; null when there is none.
using SymbolLookup = void* (*)(const char* name);

// Sets how long the engine's allocator in this process keeps a freed page. False, and nothing
// changed, when the engine has no such setting (another build of it, or none loaded).
bool keep_freed_pages(std::chrono::milliseconds how_long, SymbolLookup lookup = nullptr);

}  // namespace penlark::platform
