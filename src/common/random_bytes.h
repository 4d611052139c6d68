// Bytes from the kernel's random source, for tokens, codes, keys and file names.
#pragma once

#include <cstddef>

namespace penlark {

// Fills `size` bytes at `out`; false when the source fails (each caller decides what then).
bool random_bytes(void* out, std::size_t size);

// Whether the `size` bytes at `a` and `b` are equal, in a time that does not depend on where
// they differ (for comparing secrets).
bool equal_in_constant_time(const void* a, const void* b, std::size_t size);

}  // namespace penlark
