// Sensitive words of the writing service: check a text, mask the listed words, read the
// enabled words, and acknowledge proposals to add or remove a word (diagnostic line only).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"
#include "common/json.h"
#include "dispatch/command.h"
#include "grpc/client.h"

namespace penlark::commands {

struct CheckTextResult {
  bool contains = false;
  std::vector<std::string> matched_words;
};

struct SensitiveWordMatch {
  std::string word;
  uint64_t start = 0;  // byte offset of the first occurrence
  uint64_t end = 0;    // start + the word's byte length
  std::string category;
};

struct SensitiveCheckResult {
  bool has_sensitive_words = false;
  std::string filtered_content;
  std::vector<SensitiveWordMatch> detected_words;
};

struct SensitiveWordCategory {
  std::string category;
  std::vector<std::string> words;
};

ordered_json check_text_result_json(const CheckTextResult& r);
ordered_json sensitive_check_result_json(const SensitiveCheckResult& r);
ordered_json sensitive_word_category_json(const SensitiveWordCategory& c);

// The masking over the service's answer: per listed word, in the service's order, the
// first occurrence in the original content is recorded and the first occurrence still
// present in the filtered text becomes one "*" per byte.
SensitiveCheckResult mask_sensitive_words(const std::string& content, bool contains,
                                          const std::vector<std::string>& matched_words);

Expected<CheckTextResult, std::string> check_sensitive_text(GrpcClient& grpc,
                                                            const std::string& text);
Expected<SensitiveCheckResult, std::string> filter_sensitive_words(GrpcClient& grpc,
                                                                   const std::string& content);
Expected<std::vector<std::string>, std::string> get_enabled_sensitive_words(
    GrpcClient& grpc, std::optional<int32_t> min_level);
Expected<std::vector<SensitiveWordCategory>, std::string> get_sensitive_words(GrpcClient& grpc);
void add_sensitive_word(const std::string& word, const std::string& category);
void remove_sensitive_word(const std::string& word);

// check_sensitive_text, filter_sensitive_words, get_enabled_sensitive_words,
// get_sensitive_words, add_sensitive_word, remove_sensitive_word
std::vector<dispatch::CommandSpec> sensitive_word_commands();

}  // namespace penlark::commands
