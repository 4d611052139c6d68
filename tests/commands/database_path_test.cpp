// Every story-bible command that reaches the store fails first with the path error when
// start-up could not make the store's folder, before it generates or writes anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/story_commands.h"

namespace penlark::testing {
namespace {

// Puts the store in a state where its folder cannot be created, then sends the commands one after
// another and expects the same path error from each. The set-up works by order: empty the data
// home, put a file where the folder belongs, and then restart so that start-up meets the obstacle.
// The test itself is a table of calls and a loop over it.
class StoryBibleWithoutAStoreFolder : public StoryCommandTest {
 protected:
  void SetUp() override {
    // The base set-up provides the store whose data home is emptied and spoiled below.
    StoryCommandTest::SetUp();
    // The folder's name is taken by a file.
    std::filesystem::remove_all(store().data_home());
    // The data home itself must exist again, because opening a file for writing does not create
    // the folders above it.
    std::filesystem::create_directories(store().data_home());
    // The temporary stream closes at the end of the statement, which leaves an empty regular file
    // on disk before the restart.
    std::ofstream(store().data_home() / "pen_lark") << "";
    // Has to come last. Restarting before the file is in place would let start-up create the
    // folder, and the commands would not fail.
    restart_as_at_startup();
  }
};

TEST_F(StoryBibleWithoutAStoreFolder, EveryCommandAnswersThePathError) {
  // Pairs of a command and its arguments. The arguments have to be complete and of the right type,
  // as a bad one would be answered with an "invalid args" error instead of the path error. The ids
  // need not exist, because no lookup is reached. When a command gains a required argument, its
  // row here must gain it too. Some rows leave the command nothing to do, such as
  // batch_create_conflicts with an empty list, and show that the path is checked even then.
  const char* const kCalls[][2] = {
      {"get_characters", R"({"bookId":1})"},
      {"get_character", R"({"id":"c"})"},
      {"create_character", R"({"bookId":1,"name":"n","importance":1})"},
      {"update_character", R"({"id":"c"})"},
      {"delete_character", R"({"id":"c"})"},
      {"create_extracted_character",
       R"({"bookId":1,"character":{"id":"c","name":"n","importance":1}})"},
      {"update_extracted_character", R"({"character":{"id":"c","name":"n","importance":1}})"},
      {"extract_characters_phased",
       R"({"request":{"content":"","chapter_id":1,"existing_characters":[]}})"},
      {"get_arc_snapshots", R"({"characterId":"c"})"},
      {"get_latest_arc_snapshot", R"({"characterId":"c"})"},
      {"create_arc_snapshot", R"({"request":{"character_id":"c","book_id":1,"chapter_index":1}})"},
      {"get_presence_logs", R"({"bookId":1})"},
      {"get_character_presence_history", R"({"characterId":"c"})"},
      {"create_presence_log", R"({"request":[1,"c","1",1,"p","a",null,null]})"},
      {"get_character_state", R"({"characterId":"c"})"},
      {"save_character_state", R"({"request":{"character_id":"c","book_id":1}})"},
      {"update_character_state", R"({"request":{"character_id":"c"}})"},
      {"get_character_aliases", R"({"characterId":"c"})"},
      {"create_character_alias", R"({"request":[1,"c","a","t"]})"},
      {"delete_character_alias", R"({"id":"a"})"},
      {"get_character_relationships", R"({"fromCharacterId":"c"})"},
      {"create_character_relationship",
       R"({"request":{"from_character_id":"a","to_character_id":"b","relation_type":"r","trust_level":1,"book_id":1}})"},
      {"update_character_relationship",
       R"({"request":{"id":"r","relation_type":"r","trust_level":1}})"},
      {"delete_character_relationship", R"({"id":"r"})"},
      {"get_worldview_entries", R"({"bookId":1})"},
      {"create_location", R"({"bookId":1,"name":"n","firstChapterIndex":1,"importance":1})"},
      {"create_rule", R"({"bookId":1,"name":"n","firstChapterIndex":1,"importance":1})"},
      {"create_item", R"({"bookId":1,"name":"n","firstChapterIndex":1,"importance":1})"},
      {"delete_worldview_entry", R"({"id":"e","entryType":"rule"})"},
      {"get_factions", R"({"bookId":1})"},
      {"create_faction", R"({"bookId":1,"name":"n","firstChapterIndex":1,"importance":1})"},
      {"delete_faction", R"({"id":"f"})"},
      {"get_quests", R"({"bookId":1})"},
      {"create_quest",
       R"({"bookId":1,"name":"n","status":"s","lineType":"l","relatedCharacterIds":[],"relatedElementIds":[],"dependsOnIds":[],"priority":1})"},
      {"update_quest_status", R"({"id":"q","status":"completed"})"},
      {"delete_quest", R"({"id":"q"})"},
      {"migrate_worldview_data", R"({"bookId":1})"},
      {"get_foreshadowing", R"({"bookId":1})"},
      {"get_high_priority_foreshadowings", R"({"bookId":1})"},
      {"get_foreshadowing_stats", R"({"bookId":1})"},
      {"create_foreshadowing",
       R"({"bookId":1,"threadType":"t","title":"t","status":"active","importance":1})"},
      {"update_foreshadowing", R"({"id":"t"})"},
      {"delete_foreshadowing", R"({"id":"t"})"},
      {"trigger_foreshadowing", R"({"id":"t"})"},
      {"abandon_foreshadowing", R"({"id":"t"})"},
      {"detect_foreshadowing_recovery", R"({"chapterId":1})"},
      {"get_timeline_events", R"({"bookId":1})"},
      {"create_timeline_event",
       R"({"bookId":1,"chapterId":1,"chapterIndex":1,"eventType":"e","description":"d"})"},
      {"update_timeline_event", R"({"id":1})"},
      {"delete_timeline_event", R"({"id":1})"},
      {"get_writing_stats", R"({"bookId":1})"},
      {"get_writing_speed_data", R"({"bookId":1,"days":0})"},
      {"get_character_frequency", R"({"bookId":1,"userId":0})"},
      {"get_conflicts", R"({"bookId":1})"},
      {"get_chapter_conflicts", R"({"chapterId":1})"},
      {"update_conflict_status", R"({"id":1,"status":"s"})"},
      {"resolve_conflict", R"({"id":1})"},
      {"ignore_conflict", R"({"id":1})"},
      {"delete_conflict", R"({"id":1})"},
      {"create_conflict",
       R"({"request":[1,"t","minor","d",0,null,null,null,null,null,null,null]})"},
      {"batch_create_conflicts", R"({"requests":[]})"},
      {"cleanup_resolved_conflicts", R"({"days":1})"},
  };
  for (const auto& [command, args] : kCalls) {
    // One expectation serves the whole table, so the trace adds the command's name to a failure
    // message.
    SCOPED_TRACE(command);
    // The last part is the system's own text for a path that uses a regular file as a folder, so
    // it depends on the platform's wording. The two parts before it come from the program and must
    // match exactly.
    EXPECT_EQ(err(command, args), "获取数据库路径失败: 创建目录失败: Not a directory");
  }
  // Counts the rows of the table, so adding or removing a call means changing this number as well.
  EXPECT_EQ(std::size(kCalls), 62u);  // with the three option lists, the 65 commands
}

}  // namespace
}  // namespace penlark::testing
