// Streaming gzip between files through fixed buffers: memory does not grow with the file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sync/error.h"

namespace penlark::sync {

// Writes one gzip member of `source` into `dest` (the plain ten-byte header: no name, time
// 0, operating system "unknown"). Gives the bytes written.
SyncResult<uint64_t> gzip_file(const std::string& source, const std::string& dest, int level);

// Copies `source` into `dest` (which must exist) unchanged. Gives the bytes written.
SyncResult<uint64_t> copy_file_plain(const std::string& source, const std::string& dest);

// Copies `source` into `dest` (which must exist), gunzipping when it starts with 1f 8b.
// Stops with Io as soon as more than `max_bytes` would be written; `check` runs every few
// MiB written and may stop the copy. Gives the bytes written.
SyncResult<uint64_t> copy_or_gunzip(const std::string& source, const std::string& dest,
                                    uint64_t max_bytes,
                                    const std::function<SyncStatusResult(uint64_t)>& check);

}  // namespace penlark::sync
