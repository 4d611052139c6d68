// Plot guides, intent types and plot suggestions.
#include <gtest/gtest.h>

#include "manuscript_fixture.h"

namespace penlark::testing {
namespace {

// Saves plot guides through the command, reads them back by chapter, by book and as the pending
// one, and checks that a book has at most one unapplied guide after a save. SetUp supplies the
// book and chapter that most requests refer to, and save wraps a request and parses the stored
// guide from the answer. Further tests cover rejected requests, a save that fails halfway, and the
// suggestions chosen by chapter index and previous summary.
class PlotGuides : public ManuscriptTest {
 protected:
  void SetUp() override {
    book_ = insert_book("书");
    chapter_ = insert_chapter(book_, "章");
  }
  // The request is JSON text, either an object or a positional array. If the command fails, ok
  // returns an empty string and the parse throws, which ends the test.
  json save(const std::string& request) {
    return json::parse(ok("save_plot_guide", R"({"request":)" + request + "}"));
  }
  int64_t book_ = 0, chapter_ = 0;
};

TEST_F(PlotGuides, SaveMakesTheNewGuideTheOnlyPendingOne) {
  int64_t other = insert_book("别的");
  // A pending guide of another book, saved first so that the later saves can show they leave it
  // alone.
  auto elsewhere = save(fmt::format(
      R"({{"book_id":{},"intent_type":"climax","emotion_curve_start":1,"emotion_curve_end":2}})",
      other));
  auto first = save(fmt::format(
      R"({{"book_id":{},"chapter_id":{},"intent_type":"conflict","must_include":[],)"
      R"("must_avoid":["说教","\"引号\""],"emotion_curve_start":42,"emotion_curve_end":-7}})",
      book_, chapter_));
  EXPECT_EQ(first["is_applied"], false);
  EXPECT_EQ(first["user_id"], 0);
  // The clock is not pinned here, so two separate readings could differ across a second boundary.
  EXPECT_EQ(first["created_at"], first["updated_at"]);
  // An empty list is stored as null, while a filled one comes back as a string holding JSON text,
  // not as a nested array.
  EXPECT_TRUE(first["must_include"].is_null());
  EXPECT_EQ(first["must_avoid"], R"(["说教","\"引号\""])");
  EXPECT_EQ(first["emotion_curve_start"], 42);
  auto second =
      save(fmt::format(R"({{"book_id":{},"intent_type":"transition","plot_direction":"转场",)"
                       R"("emotion_curve_start":0,"emotion_curve_end":5}})",
                       book_));
  EXPECT_EQ(
      json::parse(ok("get_unapplied_plot_guide", fmt::format(R"({{"bookId":{}}})", book_)))["id"],
      second["id"]);
  auto by_chapter =
      json::parse(ok("get_plot_guide", fmt::format(R"({{"chapterId":{}}})", chapter_)));
  EXPECT_EQ(by_chapter["id"], first["id"]);
  // Nobody marked this guide. Saving the second one for the same book did it, although that one
  // names no chapter.
  EXPECT_EQ(by_chapter["is_applied"], true);
  EXPECT_EQ(
      json::parse(ok("get_plot_guides_by_book", fmt::format(R"({{"bookId":{}}})", book_))).size(),
      2u);
  EXPECT_EQ(
      sql_int("SELECT is_applied FROM plot_guides WHERE id = ?", {elsewhere["id"].get<int64_t>()}),
      0);
}

TEST_F(PlotGuides, MarkDeleteAndAbsentReads) {
  EXPECT_EQ(ok("get_plot_guide", fmt::format(R"({{"chapterId":{}}})", chapter_)), "null");
  EXPECT_EQ(ok("get_unapplied_plot_guide", fmt::format(R"({{"bookId":{}}})", book_)), "null");
  EXPECT_EQ(ok("get_plot_guides_by_book", R"({"bookId":555})"), "[]");
  // The eight positions are book, chapter, intent, direction, must_include, must_avoid, and the
  // start and end of the emotion curve.
  auto g = save(fmt::format(R"([{},null,"conflict",null,null,null,0,5])", book_));
  EXPECT_EQ(g["intent_type"], "conflict");
  EXPECT_EQ(g["emotion_curve_end"], 5);
  EXPECT_EQ(ok("mark_plot_guide_applied", fmt::format(R"({{"id":{}}})", g["id"].get<int64_t>())),
            "null");
  EXPECT_EQ(ok("get_unapplied_plot_guide", fmt::format(R"({{"bookId":{}}})", book_)), "null");
  // An unknown id is no error for marking, nor for deleting below.
  EXPECT_EQ(ok("mark_plot_guide_applied", R"({"id":999})"), "null");
  EXPECT_EQ(ok("delete_plot_guide", fmt::format(R"({{"id":{}}})", g["id"].get<int64_t>())), "null");
  EXPECT_EQ(ok("delete_plot_guide", R"({"id":999})"), "null");
  EXPECT_EQ(rows("plot_guides"), 0);
}

