// Every manuscript command that reaches the store answers the path error when start-up could
// not make the store's folder: the reason start-up met, not a store made somewhere else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "manuscript_fixture.h"

namespace penlark::testing {
namespace {

// Puts a plain file where the store's folder belongs, restarts the handler and checks that thirty
// commands answer with one and the same path error. SetUp does the blocking before each test, so
// the tests themselves only send calls. One more test shows that a command with a fixed list still
// works in this state.
class WithoutAStoreFolder : public ManuscriptTest {
 protected:
  void SetUp() override {
    // The folder's name is taken by a file.
    std::filesystem::remove_all(store().data_home());
    // remove_all deletes the data home itself, and an ofstream does not create missing parent
    // folders. Without this line there would be no file to block the name.
    std::filesystem::create_directories(store().data_home());
    // The temporary stream closes at the end of the statement, so the file is in place before the
    // restart.
    std::ofstream(store().data_home() / "pen_lark") << "";
    restart_as_at_startup();
  }
};

TEST_F(WithoutAStoreFolder, EveryCommandAnswersThePathError) {
  // Each row pairs a command with arguments that carry its keys, so that a missing key is not what
  // gets reported. The ids need no rows behind them, as the calls fail before anything is looked
  // up.
  const char* const kCalls[][2] = {
      {"get_books", "{}"},
      {"get_book", R"({"id":1})"},
      {"create_book", R"({"title":"t"})"},
      {"update_book", R"({"id":1})"},
      {"delete_book", R"({"id":1})"},
      {"get_chapters", R"({"bookId":1})"},
      {"get_chapters_paginated", R"({"bookId":1,"offset":0,"limit":1})"},
      {"get_chapter_count", R"({"bookId":1})"},
      {"get_chapter", R"({"id":1})"},
      {"create_chapter", R"({"bookId":1,"title":"t","content":"c","chapterIndex":1})"},
      {"update_chapter", R"({"id":1})"},
      {"delete_chapter", R"({"id":1})"},
      {"get_chapter_versions", R"({"chapterId":1})"},
      {"get_version_detail", R"({"versionId":1})"},
      {"create_version_snapshot", R"({"chapterId":1})"},
      {"add_version_notes", R"({"versionId":1,"notes":"n"})"},
      {"restore_version", R"({"chapterId":1,"versionId":1})"},
      {"compare_versions", R"({"versionId1":1,"versionId2":2})"},
      {"delete_version", R"({"versionId":1})"},
      {"cleanup_old_versions", R"({"chapterId":1})"},
      {"get_layer_state", R"({"userId":1,"chapterId":1})"},
      {"save_layer_state",
       R"({"request":{"userId":1,"chapterId":1,"schemaVersion":2,"layer1Tone":"t",)"
       R"("layer1NarrativeStyle":"n","layer2UnresolvedThreads":"u","layer2ArcPhase":"a",)"
       R"("layer3Location":"l","layer3Time":"t","layer3EmotionalBaseline":"e",)"
       R"("layer3SceneStatus":"s"}})"},
      {"delete_layer_state", R"({"userId":1,"chapterId":1})"},
      {"get_plot_guide", R"({"chapterId":1})"},
      {"get_unapplied_plot_guide", R"({"bookId":1})"},
      {"get_plot_guides_by_book", R"({"bookId":1})"},
      {"save_plot_guide",
       R"({"request":{"book_id":1,"intent_type":"climax","emotion_curve_start":1,)"
       R"("emotion_curve_end":2}})"},
      {"mark_plot_guide_applied", R"({"id":1})"},
      {"delete_plot_guide", R"({"id":1})"},
      {"get_recent_writings", "{}"},
  };
  ::testing::internal::CaptureStdout();  // the lines of the layer and recent-writings commands
  for (const auto& [command, args] : kCalls) {
    SCOPED_TRACE(command);
    EXPECT_EQ(err(command, args), "获取数据库路径失败: 创建目录失败: Not a directory");
  }
  ::testing::internal::GetCapturedStdout();
  // Guards against a row lost unnoticed; adding a command to the table means raising this number.
  EXPECT_EQ(std::size(kCalls), 30u);
  // The name still belongs to the file, so no failed call swapped it for a folder.
  EXPECT_FALSE(std::filesystem::is_directory(store().data_home() / "pen_lark"));
}

// The option lists need no store.
TEST_F(WithoutAStoreFolder, TheIntentTypesStillAnswer) {
  EXPECT_EQ(json::parse(ok("get_intent_types", "{}")).size(), 9u);
}

}  // namespace
}  // namespace penlark::testing
