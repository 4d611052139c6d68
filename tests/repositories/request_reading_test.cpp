/*
 * Pins down how JSON values are decoded into the character request records, and the exact wording
 * of each refusal. Most of the checks sit in one table of input texts and expected causes, run
 * through read_cause, which reduces a decode to "ok" or its error text. The later tests use
 * read_ok to look at the decoded members, at array order and at a write-and-read round trip. The
 * last test follows a cause through dispatch::Args, where the argument key and command name are
 * put in front of it.
 */
#include <gtest/gtest.h>

#include "common/json.h"
#include "dispatch/args.h"
#include "records/character_extraction.h"
#include "records/character_requests.h"

namespace penlark {
namespace {

// The decoded record is thrown away and only the outcome is kept. Each instantiation has the same
// signature whatever T is, which lets a single table mix readers for different record types.
template <class T>
std::string read_cause(const json& v) {
  T record{};
  auto status = decode_value(v, record);
  return status ? "ok" : status.error();
}

// Uses EXPECT because gtest's ASSERT macros return without a value and cannot be used in a
// function that returns one. After a failed decode the caller still gets the record, holding
// whatever was filled in, so its own checks may fail as well.
template <class T>
T read_ok(const char* text) {
  T record{};
  auto status = decode_value(json::parse(text), record);
  EXPECT_TRUE(status) << status.error();
  return record;
}

// One row: the reader to run, the JSON text to feed it and the full expected result. The expected
// text is compared whole, so any change of wording in the decoder shows up here.
struct Case {
  const char* name;
  std::string (*read)(const json&);
  const char* input;
  const char* expected;
};

// In array form this record has eight positions: character_id, then book_id, with
// source_chapter_index last. Only the first two are required.
constexpr auto kSave = read_cause<SaveCharacterStateRequest>;
// Seven positions with character_id alone required. A book_id key is unknown to this record and is
// skipped, so it cannot stand in for the missing character_id.
constexpr auto kUpdateState = read_cause<UpdateCharacterStateRequest>;
// Eight positions. chapter_id is text here, so "12" is accepted and the number 12 refused, while
// chapter_index is a number and may be negative.
constexpr auto kPresence = read_cause<CreatePresenceLogRequest>;
// trust_level is not nullable in this record: a null is refused as a wrong type, not taken as
// absent.
constexpr auto kUpdateRel = read_cause<UpdateRelationshipRequest>;
constexpr auto kCreateRel = read_cause<CreateRelationshipRequest>;
// Six positions, three of them required: book_id, character_id and chapter_index. An empty array
// therefore fails on its length, not on a named field.
constexpr auto kArc = read_cause<CreateArcSnapshotRequest>;
// Four positions. Leaving alias_type out and passing it as null are both refused, but with
// different causes: a missing field in the first case, a wrong type in the second.
constexpr auto kAlias = read_cause<CreateCharacterAliasRequest>;
// chapter_id is an integer here, unlike in the presence request. The list of existing characters
// may be empty but neither null nor absent, and each element may itself be an object or a
// three-element array.
constexpr auto kExtract = read_cause<ExtractCharactersRequest>;
// This record is written as well as read; the round-trip test further down covers the other
// direction.
constexpr auto kExtracted = read_cause<ExtractedCharacter>;

// Which cause is reported depends on the order of checks. Object members are visited in byte order
// of their keys, so with both values wrong book_id is reported before character_id. Missing fields
// are named in declared order, so {} reports character_id first. A wrong type wins over a missing
// field: {"id":5,"importance":"x"} has no name, yet the cause is the 5. Arrays go by position, and
// a bad element is reported before a short length, as [5] shows. Integers are range-checked:
// 2147483647 fits an i32, 2147483648 does not, and 3.0 is never taken as an integer.
const Case kCases[] = {
    // Object form: required members, null optionals, unknown keys skipped.
    {"save minimal", kSave, R"({"character_id":"c","book_id":1})", "ok"},
    {"save null optional", kSave, R"({"character_id":"c","book_id":1,"physical_state":null})",
     "ok"},
    {"save unknown key with any value", kSave,
     R"({"character_id":"c","book_id":1,"surface_motivation":[1,{"a":2}]})", "ok"},
    {"save empty object names first required", kSave, "{}", "missing field `character_id`"},
    {"save without book", kSave, R"({"character_id":"c"})", "missing field `book_id`"},
    {"save key case matters", kSave, R"({"character_id":"c","Book_id":1})",
     "missing field `book_id`"},
    {"save required null", kSave, R"({"character_id":null,"book_id":1})",
     "invalid type: null, expected a string"},
    {"save visits keys in byte order", kSave, R"({"character_id":5,"book_id":"x"})",
     R"(invalid type: string "x", expected i64)"},
    {"save fraction is not an integer", kSave, R"({"character_id":"c","book_id":1.5})",
     "invalid type: floating point `1.5`, expected i64"},
    {"save whole float is not an integer", kSave, R"({"character_id":"c","book_id":3.0})",
     "invalid type: floating point `3.0`, expected i64"},
    {"save book above i64", kSave, R"({"character_id":"c","book_id":9223372036854775808})",
     "invalid value: integer `9223372036854775808`, expected i64"},
    {"save index above i32", kSave,
     R"({"character_id":"c","book_id":1,"source_chapter_index":2147483648})",
     "invalid value: integer `2147483648`, expected i32"},
    {"save index below i32", kSave,
     R"({"character_id":"c","book_id":1,"source_chapter_index":-2147483649})",
     "invalid value: integer `-2147483649`, expected i32"},
    {"save index at i32 max", kSave,
     R"({"character_id":"c","book_id":1,"source_chapter_index":2147483647})", "ok"},
    {"save index at i32 min", kSave,
     R"({"character_id":"c","book_id":1,"source_chapter_index":-2147483648})", "ok"},
    {"save chapter id must be text", kSave,
     R"({"character_id":"c","book_id":1,"source_chapter_id":12})",
     "invalid type: integer `12`, expected a string"},
    // Array form.
    {"save array", kSave, R"(["c",1,null,null,null,null,null,3])", "ok"},
    {"save array too short", kSave, R"(["c",1])",
     "invalid length 2, expected struct SaveCharacterStateRequest with 8 elements"},
    {"save array too long", kSave, R"(["c",1,null,null,null,null,null,3,null])",
     "invalid length 9, expected fewer elements in array"},
    {"save array wrong element before short", kSave, R"([5])",
     "invalid type: integer `5`, expected a string"},
    // Neither object nor array.
    {"save null request", kSave, "null",
     "invalid type: null, expected struct SaveCharacterStateRequest"},
    {"update state minimal", kUpdateState, R"({"character_id":"c"})", "ok"},
    {"update state ignores book", kUpdateState, R"({"book_id":1})", "missing field `character_id`"},
    {"update state array short", kUpdateState, R"(["c"])",
     "invalid length 1, expected struct UpdateCharacterStateRequest with 7 elements"},
    {"update state number", kUpdateState, "7",
     "invalid type: integer `7`, expected struct UpdateCharacterStateRequest"},
    {"presence full", kPresence,
     R"({"book_id":1,"character_id":"c","chapter_id":"12","chapter_index":-1,)"
     R"("presence_type":"p","action_summary":"a"})",
     "ok"},
    {"presence chapter id number", kPresence,
     R"({"book_id":1,"character_id":"c","chapter_id":12,"chapter_index":1,)"
     R"("presence_type":"p","action_summary":"a"})",
     "invalid type: integer `12`, expected a string"},
    {"presence missing in declared order", kPresence,
     R"({"book_id":1,"character_id":"c","chapter_id":"1","chapter_index":1,)"
     R"("action_summary":"a"})",
     "missing field `presence_type`"},
    {"presence array short", kPresence, R"([1,"c","1",1,"p","a",null])",
     "invalid length 7, expected struct CreatePresenceLogRequest with 8 elements"},
    {"update relation minimal", kUpdateRel, R"({"id":"r","relation_type":"t","trust_level":3})",
     "ok"},
    {"update relation null trust", kUpdateRel,
     R"({"id":"r","relation_type":"t","trust_level":null})", "invalid type: null, expected i32"},
    {"update relation needs type", kUpdateRel, R"({"id":"r","trust_level":3})",
     "missing field `relation_type`"},
    {"update relation bool", kUpdateRel, "false",
     "invalid type: boolean `false`, expected struct UpdateRelationshipRequest"},
    {"create relation string", kCreateRel, R"("x")",
     R"(invalid type: string "x", expected struct CreateRelationshipRequest)"},
    {"create relation null", kCreateRel, "null",
     "invalid type: null, expected struct CreateRelationshipRequest"},
    {"create relation empty", kCreateRel, "{}", "missing field `book_id`"},
    {"create relation full array", kCreateRel, R"([1,"a","b","t",0,null,null,null])", "ok"},
    {"arc minimal", kArc, R"({"book_id":1,"character_id":"c","chapter_index":0})", "ok"},
    {"arc without chapter", kArc, R"({"book_id":1,"character_id":"c"})",
     "missing field `chapter_index`"},
    {"arc empty array", kArc, "[]",
     "invalid length 0, expected struct CreateArcSnapshotRequest with 6 elements"},
    {"alias full", kAlias, R"({"book_id":1,"character_id":"c","alias":"a","alias_type":"t"})",
     "ok"},
    {"alias without type", kAlias, R"({"book_id":1,"character_id":"c","alias":"a"})",
     "missing field `alias_type`"},
    {"alias null type", kAlias, R"({"book_id":1,"character_id":"c","alias":"a","alias_type":null})",
     "invalid type: null, expected a string"},
    {"alias array short", kAlias, R"([1,"c","a"])",
     "invalid length 3, expected struct CreateCharacterAliasRequest with 4 elements"},
    {"extract empty list", kExtract, R"({"chapter_id":7,"content":"","existing_characters":[]})",
     "ok"},
    {"extract null list", kExtract, R"({"chapter_id":7,"content":"","existing_characters":null})",
     "invalid type: null, expected a sequence"},
    {"extract missing list", kExtract, R"({"chapter_id":7,"content":""})",
     "missing field `existing_characters`"},
    {"extract mixed elements", kExtract,
     R"({"chapter_id":7,"content":"","existing_characters":)"
     R"([{"id":"a","name":"n","role_type":"r"},["b","m",null]]})",
     "ok"},
    {"extract short element array", kExtract,
     R"({"chapter_id":7,"content":"","existing_characters":[["a","b"]]})",
     "invalid length 2, expected struct ExistingCharacterInfo with 3 elements"},
    {"extract number element", kExtract,
     R"({"chapter_id":7,"content":"","existing_characters":[5]})",
     "invalid type: integer `5`, expected struct ExistingCharacterInfo"},
    {"extract element missing name", kExtract,
     R"({"chapter_id":7,"content":"","existing_characters":[{"id":"a"}]})", "missing field `name`"},
    {"extract fractional chapter", kExtract,
     R"({"chapter_id":7.5,"content":"","existing_characters":[]})",
     "invalid type: floating point `7.5`, expected i64"},
    {"extract digit string chapter", kExtract,
     R"({"chapter_id":"7","content":"","existing_characters":[]})",
     R"(invalid type: string "7", expected i64)"},
    {"extract chapter fails before list", kExtract,
     R"({"chapter_id":"x","content":"","existing_characters":5})",
     R"(invalid type: string "x", expected i64)"},
    {"extracted minimal", kExtracted, R"({"id":"a","name":"n","importance":3})", "ok"},
    {"extracted without id", kExtracted, R"({"name":"n"})", "missing field `id`"},
    {"extracted without importance", kExtracted, R"({"id":"a","name":"n"})",
     "missing field `importance`"},
    {"extracted importance above i32", kExtracted,
     R"({"id":"a","name":"n","importance":2147483648})",
     "invalid value: integer `2147483648`, expected i32"},
    {"extracted id before importance", kExtracted, R"({"id":5,"importance":"x"})",
     "invalid type: integer `5`, expected a string"},
    {"extracted text escaped in cause", kExtracted, R"({"id":"a","name":"n","importance":"q\"\\"})",
     R"(invalid type: string "q\"\\", expected i32)"},
};