// A failed insert must not leave the book's earlier guide marked applied.
TEST_F(PlotGuides, FailedSaveChangesNothing) {
  auto pending = save(fmt::format(
      R"({{"book_id":{},"intent_type":"conflict","emotion_curve_start":0,"emotion_curve_end":5}})",
      book_));
  // The trigger blocks inserts but not updates. RAISE(ABORT) undoes only the statement that
  // failed, so an earlier update marking the old guide applied would remain unless the command
  // rolls back its transaction.
  sql("CREATE TRIGGER refuse BEFORE INSERT ON plot_guides BEGIN SELECT RAISE(ABORT, '不行'); END");
  EXPECT_EQ(
      err("save_plot_guide", fmt::format(R"({{"request":{{"book_id":{},"intent_type":"climax",)"
                                         R"("emotion_curve_start":0,"emotion_curve_end":5}}}})",
                                         book_)),
      "保存情节引导失败: 不行");
  EXPECT_EQ(
      sql_int("SELECT is_applied FROM plot_guides WHERE id = ?", {pending["id"].get<int64_t>()}),
      0);
}

TEST_F(PlotGuides, RequestRejections) {
  struct Case {
    const char* request;
    const char* cause;
  };
  // Missing fields are reported in declared order. An array that is too short names the 8 expected
  // elements, while one that is too long gets a different message. Numbers are not coerced: 1.5 is
  // refused for an integer and the string "1" for an id.
  const Case cases[] = {
      {"{}", "missing field `book_id`"},
      {R"({"book_id":1})", "missing field `intent_type`"},
      {R"({"book_id":1,"intent_type":"x"})", "missing field `emotion_curve_start`"},
      {R"([1,null,"conflict"])",
       "invalid length 3, expected struct SavePlotGuideRequest with 8 elements"},
      {R"([1,null,"conflict",null,null,null,0,5,9])",
       "invalid length 9, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct SavePlotGuideRequest"},
      {R"({"book_id":1,"intent_type":"x","must_include":"a","emotion_curve_start":0,"emotion_curve_end":0})",
       "invalid type: string \"a\", expected a sequence"},
      {R"({"book_id":1,"intent_type":"x","must_include":["a",2],"emotion_curve_start":0,"emotion_curve_end":0})",
       "invalid type: integer `2`, expected a string"},
      {R"({"book_id":1,"intent_type":"x","emotion_curve_start":0,"emotion_curve_end":2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"book_id":1,"intent_type":"x","emotion_curve_start":1.5,"emotion_curve_end":0})",
       "invalid type: floating point `1.5`, expected i32"},
      {R"({"book_id":"1","intent_type":"x","emotion_curve_start":0,"emotion_curve_end":0})",
       "invalid type: string \"1\", expected i64"},
  };
  // The request is placed unquoted, since it is already JSON. Its text is printed on failure to
  // tell the cases apart.
  for (const auto& c : cases)
    EXPECT_EQ(err("save_plot_guide", fmt::format(R"({{"request":{}}})", c.request)),
              std::string("invalid args `request` for command `save_plot_guide`: ") + c.cause)
        << c.request;
  EXPECT_EQ(err("delete_plot_guide", R"({"id":"12"})"),
            "invalid args `id` for command `delete_plot_guide`: invalid type: string \"12\", "
            "expected i64");
  EXPECT_EQ(rows("plot_guides"), 0);
}

TEST_F(PlotGuides, SuggestionBandsAndAftermath) {
  // Joins the ids in the order returned, with a space after each one, so the expectations check
  // order too and end in a space.
  auto ids = [&](const std::string& args) {
    std::string out;
    for (const auto& s : json::parse(ok("suggest_plot_directions", args)))
      out += s["id"].get<std::string>() + " ";
    return out;
  };
  // Indexes up to 3, negative ones included, get the opening pair. From 4 to 10 the middle pair is
  // offered, and the largest index here gets the late pair.
  EXPECT_EQ(ids(R"({"bookId":1,"chapterIndex":-1})"), "setup_world introduce_protagonist ");
  EXPECT_EQ(ids(R"({"bookId":1,"chapterIndex":3})"), "setup_world introduce_protagonist ");
  EXPECT_EQ(ids(R"({"bookId":1,"chapterIndex":4})"), "build_conflict deepen_characters ");
  EXPECT_EQ(ids(R"({"bookId":1,"chapterIndex":10,"previousSummary":null})"),
            "build_conflict deepen_characters ");
  // The index lies beyond the i32 range and must still be accepted. The summary adds aftermath
  // behind the two suggestions of the band; a null or empty summary adds nothing.
  EXPECT_EQ(ids(R"({"bookId":1,"chapterIndex":3000000000,"previousSummary":"一场战斗和冲突"})"),
            "climax_approach reveal_twist aftermath ");
  EXPECT_EQ(ids(R"({"bookId":1,"chapterIndex":2,"previousSummary":""})"),
            "setup_world introduce_protagonist ");
  EXPECT_EQ(err("suggest_plot_directions", R"({"chapterIndex":1})"),
            "invalid args `bookId` for command `suggest_plot_directions`: command "
            "suggest_plot_directions missing required key bookId");
}

}  // namespace
}  // namespace penlark::testing
