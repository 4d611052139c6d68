#include "repositories/foreshadowing_words.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>

namespace penlark::repositories::analysis {
namespace {

// Suffixes are ordered by this many leading bytes; longer needles are verified in place.
constexpr size_t kKey = 64;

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
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  out.reserve(utf8.size());
  u.toUTF8String(out);
  return out;
}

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

void ChapterText::build_index() {
  indexed_ = true;
  suffixes_.reserve(text_.size() / 2 + 1);
  // A valid UTF-8 needle starts with a lead byte, so it can only match at a code point start.
  for (size_t i = 0; i < text_.size(); ++i) {
    if ((static_cast<uint8_t>(text_[i]) & 0xC0) != 0x80)
      suffixes_.push_back(static_cast<uint32_t>(i));
  }
  std::string_view t(text_);
  std::sort(suffixes_.begin(), suffixes_.end(),
            [t](uint32_t a, uint32_t b) { return t.substr(a, kKey) < t.substr(b, kKey); });
}

bool ChapterText::contains(std::string_view needle) {
  if (needle.empty()) return true;
  if (!indexed_) {
    // A handful of scans is cheaper than building the index.
    if (scanned_ < 8 * text_.size() + 4096) {
      scanned_ += text_.size();
      return text_.find(needle) != std::string::npos;
    }
    build_index();
  }
  std::string_view t(text_);
  std::string_view key = needle.substr(0, kKey);
  auto it =
      std::lower_bound(suffixes_.begin(), suffixes_.end(), key,
                       [t](uint32_t pos, std::string_view k) { return t.substr(pos, kKey) < k; });
  for (; it != suffixes_.end(); ++it) {
    std::string_view suffix = t.substr(*it);
    if (suffix.substr(0, key.size()) != key) return false;
    if (suffix.size() >= needle.size() &&
        std::memcmp(suffix.data(), needle.data(), needle.size()) == 0)
      return true;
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
      if (word.size() <= 1) continue;
      if (chapter.contains(lower_text(word))) found.emplace_back(word);
    }
  };
  scan(title);
  if (description) scan(*description);
  return found;
}

int32_t recovery_confidence(size_t matches, int32_t importance) {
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