TEST(CharacterRequestReading, CausesOfEveryCase) {
  for (const Case& c : kCases) {
    // EXPECT keeps the loop going after a mismatch, so one run lists all failing rows, each
    // labelled with its name.
    EXPECT_EQ(c.read(json::parse(c.input)), c.expected) << c.name;
  }
}

// A null optional (physical_state) and an omitted one (source_chapter_index) end up the same: no
// value. Neither is turned into an empty string or a zero.
TEST(CharacterRequestReading, ObjectFormLeavesOmittedOptionalsAbsent) {
  auto r = read_ok<SaveCharacterStateRequest>(
      R"({"character_id":"c","book_id":9,"physical_state":null,"motivation":"复仇"})");
  EXPECT_EQ(r.character_id, "c");
  EXPECT_EQ(r.book_id, 9);
  EXPECT_FALSE(r.physical_state.has_value());
  EXPECT_EQ(r.motivation, "复仇");
  EXPECT_FALSE(r.source_chapter_index.has_value());
}

TEST(CharacterRequestReading, ArrayFormReadsMembersByPosition) {
  // The five nulls fill the optional positions between book_id and source_chapter_index. They
  // cannot be left out, since a shorter array is refused and the 3 has to stand in eighth place.
  auto r = read_ok<SaveCharacterStateRequest>(R"(["c",1,null,null,null,null,null,3])");
  EXPECT_EQ(r.character_id, "c");
  EXPECT_EQ(r.book_id, 1);
  EXPECT_FALSE(r.last_location.has_value());
  EXPECT_EQ(r.source_chapter_index, 3);

  // The text "5" and the number 5 stand side by side at the end, so swapping the last two
  // positions would fail on type instead of passing unnoticed.
  auto rel = read_ok<CreateRelationshipRequest>(R"([2,"a","b","师徒",-4,"d","5",5])");
  EXPECT_EQ(rel.from_character_id, "a");
  EXPECT_EQ(rel.to_character_id, "b");
  EXPECT_EQ(rel.trust_level, -4);
  EXPECT_EQ(rel.source_chapter_id, "5");
}

