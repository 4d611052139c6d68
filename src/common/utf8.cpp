#include "common/utf8.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace penlark {
namespace {

#if defined(__x86_64__)

struct BlockTables {
  __m128i byte1_high, byte1_low, byte2_high, nibble, high_bit, third_lead, fourth_lead;
};

__attribute__((target("ssse3"))) BlockTables block_tables() {
  constexpr uint8_t kTooShort = 1 << 0, kTooLong = 1 << 1, kOverlong3 = 1 << 2, kTooLarge = 1 << 3,
                    kSurrogate = 1 << 4, kOverlong2 = 1 << 5, kTooLarge1000 = 1 << 6,
                    kOverlong4 = 1 << 6, kTwoConts = 1 << 7;
  constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;
  const __m128i byte1_high =
      _mm_setr_epi8(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
                    kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
                    kTooShort | kOverlong3 | kSurrogate,
                    static_cast<char>(kTooShort | kTooLarge | kTooLarge1000 | kOverlong4));
  const __m128i byte1_low = _mm_setr_epi8(
      static_cast<char>(kCarry | kOverlong3 | kOverlong2 | kOverlong4),
      static_cast<char>(kCarry | kOverlong2), static_cast<char>(kCarry), static_cast<char>(kCarry),
      static_cast<char>(kCarry | kTooLarge), static_cast<char>(kCarry | kTooLarge | kTooLarge1000),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000 | kSurrogate),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000),
      static_cast<char>(kCarry | kTooLarge | kTooLarge1000));
  constexpr uint8_t kCont1000 =
      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4;
  constexpr uint8_t kCont1001 = kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge;
  constexpr uint8_t kCont101 = kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge;
  const __m128i byte2_high = _mm_setr_epi8(
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
      static_cast<char>(kCont1000), static_cast<char>(kCont1001), static_cast<char>(kCont101),
      static_cast<char>(kCont101), kTooShort, kTooShort, kTooShort, kTooShort);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i high_bit = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i third_lead = _mm_set1_epi8(static_cast<char>(0xE0 - 0x80));
  const __m128i fourth_lead = _mm_set1_epi8(static_cast<char>(0xF0 - 0x80));
  return {byte1_high, byte1_low, byte2_high, nibble, high_bit, third_lead, fourth_lead};
}

// The faults of block `in` after block `prev`, as set bits.
__attribute__((target("ssse3"))) inline __m128i block_faults(const BlockTables& t, __m128i in,
                                                             __m128i prev) {
  __m128i prev1 = _mm_alignr_epi8(in, prev, 15);
  __m128i sc = _mm_and_si128(
      _mm_and_si128(
          _mm_shuffle_epi8(t.byte1_high, _mm_and_si128(_mm_srli_epi16(prev1, 4), t.nibble)),
          _mm_shuffle_epi8(t.byte1_low, _mm_and_si128(prev1, t.nibble))),
      _mm_shuffle_epi8(t.byte2_high, _mm_and_si128(_mm_srli_epi16(in, 4), t.nibble)));
  __m128i prev2 = _mm_alignr_epi8(in, prev, 14);
  __m128i prev3 = _mm_alignr_epi8(in, prev, 13);
  __m128i must23 =
      _mm_or_si128(_mm_subs_epu8(prev2, t.third_lead), _mm_subs_epu8(prev3, t.fourth_lead));
  return _mm_xor_si128(_mm_and_si128(must23, t.high_bit), sc);
}

// Whether the whole text is valid UTF-8, sixteen bytes at a time: each byte is classified by
// lookups on its own high nibble and on the nibbles of the byte before it, which flags every
// fault that two adjacent bytes show (a continuation out of place, an overlong form, a
// surrogate, a code point past U+10FFFF, a lead cut short); the third and fourth bytes of a
// long sequence are checked against the lead two and three places back. Only the verdict
// is given: where and how a text is bad is left to the byte-by-byte walk. The text is at
// least 19 bytes long.
__attribute__((target("ssse3"))) bool valid_by_blocks(const unsigned char* p, size_t n) {
  static const BlockTables t = block_tables();
  __m128i prev = _mm_setzero_si128();
  __m128i error = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // An ASCII block after a block that ended its last sequence needs no lookup.
    if (_mm_movemask_epi8(in) == 0 && _mm_movemask_epi8(prev) == 0) {
      prev = in;
      continue;
    }
    error = _mm_or_si128(error, block_faults(t, in, prev));
    prev = in;
  }
  // The last sixteen bytes once more, after the three bytes before them (the only ones the
  // lookups reach back to); bytes checked twice get the same verdict. Then one NUL block: a
  // sequence cut short at the end is a lead followed by an ASCII byte.
  if (i < n) {
    prev = _mm_slli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 19)), 13);
    __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
    error = _mm_or_si128(error, block_faults(t, last, prev));
    prev = last;
  }
  error = _mm_or_si128(error, block_faults(t, _mm_setzero_si128(), prev));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF;
}

bool blocks_available() {
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}

#endif

// Where and how the text is bad, byte by byte.
std::optional<Utf8Fault> walk_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    // Fast path over ASCII runs.
    while (i + 8 <= n) {
      uint64_t chunk;
      __builtin_memcpy(&chunk, p + i, 8);
      if (chunk & 0x8080808080808080ULL) break;
      i += 8;
    }
    // Fast path over runs of three-byte sequences with an ordinary lead byte (CJK text).
    while (i + 3 <= n) {
      unsigned char lead = p[i];
      if (lead < 0xE1 || lead > 0xEF || lead == 0xED) break;
      if ((p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) break;
      i += 3;
    }
    if (i >= n) break;
    unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t width = b >= 0xC2 && b <= 0xDF   ? 2
                   : b >= 0xE0 && b <= 0xEF ? 3
                   : b >= 0xF0 && b <= 0xF4 ? 4
                                            : 0;
    if (width == 0) return Utf8Fault{i, 1};
    // The valid range of the second byte depends on the lead byte.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
    for (size_t k = 1; k < width; ++k) {
      if (i + k >= n) return Utf8Fault{i, 0};
      unsigned char c = p[i + k];
      bool good = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
      if (!good) return Utf8Fault{i, k};
    }
    i += width;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Utf8Fault> find_utf8_fault(std::string_view s) {
#if defined(__x86_64__)
  // Short texts (ids, names, times) are walked byte by byte.
  if (s.size() >= 32 && blocks_available() &&
      valid_by_blocks(reinterpret_cast<const unsigned char*>(s.data()), s.size()))
    return std::nullopt;
#endif
  return walk_utf8(s);
}

std::optional<std::string> utf8_error(std::string_view s) {
  auto f = find_utf8_fault(s);
  if (!f) return std::nullopt;
  if (f->length == 0) return fmt::format("incomplete utf-8 byte sequence from index {}", f->index);
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", f->length, f->index);
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  while (auto f = find_utf8_fault(s)) {
    out.append(s.substr(0, f->index));
    out.append("\xEF\xBF\xBD");
    size_t skip = f->length == 0 ? s.size() : f->index + f->length;
    s.remove_prefix(skip);
  }
  out.append(s);
  return out;
}

}  // namespace penlark
