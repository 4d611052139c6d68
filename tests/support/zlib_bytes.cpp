/*
 * Wraps zlib for whole strings: both compressors share one deflate helper and differ only in their
 * window bits, and the reader takes either form.
 */
#include "support/zlib_bytes.h"

#include <zlib.h>

namespace penlark::testing {

namespace {
std::string deflate_with(const std::string& data, int window_bits) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream, so it follows deflateInit2; the room it gives lets
  // one Z_FINISH call end the stream.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}
}  // namespace

// Adding 16 to the 15 window bits selects a gzip wrapper.
std::string gzip_bytes(const std::string& data) { return deflate_with(data, 15 + 16); }
std::string zlib_bytes(const std::string& data) { return deflate_with(data, 15); }

std::string gunzip_bytes(const std::string& data) {
  z_stream z{};
  // Adding 32 lets inflate tell gzip from zlib by the header.
  inflateInit2(&z, 15 + 32);
  std::string out;
  char buf[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    if (rc == Z_BUF_ERROR) break;
  }
  inflateEnd(&z);
  return out;
}

}  // namespace penlark::testing
