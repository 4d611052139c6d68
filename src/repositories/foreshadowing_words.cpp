/*
 * Finds which words of a thread occur in a chapter and turns the matches into a score and a
 * Chinese reason line. matched_words splits title and description at white space, trims each
 * piece, lowers it and asks ChapterText, whose text must already have gone through lower_text.
 * ChapterText begins with plain scans and, after enough of them, groups text positions by a hash
 * of their first one or two code points. Hash hits are compared with the real bytes, so a
 * collision costs time but gives no false match.
 */
#include "repositories/foreshadowing_words.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>

namespace penlark::repositories::analysis {
namespace {

// U8_NEXT and U8_PREV report ill-formed bytes as a negative value, which is not alphanumeric here
// and so gets trimmed.
bool is_alphanumeric(UChar32 c) {
  if (c < 0) return false;
  if (u_isUAlphabetic(c)) return true;
  switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string lower_text(std::string_view utf8) {
  // Most chapter text (Chinese, lower-case Latin) has nothing to change: skip the mapping.
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  int32_t n = static_cast<int32_t>(utf8.size());
  bool changes = false;
  for (int32_t i = 0; i < n && !changes;) {
    if (p[i] < 0x80) {
      changes = p[i] >= 'A' && p[i] <= 'Z';
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // Ill-formed bytes count as a change, which sends the text through ICU instead of returning it
    // as it came.
    changes = c < 0 || u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED);
  }
  if (!changes) return std::string(utf8);
  // UTF-8 to UTF-8 in one pass; the root locale's full mapping (final sigma in context).
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(utf8.size()));
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())),
                            sink, nullptr, status);
  if (U_FAILURE(status)) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    u.toLower(icu::Locale::getRoot());
    out.clear();
    u.toUTF8String(out);
  }
  return out;
}

// The pieces are views into s, so its bytes must outlive them. Chinese text without spaces comes
// back as one long piece and can match only as a whole.
std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> out;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t n = static_cast<int32_t>(s.size());
  int32_t i = 0, start = -1;
  while (i < n) {
    int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space) {
      if (start >= 0) out.push_back(s.substr(start, at - start));
      start = -1;
    } else if (start < 0) {
      start = at;
    }
  }
  if (start >= 0) out.push_back(s.substr(start));
  return out;
}

std::string_view trim_non_alphanumeric(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  int32_t begin = 0, end = static_cast<int32_t>(s.size());
  while (begin < end) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(p, next, end, c);
    if (is_alphanumeric(c)) break;
    begin = next;
  }
  // A piece made only of punctuation is used up by the loop above and ends as an empty view.
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(p, begin, prev, c);
    if (is_alphanumeric(c)) break;
    end = prev;
  }
  return s.substr(begin, end - begin);
}

ChapterText::ChapterText(std::string lowered) : text_(std::move(lowered)) {}

