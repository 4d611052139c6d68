// gzip and zlib forms of a byte string, and back: pushed files, compressed bodies.
#pragma once

#include <string>

namespace penlark::testing {

std::string gzip_bytes(const std::string& data);
std::string zlib_bytes(const std::string& data);  // "deflate" as HTTP means it
// Either form back; a damaged or cut stream gives what could be read of it.
std::string gunzip_bytes(const std::string& data);

}  // namespace penlark::testing
