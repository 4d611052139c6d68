/*
 * Runs timeline events through insert, list, update and delete, then reads the outcome back
 * through the listing or raw SQL. The fixture supplies one book and one chapter, and a helper
 * builds events tied to both, so a test changes just the fields it is about. The number returned
 * by an insert is the handle that update and delete take, while the text id only has to be unique.
 */
#include "repositories/timeline.h"

#include <gtest/gtest.h>

#include "common/time_text.h"
#include "story_store.h"

namespace penlark::repositories::analysis {
namespace {

using testing::StoryStore;

class TimelineTest : public StoryStore {
 protected:
  TimelineEvent event(const std::string& id, int32_t chapter_index,
                      const std::string& created = "2024-01-01 00:00:00") {
    return TimelineEvent{.id = id,
                         .book_id = book_,
                         .chapter_id = chapter_,
                         .chapter_index = chapter_index,
                         .event_type = "battle",
                         .description = "大战",
                         .created_at = created};
  }
  // A failed listing is recorded as a test failure and yields an empty vector, so the caller's
  // comparison still runs.
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    auto r = list_timeline_events(path(), book_);
    EXPECT_TRUE(r) << r.error().text;
    if (r)
      for (const auto& e : *r) out.push_back(e.id);
    return out;
  }
  // Members initialise in declaration order, so book_ must stay above chapter_, whose initialiser
  // uses it.
  int64_t book_ = add_book();
  int64_t chapter_ = add_chapter(book_, 1, 1700000000);
};

TEST_F(TimelineTest, RowNumbersAreTheInterfacesIds) {
  auto first = create_timeline_event(path(), event("uuid-1", 1));
  auto second = create_timeline_event(path(), event("uuid-2", 1));
  ASSERT_TRUE(first && second) << first.error().text;
  EXPECT_EQ(*first, 1);
  EXPECT_EQ(*second, 2);
  auto list = list_timeline_events(path(), book_);
  ASSERT_TRUE(list);
  EXPECT_EQ(to_text(json((*list)[0])),
            R"({"affectedCharacters":null,"bookId":)" + std::to_string(book_) + R"(,"chapterId":)" +
                std::to_string(chapter_) +
                R"(,"chapterIndex":1,"createdAt":"2024-01-01 00:00:00","description":"大战",)"
                R"("durationHours":null,"eventType":"battle","id":1,"location_id":null,)"
                R"("storyTime":null})");
  // Row 2 is the highest, so deleting it frees the number and the next insert gets 2 again, not 3.
  ASSERT_TRUE(delete_timeline_event(path(), 2));
  EXPECT_EQ(*create_timeline_event(path(), event("uuid-3", 1)), 2);
}

TEST_F(TimelineTest, OrderedByChapterIndexThenCreation) {
  // Inserted in the reverse of the expected order, so a listing by insertion would fail.
  ASSERT_TRUE(create_timeline_event(path(), event("c9", 9)));
  ASSERT_TRUE(create_timeline_event(path(), event("c1_late", 1, "2024-03-01 00:00:00")));
  ASSERT_TRUE(create_timeline_event(path(), event("c1_early", 1, "2024-02-01 00:00:00")));
  EXPECT_EQ(ids(), (std::vector<std::string>{"c1_early", "c1_late", "c9"}));
}

TEST_F(TimelineTest, UpdateByRowNumberTouchesOnlyItsColumns) {
  auto e = event("u", 4);
  e.story_time = "春";
  e.duration_hours = 5;
  int64_t row = *create_timeline_event(path(), e);
  auto changed = e;
  changed.row_number = row;
  // An empty optional has to clear the stored value, not mean "leave as is".
  changed.story_time.reset();
  changed.duration_hours = 7;
  changed.location_id = "loc";
  changed.description = "改";
  // These last three changes must be ignored: the stored row keeps "battle", 4 and the 2024 time.
  changed.event_type = "other";
  changed.chapter_index = 40;
  changed.created_at = "2030-01-01 00:00:00";
  ASSERT_TRUE(update_timeline_event(path(), changed));
  auto stored = list_timeline_events(path(), book_)->at(0);
  EXPECT_FALSE(stored.story_time);
  EXPECT_EQ(stored.duration_hours, 7);
  EXPECT_EQ(stored.location_id, "loc");
  EXPECT_EQ(stored.description, "改");
  EXPECT_EQ(stored.event_type, "battle");
  EXPECT_EQ(stored.chapter_index, 4);
  EXPECT_EQ(stored.created_at, "2024-01-01 00:00:00");
  // No row has this number, yet update and delete both report success and the one real row
  // remains.
  changed.row_number = 999;
  EXPECT_TRUE(update_timeline_event(path(), changed));
  EXPECT_TRUE(delete_timeline_event(path(), 999));
  EXPECT_EQ(ids().size(), 1u);
}

TEST_F(TimelineTest, Failures) {
  // "whenever" does not parse as a time, so the insert stores the current time instead.
  auto e = event("dup", 1, "whenever");
  int64_t before = unix_now();
  ASSERT_TRUE(create_timeline_event(path(), e));
  EXPECT_GE(scalar("SELECT created_at FROM timeline_events"), before);
  auto again = create_timeline_event(path(), e);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, "UNIQUE constraint failed: timeline_events.id");
  auto orphan = event("orphan", 1);
  // SQLite by default leaves foreign keys unchecked, so this refusal also shows that the insert's
  // connection enforces them.
  orphan.chapter_id = 9999;
  EXPECT_EQ(create_timeline_event(path(), orphan).error().text, "FOREIGN KEY constraint failed");
  sql("UPDATE timeline_events SET created_at = 'x'");
  EXPECT_EQ(list_timeline_events(path(), book_).error().text,
            "Invalid column type Text at index: 12, name: created_at");
  EXPECT_FALSE(list_timeline_events(unopenable_path(), book_));
}

}  // namespace
}  // namespace penlark::repositories::analysis
