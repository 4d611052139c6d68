// Deleting a book removes every row of it, in every table, and nothing of other books.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "manuscript_fixture.h"

namespace penlark::testing {
namespace {

// Runs delete_book on a store filled through seed() and compares what is left with what was there.
// Most tests follow one path: insert a book, seed it, take a counts() snapshot, run the command,
// then check both the answer's deletedCounts and the tables. The snapshots walk this list, so a
// table that is not named here escapes the comparisons. The later tests cover a step refused
// halfway, which must undo the whole delete, and a second connection that holds the write lock.
const char* const kTables[] = {"book_rules",
                               "chapters",
                               "chapter_versions",
                               "layer_states",
                               "conflict_records",
                               "scene_transitions",
                               "plot_guides",
                               "characters",
                               "character_aliases",
                               "character_profiles",
                               "character_states",
                               "character_relationships",
                               "character_arc_snapshots",
                               "character_presence_logs",
                               "world_locations",
                               "world_factions",
                               "world_rules",
                               "world_items",
                               "world_snapshots",
                               "world_conflicts",
                               "quest_nodes",
                               "foreshadowing_threads",
                               "timeline_events",
                               "inference_logs",
                               "books"};

// seed() and kTables have to grow together. A table that is listed but never filled counts zero
// before and after, and the comparisons then prove nothing about it.
class Cascade : public ManuscriptTest {
 protected:
  // One row in every table that hangs under the book (two chapters, two versions), with
  // text ids prefixed by `t`. Gives the first chapter's id.
  int64_t seed(int64_t book, const std::string& t) {
    // The chapters come first because rows below need their ids. Those rows are spread over both
    // chapters, so a delete that walked just one of them would leave something behind.
    int64_t c1 = insert_chapter(book, t + "一", 1);
    int64_t c2 = insert_chapter(book, t + "二", 2);
    db::Params b{book};
    sql("INSERT INTO book_rules (user_id, book_id, rule_name, rule_content) VALUES (0, ?, 'r', "
        "'c')",
        b);
    // Both versions hang on the first chapter, which gives chapterVersions 2 in the expected
    // answer. Like the layer state and the conflict record below, they are inserted without a book
    // id, so the chapter is their link to the book.
    sql("INSERT INTO chapter_versions (chapter_id, version_number, content, created_at, user_id) "
        "VALUES (?, 1, 'v', 0, 0), (?, 2, 'v', 0, 0)",
        {c1, c1});
    sql("INSERT INTO layer_states (user_id, chapter_id, schema_version, layer1_tone, "
        "layer1_narrative_style, layer2_unresolved_threads, layer2_arc_phase, layer3_location, "
        "layer3_time, layer3_emotional_baseline, layer3_scene_status) "
        "VALUES (0, ?, 1, '', '', '', '', '', '', '', '')",
        {c1});
    sql("INSERT INTO conflict_records (chapter_id, conflict_type, severity, description, "
        "detected_at, status, user_id) VALUES (?, 'world_rules', 'minor', 'd', 0, 'pending', 0)",
        {c2});
    sql("INSERT INTO scene_transitions (id, user_id, book_id, from_chapter_id, to_chapter_id, "
        "to_chapter_index, transition_type) VALUES (?, 0, ?, ?, ?, 2, 'cut')",
        {t + "st", book, c1, c2});
    sql("INSERT INTO plot_guides (book_id, chapter_id, intent_type, created_at, updated_at, "
        "user_id) VALUES (?, ?, 'conflict', 0, 0, 0)",
        {book, c2});
    // The prefix keeps the primary keys of two seeded books apart: "A" gives "Ach", "B" gives
    // "Bch". The first test spells these ids out in its cross-book link, so the suffix cannot
    // change here alone.
    sql("INSERT INTO characters (id, user_id, book_id, name) VALUES (?, 0, ?, '人')",
        {t + "ch", book});
    sql("INSERT INTO character_aliases (id, user_id, book_id, character_id, alias) "
        "VALUES (?, 0, ?, ?, '别名')",
        {t + "al", book, t + "ch"});
    sql("INSERT INTO character_profiles (character_id, user_id, book_id) VALUES (?, 0, ?)",
        {t + "ch", book});
    sql("INSERT INTO character_states (character_id, user_id, book_id) VALUES (?, 0, ?)",
        {t + "ch", book});
    // A link from the character to itself. It matches a delete at both ends but must be counted
    // once.
    sql("INSERT INTO character_relationships (id, user_id, book_id, from_character_id, "
        "to_character_id, relation_type) VALUES (?, 0, ?, ?, ?, 'friend')",
        {t + "rel", book, t + "ch", t + "ch"});
    sql("INSERT INTO character_arc_snapshots (id, user_id, book_id, character_id, chapter_index) "
        "VALUES (?, 0, ?, ?, 1)",
        {t + "arc", book, t + "ch"});
    // The chapter id is bound as text here, "5" rather than 5, while the other tables get the
    // integer. Whether the two forms compare equal in SQLite depends on the affinity of the
    // column.
    sql("INSERT INTO character_presence_logs (id, user_id, book_id, character_id, chapter_id, "
        "chapter_index, presence_type, action_summary) VALUES (?, 0, ?, ?, ?, 1, 'main', 'a')",
        {t + "pl", book, t + "ch", std::to_string(c1)});
    // The table name is joined into the statement because a bound parameter can stand for a value
    // but not for a table. It also serves as the id suffix, as in "Aworld_items".
    for (const char* table : {"world_locations", "world_factions", "world_rules", "world_items"})
      sql(std::string("INSERT INTO ") + table +
              " (id, user_id, book_id, name, first_chapter_index, volume_index, data_source) "
              "VALUES (?, 0, ?, 'n', 1, 0, 'user')",
          {t + table, book});
    sql("INSERT INTO world_snapshots (id, user_id, book_id, snapshot_type, content, "
        "content_length, chapter_index_at) VALUES (?, 0, ?, 'global', 'c', 1, 1)",
        {t + "ws", book});
    sql("INSERT INTO world_conflicts (id, user_id, book_id, conflict_type, element_a_id, "
        "element_b_id, description, chapter_index_a, chapter_index_b, status) "
        "VALUES (?, 0, ?, 'x', 'a', 'b', 'd', 1, 2, 'open')",
        {t + "wc", book});
    sql("INSERT INTO quest_nodes (id, user_id, book_id, name, status, line_type, volume_index, "
        "data_source) VALUES (?, 0, ?, 'q', 'not_started', 'main', 0, 'user')",
        {t + "q", book});
    sql("INSERT INTO foreshadowing_threads (id, user_id, book_id, chapter_id, chapter_index, "
        "thread_type, title) VALUES (?, 0, ?, ?, 1, 'hint', 't')",
        {t + "fs", book, c1});
    sql("INSERT INTO timeline_events (id, user_id, book_id, chapter_id, chapter_index, "
        "event_type, description) VALUES (?, 0, ?, ?, 1, 'e', 'd')",
        {t + "te", book, c2});
    sql("INSERT INTO inference_logs (id, user_id, book_id, inference_level, chapter_index_start, "
        "chapter_index_end, prompt_tokens, response_tokens, duration_ms, status) "
        "VALUES (?, 0, ?, 'realtime', 1, 1, 1, 1, 1, 'ok')",
        {t + "il", book});
    return c1;
  }

