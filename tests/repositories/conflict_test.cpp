/*
 * Checks the conflict records of chapters through their whole life: inserted singly or as a batch,
 * listed by chapter or by book, moved between statuses, deleted and purged by age. The clock value
 * is passed into the calls that need one, so tests compare stamps against times they took
 * themselves. Records belong to a chapter, and the book listing reaches them through the chapter's
 * row, so the two listings can differ. The last part tests reading an insert request from JSON,
 * which needs no store.
 */
#include "repositories/conflict.h"

#include <gtest/gtest.h>

#include "common/time_text.h"
#include "story_store.h"

namespace penlark::repositories::conflict {
namespace {

using testing::StoryStore;

class ConflictTest : public StoryStore {
 protected:
  // Chapter 0 stands for the fixture's own chapter, because a default argument cannot name a
  // non-static member.
  CreateConflictRequest request(const std::string& severity, int64_t chapter = 0) {
    return CreateConflictRequest{.chapter_id = chapter ? chapter : chapter_,
                                 .conflict_type = "world_rules",
                                 .severity = severity,
                                 .description = "违反设定",
                                 .user_id = 0};
  }
  std::vector<std::string> severities(const std::vector<ConflictRecord>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.severity);
    return out;
  }
  // Declaration order matters: chapter_ is initialised from book_, and members are initialised
  // from top to bottom after the base fixture is built.
  int64_t book_ = add_book();
  int64_t chapter_ = add_chapter(book_, 100, 1700000000);
};

TEST_F(ConflictTest, InsertReturnsWhatTheChapterListingReadsBack) {
  int64_t before = unix_now();
  auto rec = insert_conflict(path(), request("minor"), unix_now());
  ASSERT_TRUE(rec) << rec.error().text;
  EXPECT_GE(rec->detected_at, before);
  EXPECT_LE(rec->detected_at, unix_now());
  EXPECT_EQ(rec->status, "pending");
  EXPECT_FALSE(rec->resolved_at);

  auto listed = list_conflicts_by_chapter(path(), chapter_);
  ASSERT_TRUE(listed) << listed.error().text;
  ASSERT_EQ(listed->size(), 1u);
  // Comparing the JSON forms covers all the written members at once: what the insert returned must
  // equal what was stored.
  ordered_json a = *rec, b = (*listed)[0];
  EXPECT_EQ(a, b);
  // Pins the text including its key order, which follows the record rather than the alphabet. The
  // id is 1 because this is the first row of a fresh table.
  EXPECT_EQ(to_text(a), R"({"id":1,"chapter_id":)" + std::to_string(chapter_) +
                            R"(,"conflict_type":"world_rules","severity":"minor",)"
                            R"("description":"违反设定","detected_at":)" +
                            std::to_string(rec->detected_at) +
                            R"(,"resolved_at":null,"status":"pending","user_id":0,)"
                            R"("related_entity_id":null,"related_entity_name":null,)"
                            R"("fix_suggestion":null,"conflict_text":null,)"
                            R"("text_start_position":null,"text_end_position":null,)"
                            R"("text_hash":null})");
}

TEST_F(ConflictTest, ChapterMustExist) {
  // No chapter has this id, so the foreign key refuses the row and the table stays empty.
  auto rec = insert_conflict(path(), request("minor", 9999), unix_now());
  ASSERT_FALSE(rec);
  EXPECT_EQ(rec.error().text, "FOREIGN KEY constraint failed");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM conflict_records"), 0);
}

TEST_F(ConflictTest, ListingOrderIsMostSevereFirstThenNewest) {
  // Inserted in an order that differs from the expected one. "trivial" is accepted although it has
  // no rank of its own.
  for (const char* s : {"trivial", "critical", "minor", "major"})
    ASSERT_TRUE(insert_conflict(path(), request(s), unix_now()));
  // Gives all four rows the same time, so that severity alone decides among them and the fifth row
  // can be made clearly newer.
  sql("UPDATE conflict_records SET detected_at = 100");
  ASSERT_TRUE(insert_conflict(path(), request("minor"), unix_now()));
  sql("UPDATE conflict_records SET detected_at = 200, description = 'newer' WHERE id = 5");
  auto list = list_conflicts_by_chapter(path(), chapter_);
  ASSERT_TRUE(list);
  // A severity outside the three known keys comes last.
  EXPECT_EQ(severities(*list),
            (std::vector<std::string>{"critical", "major", "minor", "minor", "trivial"}));
  // Index 2 is the first of the two "minor" rows: time 200 goes ahead of time 100 within one
  // severity.
  EXPECT_EQ((*list)[2].description, "newer");
  auto by_book = list_conflicts_by_book(path(), book_, std::nullopt);
  ASSERT_TRUE(by_book);
  EXPECT_EQ(severities(*by_book), severities(*list));
}

TEST_F(ConflictTest, BookListingFiltersByStatusAndNeedsTheChapterRow) {
  int64_t other_book = add_book();
  int64_t other_chapter = add_chapter(other_book, 1, 1700000000);
  ASSERT_TRUE(insert_conflict(path(), request("major"), unix_now()));
  auto settled = insert_conflict(path(), request("minor"), unix_now());
  ASSERT_TRUE(insert_conflict(path(), request("minor", other_chapter), unix_now()));
  ASSERT_TRUE(set_conflict_status(path(), settled->id, "resolved", unix_now()));

  // Two, not three: the record in the other book's chapter is left out. An absent status means no
  // filter, so the settled record is still counted.
  EXPECT_EQ(list_conflicts_by_book(path(), book_, std::nullopt)->size(), 2u);
  auto pending = list_conflicts_by_book(path(), book_, std::string("pending"));
  ASSERT_EQ(pending->size(), 1u);
  EXPECT_EQ((*pending)[0].severity, "major");
  // A status that no record has gives an empty list, not an error.
  EXPECT_TRUE(list_conflicts_by_book(path(), book_, std::string("unknown"))->empty());
  EXPECT_TRUE(list_conflicts_by_book(path(), add_book(), std::nullopt)->empty());

  // A record whose chapter row is gone is found by chapter, never by book.
  {
    auto conn = db::open_connection(path());
    ASSERT_TRUE(db::execute(*conn, "PRAGMA foreign_keys = OFF"));
    ASSERT_TRUE(db::execute(*conn, "DELETE FROM chapters WHERE id = ?", {other_chapter}));
  }
  EXPECT_TRUE(list_conflicts_by_book(path(), other_book, std::nullopt)->empty());
  EXPECT_EQ(list_conflicts_by_chapter(path(), other_chapter)->size(), 1u);
}

TEST_F(ConflictTest, StatusStampsAndClearsSettlingTime) {
  auto rec = insert_conflict(path(), request("minor"), unix_now());
  // Reads the stored row afresh on each call, so the checks see what was written rather than the
  // record returned by the insert.
  auto resolved_at = [&] { return list_conflicts_by_chapter(path(), chapter_)->at(0).resolved_at; };
  int64_t before = unix_now();
  ASSERT_TRUE(set_conflict_status(path(), rec->id, "resolved", unix_now()));
  ASSERT_TRUE(resolved_at());
  EXPECT_GE(*resolved_at(), before);
  ASSERT_TRUE(set_conflict_status(path(), rec->id, "pending", unix_now()));
  EXPECT_FALSE(resolved_at());
  // Stamps the record again, so that the empty time after the next change must come from that
  // change and not from "pending".
  ASSERT_TRUE(set_conflict_status(path(), rec->id, "ignored", unix_now()));
  EXPECT_TRUE(resolved_at());
  // The comparison is case-sensitive: "Resolved" is not a settling status, so the stamp is
  // cleared, yet the text is stored exactly as given.
  ASSERT_TRUE(set_conflict_status(path(), rec->id, "Resolved", unix_now()));
  EXPECT_FALSE(resolved_at());
  EXPECT_EQ(list_conflicts_by_chapter(path(), chapter_)->at(0).status, "Resolved");
  // Changing or deleting an id that has no row succeeds without effect.
  EXPECT_TRUE(set_conflict_status(path(), 999, "resolved", unix_now()));
  EXPECT_TRUE(delete_conflict(path(), 999));
  EXPECT_TRUE(delete_conflict(path(), rec->id));
  EXPECT_TRUE(list_conflicts_by_chapter(path(), chapter_)->empty());
}

TEST_F(ConflictTest, PurgeBoundaries) {
  int64_t now = unix_now();
  struct Row {
    const char* status;
    std::optional<int64_t> resolved_offset;  // seconds before now
  };
  // The 100 seconds on either side of the 30-day mark keep rows 1 to 3 clear of the cut-off even
  // if the clock ticks while the test runs.
  const Row rows[] = {
      {"resolved", 30 * 86400 + 100},  // 1: before the 30-day cut-off
      {"ignored", 30 * 86400 + 100},   // 2: likewise
      {"resolved", 30 * 86400 - 100},  // 3: inside the window
      {"pending", 40 * 86400},         // 4: never purged
      {"other", 40 * 86400},           // 5: never purged
      {"resolved", std::nullopt},      // 6: no settling time: never before a cut-off
      {"resolved", -3600},             // 7: stamped in the future
  };
  for (const auto& r : rows) {
    ASSERT_TRUE(insert_conflict(path(), request("minor"), unix_now()));
    std::optional<int64_t> at;
    // A positive offset lies in the past and a negative one ahead: -3600 becomes now + 3600.
    // Without an offset, at stays empty and NULL is stored.
    if (r.resolved_offset) at = now - *r.resolved_offset;
    // The highest id is the row just inserted, so ids 1 to 7 match the table of rows above.
    sql("UPDATE conflict_records SET status = ?1, resolved_at = ?2 WHERE id = (SELECT MAX(id) "
        "FROM conflict_records)",
        {r.status, at});
  }
  // Sorted by id because the listing orders by severity and time, which would make the expected
  // lists hard to read.
  auto remaining = [&] {
    std::vector<int64_t> ids;
    auto list = list_conflicts_by_chapter(path(), chapter_);
    for (const auto& c : *list) ids.push_back(c.id);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  // The cut-off is now minus 2592000 seconds. Rows 1 and 2, settled 2592100 seconds ago, fall
  // before it; row 3, at 2591900 seconds, does not.
  auto n = purge_resolved_conflicts(path(), 30, unix_now());
  ASSERT_TRUE(n) << n.error().text;
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(remaining(), (std::vector<int64_t>{3, 4, 5, 6, 7}));
  EXPECT_EQ(*purge_resolved_conflicts(path(), 0, unix_now()),
            1u);  // row 3, stamped before this second
  // Minus one day moves the cut-off 86400 seconds ahead, past row 7, which is stamped 3600 seconds
  // ahead.
  EXPECT_EQ(*purge_resolved_conflicts(path(), -1, unix_now()),
            1u);  // row 7: the cut-off lies ahead
  EXPECT_EQ(remaining(), (std::vector<int64_t>{4, 5, 6}));
}

TEST_F(ConflictTest, PurgeKeepsARecordSettledExactlyAtTheCutOff) {
  ASSERT_TRUE(insert_conflict(path(), request("minor"), unix_now()));
  int64_t t0 = unix_now();
  // days -10 puts the cut-off at now + 10 days, exactly this stamp while the second lasts.
  sql("UPDATE conflict_records SET status = 'resolved', resolved_at = ?1", {t0 + 10 * 86400});
  // A record goes when its stamp is strictly before the cut-off. Ten days are 864000 seconds, so
  // stamp and cut-off are both t0 + 864000 within the same second, and the record stays.
  auto n = purge_resolved_conflicts(path(), -10, unix_now());
  int64_t t1 = unix_now();
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, t0 == t1 ? 0u : 1u);
}

TEST_F(ConflictTest, BatchIsAllOrNothing) {
  std::vector<CreateConflictRequest> batch;
  // Alternating severities, "minor" at even and "major" at odd positions, let the loop below see
  // that results come back in the order of the requests.
  for (int i = 0; i < 5; ++i) batch.push_back(request(i % 2 ? "major" : "minor"));
  auto ok = batch_insert_conflicts(path(), batch, unix_now());
  ASSERT_TRUE(ok) << ok.error().text;
  ASSERT_EQ(ok->size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ((*ok)[i].id, static_cast<int64_t>(i + 1));
    EXPECT_EQ((*ok)[i].severity, batch[i].severity);
  }
  batch[2].chapter_id = 9999;  // the third insert fails
  // Two inserts precede the failing one. The count staying at 5 instead of rising to 7 shows that
  // they were rolled back.
  auto bad = batch_insert_conflicts(path(), batch, unix_now());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "FOREIGN KEY constraint failed");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM conflict_records"), 5);
  // An empty batch succeeds even on a path that cannot be opened, so it must return before
  // touching the database. The next line shows that the same path does fail once there is
  // something to insert.
  EXPECT_TRUE(batch_insert_conflicts(unopenable_path(), {}, unix_now())->empty());
  EXPECT_FALSE(batch_insert_conflicts(unopenable_path(), {request("minor")}, unix_now()));
}