// The list mixes object and array elements, and each must stay at its own index. The absent
// role_type comes once from a null in the array form and once from a key left out of the object
// form.
TEST(CharacterRequestReading, ExistingCharactersKeepArrayOrder) {
  auto r = read_ok<ExtractCharactersRequest>(
      R"({"chapter_id":7,"content":"正文","existing_characters":)"
      R"([{"id":"a","name":"甲","role_type":"主角"},["b","乙",null],{"id":"c","name":"丙"}]})");
  // The size is asserted before any indexing, since reading past the end of the vector would be
  // undefined behaviour.
  EXPECT_EQ(r.chapter_id, 7);
  ASSERT_EQ(r.existing_characters.size(), 3u);
  EXPECT_EQ(r.existing_characters[0].role_type, "主角");
  EXPECT_EQ(r.existing_characters[1].id, "b");
  EXPECT_EQ(r.existing_characters[1].name, "乙");
  EXPECT_FALSE(r.existing_characters[1].role_type.has_value());
  EXPECT_FALSE(r.existing_characters[2].role_type.has_value());
}

TEST(CharacterRequestReading, ExtractedCharacterWritesDeclaredOrderAndReadsBack) {
  // The keys arrive in a different order from the one written back, so the output order has to
  // come from the record and not from the input. The quote inside the name checks that it is
  // unescaped on reading and escaped again on writing.
  auto c = read_ok<ExtractedCharacter>(R"({"importance":3,"name":"林\"风","id":"a"})");
  // ordered_json keeps insertion order; plain json sorts its keys and would put appearance first.
  // Absent optionals are written as null instead of being dropped.
  std::string text = to_text(ordered_json(c));
  EXPECT_EQ(text, R"({"id":"a","name":"林\"风","role_type":null,"importance":3,"appearance":null,)"
                  R"("personality":null,"background":null})");
  // Reading the text back must give an equal record, so the nulls written for absent optionals
  // have to decode to no value again.
  EXPECT_EQ(read_ok<ExtractedCharacter>(text.c_str()), c);

  // The same round trip with each optional set and a negative importance, so that no member passes
  // merely because it was absent.
  ExtractedCharacter full{.id = "b",
                          .name = "乙",
                          .role_type = "配角",
                          .importance = -2,
                          .appearance = "高",
                          .personality = "急",
                          .background = "商人"};
  std::string written = to_text(ordered_json(full));
  EXPECT_EQ(written,
            R"({"id":"b","name":"乙","role_type":"配角","importance":-2,"appearance":"高",)"
            R"("personality":"急","background":"商人"})");
  EXPECT_EQ(read_ok<ExtractedCharacter>(written.c_str()), full);
}

// The command layer frames a reader's cause with the key and the command's name.
TEST(CharacterRequestReading, CauseReachesTheRejectionUnderRequest) {
  // The payload is the whole argument object, and the key given to get picks the value to decode.
  // Here that value is the string "x", where the record needs an object or an array.
  dispatch::Args args("create_character_relationship",
                      dispatch::Payload{json::parse(R"({"request":"x"})")});
  auto r = args.get<CreateRelationshipRequest>("request");
  ASSERT_FALSE(r);
  // The part after the colon is the very cause the table expects for the same input, so the frame
  // adds to it without rewording it.
  EXPECT_EQ(r.error(),
            "invalid args `request` for command `create_character_relationship`: "
            R"(invalid type: string "x", expected struct CreateRelationshipRequest)");
}

}  // namespace
}  // namespace penlark