  // Totals per table, whatever book or user the rows belong to. Maps compare by value, so one
  // EXPECT_EQ checks two whole snapshots.
  std::map<std::string, int64_t> counts() {
    std::map<std::string, int64_t> out;
    for (const char* t : kTables) out[t] = rows(t);
    return out;
  }
};

// Both books get the same seeding, then book A gets extra rows that are harder to find. Deleting A
// must remove those too and bring each table down to one book's share.
TEST_F(Cascade, EveryRowOfTheBookGoesAndNothingOfTheOther) {
  int64_t a = insert_book("甲");
  int64_t b = insert_book("乙");
  int64_t a1 = seed(a, "A");
  int64_t b1 = seed(b, "B");
  // Taken before the extra rows go in, so that half of it is B's share: 4 chapters become 2, 2
  // books become 1.
  auto other_before = counts();
  // Rows that the chapter and character walks cannot reach but that carry the book's id.
  sql("INSERT INTO plot_guides (book_id, chapter_id, intent_type, created_at, updated_at, "
      "user_id) VALUES (?, NULL, 'climax', 0, 0, 0)",
      {a});
  // No character 'gone' exists. This alias and the profile below can be found by their book id,
  // but not by way of the book's characters.
  sql("INSERT INTO character_aliases (id, user_id, book_id, character_id, alias) "
      "VALUES ('orphan-al', 0, ?, 'gone', 'x')",
      {a});
  sql("INSERT INTO character_profiles (character_id, user_id, book_id) VALUES ('gone', 0, ?)", {a});
  // Links across the two books, stored under the other book: either end lies in the book.
  sql("INSERT INTO character_relationships (id, user_id, book_id, from_character_id, "
      "to_character_id, relation_type) VALUES ('cross-rel', 0, ?, 'Bch', 'Ach', 'foe')",
      {b});
  sql("INSERT INTO scene_transitions (id, user_id, book_id, from_chapter_id, to_chapter_id, "
      "to_chapter_index, transition_type) VALUES ('cross-st', 0, ?, ?, ?, 1, 'cut')",
      {b, b1, a1});

  auto answer = json::parse(ok("delete_book", fmt::format(R"({{"id":{}}})", a)));
  EXPECT_EQ(answer["success"], true);
  EXPECT_EQ(answer["bookId"], a);
  EXPECT_TRUE(answer["error"].is_null());
  // A 2 is often the seeded row plus an extra one: the plot guide without a chapter, the orphan
  // alias and profile, the cross-book relationship and transition. Comparing the dumped text also
  // pins the set of keys and their order, where capitals sort before small letters and bookRules
  // therefore precedes books.
  EXPECT_EQ(answer["deletedCounts"].dump(),
            R"({"bookRules":1,"books":1,"chapterVersions":2,"chapters":2,"characterAliases":2,)"
            R"("characterArcSnapshots":1,"characterPresenceLogs":1,"characterProfiles":2,)"
            R"("characterRelationships":2,"characterStates":1,"characters":1,)"
            R"("conflictRecords":1,"foreshadowingThreads":1,"inferenceLogs":1,"layerStates":1,)"
            R"("plotGuides":2,"questNodes":1,"sceneTransitions":2,"timelineEvents":1,)"
            R"("worldConflicts":1,"worldFactions":1,"worldItems":1,"worldLocations":1,)"
            R"("worldRules":1,"worldSnapshots":1})");

  // Book B is as it was after its own seeding: the state before A's extra rows, less A's
  // share of every table.
  auto after = counts();
  for (const char* t : kTables) {
    int64_t b_share = sql_int(std::string("SELECT COUNT(*) FROM ") + t +
                                  (std::string(t) == "books" ? " WHERE id = ?" : ""),
                              std::string(t) == "books" ? db::Params{b} : db::Params{});
    EXPECT_EQ(after[t], b_share) << t;
    EXPECT_EQ(after[t], other_before[t] / 2) << t;
  }
  EXPECT_EQ(sql_int("SELECT COUNT(*) FROM chapters WHERE book_id = ?", {b}), 2);
  // The loop has shown one row left in this table, so the query needs no filter. The name proves
  // that B's own link survived and 'cross-rel' went.
  EXPECT_EQ(sql_text("SELECT id FROM character_relationships"), "Brel");
  EXPECT_EQ(sql_text("SELECT id FROM scene_transitions"), "Bst");
  // No row names anything that is gone.
  auto conn = db::open_connection(path());
  ASSERT_TRUE(conn);
  // SQLite returns one row for each reference whose parent is missing, with the referring table's
  // name in column 0. The check scans stored rows, so it does not depend on enforcement being
  // switched on for this connection.
  auto dangling =
      db::query_list(*conn, "PRAGMA foreign_key_check", {}, [](db::Row& r) { return r.text(0); });
  ASSERT_TRUE(dangling) << dangling.error().text;
  // The message part runs only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(dangling->empty()) << dangling->front();
}

TEST_F(Cascade, BookOfAnotherUserOrMissingDeletesNothing) {
  int64_t foreign = insert_book("别人的", 5);
  // The seeded rows carry user 0 although the book belongs to user 5. Ownership therefore has to
  // be decided on the book: a delete that trusted the rows' own user_id would remove them.
  seed(foreign, "F");
  auto before = counts();
  // The second id matches no book at all. Both cases get a normal answer that echoes the id, with
  // zeros for counts, and not an error.
  for (int64_t id : {foreign, foreign + 100}) {
    auto answer = json::parse(ok("delete_book", fmt::format(R"({{"id":{}}})", id)));
    EXPECT_EQ(answer["bookId"], id);
    for (const auto& [key, n] : answer["deletedCounts"].items()) EXPECT_EQ(n, 0) << key;
  }
  EXPECT_EQ(counts(), before);
}

TEST_F(Cascade, BareBookCountsOnlyItself) {
  int64_t id = insert_book("空");
  // The counts are copied into a local before items() walks them, because the parsed answer is a
  // temporary that ends with this statement. The local hides the fixture's counts() in this test.
  auto counts = json::parse(ok("delete_book", fmt::format(R"({{"id":{}}})", id)))["deletedCounts"];
  for (const auto& [key, n] : counts.items()) EXPECT_EQ(n, key == "books" ? 1 : 0) << key;
}

TEST_F(Cascade, FailureHalfwayLeavesEveryRow) {
  int64_t id = insert_book("甲");
  seed(id, "A");
  // The trigger fires per deleted row, so it needs the world_items row from seed() to refuse
  // anything. Its text comes back behind the command's own prefix.
  sql("CREATE TRIGGER refuse BEFORE DELETE ON world_items BEGIN SELECT RAISE(ABORT, '不许删'); "
      "END");
  auto before = counts();
  EXPECT_EQ(err("delete_book", fmt::format(R"({{"id":{}}})", id)), "删除书籍失败: 不许删");
  // Rows deleted before the refusal must be back, which holds only if the whole delete runs in one
  // transaction.
  EXPECT_EQ(counts(), before);
}

// Another writer holds the store's write lock for a moment (the phone's import, a save): the
// delete waits its turn instead of failing at once with "database is locked".
TEST_F(Cascade, WaitsForAnotherWriterInsteadOfFailing) {
  int64_t id = insert_book("甲");
  seed(id, "A");
  std::promise<void> holding;
  std::thread writer([&] {
    auto conn = db::open_connection(path());
    ASSERT_TRUE(conn);
    // IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first write.
    ASSERT_TRUE(db::execute(*conn, "BEGIN IMMEDIATE"));
    ASSERT_TRUE(db::execute(*conn,
                            "INSERT INTO books (title, user_id, type_id, created_at, updated_at) "
                            "VALUES ('乙', 0, 1, 0, 0)"));
    // Signalled after the insert, so the main thread starts its delete while the lock is surely
    // held. The pause that follows keeps the transaction open long enough for the two to meet.
    holding.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(db::execute(*conn, "COMMIT"));
  });
  holding.get_future().wait();
  auto answer = ok("delete_book", fmt::format(R"({{"id":{}}})", id));
  // Joined before the next ASSERT, which may leave the test early: destroying a thread that is
  // still joinable ends the process.
  writer.join();
  // Stops here on an empty answer, since parsing an empty string would throw and hide the real
  // failure.
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(json::parse(answer)["deletedCounts"]["books"], 1);
  // Both writes took effect: the writer's book is stored and the deleted one is gone.
  EXPECT_EQ(sql_text("SELECT group_concat(title) FROM books"), "乙");
}

}  // namespace
}  // namespace penlark::testing
