/*
 * Writes what a model's reply yielded into the database and hands back the rows written.
 * apply_inference_result takes the parsed elements first and the quests second; for each one a
 * merge function looks for a stored row of the book, updates it when found and inserts a new one
 * otherwise. A row whose write fails is left out of the result. The snapshot and log functions
 * stand apart from that path: each fills one record and returns the status of its insert.
 */
#include "worldview/merge.h"

#include <unicode/utf8.h>

#include <set>

#include "common/time_text.h"
#include "common/uuid.h"
#include "repositories/foreshadowing_words.h"
#include "repositories/worldview.h"
#include "worldview/prompt_budget.h"

namespace penlark::worldview::inference_flow {
namespace {

namespace wv = repositories::worldview;

// The comparison is strict: 4 shared characters out of 5 give exactly 0.8 and do not match, while
// 5 out of 6 give 0.83 and do.
constexpr double kQuestMatchAbove = 0.8;

WorldElement new_element(const InferredElement& e, int64_t user_id, int64_t book_id,
                         int32_t chapter_index, int32_t volume_index, int64_t now) {
  WorldElement w;
  w.id = new_uuid_v4();
  w.user_id = user_id;
  w.book_id = book_id;
  w.name = e.name;
  w.description = e.description;
  w.first_chapter_index = chapter_index;
  w.volume_index = volume_index;
  w.data_source = DataSource::Inferred;
  w.is_core = false;
  w.created_at = std::to_string(now);
  w.kind = e.kind;
  // Only a rule carries a type and only an item an owner; for the other kinds both fields keep
  // their defaults.
  if (e.kind == WorldElementKind::Rule) w.rule_type = e.rule_type;
  // The model names the owner; it is kept as written, not resolved to a character.
  if (e.kind == WorldElementKind::Item) w.owner_character_id = e.owner;
  return w;
}

// The stored element with what the reply says; volume, source and core flag stay.
WorldElement updated_element(WorldElement stored, const InferredElement& e) {
  // A field the reply leaves out must not wipe what is stored, so each one is copied only when
  // present.
  if (e.description) stored.description = e.description;
  if (e.kind == WorldElementKind::Rule && e.rule_type) stored.rule_type = e.rule_type;
  if (e.kind == WorldElementKind::Item && e.owner) stored.owner_character_id = e.owner;
  return stored;
}

std::optional<WorldElement> merge_element(db::Connection& conn, const InferredElement& e,
                                          int64_t user_id, int64_t book_id, int32_t chapter_index,
                                          int32_t volume_index, int64_t now) {
  auto found = wv::find_element_by_name(conn, book_id, e.name, e.kind);
  // The outer test asks whether the query worked, the inner one whether it found a row; if either
  // is false the element goes on to the insert.
  if (found && *found) {
    auto record = updated_element(std::move(**found), e);
    if (!wv::update_world_element(conn, record)) return std::nullopt;
    return record;
  }
  auto record = new_element(e, user_id, book_id, chapter_index, volume_index, now);
  if (!wv::insert_inferred_element(conn, record)) return std::nullopt;
  return record;
}

std::optional<QuestNode> merge_quest(db::Connection& conn, const InferredQuest& q, int64_t user_id,
                                     int64_t book_id, int32_t chapter_index, int32_t volume_index,
                                     int64_t now) {
  // Read afresh for every quest: earlier lines of the same reply are candidates too.
  auto stored = wv::list_quest_nodes(conn, book_id);
  const QuestNode* match = nullptr;
  if (stored) {
    for (const auto& s : *stored) {
      // The first hit in list order wins, even when a later name is closer. Equal names match
      // before a score is computed.
      if (s.name == q.name || (!s.name.empty() && !q.name.empty() &&
                               quest_name_similarity(s.name, q.name) > kQuestMatchAbove)) {
        match = &s;
        break;
      }
    }
  }
  if (match) {
    // `match` points into the const list, so a copy is changed. The name is not touched: a quest
    // the model words slightly differently keeps its stored name.
    QuestNode record = *match;
    if (q.description) record.description = q.description;
    record.status = q.status;
    // The end chapter is set on completion only; a line with another status leaves an earlier
    // value in place.
    if (q.status == QuestStatus::Completed) record.end_chapter_index = chapter_index;
    record.updated_at = format_unix_timestamp(now);
    if (!wv::update_quest_node(conn, record)) return std::nullopt;
    return record;
  }
  QuestNode record;
  record.id = new_uuid_v4();
  record.user_id = user_id;
  record.book_id = book_id;
  record.name = q.name;
  record.description = q.description;
  record.status = q.status;
  record.line_type = QuestLineType::Main;
  record.start_chapter_index = chapter_index;
  record.volume_index = volume_index;
  record.priority = 0;
  record.data_source = DataSource::Inferred;
  record.created_at = format_unix_timestamp(now);
  if (!wv::insert_quest_node(conn, record)) return std::nullopt;
  return record;
}

// Collects distinct code points after lower-casing. Order and repeats are lost, so "abab" and "BA"
// give the same set.
std::set<UChar32> character_set(std::string_view text) {
  const std::string lowered = repositories::analysis::lower_text(text);
  const auto* p = reinterpret_cast<const uint8_t*>(lowered.data());
  const auto n = static_cast<int32_t>(lowered.size());
  std::set<UChar32> out;
  for (int32_t i = 0; i < n;) {
    // U8_NEXT moves `i` past the character and yields a negative value for a broken one, so the
    // first byte's place is kept for that case: 0xFF becomes -1 - 255 = -256, below every code
    // point.
    int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // A broken byte counts as a character of its own, apart from every real one.
    out.insert(c >= 0 ? c : -1 - p[at]);
  }
  return out;
}

}  // namespace

double quest_name_similarity(std::string_view a, std::string_view b) {
  auto sa = character_set(a);
  auto sb = character_set(b);
  // Two empty sets would divide 0 by 0. With only one empty, the division below gives 0 by itself.
  if (sa.empty() && sb.empty()) return 0.0;
  std::size_t common = 0;
  for (auto c : sa) common += sb.count(c);
  // Shared characters are counted in both sizes, so they come off once: 寻找圣剑 and 寻找神剑 share 3,
  // which makes 4 + 4 - 3 = 5 and a score of 0.6.
  const std::size_t all = sa.size() + sb.size() - common;
  return static_cast<double>(common) / static_cast<double>(all);
}

MergeResult apply_inference_result(db::Connection& conn, int64_t user_id, int64_t book_id,
                                   int32_t chapter_index, int32_t volume_index,
                                   const InferenceParseResult& parsed, int64_t now) {
  MergeResult out;
  if (parsed.nothing_new) return out;
  for (const auto& e : collect_inferred_elements(parsed))
    if (auto w = merge_element(conn, e, user_id, book_id, chapter_index, volume_index, now))
      out.elements.push_back(std::move(*w));
  for (const auto& q : parsed.quests)
    if (auto n = merge_quest(conn, q, user_id, book_id, chapter_index, volume_index, now))
      out.quests.push_back(std::move(*n));
  return out;
}

Status<std::string> save_volume_snapshot(db::Connection& conn, int64_t user_id, int64_t book_id,
                                         int32_t volume_index, std::string_view content,
                                         int32_t chapter_index, int64_t now) {
  std::string stored = truncate_for_prompt(content, 500);
  // content_length counts the bytes of the cut text, dots included. 200 Chinese characters (600
  // bytes) are stored as 165 of them plus "...", which is 498 bytes, and 498 is the length
  // recorded.
  WorldSnapshot s{.id = new_uuid_v4(),
                  .user_id = user_id,
                  .book_id = book_id,
                  .snapshot_type = "volume",
                  .volume_index = volume_index,
                  .content = stored,
                  .content_length = static_cast<int32_t>(stored.size()),
                  .chapter_index_at = chapter_index,
                  .version = 1,
                  .created_at = format_unix_timestamp(now)};
  return wv::insert_volume_snapshot(conn, s);
}

Status<std::string> save_global_snapshot(db::Connection& conn, int64_t user_id, int64_t book_id,
                                         std::string_view content, int32_t chapter_index,
                                         int64_t now) {
  std::string stored = truncate_for_prompt(content, 1500);
  auto latest = wv::get_latest_global_snapshot(conn, book_id);
  // Newest version 4 gives 5. Both a book without a global snapshot and a failed lookup give 1.
  int32_t version = latest && *latest ? (*latest)->version + 1 : 1;
  WorldSnapshot s{.id = new_uuid_v4(),
                  .user_id = user_id,
                  .book_id = book_id,
                  .snapshot_type = "global",
                  .volume_index = std::nullopt,
                  .content = stored,
                  .content_length = static_cast<int32_t>(stored.size()),
                  .chapter_index_at = chapter_index,
                  .version = version,
                  .created_at = format_unix_timestamp(now)};
  return wv::insert_global_snapshot(conn, s);
}

Status<std::string> log_inference(db::Connection& conn, int64_t user_id, int64_t book_id,
                                  InferenceLayer layer, int32_t start_chapter, int32_t end_chapter,
                                  int32_t prompt_tokens, int32_t response_tokens,
                                  int64_t duration_ms, InferenceStatus status,
                                  const std::optional<std::string>& error_message, int64_t now) {
  // The layer is stored by its lower-case word, and a status other than Success becomes "failed".
  // The token counts and the duration are taken as the caller measured them.
  InferenceLog log{.id = new_uuid_v4(),
                   .user_id = user_id,
                   .book_id = book_id,
                   .inference_level = std::string(layer_word(layer)),
                   .chapter_index_start = start_chapter,
                   .chapter_index_end = end_chapter,
                   .prompt_tokens = prompt_tokens,
                   .response_tokens = response_tokens,
                   .duration_ms = duration_ms,
                   .status = status == InferenceStatus::Success ? "success" : "failed",
                   .error_message = error_message,
                   .created_at = format_unix_timestamp(now)};
  return wv::insert_inference_log(conn, log);
}

}  // namespace penlark::worldview::inference_flow
