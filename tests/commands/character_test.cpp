// Characters and their profiles through the real handler.
#include <gtest/gtest.h>

#include "commands/story_commands.h"
#include "common/time_text.h"

namespace penlark::testing {
namespace {

// Exercises the character commands, whose answers join a row in characters with an optional row in
// character_profiles. SetUp makes both kinds through the create command: c1 has profile texts and
// c2 has none, so c2 gets no profile row. The tests change these two and compare against kC1 and
// kC2, whose creation time matches because SetUp pins it. They also look at the tables directly
// where the answer alone cannot tell a missing profile from an empty one.
class CharacterCommands : public StoryCommandTest {
 protected:
  void SetUp() override {
    StoryCommandTest::SetUp();
    expect_cases({
        {"c1 with a profile", "create_extracted_character",
         R"({"bookId":1,"character":{"id":"c1","name":"林远","role_type":"主角","importance":8,)"
         R"("appearance":"黑发","personality":"沉稳"}})",
         R"("c1")"},
        {"c2 without one", "create_extracted_character",
         R"({"bookId":1,"character":{"id":"c2","name":"苏晴","importance":3}})", R"("c2")"},
    });
    sql("UPDATE characters SET created_at = ?", {kMay1});
  }
};

// What went in as role_type comes out as role, and isActive is true without having been sent. Both
// constants must agree with SetUp, as the tests derive their expected texts from them.
constexpr const char* kC1 =
    R"({"appearance":"黑发","background":null,"book_id":1,"createdAt":"2024-05-01 10:00:00",)"
    R"("id":"c1","importance":8,"isActive":true,"name":"林远","personality":"沉稳","role":"主角",)"
    R"("user_id":0})";
// The null appearance, background and personality come from a profile row that does not exist.
constexpr const char* kC2 =
    R"({"appearance":null,"background":null,"book_id":1,"createdAt":"2024-05-01 10:00:00",)"
    R"("id":"c2","importance":3,"isActive":true,"name":"苏晴","personality":null,"role":null,)"
    R"("user_id":0})";

TEST_F(CharacterCommands, ReadsAnswerTheJoinedProfileInKeyOrder) {
  // The importances 8 and 3 put c1 ahead of c2. A missing character answers null and a book
  // without characters answers an empty list; neither is an error.
  expect_cases({
      {"the book's list, most important first", "get_characters", R"({"bookId":1})",
       std::string("[") + kC1 + "," + kC2 + "]"},
      {"one character", "get_character", R"({"id":"c2"})", kC2},
      {"no such character", "get_character", R"({"id":"nobody"})", "null"},
      {"a book without characters", "get_characters", R"({"bookId":7})", "[]"},
  });
}

TEST_F(CharacterCommands, UpdatesMergeTheRowAndReplaceTheWholeProfile) {
  // The cases run as a sequence on the same rows. Fields of the character itself are merged: c2
  // goes from importance 3 to 9 and keeps its name. The profile is replaced as soon as one of its
  // texts is sent, so giving c1 an appearance clears its personality. The extraction then sends no
  // profile text and leaves the profile alone, and its null role_type keeps the stored role.
  expect_cases({
      {"importance only", "update_character", R"({"id":"c2","importance":9})", "null"},
      {"name, role and profile untouched", "get_character", R"({"id":"c2"})",
       with_stand_ins(kC2, {{R"("importance":3)", R"("importance":9)"}})},
      {"appearance only clears the personality", "update_character",
       R"({"id":"c1","appearance":"白发"})", "null"},
      {"c1 after", "get_character", R"({"id":"c1"})",
       with_stand_ins(kC1,
                      {{"黑发", "白发"}, {R"("personality":"沉稳")", R"("personality":null)"}})},
      {"an extraction keeps the role it does not carry", "update_extracted_character",
       R"({"character":{"id":"c1","name":"林远之","role_type":null,"importance":6}})", "null"},
      {"c1 renamed, its profile untouched", "get_character", R"({"id":"c1"})",
       with_stand_ins(kC1, {{"林远", "林远之"},
                            {R"("importance":8)", R"("importance":6)"},
                            {"黑发", "白发"},
                            {R"("personality":"沉稳")", R"("personality":null)"}})},
  });
  // An update without profile texts must not create an empty profile. The JSON would show the same
  // nulls either way, so the table is counted.
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM character_profiles WHERE character_id = 'c2'"), 0);
}

TEST_F(CharacterCommands, DeleteLeavesTheProfileForAReturningId) {
  // Deleting removes the character but not its profile row. When c1 is created again without
  // texts, the create does not touch the old profile, and the join picks it up again.
  expect_cases({
      {"delete", "delete_character", R"({"id":"c1"})", "null"},
      {"delete again", "delete_character", R"({"id":"c1"})", "null"},
      {"gone from the list", "get_characters", R"({"bookId":1})", std::string("[") + kC2 + "]"},
      {"same id again without texts", "create_extracted_character",
       R"({"bookId":1,"character":{"id":"c1","name":"林远","role_type":"主角","importance":8}})",
       R"("c1")"},
  });
  // The row is new and carries the real time, which has to be pinned again before comparing with
  // kC1.
  sql("UPDATE characters SET created_at = ?", {kMay1});
  // Black hair and the calm personality are back although the second create did not send them.
  EXPECT_EQ(ok("get_character", R"({"id":"c1"})"), kC1);
}

TEST_F(CharacterCommands, CreateGivesAFreshIdAndTheCurrentTime) {
  // Taken before the create, this is the lower bound for the stored time. Both bounds are
  // inclusive, since everything may happen within one second.
  int64_t before = unix_now();
  auto id =
      ok_string("create_character", R"({"bookId":1,"name":"无名","importance":1,"roleType":null})");
  EXPECT_TRUE(is_uuid_v4(id)) << id;
  // The same name twice is allowed and gives a new id, and roleType may be null or left out.
  EXPECT_NE(ok_string("create_character", R"({"bookId":1,"name":"无名","importance":1})"), id);
  int64_t stored = sql_int("SELECT created_at FROM characters WHERE id = ?", {id});
  EXPECT_GE(stored, before);
  EXPECT_LE(stored, unix_now());
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM character_profiles WHERE character_id = ?", {id}), 0);
}

TEST_F(CharacterCommands, RejectionsAndErrorTexts) {
  // Where two keys are missing, the error names bookId, the first one. The value 2147483648 is one
  // more than a signed 32-bit integer can hold. The duplicate c2 also sends an appearance, which
  // matters for the profile count below.
  expect_cases({
      {"update of a missing character", "update_character", R"({"id":"nobody","name":"x"})",
       "角色不存在: nobody", true},
      {"extracted update of a missing one", "update_extracted_character",
       R"({"character":{"id":"ghost","name":"x","importance":1}})", "角色不存在: ghost", true},
      {"an id used twice", "create_extracted_character",
       R"({"bookId":1,"character":{"id":"c2","name":"重","importance":1,"appearance":"a"}})",
       "创建角色失败: UNIQUE constraint failed: characters.id", true},
      {"a book that does not exist", "create_character",
       R"({"bookId":99,"name":"x","importance":1})", "创建角色失败: FOREIGN KEY constraint failed",
       true},
      {"first missing key named", "create_character", R"({"importance":1})",
       "invalid args `bookId` for command `create_character`: command create_character missing "
       "required key bookId",
       true},
      {"required key null", "create_character", R"({"bookId":1,"name":null,"importance":1})",
       "invalid args `name` for command `create_character`: invalid type: null, expected a string",
       true},
      {"an id given as a number", "get_character", R"({"id":5})",
       "invalid args `id` for command `get_character`: invalid type: integer `5`, expected a "
       "string",
       true},
      {"importance beyond 32 bits", "update_character", R"({"id":"c1","importance":2147483648})",
       "invalid args `importance` for command `update_character`: invalid value: integer "
       "`2147483648`, expected i32",
       true},
      {"extraction character without a name", "create_extracted_character",
       R"({"bookId":1,"character":{"id":"c9","importance":1}})",
       "invalid args `character` for command `create_extracted_character`: missing field `name`",
       true},
  });
  EXPECT_EQ(rows("characters"), 2);
  // The one profile is that of c1. The refused duplicate of c2 did not get as far as writing its
  // appearance.
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM character_profiles"), 1);
}

// The character and its profile are two separate writes, the character first. An error from the
// second does not undo the first, so a caller that sees the error may still find the character
// changed.
TEST_F(CharacterCommands, AFailedProfileWriteLeavesTheCharacter) {
  // The trigger makes an insert into character_profiles fail with a known message. The calls below
  // use c3 and c2, which have no profile yet and so need an insert.
  sql("CREATE TRIGGER refuse BEFORE INSERT ON character_profiles "
      "BEGIN SELECT RAISE(ABORT, 'profile refused'); END");
  EXPECT_EQ(
      err("create_extracted_character",
          R"({"bookId":1,"character":{"id":"c3","name":"x","importance":1,"background":"b"}})"),
      "保存角色档案失败: profile refused");
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM characters WHERE id = 'c3'"), 1);
  EXPECT_EQ(err("update_character", R"({"id":"c2","name":"新名","background":"b"})"),
            "保存角色档案失败: profile refused");
  // The new name was stored even though the command answered an error.
  EXPECT_EQ(sql_text("SELECT name FROM characters WHERE id = 'c2'"), "新名");
}

TEST_F(CharacterCommands, PhasedExtractionOnlyChecksTheChapter) {
  ::testing::internal::CaptureStdout();
  // The content names a character, yet both answer lists are empty: the command looks up the
  // chapter and extracts nothing. A chapter that does not exist is an error even with empty
  // content.
  expect_cases({
      {"an existing chapter", "extract_characters_phased",
       R"({"request":{"content":"林远来了","chapter_id":2,)"
       R"("existing_characters":[{"id":"c1","name":"林远"}]}})",
       R"({"new_characters":[],"updated_characters":[]})"},
      {"no such chapter", "extract_characters_phased",
       R"({"request":{"content":"","chapter_id":99,"existing_characters":[]}})",
       "查询章节失败: Query returned no rows", true},
      {"the list is required", "extract_characters_phased",
       R"({"request":{"content":"","chapter_id":2}})",
       "invalid args `request` for command `extract_characters_phased`: missing field "
       "`existing_characters`",
       true},
  });
  // The first call prints its start and its end. The second prints the start and then fails on the
  // chapter, and the third is refused for its arguments before anything is printed.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[DEBUG] extract_characters_phased 被调用: chapter_id=2, new_count=0, update_count=0\n"
            "[DEBUG] 角色提取完成: new=0, updated=0\n"
            "[DEBUG] extract_characters_phased 被调用: chapter_id=99, new_count=0, "
            "update_count=0\n");
  EXPECT_EQ(rows("characters"), 2);
}

}  // namespace
}  // namespace penlark::testing
