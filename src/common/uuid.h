#pragma once

#include <string>

namespace penlark {

// A random (version 4) UUID in lower-case hyphenated text.
std::string new_uuid_v4();

}  // namespace penlark
