// A whole book read at once: `get_chapters` of a 5,000-chapter book (about 45 MB of answer),
// and a rename of one chapter of 2 MB.
//
//   whole process: `penlark_invoke get_chapters` beside `sqlite3 -json` of the same rows and
//                  columns, both writing to /dev/null, alternating (wall and processor time);
//                  then `penlark_invoke update_chapter` with a new title beside the bare
//                  statement that renames the chapter;
//   in process:    the command through the real handler and the page bridge's envelope, in a
//                  child process of its own: its peak resident size above its start, beside
//                  the size of the answer itself.
#include <cstdio>
#include <memory>
#include <string>

#include "assets/bridge_protocol.h"
#include "bench_support.h"
#include "commands/command_table.h"
#include "dispatch/dispatcher.h"

namespace {

using namespace penlark;
using namespace penlark::bench;

constexpr int kChapters = 5000;
constexpr int kRounds = 11;
// About 2 MB of text: 676,000 CJK characters of three bytes.
constexpr int kLongChapterChars = 676000;

// The chapter's content made `chars` characters long.
bool grow_chapter(const std::string& store, int64_t id, int chars) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(store.c_str(), &db) == SQLITE_OK;
  sqlite3_stmt* st = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "UPDATE chapters SET content = ?, word_count = ? WHERE id = ?",
                                -1, &st, nullptr) == SQLITE_OK;
  std::string text = cjk_text(static_cast<int>(id), chars);
  if (ok) {
    sqlite3_bind_text(st, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    sqlite3_bind_int(st, 2, chars);
    sqlite3_bind_int64(st, 3, id);
    ok = sqlite3_step(st) == SQLITE_DONE;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return ok;
}

}  // namespace

int main() {
  fs::path root = make_private_home("whole-book");
  std::string store = (root / "data" / "pen_lark" / "tamberly.db").string();
  std::fflush(stdout);
  int saved_stdout = ::dup(1);
  quiet_stdout();  // the preparation's note
  bool seeded = make_store(store, kChapters);
  std::fflush(stdout);
  ::dup2(saved_stdout, 1);
  ::close(saved_stdout);
  if (!seeded) {
    std::fprintf(stderr, "seeding the store failed\n");
    return 1;
  }

  dispatch::Runtime runtime{1, 1};
  dispatch::AppState state;
  state.db_path = store;
  dispatch::Dispatcher handler{commands::build_command_table(),
                               std::make_shared<const dispatch::AppState>(std::move(state)),
                               runtime};
  const std::string args = "{\"bookId\":1}";
  size_t answer_size = 0;
  {
    auto out = dispatch::invoke_and_wait(handler, "get_chapters", args).result;
    if (!out) {
      std::fprintf(stderr, "get_chapters failed: %s\n", out.error().c_str());
      return 1;
    }
    answer_size = out->size();
  }
  Run in_process = median({in_child([&] {
    auto out = dispatch::invoke_and_wait(handler, "get_chapters", args).result;
    if (!out) return false;
    std::string page_text = assets::bridge_reply(std::move(out));
    return page_text.size() > answer_size;
  })});

  std::string invoke = (build_folder() / "penlark_invoke").string();
  auto [ours, reference] = alternate(
      {invoke, "get_chapters", args},
      {"/usr/bin/sqlite3", "-json", store,
       "SELECT id, book_id, user_id, title, word_count, content, summary, is_read, created_at, "
       "updated_at, chapter_index, story_time, season FROM chapters WHERE book_id = 1 ORDER BY "
       "chapter_index ASC"},
      kRounds);

  std::printf("load %s; answer %.1f MiB\n", load_average().c_str(), mib(answer_size));
  ratio_line("get_chapters of 5,000 chapters, whole process", ours.ms, reference.ms, "ms", 1.0);
  ratio_line("  processor time", ours.cpu_ms, reference.cpu_ms, "ms", 1.0);
  std::printf("%-44s ours %10.1f MiB reference %10.1f MiB\n", "  peak resident size", ours.peak_mib,
              reference.peak_mib);
  ratio_line("  in process: peak above start / answer", in_process.growth_mib, mib(answer_size),
             "MiB", 1.5);

  // A rename of a long chapter: the title and the change time, whatever the text's length.
  if (!grow_chapter(store, 1, kLongChapterChars)) {
    std::fprintf(stderr, "making the long chapter failed\n");
    return 1;
  }
  auto [renamed, bare_rename] = alternate(
      {invoke, "update_chapter", "{\"id\":1,\"title\":\"新题\"}"},
      {"/usr/bin/sqlite3", store,
       "UPDATE chapters SET title = '新题', updated_at = unixepoch() WHERE id = 1 AND user_id = 0"},
      kRounds);
  ratio_line("update_chapter renaming a 2 MB chapter", renamed.ms, bare_rename.ms, "ms", 1.5);
  ratio_line("  processor time", renamed.cpu_ms, bare_rename.cpu_ms, "ms", 1.5);
  std::printf("%-44s ours %10.1f MiB reference %10.1f MiB\n", "  peak resident size",
              renamed.peak_mib, bare_rename.peak_mib);
  return 0;
}
