/*
 * Checks how quest nodes are written, read, filtered and updated, and what error texts callers
 * receive. The fixture builds a QuestNode in book 4, tests insert it with insert_quest_node, and
 * the listings read it back. Raw SQL then overwrites columns with odd values, which separates the
 * columns that are read leniently, such as id lists and enumeration texts, from those that fail
 * the listing, such as times and out of range numbers. The last test needs no store and covers the
 * enumeration text conversions.
 */
#include "repositories/quest.h"

#include <gtest/gtest.h>

#include "common/time_text.h"
#include "story_store.h"

namespace penlark::repositories::worldview {
namespace {

using testing::StoryStore;

class QuestTest : public StoryStore {
 protected:
  // Most values differ from the fallbacks seen in the lenient reading test, for example InProgress
  // rather than NotStarted, so a field that was lost and defaulted would be noticed.
  QuestNode quest(const std::string& id, const std::string& created = "2024-01-01 00:00:00") {
    return QuestNode{.id = id,
                     .book_id = 4,
                     .name = "寻找" + id,
                     .status = QuestStatus::InProgress,
                     .line_type = QuestLineType::Main,
                     .volume_index = 1,
                     .priority = 2,
                     .data_source = DataSource::Inferred,
                     .created_at = created};
  }
  // Reads book 4 in full. After a failure it records the error and returns an empty list, which is
  // why tests check the size or use at(0), which throws instead of reading past the end.
  std::vector<QuestNode> all() {
    auto r = list_quest_nodes(path(), 4);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::vector<QuestNode>{};
  }
};

TEST_F(QuestTest, RoundTripAndJsonForm) {
  EXPECT_TRUE(all().empty());
  auto q = quest("q1");
  q.related_character_ids = {"c1", "c2"};
  q.start_chapter_index = 3;
  ASSERT_TRUE(insert_quest_node(path(), q));
  // Empty id lists are stored as the text "[]" and not as NULL; a NULL on either side would make
  // the joined value NULL as well.
  EXPECT_EQ(text_of("SELECT related_element_ids || depends_on_ids FROM quest_nodes"), "[][]");
  EXPECT_EQ(text_of("SELECT typeof(updated_at) FROM quest_nodes"), "null");
  auto list = all();
  ASSERT_EQ(list.size(), 1u);
  // The id lists appear as real JSON arrays here, although the table keeps them as text.
  EXPECT_EQ(
      to_text(json(list)),
      R"([{"book_id":4,"createdAt":"2024-01-01 00:00:00","data_source":"inferred",)"
      R"("depends_on_ids":[],"description":null,"end_chapter_index":null,"id":"q1",)"
      R"("line_type":"main","name":"寻找q1","priority":2,"related_character_ids":["c1","c2"],)"
      R"("related_element_ids":[],"start_chapter_index":3,"status":"in_progress",)"
      R"("updatedAt":null,"user_id":0,"volume_index":1}])");
}

TEST_F(QuestTest, ListColumnsEscapeOnWriteAndParseLeniently) {
  auto q = quest("q1");
  q.related_character_ids = {"say \"hi\"", "back\\slash", "line\nbreak", "主角", "\x01"};
  ASSERT_TRUE(insert_quest_node(path(), q));
  EXPECT_EQ(text_of("SELECT related_character_ids FROM quest_nodes"),
            R"(["say \"hi\"","back\\slash","line\nbreak","主角","\u0001"])");
  EXPECT_EQ(all()[0].related_character_ids, q.related_character_ids);

  // Holds the value as an SQL literal, quotes included, because it is pasted into the statement;
  // that lets a real NULL sit beside quoted texts.
  struct Case {
    const char* stored;  // SQL literal
    std::vector<std::string> read;
  };
  // Parsing takes all or nothing: one number among the strings, trailing text or a missing bracket
  // gives an empty list and not the items read so far. Blank space around a valid array is
  // accepted.
  const Case cases[] = {
      {"NULL", {}},         {"''", {}},
      {"'null'", {}},       {"'[]'", {}},
      {"'[\"a\", 1]'", {}}, {"'{\"a\":1}'", {}},
      {"'[\"a\"] x'", {}},  {"'  [\"a\",\"b\"]\n'", {"a", "b"}},
      {"'[\"a\"'", {}},     {"'\"a\"'", {}},
  };
  for (const auto& c : cases) {
    sql(std::string("UPDATE quest_nodes SET related_element_ids = ") + c.stored);
    auto list = all();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].related_element_ids, c.read) << c.stored;
  }
}

