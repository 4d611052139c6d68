/*
 * Lifts the soft limit only when it lies below the hard one, and falls back to 1024 when the
 * limits cannot be read.
 */
#include "platform/open_files.h"

#include <sys/resource.h>

namespace penlark::platform {

size_t raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // A refused raise leaves `limit` as it was read, so the old soft value is returned.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<size_t>(limit.rlim_cur);
}

}  // namespace penlark::platform
