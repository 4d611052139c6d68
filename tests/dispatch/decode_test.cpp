// Argument decoding through the real handler: literal JSON in, literal rejection texts out.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/dispatcher.h"

namespace fixture {

using penlark::json;

// Sends literal JSON arguments through a real Dispatcher and compares the answer or the rejection
// word for word. Probe commands decode with `args.get` and answer what they decoded; when a decode
// fails, PL_TRY returns from the body at once and the error becomes the command's result. The
// fixture's `call` flattens either outcome into one string for the tables of cases. The
// `decode_value` overloads sit beside their record types, outside penlark, where
// argument-dependent lookup finds them. `body_runs` outlives each test, so a test that counts runs
// must reset it first.
struct StateRequest {
  std::string character_id;
  std::int64_t book_id = 0;
  std::optional<std::string> physical_state;
  std::optional<std::int32_t> source_chapter_index;
};

// Fills `r` in place. A rejection can come after some members were already written, so `r` is to
// be used just when the status is a success.
penlark::Status<std::string> decode_value(const json& v, StateRequest& r) {
  using penlark::json_decode::field;
  // The order of this list is part of the contract: it gives the array form its positions, so
  // `["c1",1,null,3]` puts 3 into `source_chapter_index`, and it decides which absent field is
  // named first. The name "StateRequest" is quoted in rejection texts, so renaming it here changes
  // what the tests expect.
  return penlark::json_decode::read_record(
      v, "StateRequest",
      {field("character_id", r.character_id), field("book_id", r.book_id),
       field("physical_state", r.physical_state),
       field("source_chapter_index", r.source_chapter_index)});
}

// A record with a single field, for the singular wording "with 1 element" in the length rejection.
struct One {
  std::string id;
};
penlark::Status<std::string> decode_value(const json& v, One& r) {
  return penlark::json_decode::read_record(v, "One", {penlark::json_decode::field("id", r.id)});
}

}  // namespace fixture

namespace penlark::dispatch {
namespace {

// Atomic because `echo` also serves `async_i64`, whose body runs on a thread of the runtime while
// the test waits on its own.
std::atomic<int> body_runs{0};

// Each probe command decodes its keys, then answers what it decoded.
template <class T>
Body echo(const char* key) {
  // `key` is captured as a bare pointer, so it has to outlive the command table; the string
  // literals passed in `probe_table` do. The return type is spelled out so that the early return
  // inside PL_TRY and the final answer agree on one type.
  return [key](CommandContext&, const Args& args) -> CommandResult {
    // A rejected argument leaves the body here, before the counter below moves. That order is what
    // lets a count of 0 prove that nothing ran past decoding.
    auto v = PL_TRY(args.get<T>(key));
    ++body_runs;
    // The branch must be chosen at compile time, since `*v` would not compile for a plain integer.
    // An empty optional is answered as the text "none", so a caller who sent the string "none"
    // would get the same answer.
    if constexpr (json_decode::is_optional_v<T>) {
      return v ? answer(json(*v)) : answer(json("none"));
    } else {
      return answer(json(v));
    }
  };
}

CommandResult two_keys(CommandContext&, const Args& args) {
  // Decoded before `priority`, so when both arguments are bad the rejection names `bookId`.
  auto a = PL_TRY(args.get<std::int64_t>("bookId"));
  auto b = PL_TRY(args.get<std::int32_t>("priority"));
  ++body_runs;
  return answer(json::array({a, b}));
}

CommandResult record(CommandContext&, const Args& args) {
  auto r = PL_TRY(args.get<fixture::StateRequest>("request"));
  ++body_runs;
  // The answer's keys come out sorted, not in the order written here, which is why the expected
  // texts put `book_id` before `character_id`. `opt` turns an empty optional into null.
  return answer(json{{"character_id", r.character_id},
                     {"book_id", r.book_id},
                     {"physical_state", opt(r.physical_state)},
                     {"source_chapter_index", opt(r.source_chapter_index)}});
}

std::vector<CommandSpec> probe_table() {
  // The first member of each row is quoted in the rejection texts, and so is the key given to
  // `echo`. The int64 probe stands here twice, as `i64` and as `async_i64`, so one decode can be
  // checked in both modes.
  return {
      {"i64", Mode::Sync, echo<std::int64_t>("id")},
      {"i32", Mode::Sync, echo<std::int32_t>("n")},
      {"u32", Mode::Sync, echo<std::uint32_t>("n")},
      {"text", Mode::Sync, echo<std::string>("name")},
      {"flag", Mode::Sync, echo<bool>("useSystem")},
      {"real", Mode::Sync, echo<double>("x")},
      {"opt_text", Mode::Sync, echo<std::optional<std::string>>("status")},
      {"opt_i32", Mode::Sync, echo<std::optional<std::int32_t>>("limit")},
      {"texts", Mode::Sync, echo<std::vector<std::string>>("ids")},
      {"text_map", Mode::Sync, echo<std::map<std::string, std::string>>("params")},
      {"raw", Mode::Sync, echo<json>("value")},
      {"two", Mode::Sync, two_keys},
      {"rec", Mode::Sync, record},
      {"one", Mode::Sync,
       [](CommandContext&, const Args& args) -> CommandResult {
         auto r = PL_TRY(args.get<fixture::One>("request"));
         return answer(json(r.id));
       }},
      {"async_i64", Mode::Async, echo<std::int64_t>("id")},
  };
}

class DecodeTest : public ::testing::Test {
 protected:
  // Declared before the dispatcher that is built from it: members are constructed in this order
  // and destroyed in reverse, so the dispatcher goes first.
  Runtime runtime{2, 1};
  // A default AppState is enough because no probe body reads its context.
  Dispatcher dispatcher{probe_table(), std::make_shared<const dispatch::AppState>(), runtime};

