// Chapter versions: snapshots, listing, notes, restore, comparison and pruning.
#include <gtest/gtest.h>

#include "manuscript_fixture.h"

namespace penlark::testing {
namespace {

// Takes snapshots of a chapter through the handler and checks what the later commands make of
// them. SetUp provides one book and one chapter; the tests change the chapter's text by SQL,
// snapshot it and read the outcome through commands or from the tables. SQL also sets up special
// states, such as a version owned by user 3, broken text or a trigger that refuses inserts. The id
// that snapshot returns links the steps and is distinct from version_number, which counts up
// within the chapter.
class Versions : public ManuscriptTest {
 protected:
  void SetUp() override {
    book_ = insert_book("书");
    chapter_ = insert_chapter(book_, "章", 1, 0, "第一稿");
  }
  // notes_json is pasted in as raw JSON, so a text must bring its own quotes; when it is empty the
  // key is left out altogether.
  int64_t snapshot(int64_t chapter, const std::string& notes_json = "") {
    return ok_int("create_version_snapshot",
                  fmt::format(R"({{"chapterId":{}{}}})", chapter,
                              notes_json.empty() ? "" : ",\"notes\":" + notes_json));
  }
  // extra lands right after the chapter id, so it must begin with a comma, as in ,"limit":1.
  json versions(const std::string& extra = "") {
    return json::parse(
        ok("get_chapter_versions", fmt::format(R"({{"chapterId":{}{}}})", chapter_, extra)));
  }
  int64_t book_ = 0, chapter_ = 0;
};

TEST_F(Versions, SnapshotsNumberUpAndListNewestFirst) {
  EXPECT_EQ(ok("get_chapter_versions", fmt::format(R"({{"chapterId":{}}})", chapter_)), "[]");
  int64_t first = snapshot(chapter_);
  snapshot(chapter_, R"("备注")");
  auto list = versions();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["version_number"], 2);
  // What the snapshot took as notes is listed as summary.
  EXPECT_EQ(list[0]["summary"], "备注");
  EXPECT_EQ(list[1]["id"], first);
  EXPECT_TRUE(list[1]["summary"].is_null());
  EXPECT_EQ(list[1]["is_auto_saved"], false);
  EXPECT_EQ(list[1]["content"], "第一稿");
  // 0 is a real limit and lists nothing, while a negative one lists everything, as a negative
  // LIMIT does in SQLite.
  EXPECT_EQ(versions(R"(,"limit":0)").size(), 0u);
  EXPECT_EQ(versions(R"(,"limit":-1)").size(), 2u);
  EXPECT_EQ(versions(R"(,"limit":1)").size(), 1u);
}

// The list's text is its versions' own texts, newest first, of this chapter and user only,
// escapes and all; a row that does not read fails the whole list.
TEST_F(Versions, ListIsTheDetailsOfTheChaptersVersionsNewestFirst) {
  // The quote, the newline and the backslash all need escaping in JSON, so the text comparisons
  // below would notice a list that escapes differently from the detail.
  sql("UPDATE chapters SET content = ? WHERE id = ?", {"引号\"与\n换行\\", chapter_});
  int64_t first = snapshot(chapter_, R"("备注")");
  int64_t theirs = snapshot(chapter_);
  // Hides this version from the list. With the other chapter's snapshot left out too, only first
  // and third should be listed.
  sql("UPDATE chapter_versions SET user_id = 3 WHERE id = ?", {theirs});
  snapshot(insert_chapter(book_, "另一章", 2, 0, "别的"));
  int64_t third = snapshot(chapter_);
  sql("UPDATE chapter_versions SET restore_comment = '恢复' WHERE id = ?", {third});
  auto detail = [&](int64_t id) {
    return ok("get_version_detail", fmt::format(R"({{"versionId":{}}})", id));
  };
  auto list = [&](const std::string& extra) {
    return ok("get_chapter_versions", fmt::format(R"({{"chapterId":{}{}}})", chapter_, extra));
  };
  EXPECT_EQ(list(""), "[" + detail(third) + "," + detail(first) + "]");
  EXPECT_EQ(list(R"(,"limit":1)"), "[" + detail(third) + "]");
  // The limit counts listed rows only. The version of user 3 was made between the two, and if it
  // used up a place, first would be missing here.
  EXPECT_EQ(list(R"(,"limit":2)"), list(""));
  EXPECT_EQ(list(R"(,"limit":0)"), "[]");
  EXPECT_EQ(json::parse(detail(first))["content"], "引号\"与\n换行\\");

  // E4 BD begins a three-byte UTF-8 character whose last byte is missing, and the CAST keeps the
  // bytes as they are.
  sql("UPDATE chapter_versions SET content = CAST(x'e4bd' AS TEXT) WHERE id = ?", {first});
  // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(err("get_chapter_versions", fmt::format(R"({{"chapterId":{}}})", chapter_))
                .rfind("查询版本历史失败: ", 0),
            0u);
  // The broken row is the older one, so a limit of 1 is met without it.
  EXPECT_EQ(list(R"(,"limit":1)"), "[" + detail(third) + "]");
}

