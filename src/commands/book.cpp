/*
 * Runs each book command against the store in the name of the locally stored user. A command first
 * resolves a Scope, which fixes the store path and the owner id, and then makes one repository
 * call limited to that owner. Repository failures come back as a worded prefix plus the cause. A
 * book that isn't found is null for a read but an error for an update. book_commands binds the
 * page's command names to these functions and decodes their arguments.
 */
#include "commands/book.h"

#include <fmt/format.h>

#include "common/time_text.h"
#include "dispatch/runtime.h"
#include "records/manuscript.h"
#include "repositories/book.h"
#include "storage/user_storage.h"

namespace penlark::commands::book {
namespace {

namespace repo = repositories::book;
using dispatch::Args;
using dispatch::CommandContext;

// The steps every book command starts with: the store's path and the owner.
struct Scope {
  std::string path;
  int64_t user_id;
};

// A failed store path returns before the user file is read. Having no user is not a failure: the
// scope then carries owner 0 and the command goes on.
Expected<Scope, std::string> scope(const CommandContext& ctx) {
  auto path = PL_TRY(ctx.store_path());
  return Scope{std::move(path), book_command_current_user()};
}

}  // namespace

int64_t book_command_current_user() {
  // The read runs on the blocking pool, but get() waits for it, so the calling thread is held
  // until the file is loaded.
  auto loaded = dispatch::shared_runtime()
                    .spawn_blocking([] {
                      return storage::user_storage_load(storage::user_file_path_or_fallback());
                    })
                    .get();
  // Two layers are tested: the load may have failed, or it may have worked and found no user. Both
  // give 0, so a caller can't tell an unreadable file from an absent user.
  if (!loaded || !*loaded) return 0;
  return (*loaded)->id;
}

CommandResult get_books(const CommandContext& ctx) {
  auto s = PL_TRY(scope(ctx));
  auto books = repo::list_books(s.path, s.user_id);
  if (!books) return fail(with_cause("查询书籍失败: ", books.error()));
  return dispatch::answer(json(*books));
}

CommandResult get_book(const CommandContext& ctx, int64_t id) {
  auto s = PL_TRY(scope(ctx));
  auto book = repo::get_book(s.path, id, s.user_id);
  if (!book) return fail(with_cause("查询书籍失败: ", book.error()));
  // The query ran but gave no book; that is an answer, not an error.
  if (!*book) return dispatch::answer_null();
  return dispatch::answer(json(**book));
}

CommandResult create_book(const CommandContext& ctx, const std::string& title,
                          const std::optional<std::string>& description,
                          const std::optional<std::string>& cover_url,
                          const std::optional<std::string>& type_name) {
  auto s = PL_TRY(scope(ctx));
  // Formatted once and used for both times, so a new book starts with equal created_at and
  // updated_at.
  std::string now = format_unix_timestamp(ctx.now());
  Book record{
      .id = 0,
      .title = title,
      .user_id = s.user_id,
      .description = description,
      .type_id = 1,
      .type_name = type_name,
      .chapter_count = 0,
      .is_completed = false,
      .created_at = now,
      .updated_at = now,
      .cover_url = cover_url,
  };
  // The record goes in with id 0; the id the page gets is the one the repository returns.
  auto id = repo::create_book(s.path, record);
  if (!id) return fail(with_cause("创建书籍失败: ", id.error()));
  // A bare decimal is already valid JSON, so the number 42 is answered as the text 42 without a
  // JSON value being built.
  return fmt::format("{}", *id);
}

CommandResult update_book(const CommandContext& ctx, int64_t id,
                          const std::optional<std::string>& title,
                          const std::optional<std::string>& description) {
  auto s = PL_TRY(scope(ctx));
  auto edited = repo::edit_book(s.path, id, s.user_id, title, description, ctx.now());
  if (!edited) {
    // The error carries the step it happened in: a failure while reading the book is worded as a
    // query failure, and other steps as an update failure.
    bool read = edited.error().step == repositories::WriteStep::Read;
    return fail(with_cause(read ? "查询书籍失败: " : "更新书籍失败: ", edited.error().error));
  }
  // The edit ran without error but had no book to change, for instance id 7 gives "书籍不存在: 7".
  if (!*edited) return fail(fmt::format("书籍不存在: {}", id));
  return dispatch::answer_null();
}

CommandResult delete_book(const CommandContext& ctx, int64_t id) {
  auto s = PL_TRY(scope(ctx));
  auto result = repo::delete_book(s.path, id, s.user_id);
  if (!result) return fail(with_cause("删除书籍失败: ", result.error()));
  // The repository's own result is passed on as JSON; unlike update_book, nothing here turns a
  // missing book into an error.
  return dispatch::answer(json(*result));
}

std::vector<dispatch::CommandSpec> book_commands() {
  using dispatch::Mode;
  // The quoted names are the page's contract, so renaming one breaks its callers. PL_TRY ends a
  // call at the first argument that doesn't decode, before the store is touched.
  return {
      {"get_books", Mode::Async,
       [](CommandContext& ctx, const Args&) -> CommandResult { return get_books(ctx); }},
      {"get_book", Mode::Async,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto id = PL_TRY(a.get<int64_t>("id"));
         return get_book(ctx, id);
       }},
      {"create_book", Mode::Async,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto title = PL_TRY(a.get<std::string>("title"));
         auto description = PL_TRY(a.get<std::optional<std::string>>("description"));
         auto cover_url = PL_TRY(a.get<std::optional<std::string>>("coverUrl"));
         auto type_name = PL_TRY(a.get<std::optional<std::string>>("typeName"));
         return create_book(ctx, title, description, cover_url, type_name);
       }},
      {"update_book", Mode::Async,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto id = PL_TRY(a.get<int64_t>("id"));
         auto title = PL_TRY(a.get<std::optional<std::string>>("title"));
         auto description = PL_TRY(a.get<std::optional<std::string>>("description"));
         return update_book(ctx, id, title, description);
       }},
      {"delete_book", Mode::Async,
       [](CommandContext& ctx, const Args& a) -> CommandResult {
         auto id = PL_TRY(a.get<int64_t>("id"));
         return delete_book(ctx, id);
       }},
  };
}

}  // namespace penlark::commands::book
