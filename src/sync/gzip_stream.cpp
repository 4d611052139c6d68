#include "sync/gzip_stream.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <vector>

#include "common/output_line.h"

namespace penlark::sync {
namespace {

constexpr std::size_t kBuffer = 128 * 1024;
constexpr uint64_t kCheckEvery = 8ull << 20;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release_close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

SyncStatusResult write_all(int fd, const unsigned char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(SyncError::io_errno(errno));
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

SyncResult<std::size_t> read_some(int fd, unsigned char* data, std::size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, data, n);
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) return fail(SyncError::io_errno(errno));
  }
}

SyncResult<int> open_in(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(SyncError::io_errno(errno));
  return fd;
}

SyncResult<int> open_out(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(SyncError::io_errno(errno));
  return fd;
}

}  // namespace

SyncResult<uint64_t> gzip_file(const std::string& source, const std::string& dest, int level) {
  Fd in(PL_TRY(open_in(source)));
  Fd out(PL_TRY(open_out(dest)));
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return fail(SyncError::compression(z.msg ? z.msg : "deflateInit2 failed"));
  gz_header header{};
  header.os = 255;
  deflateSetHeader(&z, &header);
  std::vector<unsigned char> ibuf(kBuffer), obuf(kBuffer);
  uint64_t written = 0;
  int flush = Z_NO_FLUSH;
  SyncStatusResult status;
  while (status && flush != Z_FINISH) {
    auto got = read_some(in.get(), ibuf.data(), ibuf.size());
    if (!got) {
      status = fail(got.error());
      break;
    }
    flush = *got == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = ibuf.data();
    z.avail_in = static_cast<uInt>(*got);
    do {
      z.next_out = obuf.data();
      z.avail_out = static_cast<uInt>(obuf.size());
      int rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) {
        status = fail(SyncError::compression(z.msg ? z.msg : "deflate failed"));
        break;
      }
      std::size_t have = obuf.size() - z.avail_out;
      if (auto w = write_all(out.get(), obuf.data(), have); !w) {
        status = fail(w.error());
        break;
      }
      written += have;
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  if (!status) return fail(status.error());
  if (out.release_close() != 0) return fail(SyncError::io_errno(errno));
  return written;
}

SyncResult<uint64_t> copy_file_plain(const std::string& source, const std::string& dest) {
  Fd in(PL_TRY(open_in(source)));
  Fd out(PL_TRY(open_out(dest)));
  std::vector<unsigned char> buf(kBuffer);
  uint64_t written = 0;
  for (;;) {
    std::size_t got = PL_TRY(read_some(in.get(), buf.data(), buf.size()));
    if (got == 0) break;
    PL_CHECK(write_all(out.get(), buf.data(), got));
    written += got;
  }
  if (out.release_close() != 0) return fail(SyncError::io_errno(errno));
  return written;
}

SyncResult<uint64_t> copy_or_gunzip(const std::string& source, const std::string& dest,
                                    uint64_t max_bytes,
                                    const std::function<SyncStatusResult(uint64_t)>& check) {
  Fd in(PL_TRY(open_in(source)));
  std::vector<unsigned char> ibuf(kBuffer), obuf(kBuffer);
  std::size_t first = PL_TRY(read_some(in.get(), ibuf.data(), 2));
  if (first < 2) {
    // A second read: read() may return fewer bytes than asked without being at the end.
    if (first == 1) first += PL_TRY(read_some(in.get(), ibuf.data() + 1, 1));
    if (first < 2) return fail(SyncError::io_other("failed to fill whole buffer"));
  }
  bool is_gzip = ibuf[0] == 0x1f && ibuf[1] == 0x8b;
  out_line(fmt::format("[IMPORT] 文件类型检测: magic={:02x} {:02x}, is_gzip={}", ibuf[0], ibuf[1],
                       is_gzip ? "true" : "false"));
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return fail(SyncError::io_errno(errno));
  out_line(fmt::format("[IMPORT] 源文件大小: {} 字节", static_cast<long long>(st.st_size)));
  Fd out(PL_TRY(open_out(dest)));

  uint64_t written = 0;
  uint64_t next_check = 0;
  auto emit = [&](const unsigned char* data, std::size_t n) -> SyncStatusResult {
    if (written + n > max_bytes)
      return fail(SyncError::io_other(fmt::format("解压后的数据超过上限 {} 字节", max_bytes)));
    if (written + n >= next_check) {
      if (check) PL_CHECK(check(written));
      next_check = written + kCheckEvery;
    }
    PL_CHECK(write_all(out.get(), data, n));
    written += n;
    return {};
  };

  if (!is_gzip) {
    out_line("[IMPORT] 正在复制原始数据（无压缩）...");
    PL_CHECK(emit(ibuf.data(), 2));
    for (;;) {
      std::size_t got = PL_TRY(read_some(in.get(), ibuf.data(), ibuf.size()));
      if (got == 0) break;
      PL_CHECK(emit(ibuf.data(), got));
    }
  } else {
    out_line("[IMPORT] 正在解压GZIP数据...");
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return fail(SyncError::io_other("inflateInit2 failed"));
    std::size_t pending = 2;  // the magic bytes already read
    bool ended = false;
    SyncStatusResult status;
    while (status && !ended) {
      if (pending == 0) {
        auto got = read_some(in.get(), ibuf.data(), ibuf.size());
        if (!got) {
          status = fail(got.error());
          break;
        }
        if (*got == 0) {
          status = fail(SyncError::io_other("unexpected end of file"));
          break;
        }
        pending = *got;
      }
      z.next_in = ibuf.data();
      z.avail_in = static_cast<uInt>(pending);
      do {
        z.next_out = obuf.data();
        z.avail_out = static_cast<uInt>(obuf.size());
        int rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
          status = fail(SyncError::io_other(z.msg ? z.msg : "corrupt deflate stream"));
          break;
        }
        if (auto e = emit(obuf.data(), obuf.size() - z.avail_out); !e) {
          status = fail(e.error());
          break;
        }
        if (rc == Z_STREAM_END) {
          ended = true;
          break;
        }
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
      } while (z.avail_out == 0 || z.avail_in > 0);
      pending = 0;
    }
    inflateEnd(&z);
    if (!status) return fail(status.error());
  }
  if (::fsync(out.get()) != 0) return fail(SyncError::io_errno(errno));
  if (out.release_close() != 0) return fail(SyncError::io_errno(errno));
  return written;
}

}  // namespace penlark::sync