TEST_F(ConflictTest, UnreadableRowFailsTheWholeListing) {
  ASSERT_TRUE(insert_conflict(path(), request("minor"), unix_now()));
  ASSERT_TRUE(insert_conflict(path(), request("major"), unix_now()));
  // Two bad columns: the chapter listing reads its times first, the book listing reads in order.
  sql("UPDATE conflict_records SET detected_at = 'soon', conflict_type = x'41' WHERE id = 2");
  // Both columns of row 2 are bad, so the message reveals which one was read first: index 5 here,
  // index 2 in the book listing. Row 1 is sound but is not returned either.
  EXPECT_EQ(list_conflicts_by_chapter(path(), chapter_).error().text,
            "Invalid column type Text at index: 5, name: detected_at");
  EXPECT_EQ(list_conflicts_by_book(path(), book_, std::nullopt).error().text,
            "Invalid column type Blob at index: 2, name: conflict_type");
}

// ---- the insert form as the page sends it ------------------------------------------

std::string decode(const std::string& text, CreateConflictRequest* out = nullptr) {
  // A fresh request is used for every call, and it is copied out even after a failure, so nothing
  // from an earlier decode remains in the caller's object.
  CreateConflictRequest r;
  auto s = decode_value(json::parse(text), r);
  if (out) *out = r;
  return s ? "ok" : s.error();
}

