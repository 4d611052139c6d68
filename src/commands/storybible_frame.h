// What every story-bible command body shares: the error texts, the reply shapes, the values a
// creating command generates, and the one-transaction form of the read-modify-write updates.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/json.h"
#include "database/connection.h"
#include "dispatch/command.h"
#include "records/record_text.h"

namespace penlark::commands::storybible {

using dispatch::CommandResult;

// The command's "now" (CommandContext::now) as record time text, "%Y-%m-%d %H:%M:%S" in UTC.
std::string now_text(const dispatch::CommandContext& ctx);

// Empty, or only Unicode white space.
bool is_blank(std::string_view text);

// A text given and not blank, else none (kept untrimmed).
std::optional<std::string> unless_blank(const std::optional<std::string>& text);

// One record turned into its JSON value; a conversion that throws gives "序列化失败: ".
template <class T>
Expected<json, std::string> to_value(const T& record) {
  try {
    return json(record);
  } catch (const json::exception& e) {
    return fail(std::string("序列化失败: ") + e.what());
  }
}

// The array of the records' JSON values, in the order given. Each value is written out as it
// is made, so a long list never holds more than one record's value besides its text.
template <class J = json, class T>
Expected<std::string, std::string> array_text(const std::vector<T>& records) {
  std::string out = "[";
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out += ',';
    if constexpr (std::is_same_v<J, json>) {
      out += to_text(PL_TRY(to_value(records[i])));
    } else {
      out += to_text(J(records[i]));
    }
  }
  out += ']';
  return out;
}

// Records that list their members are written straight from them (records/record_text.h).
template <class J = json, class T>
CommandResult list_reply(const std::vector<T>& records) {
  if constexpr (requires(const T& r) { each_member(r, [](const char*, const auto&) {}); })
    return record_text::list_text(records);
  else
    return array_text<J>(records);
}

// The record's JSON value, or null for none.
template <class T>
CommandResult record_reply(const std::optional<T>& record) {
  if (!record) return dispatch::answer_null();
  return to_text(PL_TRY(to_value(*record)));
}

// A new id or other text as a JSON string.
inline CommandResult text_reply(const std::string& text) { return to_text(json(text)); }
inline CommandResult integer_reply(int64_t n) { return std::to_string(n); }

// The commands that make one repository call with the store's path (from `ctx`): `call(path)`
// gives a database result; its failure is worded with `prefix`.
// A list read answers the records' array.
template <class F>
CommandResult read_list(const dispatch::CommandContext& ctx, std::string_view prefix, F&& call) {
  auto path = PL_TRY(ctx.store_path());
  auto list = call(path);
  if (!list) return fail(with_cause(prefix, list.error()));
  return list_reply(*list);
}
// A list answered row by row: `walk(path, visit)` hands each record to `visit`, which writes
// it straight into the answer (the same text as list_reply), so no list of records is held.
// The answer is reserved from the size of the same command's last answer (records/record_text.h
// says why not counted first): a list of megabytes asked for again is written in place rather
// than copied each time its storage grows.
template <class T, class Walk>
CommandResult streamed_list(const dispatch::CommandContext& ctx, std::string_view prefix,
                            Walk&& walk) {
  static std::atomic<size_t> last_size{0};  // one per command: each passes its own walk
  auto path = PL_TRY(ctx.store_path());
  std::string out;
  const size_t hint = last_size.load(std::memory_order_relaxed);
  if (hint > 0) out.reserve(hint + hint / 8);
  {
    json_text::Appender sink(out, /*texts_valid=*/true);  // the row reader checked them
    sink.put('[');
    bool first = true;
    auto walked = walk(path, [&sink, &first](const T& record) {
      if (!first) sink.put(',');
      first = false;
      record_text::detail::put_record(sink, record);
    });
    if (!walked) return fail(with_cause(prefix, walked.error()));
    sink.put(']');
  }
  last_size.store(out.size(), std::memory_order_relaxed);
  if (out.size() < hint / 2) out.shrink_to_fit();  // far shorter than the last: hold no more
  return out;
}
// A single read answers the record, or null when there is none.
template <class F>
CommandResult read_one(const dispatch::CommandContext& ctx, std::string_view prefix, F&& call) {
  auto path = PL_TRY(ctx.store_path());
  auto found = call(path);
  if (!found) return fail(with_cause(prefix, found.error()));
  return record_reply(*found);
}
// A write answers null.
template <class F>
CommandResult write_null(const dispatch::CommandContext& ctx, std::string_view prefix, F&& call) {
  auto path = PL_TRY(ctx.store_path());
  if (auto s = call(path); !s) return fail(with_cause(prefix, s.error()));
  return dispatch::answer_null();
}

// Runs `body` on one connection inside one immediate transaction and commits when it
// succeeds, so a read and the write that depends on it see no other writer in between.
// A failure to open or to begin is worded with `read_prefix`, a failed commit with
// `write_prefix`; a failing body rolls everything back.
template <class F>
CommandResult in_write_transaction(const std::string& path, std::string_view read_prefix,
                                   std::string_view write_prefix, F&& body) {
  auto conn = db::open_connection(path);
  if (!conn) return fail(with_cause(read_prefix, conn.error()));
  auto tx = db::Transaction::begin(*conn, db::Transaction::Mode::Immediate);
  if (!tx) return fail(with_cause(read_prefix, tx.error()));
  auto result = body(*conn);
  if (!result) return result;
  if (auto done = tx->commit(); !done) return fail(with_cause(write_prefix, done.error()));
  return result;
}

}  // namespace penlark::commands::storybible
