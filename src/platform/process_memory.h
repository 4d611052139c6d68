// This process's resident memory as the kernel reports it, for the benchmarks and the window's
// benchmark hook.
#pragma once

namespace penlark::platform {

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); 0 when it cannot be read.
long status_kib(const char* field);

// Sets the peak resident size back to the present one, so "VmHWM:" then tells a step's peak.
void reset_peak_rss();

}  // namespace penlark::platform
