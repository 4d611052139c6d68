// A prepared store with one user's book and a scripted model that answers each prompt in
// turn and records what it was asked.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "repositories/story_store.h"
#include "worldview/inference_flow.h"

namespace penlark::testing {

constexpr int64_t kUser = 7;

class InferenceStore : public StoryStore {
 protected:
  int64_t book_of_user(const std::string& title = "青云志",
                       std::optional<std::string> type_name = std::string("仙侠")) {
    sql("INSERT INTO books (title, user_id, type_name) VALUES (?1, ?2, ?3)",
        {title, kUser, type_name});
    return scalar("SELECT MAX(id) FROM books");
  }
  // Chapters 1..n numbered without gaps, each with a summary; one statement.
  void chapters(int64_t book_id, int n) {
    sql("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?2) "
        "INSERT INTO chapters (book_id, user_id, title, content, summary, chapter_index) "
        "SELECT ?1, 0, '第' || i || '章', '正文', '摘要' || i, i FROM k",
        {book_id, n});
  }
  worldview::InferenceFlow flow_with(worldview::AiCaller caller) {
    worldview::InferenceFlow flow(path());
    flow.ai_caller = std::move(caller);
    return flow;
  }
};

// Replies in order; an entry starting with "!" fails the call with the rest as its text.
struct ScriptedModel {
  std::vector<std::string> replies;
  std::vector<std::string> prompts;
  std::mutex mutex;

  worldview::AiCaller caller() {
    return [this](std::string prompt) -> Expected<std::string, std::string> {
      std::lock_guard lock(mutex);
      std::string reply = prompts.size() < replies.size() ? replies[prompts.size()] : "无新增";
      prompts.push_back(std::move(prompt));
      if (reply.starts_with("!")) return fail(reply.substr(1));
      return reply;
    };
  }
};

}  // namespace penlark::testing