TEST_F(QuestTest, StoredEnumerationTextsReadLeniently) {
  ASSERT_TRUE(insert_quest_node(path(), quest("q1")));
  struct Case {
    const char* status;
    const char* line;
    const char* source;
    QuestStatus read_status;
    QuestLineType read_line;
    DataSource read_source;
  };
  // Matching is exact, so "Completed" and "MAIN" are unknown. Unknown texts fall back to
  // NotStarted, Side and User rather than failing the listing.
  const Case cases[] = {
      {"completed", "hidden", "inferred", QuestStatus::Completed, QuestLineType::Hidden,
       DataSource::Inferred},
      {"Completed", "MAIN", "Inferred", QuestStatus::NotStarted, QuestLineType::Side,
       DataSource::User},
      {"skipped", "branch", "", QuestStatus::Skipped, QuestLineType::Side, DataSource::User},
  };
  for (const auto& c : cases) {
    // There is no WHERE clause, so each case overwrites the single row and the next case starts
    // from it.
    sql("UPDATE quest_nodes SET status = ?1, line_type = ?2, data_source = ?3",
        {c.status, c.line, c.source});
    auto q = all().at(0);
    EXPECT_EQ(q.status, c.read_status) << c.status;
    EXPECT_EQ(q.line_type, c.read_line) << c.line;
    EXPECT_EQ(q.data_source, c.read_source) << c.source;
  }
  // An unknown line reads as side in the book listing but is not a side quest by line.
  auto side = list_quest_nodes_by_line_type(path(), 4, QuestLineType::Side);
  // The loop ends with "branch" in the column. The query compares the stored text, while the
  // fallback to Side is applied to a row after it has been read.
  ASSERT_TRUE(side) << side.error();
  EXPECT_TRUE(side->empty());
}

