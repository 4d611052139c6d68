// The program's own table and the shell's commands, through the real handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "commands/command_table.h"
#include "dispatch/dispatcher.h"
#include "support/temp_env.h"

namespace penlark::dispatch {
namespace {

// A set insert reports false in `second` when the name is already there, so a repeated row fails
// at its second appearance. The check matters to the next test too: that one fills a map with
// `emplace`, which keeps the first row and drops a repeat without a word.
TEST(CommandTable, NamesAreUnique) {
  std::set<std::string_view> names;
  // `EXPECT_TRUE` rather than `ASSERT_TRUE` lets the loop run on, so one run reports all the
  // repeated names.
  for (const auto& row : commands::build_command_table())
    EXPECT_TRUE(names.insert(row.name).second) << "listed twice: " << row.name;
}

// The interface's contract: every command the page may call, with the thread it runs on. Written
// out by hand, by the area of its body, so that a row renamed, dropped, added or moved between
// the main thread and the runtime is caught here rather than by a page that hangs or is told
// "Command … not found". Remote bodies run on the runtime too: they count as asynchronous.
enum class Kind { S, A };

// One expected row. The name is a view of a string literal, which lives as long as the program, so
// the views can be copied into the maps below without owning anything.
struct Listed {
  std::string_view name;
  Kind kind;
};

// The order of rows has no effect, since the test reads them into a map. Adding or removing a
// command means changing the table, this list and the total of 129 below, and the 82 as well when
// the command is synchronous. Moving a command between threads changes its letter here and the 82,
// but not the total.
constexpr Listed kCommands[] = {
    // Shell.
    {"get_local_ip", Kind::A},
    {"get_stored_user", Kind::A},
    {"clear_stored_user", Kind::A},
    // Dispatch itself.
    {"greet", Kind::S},
    // Manuscript: the chapter reads the handler decodes itself.
    {"get_chapters", Kind::S},
    {"get_chapters_paginated", Kind::S},
    {"get_chapter_count", Kind::S},
    {"get_chapter", Kind::S},
    // Manuscript, synchronous.
    {"delete_chapter", Kind::S},
    {"get_version_detail", Kind::S},
    {"restore_version", Kind::S},
    {"compare_versions", Kind::S},
    {"cleanup_old_versions", Kind::S},
    {"save_layer_state", Kind::S},
    {"get_plot_guide", Kind::S},
    {"get_unapplied_plot_guide", Kind::S},
    {"mark_plot_guide_applied", Kind::S},
    {"suggest_plot_directions", Kind::S},
    {"get_intent_types", Kind::S},
    {"get_plot_guides_by_book", Kind::S},
    {"create_chapter", Kind::S},
    {"update_chapter", Kind::S},
    {"get_recent_writings", Kind::S},
    {"get_chapter_versions", Kind::S},
    {"add_version_notes", Kind::S},
    {"create_version_snapshot", Kind::S},
    {"delete_version", Kind::S},
    {"get_layer_state", Kind::S},
    {"delete_layer_state", Kind::S},
    {"save_plot_guide", Kind::S},
    {"delete_plot_guide", Kind::S},
    // Manuscript: books.
    {"get_books", Kind::A},
    {"get_book", Kind::A},
    {"create_book", Kind::A},
    {"update_book", Kind::A},
    {"delete_book", Kind::A},
    // Story bible, synchronous.
    {"get_characters", Kind::S},
    {"create_character", Kind::S},
    {"update_character", Kind::S},
    {"update_character_relationship", Kind::S},
    {"extract_characters_phased", Kind::S},
    {"create_extracted_character", Kind::S},
    {"update_extracted_character", Kind::S},
    {"create_character_alias", Kind::S},
    {"delete_character_alias", Kind::S},
    {"create_presence_log", Kind::S},
    {"create_arc_snapshot", Kind::S},
    {"create_location", Kind::S},
    {"create_rule", Kind::S},
    {"create_faction", Kind::S},
    {"delete_faction", Kind::S},
    {"migrate_worldview_data", Kind::S},
    {"get_writing_stats", Kind::S},
    {"get_writing_speed_data", Kind::S},
    {"get_foreshadowing", Kind::S},
    {"create_foreshadowing", Kind::S},
    {"delete_foreshadowing", Kind::S},
    {"get_high_priority_foreshadowings", Kind::S},
    {"create_timeline_event", Kind::S},
    {"update_timeline_event", Kind::S},
    {"get_character", Kind::S},
    {"delete_character", Kind::S},
    {"get_character_state", Kind::S},
    {"save_character_state", Kind::S},
    {"update_character_state", Kind::S},
    {"get_character_relationships", Kind::S},
    {"create_character_relationship", Kind::S},
    {"delete_character_relationship", Kind::S},
    {"get_character_aliases", Kind::S},
    {"get_presence_logs", Kind::S},
    {"get_character_presence_history", Kind::S},
    // Beyond the interface's list: a re-saved chapter's presence records are replaced.
    {"delete_chapter_presence_logs", Kind::S},
    {"get_arc_snapshots", Kind::S},
    {"get_latest_arc_snapshot", Kind::S},
    {"get_worldview_entries", Kind::S},
    {"get_factions", Kind::S},
    {"create_item", Kind::S},
    {"delete_worldview_entry", Kind::S},
    {"get_quests", Kind::S},
    {"create_quest", Kind::S},
    {"update_quest_status", Kind::S},
    {"delete_quest", Kind::S},
    {"get_character_frequency", Kind::S},
    {"update_foreshadowing", Kind::S},
    {"detect_foreshadowing_recovery", Kind::S},
    {"get_foreshadowing_stats", Kind::S},
    {"trigger_foreshadowing", Kind::S},
    {"abandon_foreshadowing", Kind::S},
    {"get_timeline_events", Kind::S},
    {"delete_timeline_event", Kind::S},
    // Story bible: conflict records.
    {"get_conflicts", Kind::A},
    {"get_chapter_conflicts", Kind::A},
    {"resolve_conflict", Kind::A},
    {"ignore_conflict", Kind::A},
    {"delete_conflict", Kind::A},
    {"create_conflict", Kind::A},
    {"batch_create_conflicts", Kind::A},
    {"update_conflict_status", Kind::A},
    {"cleanup_resolved_conflicts", Kind::A},
    {"get_severity_levels", Kind::A},
    {"get_conflict_statuses", Kind::A},
    {"get_conflict_types", Kind::A},
    // Writing service.
    {"get_hot_ideas", Kind::A},
    {"get_hot_idea_detail", Kind::A},
    {"get_writing_tools", Kind::A},
    {"get_tool_nodes", Kind::A},
    {"generate_with_tool_stream", Kind::A},
    {"chat_with_deepseek_stream", Kind::A},
    {"get_enabled_sensitive_words", Kind::A},
    {"check_sensitive_text", Kind::A},
    {"get_sensitive_words", Kind::A},
    {"add_sensitive_word", Kind::A},
    {"remove_sensitive_word", Kind::A},
    {"filter_sensitive_words", Kind::A},
    {"submit_feedback", Kind::A},
    // Story analysis.
    {"infer_worldview", Kind::A},
    {"detect_conflicts", Kind::A},
    // Pairing and sync.
    {"generate_pairing_code", Kind::A},
    {"get_current_pairing_code", Kind::A},
    {"validate_pairing_code", Kind::A},
    {"check_pairing_status", Kind::A},
    {"check_pairing_device_info", Kind::A},
    {"get_paired_device", Kind::A},
    {"unpair_device", Kind::A},
    {"check_pairing_crowded", Kind::A},
    {"prepare_sync", Kind::A},
    {"cancel_sync", Kind::A},
    {"get_sync_progress", Kind::A},
    {"push_database_to_app", Kind::A},
};

// A scoped enum has no printed form of its own, so the comparison is made on these words and a
// failure reads "sync" against "async" instead of raw bytes.
const char* kind_text(Kind k) { return k == Kind::S ? "sync" : "async"; }

// Compares the hand-written list with the built table in both directions: names missing from the
// table and names missing from the list are reported separately, and a name found in both must
// agree on its kind.
TEST(CommandTable, MatchesTheInterfacesListBothWays) {
  std::map<std::string_view, Kind> expected;
  // A repeat here stops the test at once, because the comparisons that follow assume one kind for
  // one name.
  for (const auto& e : kCommands)
    ASSERT_TRUE(expected.emplace(e.name, e.kind).second) << "listed twice here: " << e.name;
  // The two comparisons below would still pass if a command were taken out of the list and the
  // table together. Pinning the size makes such a change show up as a number that has to be edited
  // on purpose.
  ASSERT_EQ(expected.size(), 129u);
  // 82 synchronous rows out of 129 leave 47 asynchronous ones. Pinning the split also catches a
  // command whose kind was changed on both sides at once.
  ASSERT_EQ(std::count_if(std::begin(kCommands), std::end(kCommands),
                          [](const Listed& e) { return e.kind == Kind::S; }),
            82);

  // The keys are views that are read after the filling loop has ended, so a row's name must point
  // at text that stays alive past the loop, as a literal does.
  std::map<std::string_view, Kind> registered;
  for (const auto& row : commands::build_command_table())
    registered.emplace(row.name, row.mode == Mode::Sync ? Kind::S : Kind::A);

  // A missing name is recorded and the loop goes on, so a single run shows the whole difference
  // between the two sides instead of its first entry.
  for (const auto& [name, kind] : expected) {
    // `find` is used rather than `operator[]`, which would insert the missing name with kind `S`
    // and hide the gap.
    auto found = registered.find(name);
    if (found == registered.end()) {
      ADD_FAILURE() << "not registered: " << name;
    } else {
      // One side is made a `std::string` so that the characters are compared. Two plain `const
      // char*` values would be compared as addresses.
      EXPECT_EQ(kind_text(found->second), std::string(kind_text(kind))) << name;
    }
  }
  // The reverse direction: a command that was registered without being added to the list is caught
  // here, which the loop above can't see.
  for (const auto& [name, kind] : registered)
    EXPECT_TRUE(expected.count(name)) << "registered but not in the interface's list: " << name;
}

// Gives each test its own environment, runtime, state and dispatcher, so a user file written by
// one test isn't there for the next.
class ShellCommands : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse. The environment therefore stands
  // before the runtime and dispatcher start and is still there while they shut down; the runtime
  // likewise outlives the dispatcher that was given it.
  testing::TempEnv env;
  Runtime runtime{2, 1};
  Dispatcher dispatcher{commands::build_command_table(),
                        std::make_shared<const dispatch::AppState>(), runtime};
};

// Pins the error text for a missing argument word for word, but asks of the greeting just that it
// contains the name, so its wording may change freely.
TEST_F(ShellCommands, GreetInsertsTheName) {
  auto out = invoke_and_wait(dispatcher, "greet", R"({"name":"writer"})");
  // The streamed `error()` is evaluated only when the assertion fails, so it isn't asked of a
  // result that holds a value. The other tests rely on this as well.
  ASSERT_TRUE(out.result) << out.result.error();
  // A command's result is JSON text. A returned string arrives with quotes and escapes, so it is
  // parsed before its contents are searched.
  auto text = json::parse(*out.result).get<std::string>();
  EXPECT_NE(text.find("writer"), std::string::npos) << text;
  auto missing = invoke_and_wait(dispatcher, "greet", "{}").result;
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `name` for command `greet`: command greet missing required key name");
}

// The outcome depends on the network of the machine running the test, so both are accepted: a JSON
// string, or an error that starts with the fixed prefix.
TEST_F(ShellCommands, LocalIpIsAStringOrTheLookupFailure) {
  auto out = invoke_and_wait(dispatcher, "get_local_ip", "{}").result;
  if (out) {
    EXPECT_TRUE(json::parse(*out).is_string()) << *out;
  } else {
    // `rfind` with position 0 can match only at the very start, which makes it a starts-with test.
    // What follows the prefix depends on the system and is left unchecked.
    EXPECT_EQ(out.error().rfind("获取本机IP失败: ", 0), 0u) << out.error();
  }
}

// Having no stored user is a normal answer, JSON `null`, and not an error. The read also leaves
// the folder in place.
TEST_F(ShellCommands, StoredUserOnAFreshInstallIsNullAndMakesTheFolder) {
  auto out = invoke_and_wait(dispatcher, "get_stored_user", "{}").result;
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "null");
  EXPECT_TRUE(std::filesystem::is_directory(env.config_home() / "com.zorvane.pen_lark"));
}

