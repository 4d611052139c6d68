// The process's limit of open files.
#pragma once

#include <cstddef>

namespace penlark::platform {

// Raises the soft open-file limit to the hard one (the usual soft 1024 is little for two
// servers, the store and the window); gives the soft limit in force afterwards.
size_t raise_open_file_limit();

}  // namespace penlark::platform
