#include "services/conflict_detection.h"

#include <array>

#include "common/json.h"
#include "common/unicode_text.h"
#include "database/connection.h"
#include "grpc/auth.h"
#include "grpc/chat_reply.h"
#include "repositories/chapter.h"
#include "repositories/character.h"
#include "repositories/conflict.h"
#include "repositories/worldview.h"
#include "services/conflict_prompts.h"

namespace penlark::services {
namespace conflict_detection {
namespace {

constexpr std::array<const char*, 3> kTypeTexts = {"character_consistency", "world_rules",
                                                   "timeline_coherence"};
constexpr std::array<const char*, 3> kSeverityTexts = {"critical", "major", "minor"};

// The reply without the ```json fence the prompts show, when it has one.
std::string_view unfenced(std::string_view text) {
  constexpr std::string_view kFence = "```";
  if (!text.starts_with(kFence) || !text.ends_with(kFence) || text.size() < 2 * kFence.size())
    return text;
  std::string_view inner = text.substr(0, text.size() - kFence.size());
  inner.remove_prefix(inner.starts_with("```json") ? 7 : kFence.size());
  return inner;
}

std::optional<std::string> string_member(const json& element, std::string_view key) {
  auto it = element.find(key);
  if (it == element.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Severity severity_of(const std::string& text) {
  if (text == "critical") return Severity::Critical;
  if (text == "major") return Severity::Major;
  return Severity::Minor;
}

template <class List, class Line>
std::string lines_of(const List& list, Line line) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += '\n';
    out += line(list[i]);
  }
  return out;
}

Expected<std::vector<DetectedConflict>, std::string> ask(
    const ConflictDetectionService& service, const std::string& prompt, ConflictType type,
    std::optional<std::string_view> related_key) {
  auto reply = PL_TRY(call_model(service, prompt));
  return parse_conflict_reply(reply, type, related_key);
}

}  // namespace

Expected<std::string, std::string> call_model(const ConflictDetectionService& service,
                                              const std::string& prompt) {
  auto client = PL_TRY(grpc_client_get_writing_tool_client(*service.grpc));
  rpc::Request<writing_tool::ChatWithDeepSeekRequest> request;
  request.message.set_prompt(prompt);
  request.message.set_system_prompt(CONFLICT_SYSTEM_PROMPT);
  request.message.set_use_system(true);
  PL_CHECK(rpc::add_auth_metadata(request, rpc::AuthForm::Silent));
  auto reply = rpc::join_chat_stream(client, request);
  if (!reply) {
    const auto& f = reply.error();
    return fail(
        (f.stage == rpc::ChatFailure::Stage::Call ? "DeepSeek API调用失败: " : "读取流数据失败: ") +
        rpc::status_text(f.status));
  }
  return std::move(*reply);
}

std::vector<DetectedConflict> parse_conflict_reply(std::string_view reply, ConflictType type,
                                                   std::optional<std::string_view> related_key) {
  std::vector<DetectedConflict> out;
  auto body = unfenced(trim_white_space(reply));
  json doc = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return out;
  auto list = doc.find("conflicts");
  if (list == doc.end() || !list->is_array()) return out;
  for (const auto& element : *list) {
    if (!element.is_object()) continue;
    auto description = string_member(element, "description");
    auto severity = string_member(element, "severity");
    if (!description || !severity) continue;
    DetectedConflict c;
    c.conflict_type = type;
    c.severity = severity_of(*severity);
    c.description = std::move(*description);
    c.conflict_text = string_member(element, "conflict_text");
    if (related_key) c.related_entity_name = string_member(element, *related_key);
    c.fix_suggestion = string_member(element, "fix_suggestion");
    out.push_back(std::move(c));
  }
  return out;
}

Expected<std::vector<DetectedConflict>, std::string> check_character_consistency(
    const ConflictDetectionService& service, const std::string& content, int64_t book_id) {
  auto characters = repositories::character::list_characters_by_book(service.db_path, book_id);
  if (!characters) return fail("获取角色列表失败: " + characters.error().text);
  if (characters->empty()) return std::vector<DetectedConflict>{};
  auto lines = lines_of(*characters, format_character_line);
  return ask(service, build_character_prompt(lines, content), ConflictType::CharacterConsistency,
             "related_character");
}

Expected<std::vector<DetectedConflict>, std::string> check_world_rules(
    const ConflictDetectionService& service, const std::string& content, int64_t book_id) {
  auto entries = repositories::worldview::list_world_entries(service.db_path, book_id);
  if (!entries) return fail("获取世界观失败: " + entries.error().text);
  if (entries->empty()) return std::vector<DetectedConflict>{};
  auto lines = lines_of(*entries, format_world_rule_line);
  return ask(service, build_world_prompt(lines, content), ConflictType::WorldRules, "related_rule");
}

Expected<std::vector<DetectedConflict>, std::string> check_timeline_coherence(
    const ConflictDetectionService& service, const std::string& content) {
  return ask(service, build_timeline_prompt(content), ConflictType::TimelineCoherence,
             std::nullopt);
}

}  // namespace conflict_detection

CreateConflictRequest detected_conflict_to_request(const DetectedConflict& c) {
  CreateConflictRequest r;
  r.conflict_type = conflict_detection::kTypeTexts[static_cast<std::size_t>(c.conflict_type)];
  r.severity = conflict_detection::kSeverityTexts[static_cast<std::size_t>(c.severity)];
  r.description = c.description;
  r.conflict_text = c.conflict_text;
  r.related_entity_name = c.related_entity_name;
  r.fix_suggestion = c.fix_suggestion;
  return r;
}

namespace {

// Deletes the chapter's pending records and stores the findings, all or nothing.
Expected<std::vector<ConflictRecord>, std::string> replace_pending(
    const std::string& db_path, const Chapter& chapter, const std::vector<DetectedConflict>& found,
    int64_t now) {
  namespace repo = repositories::conflict;
  auto conn = db::open_connection(db_path);
  if (!conn) return fail("获取旧冲突记录失败: " + conn.error().text);
  auto tx = db::Transaction::begin(*conn, db::Transaction::Mode::Immediate);
  if (!tx) return fail("获取旧冲突记录失败: " + tx.error().text);
  auto existing = repo::list_conflicts_by_chapter(*conn, chapter.id);
  if (!existing) return fail("获取旧冲突记录失败: " + existing.error().text);
  for (const auto& record : *existing) {
    if (record.status != "pending") continue;
    if (auto d = repo::delete_conflict(*conn, record.id); !d)
      return fail("删除旧冲突记录失败: " + d.error().text);
  }
  std::vector<ConflictRecord> stored;
  for (const auto& c : found) {
    auto request = detected_conflict_to_request(c);
    request.chapter_id = chapter.id;
    request.user_id = chapter.user_id;
    auto record = repo::insert_conflict(*conn, std::move(request), now);
    if (!record) return fail("保存冲突记录失败: " + record.error().text);
    stored.push_back(std::move(*record));
  }
  if (auto done = tx->commit(); !done) return fail("保存冲突记录失败: " + done.error().text);
  return stored;
}

}  // namespace

Expected<std::vector<ConflictRecord>, std::string> detect_conflicts(
    const std::string& db_path, const GrpcClientSettings& settings, int64_t chapter_id,
    const UtcClock& clock) {
  auto chapter = repositories::chapter::get_chapter(db_path, chapter_id, 0);
  if (!chapter) return fail("获取章节失败: " + chapter.error().text);
  if (!*chapter) return fail("章节不存在: " + std::to_string(chapter_id));
  const Chapter& ch = **chapter;

  ConflictDetectionService service{db_path, GrpcClient::create(settings)};
  std::vector<DetectedConflict> found;
  auto append = [&found](std::vector<DetectedConflict> more) {
    for (auto& c : more) found.push_back(std::move(c));
  };
  append(PL_TRY(conflict_detection::check_character_consistency(service, ch.content, ch.book_id)));
  append(PL_TRY(conflict_detection::check_world_rules(service, ch.content, ch.book_id)));
  append(PL_TRY(conflict_detection::check_timeline_coherence(service, ch.content)));
  return replace_pending(db_path, ch, found, unix_seconds(clock()));
}

}  // namespace penlark::services