// Creation times run a, c, b while insertion runs a, b, c, so newest first gives b, c, a. Quest b
// is alone in its volume and line, and d in book 5 must not show up in any of the lists.
TEST_F(QuestTest, ListingsFilterAndOrderNewestFirst) {
  auto a = quest("a", "2024-01-01 00:00:00");
  auto b = quest("b", "2024-03-01 00:00:00");
  b.line_type = QuestLineType::Hidden;
  b.volume_index = 2;
  auto c = quest("c", "2024-02-01 00:00:00");
  auto other_book = quest("d");
  other_book.book_id = 5;
  for (const auto& q : {a, b, c, other_book}) ASSERT_TRUE(insert_quest_node(path(), q));

  // Uses EXPECT and a check of its own, because the ASSERT macros can't be used in a function that
  // returns a value.
  auto ids = [](const Expected<std::vector<QuestNode>, std::string>& r) {
    std::vector<std::string> out;
    EXPECT_TRUE(r) << r.error();
    if (r)
      for (const auto& q : *r) out.push_back(q.id);
    return out;
  };
  EXPECT_EQ(ids(list_quest_nodes(path(), 4)), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(ids(list_quest_nodes_by_volume(path(), 4, 1)), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(ids(list_quest_nodes_by_line_type(path(), 4, QuestLineType::Main)),
            (std::vector<std::string>{"c", "a"}));
  auto hidden = list_quest_nodes_by_line_type(path(), 4, QuestLineType::Hidden);
  ASSERT_EQ(hidden->size(), 1u);
  EXPECT_EQ((*hidden)[0].line_type, QuestLineType::Hidden);
}

// An update stores the progress of a quest: description, status, end chapter, related elements and
// update time. The name, line, volume, priority, dependencies and data source changed below must
// keep their inserted values.
TEST_F(QuestTest, UpdateWritesOnlyItsColumns) {
  auto q = quest("q1");
  q.description = "旧";
  q.end_chapter_index = 9;
  q.depends_on_ids = {"x"};
  ASSERT_TRUE(insert_quest_node(path(), q));
  auto changed = q;
  changed.description.reset();
  changed.status = QuestStatus::Completed;
  changed.end_chapter_index = 20;
  changed.related_element_ids = {"e"};
  changed.updated_at = "2024-06-01 12:00:00";
  changed.name = "新名";
  changed.line_type = QuestLineType::Side;
  changed.priority = 9;
  changed.volume_index = 7;
  changed.depends_on_ids = {};
  changed.data_source = DataSource::User;
  ASSERT_TRUE(update_quest_node(path(), changed));
  auto stored = all().at(0);
  EXPECT_FALSE(stored.description);
  EXPECT_EQ(stored.status, QuestStatus::Completed);
  EXPECT_EQ(stored.end_chapter_index, 20);
  EXPECT_EQ(stored.related_element_ids, std::vector<std::string>{"e"});
  EXPECT_EQ(stored.updated_at, "2024-06-01 12:00:00");
  EXPECT_EQ(stored.name, "寻找q1");
  EXPECT_EQ(stored.line_type, QuestLineType::Main);
  EXPECT_EQ(stored.priority, 2);
  EXPECT_EQ(stored.volume_index, 1);
  EXPECT_EQ(stored.depends_on_ids, std::vector<std::string>{"x"});
  EXPECT_EQ(stored.data_source, DataSource::Inferred);

  auto ghost = quest("ghost");
  // Updating or deleting an unknown id succeeds without adding a row, as the empty listing at the
  // end confirms.
  EXPECT_TRUE(update_quest_node(path(), ghost));
  EXPECT_TRUE(delete_quest_node(path(), "ghost"));
  EXPECT_TRUE(delete_quest_node(path(), "q1"));
  EXPECT_TRUE(all().empty());
}

TEST_F(QuestTest, FailureTexts) {
  auto q = quest("q1");
  q.created_at = "not a time";
  // Taken before the insert as a lower bound, since a creation time that can't be parsed is stored
  // as the current time.
  int64_t before = unix_now();
  ASSERT_TRUE(insert_quest_node(path(), q));
  EXPECT_GE(scalar("SELECT created_at FROM quest_nodes"), before);
  // Errors from a statement carry a prefix naming the failed operation, followed by the database's
  // own message. Callers see this full text, so both parts are pinned.
  EXPECT_EQ(insert_quest_node(path(), q).error(),
            "创建任务节点失败: UNIQUE constraint failed: quest_nodes.id");

  sql("UPDATE quest_nodes SET created_at = 'text'");
  EXPECT_EQ(list_quest_nodes(path(), 4).error(),
            "解析任务失败: Invalid column type Text at index: 15, name: created_at");
  // Resets created_at to a number so that priority is the one bad column. 2147483648 is one above
  // the 32-bit maximum and is refused instead of wrapping to a negative value.
  sql("UPDATE quest_nodes SET created_at = 1, priority = 2147483648");
  EXPECT_EQ(list_quest_nodes_by_volume(path(), 4, 1).error(),
            "解析任务失败: Integer 2147483648 out of range at index 13");

  auto unopened = list_quest_nodes(unopenable_path(), 4);
  // A find at position 0 tests the start of the text, leaving the rest open. Failing to open the
  // database gives no operation prefix, unlike the failures of a statement.
  EXPECT_EQ(unopened.error().rfind("unable to open database file", 0), 0u) << unopened.error();
  EXPECT_EQ(delete_quest_node(unopenable_path(), "x").error().rfind("unable to open", 0), 0u);

  // Has to come last, as nothing in this test can use the table afterwards. Listing now fails
  // while the query is prepared, which has a different prefix from a row that can't be read.
  sql("DROP TABLE quest_nodes");
  EXPECT_EQ(
      list_quest_nodes(path(), 4).error().rfind("准备查询失败: no such table: quest_nodes", 0), 0u);
  EXPECT_EQ(update_quest_node(path(), q).error(), "更新任务节点失败: no such table: quest_nodes");
  EXPECT_EQ(delete_quest_node(path(), "q1").error(),
            "删除任务节点失败: no such table: quest_nodes");
}

// Pins the texts that are stored in the table: changing one would make existing rows read as the
// fallback value.
TEST(QuestTexts, EnumerationTexts) {
  EXPECT_EQ(quest_status_to_string(QuestStatus::NotStarted), "not_started");
  EXPECT_EQ(quest_status_to_string(QuestStatus::Skipped), "skipped");
  EXPECT_EQ(quest_line_type_to_string(QuestLineType::Hidden), "hidden");
  EXPECT_EQ(parse_quest_status("not_started"), QuestStatus::NotStarted);
  EXPECT_EQ(parse_quest_line_type("side"), QuestLineType::Side);
}

}  // namespace
}  // namespace penlark::repositories::worldview
