/*
 * Reads figures from /proc/self/status, resets the peak through /proc/self/clear_refs and trims
 * the allocator's free memory.
 */
#include "platform/process_memory.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace penlark::platform {

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == field) {
      long value = 0;
      in >> value;
      return value;
    }
    // Drops the rest of an unmatched line, so the next word read is a key and not a value.
    in.ignore(1 << 20, '\n');
  }
  return 0;
}

void reset_peak_rss() {
  const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)!::write(fd, "5", 1);
  ::close(fd);
}

void give_back_freed_memory() { ::malloc_trim(0); }

}  // namespace penlark::platform
