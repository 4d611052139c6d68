// This process's resident memory as the kernel reports it, for the benchmarks and the window's
// benchmark hook, and the allocator's free memory handed back to the system.
#pragma once

namespace penlark::platform {

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); 0 when it cannot be read.
long status_kib(const char* field);

// Sets the peak resident size back to the present one, so "VmHWM:" then tells a step's peak.
void reset_peak_rss();

// After a large piece of work has freed its memory: the allocator keeps what was freed in its
// arenas (one per thread that allocated at once), between pieces still in use, unless it is
// handed back; this hands it back. It walks every arena, so never under a lock of ours.
void give_back_freed_memory();

}  // namespace penlark::platform
