// The exact JSON text of every manuscript record as the page receives it: key style, key
// order (sorted for books, deletion reports and chapters; declared for the others) and
// null for every absent optional.
#include <gtest/gtest.h>

#include "common/bridge_envelope.h"
#include "manuscript_fixture.h"
#include "records/manuscript.h"

namespace penlark::testing {
namespace {

// Stores rows with known values, calls the reading commands and compares the whole answer as text,
// so a change in key order, key style, escaping or null handling fails a test. Two tests skip the
// database and hand Chapter objects to chapter_json and chapters_json, to check escaping and the
// storage reserved for the result. Several expectations contain the id 1, which holds because the
// fixture's store starts without rows in those tables.
class RecordJson : public ManuscriptTest {};

TEST_F(RecordJson, BookKeysSortedMixedStyleNullsKept) {
  int64_t id = insert_book("长夜\"行\\", 0, 100);
  EXPECT_EQ(ok("get_book", fmt::format(R"({{"id":{}}})", id)),
            fmt::format(R"({{"chapter_count":0,"cover_url":null,"createdAt":"1970-01-01 00:00:50",)"
                        R"("description":null,"id":{},"is_completed":false,"title":"长夜\"行\\",)"
                        R"("type_id":1,"type_name":null,"updatedAt":"1970-01-01 00:01:40",)"
                        R"("user_id":0}})",
                        id));
}

TEST_F(RecordJson, ChapterKeysSortedSnakeCase) {
  int64_t book = insert_book("书");
  int64_t id = insert_chapter(book, "第一章\n", 3);
  // The tab is a real character in the SQL text, and the answer must show it as an escape. The
  // NULL time has to stay in the record as null.
  sql("UPDATE chapters SET summary = 'a\tb', updated_at = NULL, season = '春' WHERE id = ?", {id});
  auto expected = fmt::format(
      R"({{"book_id":{},"chapter_index":3,"content":"正文","created_at":"1970-01-01 00:01:00",)"
      R"("id":{},"is_read":false,"season":"春","story_time":null,"summary":"a\tb",)"
      R"("title":"第一章\n","updated_at":null,"user_id":0,"word_count":2}})",
      book, id);
  EXPECT_EQ(ok("get_chapter", fmt::format(R"({{"id":{}}})", id)), expected);
  // The list must carry exactly the same record text as the single read, only wrapped in brackets.
  EXPECT_EQ(ok("get_chapters", fmt::format(R"({{"bookId":{}}})", book)), "[" + expected + "]");
}

TEST_F(RecordJson, ChapterTextEscapesLikeTheJsonWriter) {
  Chapter c;
  c.title = std::string("q\"b\\s\b\f\n\r\t\x01\x1f\x7f") + "中";
  c.content = "";
  c.created_at = "x";
  std::string text = chapter_json(c);
  auto parsed = json::parse(text);
  // Parsing and dumping again must give identical bytes, which checks key order and escapes
  // against the JSON library itself.
  EXPECT_EQ(parsed.dump(), text);
  EXPECT_EQ(parsed["title"], c.title);
  EXPECT_NE(text.find(R"("q\"b\\s\b\f\n\r\t\u0001\u001f)"), std::string::npos) << text;
  EXPECT_EQ(chapters_json({}), "[]");
}

// A chapter's text is counted before it is written: its storage holds the text and the page
// bridge's envelope exactly, so a long one is never copied to grow or to be wrapped.
TEST_F(RecordJson, ChapterTextsAreSizedForTheBridge) {
  Chapter c;
  c.title = "“引号”\"q\"\n";
  // Escaping changes the length: these 8003 characters take 11006 bytes in JSON, because 3003 of
  // them need two bytes each. Storage sized from the raw text would be too small.
  c.content = std::string(5000, 'x') + "\n\t\"" + std::string(3000, '\n');
  c.summary = "摘要";
  c.created_at = "2024-01-02 03:04:05";
  const std::string one = chapter_json(c);
  // The capacity must be exact. A string that had grown while being written would usually end up
  // with some other spare room.
  EXPECT_EQ(one.capacity(), one.size() + bridge_envelope::kRoom);
  EXPECT_EQ(json::parse(one).dump(), one);
  // A default Chapter between two long ones checks that the size also adds up for empty fields and
  // for the commas and brackets.
  const std::string list = chapters_json({c, Chapter{}, c});
  EXPECT_EQ(list.capacity(), list.size() + bridge_envelope::kRoom);
  EXPECT_EQ(list, "[" + one + "," + chapter_json(Chapter{}) + "," + one + "]");
}

TEST_F(RecordJson, VersionDeclaredOrder) {
  int64_t book = insert_book("书");
  int64_t chapter = insert_chapter(book, "章");
  sql("INSERT INTO chapter_versions (chapter_id, version_number, content, summary, "
      "is_auto_saved, restore_comment, created_at, user_id) VALUES (?, 1, '旧', NULL, 1, NULL, 0, "
      "0)",
      {chapter});
  int64_t id = sql_int("SELECT MAX(id) FROM chapter_versions");
  EXPECT_EQ(ok("get_version_detail", fmt::format(R"({{"versionId":{}}})", id)),
            fmt::format(R"({{"id":{},"chapter_id":{},"version_number":1,"content":"旧",)"
                        R"("summary":null,"is_auto_saved":true,"restore_comment":null,)"
                        R"("created_at":"1970-01-01 00:00:00","user_id":0}})",
                        id, chapter));
}

TEST_F(RecordJson, VersionDiffDeclaredOrder) {
  int64_t book = insert_book("书");
  int64_t chapter = insert_chapter(book, "章");
  // Going from aab to abc, c is the one addition. Both a and b still occur in the new text, so the
  // dropped second a is not reported as a deletion, and 2 characters count as unchanged.
  sql("INSERT INTO chapter_versions (chapter_id, version_number, content, created_at, user_id) "
      "VALUES (?, 1, 'aab', 0, 0), (?, 2, 'abc', 0, 0)",
      {chapter, chapter});
  int64_t first = sql_int("SELECT MIN(id) FROM chapter_versions");
  EXPECT_EQ(
      ok("compare_versions",
         fmt::format(R"({{"versionId1":{},"versionId2":{}}})", first, first + 1)),
      R"({"old_content":"aab","new_content":"abc","additions":1,"deletions":0,"unchanged":2})");
}

TEST_F(RecordJson, LayerStateCamelCaseDeclaredOrder) {
  int64_t chapter = insert_chapter(insert_book("书"), "章");
  // The last three columns are left out of the insert, so they must appear as null at the end of
  // the record. The keys are camelCase although the columns are not.
  sql("INSERT INTO layer_states (user_id, chapter_id, schema_version, layer1_tone, "
      "layer1_narrative_style, layer2_unresolved_threads, layer2_arc_phase, layer3_location, "
      "layer3_time, layer3_emotional_baseline, layer3_scene_status) "
      "VALUES (7, ?, 2, 't', 'n', 'u', 'a', 'l', 'tm', 'e', 's')",
      {chapter});
  EXPECT_EQ(ok("get_layer_state", fmt::format(R"({{"userId":7,"chapterId":{}}})", chapter)),
            fmt::format(R"({{"id":1,"userId":7,"chapterId":{},"schemaVersion":2,)"
                        R"("layer1Tone":"t","layer1NarrativeStyle":"n",)"
                        R"("layer2UnresolvedThreads":"u","layer2ArcPhase":"a",)"
                        R"("layer3Location":"l","layer3Time":"tm",)"
                        R"("layer3EmotionalBaseline":"e","layer3SceneStatus":"s",)"
                        R"("previousSceneSummary":null,"foreshadowingHints":null,)"
                        R"("timeElapsedHours":null}})",
                        chapter));
}

TEST_F(RecordJson, PlotGuideSecondsAsIntegers) {
  int64_t book = insert_book("书");
  // These times stay plain integers, unlike the formatted ones of books and chapters. The stored
  // must_include text is passed on as a string, so its inner quotes arrive escaped.
  sql("INSERT INTO plot_guides (book_id, chapter_id, intent_type, must_include, "
      "emotion_curve_start, emotion_curve_end, is_applied, created_at, updated_at, user_id) "
      "VALUES (?, NULL, 'conflict', '[\"剑\"]', -7, 42, 1, 1714564800, 1714564801, 0)",
      {book});
  EXPECT_EQ(ok("get_plot_guides_by_book", fmt::format(R"({{"bookId":{}}})", book)),
            fmt::format(R"([{{"id":1,"book_id":{},"chapter_id":null,"intent_type":"conflict",)"
                        R"("plot_direction":null,"must_include":"[\"剑\"]","must_avoid":null,)"
                        R"("emotion_curve_start":-7,"emotion_curve_end":42,"is_applied":true,)"
                        R"("created_at":1714564800,"updated_at":1714564801,"user_id":0}}])",
                        book));
}

TEST_F(RecordJson, RecentWritingDeclaredOrder) {
  // The time 1714564800 is noon UTC on 1 May 2024. With no chapters the record carries the
  // placeholder 暂无章节, not null.
  int64_t book = insert_book("书", 3, 1714564800);
  EXPECT_EQ(ok("get_recent_writings", "{}"),
            fmt::format(R"([{{"book_id":{},"book_title":"书","last_chapter":"暂无章节",)"
                        R"("chapter_count":0,"updated_at":"2024-05-01 12:00:00",)"
                        R"("character_count":0}}])",
                        book));
}

TEST_F(RecordJson, DeleteResultNestedCountsSorted) {
  // Deleting an unknown book counts as success: the error is null and the counts are zero but
  // still present, sorted by key like the outer object.
  EXPECT_EQ(ok("delete_book", R"({"id":999})"),
            R"({"bookId":999,"deletedCounts":{"bookRules":0,"books":0,"chapterVersions":0,)"
            R"("chapters":0,"characterAliases":0,"characterArcSnapshots":0,)"
            R"("characterPresenceLogs":0,"characterProfiles":0,"characterRelationships":0,)"
            R"("characterStates":0,"characters":0,"conflictRecords":0,)"
            R"("foreshadowingThreads":0,"inferenceLogs":0,"layerStates":0,"plotGuides":0,)"
            R"("questNodes":0,"sceneTransitions":0,"timelineEvents":0,"worldConflicts":0,)"
            R"("worldFactions":0,"worldItems":0,"worldLocations":0,"worldRules":0,)"
            R"("worldSnapshots":0},"error":null,"success":true})");
}

TEST_F(RecordJson, SuggestionsAndIntentTypes) {
  // Index 11 is the first of the late band, and without a previous summary no aftermath entry
  // follows the two.
  EXPECT_EQ(ok("suggest_plot_directions", R"({"bookId":1,"chapterIndex":11})"),
            R"([{"id":"climax_approach","title":"高潮逼近",)"
            R"("description":"推动情节向主要冲突的爆发点发展","suggested_intent":"climax",)"
            R"("estimated_emotion_change":5},{"id":"reveal_twist","title":"转折揭示",)"
            R"("description":"揭示隐藏的真相或意想不到的转折","suggested_intent":"twist_reveal",)"
            R"("estimated_emotion_change":-3}])");
  auto intents = ok("get_intent_types", "{}");
  EXPECT_EQ(intents.rfind(R"([["introduction","开篇引入","介绍背景、设定和人物"],)", 0), 0u);
  // The doubled closing bracket ends the outer array, so this also proves that world_building
  // comes last.
  EXPECT_NE(intents.find(R"(["world_building","世界观构建","扩展故事世界观"]])"),
            std::string::npos);
  EXPECT_EQ(json::parse(intents).size(), 9u);
}

}  // namespace
}  // namespace penlark::testing