// A file that is present but can't be read as a user record is an error, unlike an absent file,
// which gives `null`. The two cases must stay apart, or a damaged record would look like a
// signed-out user.
TEST_F(ShellCommands, StoredUserThatIsNotARecordIsRejected) {
  auto dir = env.config_home() / "com.zorvane.pen_lark";
  // An output stream doesn't create missing folders, so the folder has to exist before the file is
  // opened.
  std::filesystem::create_directories(dir);
  // The stream is a temporary, destroyed at the end of the statement. That closes the file before
  // the command reads it.
  std::ofstream(dir / "user.json") << "";
  auto out = invoke_and_wait(dispatcher, "get_stored_user", "{}").result;
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().rfind("反序列化失败: ", 0), 0u) << out.error();
}

// Token fields that are absent from the file stay absent from the answer, while `device_info`,
// given as `null`, is answered as `null`. The whole text is compared, so key order is pinned as
// well.
TEST_F(ShellCommands, StoredUserWithoutTokensHasNoTokenKeys) {
  auto dir = env.config_home() / "com.zorvane.pen_lark";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "user.json")
      << R"({"id":7,"nickname":"林","avatar":"","gender":1,"status":0,)"
         R"("login_time":"2024-05-01 10:00:00","device_info":null})";
  auto out = invoke_and_wait(dispatcher, "get_stored_user", "{}").result;
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, R"({"id":7,"nickname":"林","avatar":"","gender":1,"status":0,)"
                  R"("login_time":"2024-05-01 10:00:00","device_info":null})");
}

