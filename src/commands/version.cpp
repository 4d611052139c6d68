/*
 * Serves a chapter's saved versions: listing, showing, annotating, comparing, deleting, trimming,
 * taking snapshots and restoring. Chapter text moves both ways: a snapshot copies the stored
 * content into a new version, and a restore copies a version's content back over the chapter and
 * records that as a further version. Each function gets the store path first and words a
 * repository failure with its own prefix. Ids and counts are answered as bare digits, which are
 * valid JSON numbers.
 */
#include "commands/version.h"

#include <fmt/format.h>

#include "records/manuscript.h"
#include "records/record_text.h"
#include "repositories/chapter.h"
#include "repositories/version.h"

namespace penlark::commands::version {
namespace {

namespace repo = repositories::version;
using dispatch::Args;
using dispatch::CommandContext;

}  // namespace

// Without a limit, at most 50 versions are asked for.
CommandResult get_chapter_versions(const CommandContext& ctx, int64_t chapter_id,
                                   std::optional<int64_t> limit) {
  // Written straight from the rows (each version holds the whole chapter): sized on the first
  // walk, written on the second, whose row reader checked no text again.
  auto path = PL_TRY(ctx.store_path());
  record_text::ListText<ChapterVersionView> text(/*texts_valid=*/true);
  // The first callback only measures and the second writes, so both have to be given the same
  // views; skipping a version in one of them would make the size and the text disagree.
  auto walked = repo::walk_versions(
      path, chapter_id, 0, limit.value_or(50),
      [&text](const ChapterVersionView& v) { text.count(v); },
      [&text](const ChapterVersionView& v) { text.add(v); });
  if (!walked) return fail(with_cause("查询版本历史失败: ", walked.error()));
  // take() is called on the moved object, so text is spent after this line.
  return std::move(text).take();
}

CommandResult get_version_detail(const CommandContext& ctx, int64_t version_id) {
  auto path = PL_TRY(ctx.store_path());
  auto v = repo::get_version(path, version_id, 0);
  if (!v) return fail(with_cause("查询版本详情失败: ", v.error()));
  // An unknown id is an answer of null here, not an error; restore_version fails for the same id.
  if (!*v) return dispatch::answer_null();
  return record_text::object_text(**v);
}

// Reads the chapter and writes the version over one connection, and stops at the first step that
// fails, so a chapter that cannot be read leaves no version behind.
CommandResult create_version_snapshot(const CommandContext& ctx, int64_t chapter_id,
                                      const std::optional<std::string>& notes) {
  auto path = PL_TRY(ctx.store_path());
  auto conn = db::open_connection(path);
  if (!conn) return fail(with_cause("连接数据库失败: ", conn.error()));
  // The content comes from the store and not from the caller, so words the page has not saved yet
  // are not in the snapshot.
  auto content = repositories::chapter::chapter_content(*conn, chapter_id);
  if (!content) return fail(with_cause("查询章节内容失败: ", content.error()));
  auto id = repo::create_version(*conn, chapter_id, 0, *content, false, notes);
  if (!id) return fail(with_cause("创建版本快照失败: ", id.error()));
  return fmt::format("{}", *id);
}

// The notes are kept as the version's summary. They are a required argument here, while a snapshot
// may be taken without them.
CommandResult add_version_notes(const CommandContext& ctx, int64_t version_id,
                                const std::string& notes) {
  auto path = PL_TRY(ctx.store_path());
  if (auto s = repo::set_version_summary(path, version_id, 0, notes); !s)
    return fail(with_cause("更新版本备注失败: ", s.error()));
  return dispatch::answer_null();
}

// Runs in three stages: find the version and check its chapter, overwrite the chapter's content,
// then add a version that holds the restored text. The chapter's content just before the restore
// is not saved here, so a caller that wants to keep it must take a snapshot first.
CommandResult restore_version(const CommandContext& ctx, int64_t chapter_id, int64_t version_id) {
  auto path = PL_TRY(ctx.store_path());
  auto found = repo::get_version(path, version_id, 0);
  if (!found) return fail(with_cause("查询版本失败: ", found.error()));
  // A version of another chapter is not this chapter's to restore.
  if (!*found || (*found)->chapter_id != chapter_id)
    return fail(fmt::format("版本不存在: {}", version_id));
  // Refers into found, which therefore has to stay alive and unmoved until the restore record is
  // written.
  const ChapterVersion& v = **found;
  auto conn = db::open_connection(path);
  if (!conn) return fail(with_cause("连接数据库失败: ", conn.error()));
  // The overwrite and its restore record stand or fall together.
  auto tx = db::Transaction::begin(*conn, db::Transaction::Mode::Immediate);
  // An immediate transaction asks for the write lock at its start, so a store held by another
  // writer fails here, before the chapter is changed.
  if (!tx) return fail(with_cause("恢复章节失败: ", tx.error()));
  if (auto s = repositories::chapter::replace_chapter_content(*conn, chapter_id, v.content); !s)
    return fail(with_cause("恢复章节失败: ", s.error()));
  // The note names the version's number within its history, not its id: restoring the version
  // numbered 3 gives "恢复至版本 3".
  auto note = fmt::format("恢复至版本 {}", v.version_number);
  auto id = repo::create_version(*conn, chapter_id, 0, v.content, false, note);
  // Returning before the commit drops the transaction and with it the new chapter content, so a
  // restore without its record is never kept.
  if (!id) return fail(with_cause("创建恢复记录失败: ", id.error()));
  if (auto s = tx->commit(); !s) return fail(with_cause("创建恢复记录失败: ", s.error()));
  return dispatch::answer_null();
}

// Both ids go to the repository in the order given, and a failure for either comes back under the
// one prefix.
CommandResult compare_versions(const CommandContext& ctx, int64_t version_id1,
                               int64_t version_id2) {
  auto path = PL_TRY(ctx.store_path());
  auto diff = repo::compare_versions(path, version_id1, version_id2, 0);
  if (!diff) return fail(with_cause("对比版本失败: ", diff.error()));
  return record_text::object_text(*diff);
}

CommandResult delete_version(const CommandContext& ctx, int64_t version_id) {
  auto path = PL_TRY(ctx.store_path());
  if (auto s = repo::delete_version(path, version_id, 0); !s)
    return fail(with_cause("删除版本失败: ", s.error()));
  return dispatch::answer_null();
}

CommandResult cleanup_old_versions(const CommandContext& ctx, int64_t chapter_id,
                                   std::optional<int64_t> keep_count) {
  auto path = PL_TRY(ctx.store_path());
  // Without a keepCount, 20 is passed as the number to keep. The reply is the number removed, so
  // "5" means five versions are gone.
  auto removed = repo::cleanup_old_versions(path, chapter_id, 0, keep_count.value_or(20));
  if (!removed) return fail(with_cause("清理旧版本失败: ", removed.error()));
  return fmt::format("{}", *removed);
}

// Handlers pass an absent limit or keepCount on as an empty optional; the defaults of 50 and 20
// are applied inside the functions, so a direct caller gets the same ones.
std::vector<dispatch::CommandSpec> version_commands() {
  using dispatch::Mode;
  return {
      {"get_chapter_versions", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto chapter_id = PL_TRY(a.get<int64_t>("chapterId"));
         auto limit = PL_TRY(a.get<std::optional<int64_t>>("limit"));
         return get_chapter_versions(ctx, chapter_id, limit);
       }},
      {"get_version_detail", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto version_id = PL_TRY(a.get<int64_t>("versionId"));
         return get_version_detail(ctx, version_id);
       }},
      {"create_version_snapshot", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto chapter_id = PL_TRY(a.get<int64_t>("chapterId"));
         auto notes = PL_TRY(a.get<std::optional<std::string>>("notes"));
         return create_version_snapshot(ctx, chapter_id, notes);
       }},
      {"add_version_notes", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto version_id = PL_TRY(a.get<int64_t>("versionId"));
         auto notes = PL_TRY(a.get<std::string>("notes"));
         return add_version_notes(ctx, version_id, notes);
       }},
      {"restore_version", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto chapter_id = PL_TRY(a.get<int64_t>("chapterId"));
         auto version_id = PL_TRY(a.get<int64_t>("versionId"));
         return restore_version(ctx, chapter_id, version_id);
       }},
      {"compare_versions", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto first = PL_TRY(a.get<int64_t>("versionId1"));
         auto second = PL_TRY(a.get<int64_t>("versionId2"));
         return compare_versions(ctx, first, second);
       }},
      {"delete_version", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto version_id = PL_TRY(a.get<int64_t>("versionId"));
         return delete_version(ctx, version_id);
       }},
      {"cleanup_old_versions", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto chapter_id = PL_TRY(a.get<int64_t>("chapterId"));
         auto keep_count = PL_TRY(a.get<std::optional<int64_t>>("keepCount"));
         return cleanup_old_versions(ctx, chapter_id, keep_count);
       }},
  };
}

}  // namespace penlark::commands::version
