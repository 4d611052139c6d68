/*
 * Answers the chapter commands by handing decoded arguments to the chapter repository and turning
 * what comes back into JSON text. The stored user is not looked up as it is for books, and a new
 * chapter carries user id 0. A whole book's list is written while its rows are walked, whereas a
 * page is read into memory first. The three writes share write_error, which picks the wording from
 * the step that failed. chapter_commands registers every command in sync mode.
 */
#include "commands/chapter.h"

#include <fmt/format.h>

#include "common/time_text.h"
#include "records/manuscript.h"
#include "records/record_text.h"
#include "repositories/chapter.h"

namespace penlark::commands::chapter {
namespace {

namespace repo = repositories::chapter;
using dispatch::Args;
using dispatch::CommandContext;

// A write's failure worded by its step: the read before it, the row, or the book's count.
std::string write_error(std::string_view row_prefix, const repositories::WriteError& e) {
  // Only the Row step uses the caller's prefix. If a delete fails while updating the book's count,
  // the page sees "更新书籍章节数失败" and not "删除章节失败". There is no default case, so a compiler with
  // switch warnings on can point out a step that is added to WriteStep but not handled; it would
  // get the row wording.
  switch (e.step) {
    case repositories::WriteStep::Read:
      return with_cause("查询章节失败: ", e.error);
    case repositories::WriteStep::Count:
      return with_cause("更新书籍章节数失败: ", e.error);
    case repositories::WriteStep::Row:
      break;
  }
  return with_cause(row_prefix, e.error);
}

// The list's answer written straight from the rows (a whole book is tens of megabytes): sized
// on the first walk, written on the second, whose row reader checked no text again.
template <class Walk>
CommandResult chapter_list(Walk&& walk) {
  // Both callbacks work on this one object, so walk has to run the counting visitor over the rows
  // before the writing one, and both must see the same rows.
  record_text::ListText<ChapterView> text(/*texts_valid=*/true);
  auto walked = walk([&text](const ChapterView& c) { text.count(c); },
                     [&text](const ChapterView& c) { text.add(c); });
  if (!walked) return fail(with_cause("查询章节失败: ", walked.error()));
  // Moved out because the text may be very large; the object is spent after this.
  return std::move(text).take();
}

}  // namespace

CommandResult get_chapters(const CommandContext& ctx, int64_t book_id) {
  auto path = PL_TRY(ctx.store_path());
  // Path and book id are captured by reference, which holds because chapter_list finishes both
  // walks before it returns.
  return chapter_list([&](const repo::ChapterVisit& size, const repo::ChapterVisit& write) {
    return repo::walk_chapters_by_book(path, book_id, size, write);
  });
}

CommandResult get_chapters_paginated(const CommandContext& ctx, int64_t book_id, int64_t offset,
                                     int64_t limit) {
  // A page is small, and which rows it holds depends on the order: a second walk would sort
  // the whole book again, so the page is read once and held.
  auto path = PL_TRY(ctx.store_path());
  // Offset and limit go to the repository exactly as the page sent them.
  auto chapters = repo::list_chapters_page(path, book_id, offset, limit);
  if (!chapters) return fail(with_cause("查询章节失败: ", chapters.error()));
  return chapters_json(std::move(*chapters));
}

CommandResult get_chapter_count(const CommandContext& ctx, int64_t book_id) {
  auto path = PL_TRY(ctx.store_path());
  auto count = repo::count_chapters_by_book(path, book_id);
  if (!count) return fail(with_cause("查询章节数量失败: ", count.error()));
  // Answered as a bare decimal, which is valid JSON as it stands.
  return fmt::format("{}", *count);
}

CommandResult get_chapter(const CommandContext& ctx, int64_t id) {
  auto path = PL_TRY(ctx.store_path());
  // The row becomes JSON inside the callback, while the repository still has it at hand. What
  // leaves the read is a finished string, so no view of the row has to outlive it.
  auto text =
      repo::read_chapter_text(path, id, 0, [](const ChapterView& c) { return chapter_json(c); });
  if (!text) return fail(with_cause("查询章节失败: ", text.error()));
  // Outer failure, inner none, then the text: the query worked but there was no chapter to hand to
  // the callback.
  if (!*text) return dispatch::answer_null();
  return std::move(**text);
}

CommandResult create_chapter(const CommandContext& ctx, int64_t book_id, const std::string& title,
                             const std::string& content, int64_t chapter_index) {
  auto path = PL_TRY(ctx.store_path());
  std::string now = format_unix_timestamp(ctx.now());
  // The id 0 is a placeholder; the reply is the id the insert returns. word_count is derived from
  // content by counting characters, not words, so a caller can't send a count that disagrees with
  // the text. The summary, story time and season start out empty.
  Chapter record{
      .id = 0,
      .book_id = book_id,
      .user_id = 0,
      .title = title,
      .word_count = count_characters(content),
      .content = content,
      .summary = std::nullopt,
      .is_read = false,
      .created_at = now,
      .updated_at = now,
      .chapter_index = chapter_index,
      .story_time = std::nullopt,
      .season = std::nullopt,
  };
  auto id = repo::create_chapter_counted(path, record);
  // The insert can also fail in its read or count step, so the prefix given here appears only when
  // the row itself fails.
  if (!id) return fail(write_error("创建章节失败: ", id.error()));
  return fmt::format("{}", *id);
}

CommandResult update_chapter(const CommandContext& ctx, int64_t id,
                             const std::optional<std::string>& title,
                             const std::optional<std::string>& content) {
  auto path = PL_TRY(ctx.store_path());
  // The time is passed raw, unlike in create_chapter, where the formatted text goes into the
  // record. Title and content stay optional all the way to the repository.
  auto edited = repo::edit_chapter(path, id, 0, title, content, ctx.now());
  if (!edited) return fail(write_error("更新章节失败: ", edited.error()));
  // Here a missing chapter is an error, while get_chapter answers null for it.
  if (!*edited) return fail(fmt::format("章节不存在: {}", id));
  return dispatch::answer_null();
}

CommandResult delete_chapter(const CommandContext& ctx, int64_t id) {
  auto path = PL_TRY(ctx.store_path());
  auto removed = repo::delete_chapter_counted(path, id, 0);
  if (!removed) return fail(write_error("删除章节失败: ", removed.error()));
  // Deleting the same chapter twice therefore succeeds once and then reports that it doesn't
  // exist.
  if (!*removed) return fail(fmt::format("章节不存在: {}", id));
  return dispatch::answer_null();
}

std::vector<dispatch::CommandSpec> chapter_commands() {
  using dispatch::Mode;
  // Arguments are decoded in order and the first failure ends the call, so a create without a
  // title never reaches the store. The camelCase keys are those the page sends.
  return {
      {"get_chapters", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         return get_chapters(ctx, book_id);
       }},
      {"get_chapters_paginated", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         auto offset = PL_TRY(a.get<int64_t>("offset"));
         auto limit = PL_TRY(a.get<int64_t>("limit"));
         return get_chapters_paginated(ctx, book_id, offset, limit);
       }},
      {"get_chapter_count", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         return get_chapter_count(ctx, book_id);
       }},
      {"get_chapter", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto id = PL_TRY(a.get<int64_t>("id"));
         return get_chapter(ctx, id);
       }},
      {"create_chapter", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto book_id = PL_TRY(a.get<int64_t>("bookId"));
         auto title = PL_TRY(a.get<std::string>("title"));
         auto content = PL_TRY(a.get<std::string>("content"));
         auto chapter_index = PL_TRY(a.get<int64_t>("chapterIndex"));
         return create_chapter(ctx, book_id, title, content, chapter_index);
       }},
      {"update_chapter", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto id = PL_TRY(a.get<int64_t>("id"));
         auto title = PL_TRY(a.get<std::optional<std::string>>("title"));
         auto content = PL_TRY(a.get<std::optional<std::string>>("content"));
         return update_chapter(ctx, id, title, content);
       }},
      {"delete_chapter", Mode::Sync,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto id = PL_TRY(a.get<int64_t>("id"));
         return delete_chapter(ctx, id);
       }},
  };
}

}  // namespace penlark::commands::chapter
