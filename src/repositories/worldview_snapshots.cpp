#include "repositories/worldview_snapshots.h"

#include "repositories/storybible_queries.h"

namespace penlark::repositories::worldview {
namespace {

constexpr const char* kInsertSnapshot =
    "INSERT INTO world_snapshots (id, user_id, book_id, snapshot_type, volume_index, content, "
    "content_length, chapter_index_at, version, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

WorldSnapshot read_snapshot(db::Row& r) {
  return WorldSnapshot{
      .id = r.text(0),
      .user_id = r.integer(1),
      .book_id = r.integer(2),
      .snapshot_type = r.text(3),
      .volume_index = r.opt_int32(4),
      .content = r.text(5),
      .content_length = r.int32(6),
      .chapter_index_at = r.int32(7),
      .version = r.int32(8),
      .created_at = r.text(9),
  };
}

std::string read_content(db::Row& r) { return r.text(0); }

Status<std::string> insert_snapshot(db::Connection& conn, const WorldSnapshot& s,
                                    std::string_view prefix) {
  return detail::write_on(conn, kInsertSnapshot,
                          {s.id, s.user_id, s.book_id, s.snapshot_type, s.volume_index, s.content,
                           s.content_length, s.chapter_index_at, s.version, s.created_at},
                          prefix);
}

}  // namespace

Status<std::string> insert_inference_log(const std::string& path, const InferenceLog& log) {
  auto conn = PL_TRY(detail::open(path));
  return insert_inference_log(conn, log);
}

Status<std::string> insert_inference_log(db::Connection& conn, const InferenceLog& log) {
  return detail::write_on(
      conn,
      "INSERT INTO inference_logs (id, user_id, book_id, inference_level, chapter_index_start, "
      "chapter_index_end, prompt_tokens, response_tokens, duration_ms, status, error_message, "
      "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
      {log.id, log.user_id, log.book_id, log.inference_level, log.chapter_index_start,
       log.chapter_index_end, log.prompt_tokens, log.response_tokens, log.duration_ms, log.status,
       log.error_message, log.created_at},
      "保存推断日志失败: ");
}

Status<std::string> insert_global_snapshot(const std::string& path, const WorldSnapshot& s) {
  auto conn = PL_TRY(detail::open(path));
  return insert_global_snapshot(conn, s);
}

Status<std::string> insert_global_snapshot(db::Connection& conn, const WorldSnapshot& s) {
  return insert_snapshot(conn, s, "保存全局快照失败: ");
}

Status<std::string> insert_volume_snapshot(const std::string& path, const WorldSnapshot& s) {
  auto conn = PL_TRY(detail::open(path));
  return insert_volume_snapshot(conn, s);
}

Status<std::string> insert_volume_snapshot(db::Connection& conn, const WorldSnapshot& s) {
  return insert_snapshot(conn, s, "保存卷级快照失败: ");
}

Expected<std::optional<WorldSnapshot>, std::string> get_latest_global_snapshot(
    const std::string& path, int64_t book_id) {
  auto conn = PL_TRY(detail::open(path));
  return get_latest_global_snapshot(conn, book_id);
}

Expected<std::optional<WorldSnapshot>, std::string> get_latest_global_snapshot(db::Connection& conn,
                                                                               int64_t book_id) {
  auto r = staged_first(
      conn,
      "SELECT id, user_id, book_id, snapshot_type, volume_index, content, content_length, "
      "chapter_index_at, version, created_at FROM world_snapshots "
      "WHERE book_id = ? AND snapshot_type = 'global' ORDER BY version DESC LIMIT 1",
      {book_id}, read_snapshot);
  if (!r) {
    const auto& e = r.error();
    return fail(db::with_cause(
        e.stage == QueryStage::Prepare ? "准备查询失败: " : "查询全局快照失败: ", e.error));
  }
  return std::move(r).value();
}

Expected<std::string, std::string> get_volume_snapshot_content(const std::string& path,
                                                               int64_t book_id,
                                                               int32_t volume_index) {
  auto conn = PL_TRY(detail::open(path));
  auto r = staged_first(
      conn,
      "SELECT content FROM world_snapshots WHERE book_id = ?1 AND snapshot_type = 'volume' "
      "AND volume_index = ?2 ORDER BY created_at DESC LIMIT 1",
      {book_id, volume_index}, read_content);
  if (!r) {
    const auto& e = r.error();
    return fail(db::with_cause(
        e.stage == QueryStage::Prepare ? "准备查询失败: " : "查询卷级快照失败: ", e.error));
  }
  if (!r->has_value()) return fail("暂无卷级快照");
  return std::move(**r);
}

Expected<std::vector<std::string>, std::string> list_volume_snapshot_contents(
    const std::string& path, int64_t book_id) {
  auto conn = PL_TRY(detail::open(path));
  auto r = staged_list(conn,
                       "SELECT content FROM world_snapshots WHERE book_id = ? AND "
                       "snapshot_type = 'volume' ORDER BY volume_index ASC",
                       {book_id}, read_content);
  if (!r) {
    const auto& e = r.error();
    const char* prefix = e.stage == QueryStage::Prepare ? "准备查询失败: "
                         : e.stage == QueryStage::Bind  ? "查询卷级快照失败: "
                                                        : "解析卷级快照失败: ";
    return fail(db::with_cause(prefix, e.error));
  }
  return std::move(r).value();
}

}  // namespace penlark::repositories::worldview