namespace {

size_t code_point_length(uint8_t lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The bytes of the first `count` code points at `pos` (fewer at the end of the text), hashed.
uint64_t head_hash(std::string_view s, size_t pos, int count) {
  // Two code points take at most eight bytes, so they fit without loss. The length is mixed in
  // near the top, and the multiplication spreads the bytes into the high bits, which are the ones
  // used as bucket number.
  uint64_t packed = 0;
  size_t end = pos;
  for (int i = 0; i < count && end < s.size(); ++i) {
    end += code_point_length(static_cast<uint8_t>(s[end]));
  }
  end = std::min(end, s.size());
  for (size_t k = pos; k < end; ++k) packed = (packed << 8) | static_cast<uint8_t>(s[k]);
  packed ^= static_cast<uint64_t>(end - pos) << 59;
  return packed * 0x9E3779B97F4A7C15ull;
}

}  // namespace

ChapterText::Buckets ChapterText::build(int code_points) const {
  // A valid UTF-8 needle starts with a lead byte, so it can only match at a code point start.
  auto is_start = [this](size_t i) { return (static_cast<uint8_t>(text_[i]) & 0xC0) != 0x80; };
  size_t starts = 0;
  for (size_t i = 0; i < text_.size(); ++i) starts += is_start(i);
  Buckets b;
  // The table has 256 to 16777216 buckets, about one for each start: 1000 starts give 10 bits, or
  // 1024 buckets.
  b.bits = 8;
  while ((size_t{1} << b.bits) < starts && b.bits < 24) ++b.bits;
  auto bucket = [&](size_t i) {
    return static_cast<uint32_t>(head_hash(text_, i, code_points) >> (64 - b.bits));
  };
  size_t buckets = size_t{1} << b.bits;
  // This is a counting sort. Counts go one slot to the right, so after the running sum start[h] is
  // where bucket h begins and start[h + 1] where it ends.
  b.start.assign(buckets + 1, 0);
  for (size_t i = 0; i < text_.size(); ++i) {
    if (is_start(i)) ++b.start[bucket(i) + 1];
  }
  for (size_t i = 0; i < buckets; ++i) b.start[i + 1] += b.start[i];
  // Placing moves each start to its bucket's end; shifting by one restores the starts.
  b.pos.resize(starts);
  for (size_t i = 0; i < text_.size(); ++i) {
    if (is_start(i)) b.pos[b.start[bucket(i)]++] = static_cast<uint32_t>(i);
  }
  for (size_t i = buckets; i > 0; --i) b.start[i] = b.start[i - 1];
  b.start[0] = 0;
  return b;
}

bool ChapterText::contains(std::string_view needle) {
  if (needle.empty()) return true;
  if (!by_pair_) {
    // A handful of scans is cheaper than grouping the text's positions.
    if (scanned_ < 8 * text_.size() + 4096) {
      // The full length is charged even when a match comes early. A text of 10000 bytes has a
      // limit of 84096, so nine calls scan and the tenth builds the index.
      scanned_ += text_.size();
      return text_.find(needle) != std::string::npos;
    }
    by_pair_ = build(2);
  }
  size_t first = code_point_length(static_cast<uint8_t>(needle[0]));
  // A needle of one code point needs its own index, since the pair index hashes each position
  // together with the code point after it.
  int count = needle.size() > first ? 2 : 1;
  if (count == 1 && !by_first_) by_first_ = build(1);
  const Buckets& b = count == 2 ? *by_pair_ : *by_first_;
  uint32_t h = static_cast<uint32_t>(head_hash(needle, 0, count) >> (64 - b.bits));
  std::string_view t(text_);
  for (uint32_t i = b.start[h]; i < b.start[h + 1]; ++i) {
    if (t.substr(b.pos[i], needle.size()) == needle) return true;
  }
  return false;
}

std::vector<std::string> matched_words(std::string_view title,
                                       const std::optional<std::string>& description,
                                       ChapterText& chapter) {
  std::vector<std::string> found;
  auto scan = [&](std::string_view text) {
    for (std::string_view piece : split_white_space(text)) {
      std::string_view word = trim_non_alphanumeric(piece);
      // The size is in bytes: a single ASCII letter is dropped, but a single Chinese character
      // takes at least three bytes and stays.
      if (word.size() <= 1) continue;
      // The original spelling is kept for the reason line, and a word found in both title and
      // description counts twice.
      if (chapter.contains(lower_text(word))) found.emplace_back(word);
    }
  };
  scan(title);
  if (description) scan(*description);
  return found;
}

int32_t recovery_confidence(size_t matches, int32_t importance) {
  // One match with importance 7 gives 6 + 2 = 8; five matches with importance 9 give 8 + 3 = 11,
  // cut to 10. Matches beyond the third add nothing.
  int64_t base = std::min<int64_t>(static_cast<int64_t>(matches) + 5, 8);
  int64_t c = base + importance / 3;
  return static_cast<int32_t>(std::min<int64_t>(c, 10));
}

std::string recovery_reason(const std::vector<std::string>& words) {
  std::string out = "在章节内容中发现相关关键词：";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += "、";
    out += words[i];
  }
  return out;
}

}  // namespace penlark::repositories::analysis