  // "ok <json>" or "err <text>"
  std::string call(const std::string& cmd, const std::string& args) {
    // Handles both modes, so the cases need not know whether a command answers in place or through
    // the main queue.
    auto out = invoke_and_wait(dispatcher, cmd, args, std::chrono::seconds(10));
    // A result keeps its JSON form: the number 7 gives `ok 7`, while the text x gives `ok "x"`
    // with its quotes. The prefix keeps an answered string from being mistaken for a rejection
    // with the same words.
    return out.result ? "ok " + *out.result : "err " + out.result.error();
  }
};

// `expected` is the whole string made by `call`, prefix included, so accepted and rejected inputs
// share one table.
struct Case {
  const char* command;
  const char* args;
  const char* expected;
};

TEST_F(DecodeTest, KindsAcceptAndRejectWithTheReadersWords) {
  // The rows around 2^63 and 2^64 show where the wording changes. 9223372036854775808 is one past
  // the int64 maximum but still fits an unsigned 64-bit integer, so it is an integer of invalid
  // value; 18446744073709551616 fits neither and is reported as a floating point of invalid type.
  // A whole number written as `7.0` or `1e3` is also a floating point and is refused for i64,
  // though f64 takes the integer 2 and answers 2.0. A bad list or map element is reported under
  // the argument's key, without its position.
  const Case cases[] = {
      // int64
      {"i64", R"({"id":7})", "ok 7"},
      {"i64", R"({"id":-9223372036854775808})", "ok -9223372036854775808"},
      {"i64", R"({"id":9223372036854775807})", "ok 9223372036854775807"},
      {"i64", R"({})",
       "err invalid args `id` for command `i64`: command i64 missing required key id"},
      {"i64", R"({"Id":7})",
       "err invalid args `id` for command `i64`: command i64 missing required key id"},
      {"i64", R"({"id":null})",
       "err invalid args `id` for command `i64`: invalid type: null, expected i64"},
      {"i64", R"({"id":"7"})",
       "err invalid args `id` for command `i64`: invalid type: string \"7\", expected i64"},
      {"i64", R"({"id":7.0})",
       "err invalid args `id` for command `i64`: invalid type: floating point `7.0`, expected i64"},
      {"i64", R"({"id":1e3})",
       "err invalid args `id` for command `i64`: invalid type: floating point `1000.0`, expected "
       "i64"},
      {"i64", R"({"id":3.5})",
       "err invalid args `id` for command `i64`: invalid type: floating point `3.5`, expected i64"},
      {"i64", R"({"id":9223372036854775808})",
       "err invalid args `id` for command `i64`: invalid value: integer `9223372036854775808`, "
       "expected i64"},
      {"i64", R"({"id":18446744073709551616})",
       "err invalid args `id` for command `i64`: invalid type: floating point "
       "`18446744073709552000.0`, expected i64"},
      {"i64", R"({"id":true})",
       "err invalid args `id` for command `i64`: invalid type: boolean `true`, expected i64"},
      {"i64", R"({"id":[1]})",
       "err invalid args `id` for command `i64`: invalid type: sequence, expected i64"},
      {"i64", R"({"id":{}})",
       "err invalid args `id` for command `i64`: invalid type: map, expected i64"},
      // int32
      {"i32", R"({"n":2147483647})", "ok 2147483647"},
      {"i32", R"({"n":-2147483648})", "ok -2147483648"},
      {"i32", R"({"n":2147483648})",
       "err invalid args `n` for command `i32`: invalid value: integer `2147483648`, expected i32"},
      {"i32", R"({"n":-2147483649})",
       "err invalid args `n` for command `i32`: invalid value: integer `-2147483649`, expected "
       "i32"},
      {"i32", R"({"n":0.1})",
       "err invalid args `n` for command `i32`: invalid type: floating point `0.1`, expected i32"},
      {"u32", R"({"n":-1})",
       "err invalid args `n` for command `u32`: invalid value: integer `-1`, expected u32"},
      // text
      {"text", R"({"name":""})", "ok \"\""},
      {"text", R"({"name":"  作家 "})", "ok \"  作家 \""},
      {"text", R"({"name":5})",
       "err invalid args `name` for command `text`: invalid type: integer `5`, expected a string"},
      {"text", R"({"name":"x","other":1})", "ok \"x\""},
      // boolean, f64
      {"flag", R"({"useSystem":false})", "ok false"},
      {"flag", R"({"useSystem":"true"})",
       "err invalid args `useSystem` for command `flag`: invalid type: string \"true\", expected "
       "a boolean"},
      {"real", R"({"x":2})", "ok 2.0"},
      {"real", R"({"x":"2"})",
       "err invalid args `x` for command `real`: invalid type: string \"2\", expected f64"},
      // optionals: absent and null are none, other values as the plain kind
      {"opt_text", R"({})", "ok \"none\""},
      {"opt_text", R"({"status":null})", "ok \"none\""},
      {"opt_text", R"({"status":"open"})", "ok \"open\""},
      {"opt_text", R"({"status":1})",
       "err invalid args `status` for command `opt_text`: invalid type: integer `1`, expected a "
       "string"},
      {"opt_i32", R"({"limit":2147483648})",
       "err invalid args `limit` for command `opt_i32`: invalid value: integer `2147483648`, "
       "expected i32"},
      // lists and maps of texts
      {"texts", R"({"ids":[]})", "ok []"},
      {"texts", R"({"ids":["a","b"]})", "ok [\"a\",\"b\"]"},
      {"texts", R"({"ids":["a",1]})",
       "err invalid args `ids` for command `texts`: invalid type: integer `1`, expected a string"},
      {"texts", R"({"ids":"a"})",
       "err invalid args `ids` for command `texts`: invalid type: string \"a\", expected a "
       "sequence"},
      {"text_map", R"({"params":{"b":"2","a":"1"}})", "ok {\"a\":\"1\",\"b\":\"2\"}"},
      {"text_map", R"({"params":{"a":1}})",
       "err invalid args `params` for command `text_map`: invalid type: integer `1`, expected a "
       "string"},
      {"text_map", R"({"params":[]})",
       "err invalid args `params` for command `text_map`: invalid type: sequence, expected a map"},
      // any value
      {"raw", R"({"value":{"k":[1,null]}})", "ok {\"k\":[1,null]}"},
      // escapes in the found text
      {"i64", R"({"id":"a\"b\\c\n"})",
       "err invalid args `id` for command `i64`: invalid type: string \"a\\\"b\\\\c\\n\", "
       "expected i64"},
  };
  // A failed comparison does not stop the loop, so the command and arguments are printed to tell
  // which row it was.
  for (const auto& c : cases)
    EXPECT_EQ(call(c.command, c.args), c.expected) << c.command << " " << c.args;
}

