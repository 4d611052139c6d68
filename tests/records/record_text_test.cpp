// The list replies are written by our own walk over the records' members.
#include "records/record_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/bridge_envelope.h"
#include "common/json.h"
#include "records/character.h"
#include "records/conflict.h"
#include "records/foreshadowing.h"
#include "records/timeline.h"
#include "records/world.h"

namespace penlark {
namespace {

std::string library_text(const auto& v) {
  return v.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// The list replies are written from the records' members; each must be the bytes the
// records' JSON values dump to, key order included, for full and for empty members.
// The text is counted before it is written: the storage holds the text and the page bridge's
// envelope exactly (it never grew while written, and wrapping it needs no other storage).
void expect_sized_exactly(const std::string& text) {
  EXPECT_EQ(text.capacity(), text.size() + bridge_envelope::kRoom) << text;
}

template <class J, class T>
void expect_list_text_is_the_values_dump(const std::vector<T>& records) {
  J values = J::array();
  for (const auto& r : records) values.push_back(J(r));
  const std::string text = record_text::list_text(records);
  EXPECT_EQ(text, library_text(values));
  expect_sized_exactly(text);
  for (const auto& r : records) {
    const std::string one = record_text::object_text(r);
    EXPECT_EQ(one, library_text(J(r)));
    expect_sized_exactly(one);
  }
  EXPECT_EQ(record_text::list_text(std::vector<T>{}), "[]");
}

const std::string kAwkward = "引号\"斜杠\\换行\n\x01 中文，emoji \xF0\x9F\x98\x80";
const std::string kBroken = "坏\xFF\xE4\xB8";

TEST(RecordText, EnvelopeRoomIsTheBridgesOwn) {
  EXPECT_EQ(bridge_envelope::kRoom, std::string_view(R"({"ok":false,"error":})").size());
}

TEST(RecordText, ListsMatchTheirValues) {
  CharacterWithProfile c{
      "c1", 7, 3, kAwkward, "主角", -5, false, "2024-01-02 03:04:05", kBroken, "", std::nullopt};
  expect_list_text_is_the_values_dump<json>(std::vector<CharacterWithProfile>{c, {}});

  WorldviewEntry w;
  w.id = "w1";
  w.rowid = 9;
  w.title = kAwkward;
  w.type = "rule";
  w.content = kBroken;
  w.related_characters = {1, -2, std::numeric_limits<int64_t>::min()};
  w.updated_at = "2024-01-02 03:04:05";
  expect_list_text_is_the_values_dump<json>(std::vector<WorldviewEntry>{w, {}});

  Foreshadowing f;
  f.id = "t";
  f.title = kAwkward;
  f.resolved_chapter_id = std::numeric_limits<int64_t>::max();
  f.resolved_chapter_index = std::numeric_limits<int32_t>::min();
  f.abandoned_at = "x";
  f.resolution_hints = "\t";
  expect_list_text_is_the_values_dump<json>(std::vector<Foreshadowing>{f, {}});

  TimelineEvent e;
  e.row_number = 4;
  e.description = kAwkward;
  e.duration_hours = 0;
  e.affected_characters = R"(["a"])";
  expect_list_text_is_the_values_dump<json>(std::vector<TimelineEvent>{e, {}});

  ConflictRecord k;
  k.id = 1;
  k.description = kAwkward;
  k.resolved_at = -1;
  k.text_hash = kBroken;
  k.text_end_position = 0;
  expect_list_text_is_the_values_dump<ordered_json>(std::vector<ConflictRecord>{k, {}});
}

}  // namespace
}  // namespace penlark