TEST_F(Versions, DefaultListLimitIsFiftyAndCleanupKeepsTwenty) {
  for (int i = 0; i < 55; ++i) snapshot(chapter_);
  EXPECT_EQ(versions().size(), 50u);
  // Leaves versions 1 to 25, five more than the default clean-up keeps.
  sql("DELETE FROM chapter_versions WHERE version_number > 25");
  // A keepCount of 0 or below removes nothing; it does not mean that every version goes.
  EXPECT_EQ(
      ok("cleanup_old_versions", fmt::format(R"({{"chapterId":{},"keepCount":0}})", chapter_)),
      "0");
  EXPECT_EQ(
      ok("cleanup_old_versions", fmt::format(R"({{"chapterId":{},"keepCount":-3}})", chapter_)),
      "0");
  // 25 - 20 = 5 versions go, the oldest ones, 1 to 5, which makes 6 the lowest number left.
  EXPECT_EQ(ok("cleanup_old_versions", fmt::format(R"({{"chapterId":{}}})", chapter_)), "5");
  EXPECT_EQ(sql_int("SELECT MIN(version_number) FROM chapter_versions"), 6);
  EXPECT_EQ(
      ok("cleanup_old_versions", fmt::format(R"({{"chapterId":{},"keepCount":null}})", chapter_)),
      "0");
  EXPECT_EQ(ok("cleanup_old_versions", R"({"chapterId":999})"), "0");
}

TEST_F(Versions, NotesDetailAndDeleteOfUserZeroOnly) {
  int64_t id = snapshot(chapter_);
  EXPECT_EQ(ok("add_version_notes", fmt::format(R"({{"versionId":{},"notes":"改过"}})", id)),
            "null");
  EXPECT_EQ(
      json::parse(ok("get_version_detail", fmt::format(R"({{"versionId":{}}})", id)))["summary"],
      "改过");
  sql("UPDATE chapter_versions SET user_id = 3 WHERE id = ?", {id});
  EXPECT_EQ(ok("get_version_detail", fmt::format(R"({{"versionId":{}}})", id)), "null");
  // Deleting another user's version answers null just as a real deletion does, so only the row
  // count tells the two apart.
  EXPECT_EQ(ok("delete_version", fmt::format(R"({{"versionId":{}}})", id)), "null");
  EXPECT_EQ(rows("chapter_versions"), 1);
  sql("UPDATE chapter_versions SET user_id = 0 WHERE id = ?", {id});
  ok("delete_version", fmt::format(R"({{"versionId":{}}})", id));
  EXPECT_EQ(rows("chapter_versions"), 0);
}

TEST_F(Versions, SnapshotOfMissingChapter) {
  EXPECT_EQ(err("create_version_snapshot", R"({"chapterId":999})"),
            "查询章节内容失败: Query returned no rows");
}

TEST_F(Versions, RestoreOverwritesAndRecordsTheRestore) {
  // Version n ends up holding 稿n, which lets the restored text show which version was used.
  for (int i = 0; i < 7; ++i) {
    sql("UPDATE chapters SET content = ? WHERE id = ?", {fmt::format("稿{}", i + 1), chapter_});
    snapshot(chapter_);
  }
  int64_t v3 = sql_int("SELECT id FROM chapter_versions WHERE version_number = 3");
  EXPECT_EQ(
      ok("restore_version", fmt::format(R"({{"chapterId":{},"versionId":{}}})", chapter_, v3)),
      "null");
  EXPECT_EQ(sql_text("SELECT content FROM chapters WHERE id = ?", {chapter_}), "稿3");
  EXPECT_EQ(sql_int("SELECT word_count FROM chapters WHERE id = ?", {chapter_}), 2);
  // auto copies the element. A reference would dangle, because the parsed list is gone at the end
  // of the statement.
  auto newest = versions()[0];
  // A restore extends the history: it is recorded as version 8, holding the text of version 3.
  EXPECT_EQ(newest["version_number"], 8);
  EXPECT_EQ(newest["summary"], "恢复至版本 3");
  EXPECT_EQ(newest["content"], "稿3");
}