TEST_F(DecodeTest, FirstFailingKeyDecidesAndTheBodyNeverRuns) {
  // Bodies run by earlier tests in the same process have already raised the counter.
  body_runs = 0;
  // Both arguments are bad here, one absent and one of the wrong type; the absent `bookId` wins
  // because `two_keys` asks for it first.
  EXPECT_EQ(call("two", R"({"priority":"high"})"),
            "err invalid args `bookId` for command `two`: command two missing required key bookId");
  // With `bookId` valid, decoding gets as far as `priority`, and the body still stops before its
  // counter.
  EXPECT_EQ(call("two", R"({"bookId":1,"priority":"high"})"),
            "err invalid args `priority` for command `two`: invalid type: string \"high\", "
            "expected i32");
  EXPECT_EQ(body_runs, 0);
  EXPECT_EQ(call("two", R"({"bookId":1,"priority":2,"extra":[{}]})"), "ok [1,2]");
  // Shows that the counter does move on success, so the 0 above means something. The unknown key
  // `extra` did not matter.
  EXPECT_EQ(body_runs, 1);
}

// An argument text that is valid JSON but no object is not an error in itself. The outcome depends
// on the key asked for: a required one is missing, an optional one is none.
TEST_F(DecodeTest, PayloadThatIsNotAnObjectHasNoKeys) {
  EXPECT_EQ(call("i64", R"([7])"),
            "err invalid args `id` for command `i64`: command i64 missing required key id");
  EXPECT_EQ(call("opt_text", R"([7])"), "ok \"none\"");
  EXPECT_EQ(call("opt_text", R"(null)"), "ok \"none\"");
  EXPECT_EQ(call("opt_text", ""), "ok \"none\"");
}

