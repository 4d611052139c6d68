/*
 * Runs the planned inference layers for a chapter and reports what each one wrote. Under the
 * book's lock, the planner calls one run function per layer; that function collects its context,
 * builds a prompt and describes its writes in a LayerWrite. All of them end in one shared routine,
 * which calls the model, parses the reply and writes the merge, the snapshot and the log. Errors
 * travel back as text and stop the remaining layers. The flow object carries the path, the model
 * caller and the clocks, and is not changed here.
 */
#include "worldview/inference_flow.h"

#include <fmt/format.h>

#include <chrono>
#include <limits>

#include "common/output_line.h"
#include "repositories/chapter.h"
#include "worldview/book_runs.h"
#include "worldview/inference_layer.h"
#include "worldview/prompt_budget.h"
#include "worldview/prompts.h"

namespace penlark::worldview {

// The keys keep their insertion order in an ordered_json, so the order of the assignments is the
// order of the output.
ordered_json inference_response_json(const InferenceResponse& r) {
  ordered_json levels = ordered_json::array();
  for (const auto& l : r.levels) {
    ordered_json j;
    j["level"] = l.level;
    j["world_elements"] = l.world_elements;
    j["quest_nodes"] = l.quest_nodes;
    j["token_count"] = l.token_count;
    levels.push_back(std::move(j));
  }
  ordered_json out;
  out["levels"] = std::move(levels);
  out["success"] = r.success;
  return out;
}

namespace inference_flow {
namespace {

enum class Snapshot { None, Volume, Global };

// What differs between the layers once the prompt is built.
struct LayerWrite {
  InferenceLayer layer;
  int32_t log_start;
  int32_t log_end;
  // The merge is filed under a single chapter and volume even when the layer covers a range; the
  // layers pass the last chapter of their range.
  int32_t merge_chapter;
  int32_t merge_volume;
  Snapshot snapshot;
  int32_t snapshot_volume;  // Volume only
  int32_t snapshot_chapter;
};

// Each layer takes its start time before collecting context, so the logged time covers those reads
// as well as the model call. The steady clock keeps changes of the system time out of it.
int64_t elapsed_ms(const InferenceFlow& flow, SteadyTime since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(flow.clock() - since).count();
}

std::string context_failure(const std::string& cause) { return "收集上下文失败: " + cause; }

// Steps from the model call on: call, parse, then merge, snapshot and log in one
// transaction. A failed call leaves a "failed" log row; nothing else fails the layer.
Expected<LayerOutcome, std::string> finish_layer(const InferenceFlow& flow, int64_t user_id,
                                                 int64_t book_id, const LayerWrite& w,
                                                 const std::string& prompt, SteadyTime started) {
  const int32_t prompt_tokens = estimate_tokens(prompt);
  // The model is called before a connection or transaction is opened, so a slow reply does not
  // hold up other users of the store.
  auto reply = call_ai(flow, prompt);
  if (!reply) {
    if (auto conn = db::open_connection(flow.db_path))
      (void)log_inference(*conn, user_id, book_id, w.layer, w.log_start, w.log_end, prompt_tokens,
                          0, elapsed_ms(flow, started), InferenceStatus::Failed, reply.error(),
                          unix_seconds(flow.utc_clock()));
    return fail(std::move(reply).error());
  }
  const auto parsed = response_parser::parse_inference_response(*reply);
  const int32_t reply_tokens = estimate_tokens(*reply);

  // The token estimate is set before the store is touched, so the early returns below still report
  // it, with nothing counted as written.
  LayerOutcome out;
  out.token_count = reply_tokens;
  // One timestamp serves the merge, the snapshot and the success log, so all rows of a layer carry
  // the same time.
  const int64_t now = unix_seconds(flow.utc_clock());
  auto conn = db::open_connection(flow.db_path);
  if (!conn) return out;
  auto tx = db::Transaction::begin(*conn, db::Transaction::Mode::Immediate);
  if (!tx) return out;
  MergeResult written =
      apply_inference_result(*conn, user_id, book_id, w.merge_chapter, w.merge_volume, parsed, now);
  // The snapshot receives the raw reply, not the parsed form. Realtime and summary layers ask for
  // no snapshot and skip both branches.
  if (w.snapshot == Snapshot::Volume)
    (void)save_volume_snapshot(*conn, user_id, book_id, w.snapshot_volume, *reply,
                               w.snapshot_chapter, now);
  if (w.snapshot == Snapshot::Global)
    (void)save_global_snapshot(*conn, user_id, book_id, *reply, w.snapshot_chapter, now);
  (void)log_inference(*conn, user_id, book_id, w.layer, w.log_start, w.log_end, prompt_tokens,
                      reply_tokens, elapsed_ms(flow, started), InferenceStatus::Success,
                      std::nullopt, now);
  // Nothing counts as written unless it was committed.
  if (tx->commit()) out.written = std::move(written);
  return out;
}

// Caps large counts instead of letting them wrap: 3000000000 becomes 2147483647. Only the upper
// end is checked, which is enough for a row count.
int32_t as_int32(int64_t n) {
  return n > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                 : static_cast<int32_t>(n);
}

}  // namespace

// A missing caller is an ordinary error result, so in a layer run it takes the same path as a
// failed model call, including the failed log row.
Expected<std::string, std::string> call_ai(const InferenceFlow& flow, const std::string& prompt) {
  if (!flow.ai_caller) return fail("AI 调用器未设置");
  return (*flow.ai_caller)(std::string(prompt));
}

Expected<LayerOutcome, std::string> run_realtime_layer(const InferenceFlow& flow,
                                                       const std::string& chapter_summary,
                                                       int64_t user_id, int64_t book_id,
                                                       int32_t chapter_index) {
  const auto started = flow.clock();
  auto ctx = collect_realtime_context(flow.collector, user_id, book_id, chapter_index);
  if (!ctx) return fail(context_failure(ctx.error()));
  auto prompt =
      build_realtime_prompt(ctx->book_title, ctx->book_type, ctx->world_snapshot, chapter_summary);
  LayerWrite w{InferenceLayer::Realtime,
               chapter_index,
               chapter_index,
               chapter_index,
               volume_of(chapter_index),
               Snapshot::None,
               0,
               0};
  return finish_layer(flow, user_id, book_id, w, prompt, started);
}

Expected<LayerOutcome, std::string> run_summary_layer(const InferenceFlow& flow, int64_t user_id,
                                                      int64_t book_id, int32_t first_chapter,
                                                      int32_t last_chapter) {
  const auto started = flow.clock();
  auto ctx = collect_summary_context(flow.collector, user_id, book_id, first_chapter, last_chapter);
  if (!ctx) return fail(context_failure(ctx.error()));
  auto prompt = build_summary_prompt(ctx->book_title, ctx->book_type, ctx->volume_snapshot,
                                     ctx->chapter_summaries, ctx->character_states);
  // The log keeps the whole range, while the merge uses the last chapter and its volume: for 11 to
  // 20 the rows are filed under chapter 20.
  LayerWrite w{InferenceLayer::Summary,
               first_chapter,
               last_chapter,
               last_chapter,
               volume_of(last_chapter),
               Snapshot::None,
               0,
               0};
  return finish_layer(flow, user_id, book_id, w, prompt, started);
}

Expected<LayerOutcome, std::string> run_volume_layer(const InferenceFlow& flow, int64_t user_id,
                                                     int64_t book_id, int32_t volume_index) {
  const auto started = flow.clock();
  auto ctx = collect_volume_context(flow.collector, user_id, book_id, volume_index);
  if (!ctx) return fail(context_failure(ctx.error()));
  auto prompt = build_volume_prompt(ctx->book_title, ctx->book_type, ctx->previous_snapshot,
                                    ctx->volume_summary, ctx->core_character_arcs);
  // Volumes count from 0 and hold 100 chapters each: volume 0 covers 1 to 100, volume 1 covers 101
  // to 200. The last number also becomes the merge and snapshot chapter, even if the book has not
  // reached it.
  const int32_t first = volume_index * 100 + 1, last = volume_index * 100 + 100;
  LayerWrite w{InferenceLayer::Volume, first,        last, last, volume_index,
               Snapshot::Volume,       volume_index, last};
  return finish_layer(flow, user_id, book_id, w, prompt, started);
}

Expected<LayerOutcome, std::string> run_global_layer(const InferenceFlow& flow, int64_t user_id,
                                                     int64_t book_id) {
  const auto started = flow.clock();
  // The count uses the flow's path and the context uses the collector's own copy. The constructor
  // sets both from one argument, so code that changes one must change the other.
  auto count = repositories::chapter::count_chapters_by_book(flow.db_path, book_id);
  if (!count) return fail("获取章节列表失败: " + count.error().text);
  // The chapter count doubles as the number of the last chapter, for the log range, the merge and
  // the snapshot.
  const int32_t n = as_int32(*count);
  auto ctx = collect_global_context(flow.collector, user_id, book_id);
  if (!ctx) return fail(context_failure(ctx.error()));
  auto prompt = build_global_prompt(ctx->book_title, ctx->book_type, ctx->global_snapshot,
                                    ctx->volume_snapshots, ctx->main_quest_status);
  LayerWrite w{InferenceLayer::Global, 1, n, n, volume_of(n), Snapshot::Global, 0, n};
  return finish_layer(flow, user_id, book_id, w, prompt, started);
}

Expected<InferenceResponse, std::string> run_planned_layers(const InferenceFlow& flow,
                                                            const std::string& chapter_summary,
                                                            int32_t chapter_index, int64_t user_id,
                                                            int64_t book_id) {
  const auto plan = plan_inference_layers(chapter_index);
  std::string shown;
  for (auto layer : plan)
    shown += (shown.empty() ? "" : ", ") + std::string(layer_variant_name(layer));
  out_line("[DEBUG] 推算层级: [" + shown + "]");

  // Held until the function returns, across all layers and their model calls, so another run of
  // this book waits for the whole plan and not just for one layer. The plan above needs no lock,
  // as it depends only on the chapter index.
  BookRunLock serial(flow.db_path, book_id);
  InferenceResponse response;
  // Each layer collects its context inside its own run, after the layers before it have finished,
  // so it can read what they committed. Changing the order of the plan changes what later prompts
  // contain.
  for (auto layer : plan) {
    // A placeholder that the case for the layer replaces.
    Expected<LayerOutcome, std::string> outcome = LayerOutcome{};
    switch (layer) {
      case InferenceLayer::Realtime:
        out_line("[DEBUG] 执行实时层推算");
        outcome = run_realtime_layer(flow, chapter_summary, user_id, book_id, chapter_index);
        break;
      case InferenceLayer::Summary:
        out_line("[DEBUG] 执行汇总层推算");
        // The range is the ten chapters ending with this one: chapter 20 gives 11 to 20, both
        // included.
        outcome = run_summary_layer(flow, user_id, book_id, chapter_index - 9, chapter_index);
        break;
      case InferenceLayer::Volume:
        out_line("[DEBUG] 执行卷级层推算");
        outcome = run_volume_layer(flow, user_id, book_id, volume_of(chapter_index));
        break;
      case InferenceLayer::Global:
        out_line("[DEBUG] 执行全局层推算");
        outcome = run_global_layer(flow, user_id, book_id);
        break;
    }
    // The caller gets only the error text; the results already gathered in the response are
    // dropped.
    if (!outcome) return fail(std::move(outcome).error());
    // The counts come from committed writes, so a layer whose transaction did not go through shows
    // zero elements and quests beside its token count.
    response.levels.push_back(
        {std::string(layer_word(layer)), static_cast<int32_t>(outcome->written.elements.size()),
         static_cast<int32_t>(outcome->written.quests.size()), outcome->token_count});
  }
  out_line(fmt::format("[DEBUG] 世界观推断完成，共执行 {} 层推算", response.levels.size()));
  return response;
}

}  // namespace inference_flow
}  // namespace penlark::worldview