TEST(CreateConflictRequestReading, ObjectAndArrayForms) {
  CreateConflictRequest r;
  // Unknown keys such as "extra" are skipped, and an optional member may be null or missing
  // altogether: both leave it empty.
  EXPECT_EQ(decode(R"({"chapter_id":3,"conflict_type":"world_rules","severity":"minor",)"
                   R"("description":"d","user_id":0,"extra":[1],"text_hash":null})",
                   &r),
            "ok");
  EXPECT_EQ(r.chapter_id, 3);
  EXPECT_EQ(r.severity, "minor");
  EXPECT_FALSE(r.text_hash);
  EXPECT_FALSE(r.related_entity_id);
  // The array form goes by position, so all twelve places must be there, with null standing for an
  // absent optional.
  EXPECT_EQ(decode(R"([3,"world_rules","minor","d",0,null,null,null,null,null,null,null])", &r),
            "ok");
  EXPECT_EQ(r.conflict_type, "world_rules");
  EXPECT_EQ(decode(R"([3,"world_rules","minor","d",0,"e","n","f","t",1,2,"h"])", &r), "ok");
  EXPECT_EQ(r.text_end_position, 2);
  EXPECT_EQ(r.text_hash, "h");
}

TEST(CreateConflictRequestReading, FailureCauses) {
  // Members are checked as they are met and missing ones afterwards: {"chapter_id":true} lacks
  // other fields too, yet its wrong type is what gets reported. 9223372036854775808 is one above
  // the 64-bit maximum, so it is a bad value rather than a bad type. Arrays of 11 or 13 elements
  // fail, although an object may omit optional keys or carry extra ones.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"conflict_type":"a","severity":"b","description":"c"})", "missing field `chapter_id`"},
      {R"({"chapter_id":1,"conflict_type":"a","severity":"b","description":"c"})",
       "missing field `user_id`"},
      {R"({"chapter_id":true})", "invalid type: boolean `true`, expected i64"},
      {R"({"chapter_id":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"chapter_id":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"chapter_id":1,"conflict_type":5})", "invalid type: integer `5`, expected a string"},
      {R"(5)", "invalid type: integer `5`, expected struct CreateConflictRequest"},
      {R"(null)", "invalid type: null, expected struct CreateConflictRequest"},
      {R"([3,"world_rules","minor","d",0,null,null,null,null,null,null])",
       "invalid length 11, expected struct CreateConflictRequest with 12 elements"},
      {R"([3,"world_rules","minor","d",0,null,null,null,null,null,null,null,null])",
       "invalid length 13, expected fewer elements in array"},
  };
  // decode returns a std::string, so comparing it with the character pointer compares the contents
  // and not the addresses.
  for (const auto& [text, cause] : cases) EXPECT_EQ(decode(text), cause) << text;
}

}  // namespace
}  // namespace penlark::repositories::conflict