// The value inside the payload is null, which as plain JSON would make an optional key none. The
// `raw_bytes` flag alone turns that into a rejection.
TEST_F(DecodeTest, RawBytesPayloadRejectsEvenOptionalKeys) {
  for (const char* cmd : {"i64", "opt_text"}) {
    // Two layers: the outer optional tells whether a reply came, the inner result whether it was a
    // success.
    std::optional<CommandResult> got;
    // Goes past `call`, which can pass just text. Both commands are Sync, so the reply has run,
    // and the captured reference to `got` is done with, when `invoke` returns.
    dispatcher.invoke(cmd, Payload{.value = json(), .raw_bytes = true},
                      [&](CommandResult r) { got = std::move(r); });
    ASSERT_TRUE(got);
    ASSERT_FALSE(*got);
    const std::string key = std::string(cmd) == "i64" ? "id" : "status";
    // No "err " prefix here, as that is added by `call`.
    EXPECT_EQ(got->error(), "invalid args `" + key + "` for command `" + cmd + "`: command " + cmd +
                                " expected a value for key " + key +
                                " but the IPC call used a bytes payload");
  }
}

TEST_F(DecodeTest, RecordsReadByKeyOrByPosition) {
  // An object may leave out optional members and carry unknown ones, but an array must have
  // exactly four elements: `["c1",1]` is refused for length 2 although the last two fields are
  // optional, and five elements are refused in other words. Type errors follow the byte order of
  // the keys, while absent fields follow the order in `decode_value`, so `{}` names `character_id`
  // and not `book_id`.
  const Case cases[] = {
      {"rec", R"({"request":{"character_id":"c1","book_id":3}})",
       R"(ok {"book_id":3,"character_id":"c1","physical_state":null,"source_chapter_index":null})"},
      {"rec", R"({"request":{"character_id":"c1","book_id":3,"physical_state":null,"x":[1]}})",
       R"(ok {"book_id":3,"character_id":"c1","physical_state":null,"source_chapter_index":null})"},
      {"rec", R"({"request":["c1",1,null,3]})",
       R"(ok {"book_id":1,"character_id":"c1","physical_state":null,"source_chapter_index":3})"},
      {"rec", R"({"request":{}})",
       "err invalid args `request` for command `rec`: missing field `character_id`"},
      {"rec", R"({"request":{"character_id":"c1"}})",
       "err invalid args `request` for command `rec`: missing field `book_id`"},
      // members are visited in byte order of their keys: book_id before character_id
      {"rec", R"({"request":{"character_id":5,"book_id":"x"}})",
       "err invalid args `request` for command `rec`: invalid type: string \"x\", expected i64"},
      {"rec", R"({"request":{"character_id":"c","book_id":1.5}})",
       "err invalid args `request` for command `rec`: invalid type: floating point `1.5`, "
       "expected i64"},
      {"rec", R"({"request":{"character_id":"c","book_id":1,"source_chapter_index":2147483648}})",
       "err invalid args `request` for command `rec`: invalid value: integer `2147483648`, "
       "expected i32"},
      {"rec", R"({"request":{"character_id":null,"book_id":1}})",
       "err invalid args `request` for command `rec`: invalid type: null, expected a string"},
      {"rec", R"({"request":["c1",1]})",
       "err invalid args `request` for command `rec`: invalid length 2, expected struct "
       "StateRequest with 4 elements"},
      {"rec", R"({"request":["c1",1,null,null,null]})",
       "err invalid args `request` for command `rec`: invalid length 5, expected fewer elements "
       "in array"},
      {"rec", R"({"request":"c1"})",
       "err invalid args `request` for command `rec`: invalid type: string \"c1\", expected "
       "struct StateRequest"},
      {"rec", R"({"request":null})",
       "err invalid args `request` for command `rec`: invalid type: null, expected struct "
       "StateRequest"},
      {"rec", R"({})",
       "err invalid args `request` for command `rec`: command rec missing required key request"},
      {"one", R"({"request":[]})",
       "err invalid args `request` for command `one`: invalid length 0, expected struct One with "
       "1 element"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.expected) << c.args;
}

// The body decodes on the runtime, so this rejection travels back through the main queue; its
// words match those of the Sync probe apart from the command's name.
TEST_F(DecodeTest, AsyncCommandRejectsFromItsTask) {
  EXPECT_EQ(call("async_i64", R"({"id":"1"})"),
            "err invalid args `id` for command `async_i64`: invalid type: string \"1\", expected "
            "i64");
  EXPECT_EQ(call("async_i64", R"({"id":1})"), "ok 1");
}

// Names are matched exactly: another case or a space at either end makes an unknown command. The
// rejection quotes the name as it was sent.
TEST_F(DecodeTest, UnknownNamesAreNotFound) {
  for (const char* name : {"resolve_foreshadowing", "I64", "i64 ", " i64", ""})
    EXPECT_EQ(call(name, "{}"), std::string("err Command ") + name + " not found") << name;
}

TEST_F(DecodeTest, ArgumentsThatAreNotJsonAreRejected) {
  auto got = call("i64", "{id:1}");
  // `rfind` with position 0 can match just at the start, so this checks the prefix and leaves the
  // parser's own wording open.
  EXPECT_EQ(got.rfind("err ", 0), 0u) << got;
}

}  // namespace
}  // namespace penlark::dispatch