// Starts from a record that holds a token, so that a removal which left anything readable behind
// would show in the second read.
TEST_F(ShellCommands, ClearStoredUserRemovesTheFileSoNoTokenIsReadAfter) {
  auto dir = env.config_home() / "com.zorvane.pen_lark";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "user.json")
      << R"({"id":7,"nickname":"林","avatar":"","gender":1,"status":0,)"
         R"("login_time":"2024-05-01 10:00:00","device_info":null,"jwt_token":"t"})";
  auto cleared = invoke_and_wait(dispatcher, "clear_stored_user", "{}").result;
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(*cleared, "null");
  // The file itself must be gone. An emptied file would still exist and would have to be parsed by
  // the next read.
  EXPECT_FALSE(std::filesystem::exists(dir / "user.json"));
  // Reading again through the same dispatcher shows that no copy of the user was kept in memory
  // after the file was removed.
  auto out = invoke_and_wait(dispatcher, "get_stored_user", "{}").result;
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "null");
  // Signing out twice is no failure.
  auto again = invoke_and_wait(dispatcher, "clear_stored_user", "{}").result;
  // An absent file counts as already cleared, so the command can be repeated without first
  // checking whether anyone is signed in.
  EXPECT_TRUE(again) << again.error();
}

}  // namespace
}  // namespace penlark::dispatch