TEST_F(Versions, RestoreRefusesMissingAndForeignVersions) {
  int64_t other = insert_chapter(book_, "另一章", 2, 0, "别的");
  int64_t theirs = snapshot(other);
  // This version exists but belongs to the other chapter, and the answer is the same as for an id
  // that does not exist.
  EXPECT_EQ(
      err("restore_version", fmt::format(R"({{"chapterId":{},"versionId":{}}})", chapter_, theirs)),
      fmt::format("版本不存在: {}", theirs));
  EXPECT_EQ(err("restore_version", fmt::format(R"({{"chapterId":{},"versionId":555}})", chapter_)),
            "版本不存在: 555");
  EXPECT_EQ(sql_text("SELECT content FROM chapters WHERE id = ?", {chapter_}), "第一稿");
  EXPECT_EQ(rows("chapter_versions"), 1);
}

// The chapter is overwritten only together with its restore record.
TEST_F(Versions, RestoreRecordFailureKeepsTheChapter) {
  int64_t v = snapshot(chapter_);
  // The text must differ from the snapshot's, or an overwrite that was not undone would go unseen.
  sql("UPDATE chapters SET content = '新稿' WHERE id = ?", {chapter_});
  // Has to come after the snapshot, which is itself an insert into this table. The trigger makes
  // the restore record fail, and the chapter's text must then stay as it was.
  sql("CREATE TRIGGER refuse BEFORE INSERT ON chapter_versions BEGIN SELECT RAISE(ABORT, '拒绝'); "
      "END");
  EXPECT_EQ(
      err("restore_version", fmt::format(R"({{"chapterId":{},"versionId":{}}})", chapter_, v)),
      "创建恢复记录失败: 拒绝");
  EXPECT_EQ(sql_text("SELECT content FROM chapters WHERE id = ?", {chapter_}), "新稿");
}

TEST_F(Versions, CompareCountsCharacterSets) {
  struct Case {
    const char* a;
    const char* b;
    int additions, deletions, unchanged;
  };
  // Additions and deletions count every occurrence of a character that the other text lacks: 天地天
  // gives 3 additions, with 天 counted twice. Unchanged counts distinct shared characters, so 你好你
  // against itself gives 2, not 3. Position does not matter, as ba against ab shows no change.
  const Case cases[] = {
      {"aab", "abc", 1, 0, 2}, {"你好你", "你好你", 0, 0, 2}, {"", "天地天", 3, 0, 0},
      {"ba", "ab", 0, 0, 2},   {"甲乙", "丙", 1, 2, 0},
  };
  for (const auto& c : cases) {
    sql("UPDATE chapters SET content = ? WHERE id = ?", {c.a, chapter_});
    int64_t first = snapshot(chapter_);
    sql("UPDATE chapters SET content = ? WHERE id = ?", {c.b, chapter_});
    int64_t second = snapshot(chapter_);
    auto d = json::parse(ok("compare_versions",
                            fmt::format(R"({{"versionId1":{},"versionId2":{}}})", first, second)));
    EXPECT_EQ(d["old_content"], c.a);
    EXPECT_EQ(d["new_content"], c.b);
    EXPECT_EQ(d["additions"], c.additions) << c.a << "|" << c.b;
    EXPECT_EQ(d["deletions"], c.deletions) << c.a << "|" << c.b;
    EXPECT_EQ(d["unchanged"], c.unchanged) << c.a << "|" << c.b;
  }
  EXPECT_EQ(err("compare_versions", R"({"versionId1":1,"versionId2":99999})"),
            "对比版本失败: Query returned no rows");
}

TEST_F(Versions, ArgumentRejections) {
  EXPECT_EQ(err("cleanup_old_versions", R"({"chapterId":1,"keepCount":"5"})"),
            "invalid args `keepCount` for command `cleanup_old_versions`: invalid type: string "
            "\"5\", expected i64");
  EXPECT_EQ(err("compare_versions", R"({"versionId2":1})"),
            "invalid args `versionId1` for command `compare_versions`: command compare_versions "
            "missing required key versionId1");
  // Null is refused here, whereas the optional keepCount accepts it.
  EXPECT_EQ(err("add_version_notes", R"({"versionId":1,"notes":null})"),
            "invalid args `notes` for command `add_version_notes`: invalid type: null, expected a "
            "string");
}

}  // namespace
}  // namespace penlark::testing
