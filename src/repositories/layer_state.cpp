/*
 * Reads and writes the layer state that belongs to a user id and chapter id pair. The reads return
 * a staged result, which also tells at which stage a query failed, while the writes return the
 * plain database error. No transaction is opened here, so a caller that first asks whether the row
 * exists and then updates or inserts has to hold those steps together itself.
 */
#include "repositories/layer_state.h"

namespace penlark::repositories::layer_state {

// Column 0 stays outside and columns 1 to 14 go into the nested fields, by position in the select
// list of find_layer_state. The last three columns may be NULL and become empty optionals.
LayerState map_layer_state_row(db::Row& r) {
  return LayerState{
      .id = r.integer(0),
      .fields =
          {
              .user_id = r.integer(1),
              .chapter_id = r.integer(2),
              .schema_version = r.int32(3),
              .layer1_tone = r.text(4),
              .layer1_narrative_style = r.text(5),
              .layer2_unresolved_threads = r.text(6),
              .layer2_arc_phase = r.text(7),
              .layer3_location = r.text(8),
              .layer3_time = r.text(9),
              .layer3_emotional_baseline = r.text(10),
              .layer3_scene_status = r.text(11),
              .previous_scene_summary = r.opt_text(12),
              .foreshadowing_hints = r.opt_text(13),
              .time_elapsed_hours = r.opt_int32(14),
          },
  };
}

Staged<std::optional<LayerState>> find_layer_state(db::Connection& conn, int64_t user_id,
                                                   int64_t chapter_id) {
  // A pair without a row gives an empty optional, not an error.
  return staged_first(conn,
                      "SELECT id, user_id, chapter_id, schema_version, layer1_tone, "
                      "layer1_narrative_style, layer2_unresolved_threads, layer2_arc_phase, "
                      "layer3_location, layer3_time, layer3_emotional_baseline, "
                      "layer3_scene_status, previous_scene_summary, foreshadowing_hints, "
                      "time_elapsed_hours FROM layer_states WHERE user_id = ? AND chapter_id = ?",
                      {user_id, chapter_id}, map_layer_state_row);
}

Staged<bool> layer_state_exists(db::Connection& conn, int64_t user_id, int64_t chapter_id) {
  // COUNT(*) without GROUP BY yields one row even when nothing matches, so a missing pair reads as
  // 0 and therefore false.
  auto count = PL_TRY(
      staged_first(conn, "SELECT COUNT(*) FROM layer_states WHERE user_id = ? AND chapter_id = ?",
                   {user_id, chapter_id}, [](db::Row& r) { return r.boolean(0); }));
  return count.value_or(false);
}

db::DbStatus update_layer_state(db::Connection& conn, const SaveLayerStateRequest& q) {
  // The values follow the order of the placeholders, which puts the two key ids last because they
  // stand in the WHERE clause. A column added to the SET list needs its value at the same place
  // before them.
  PL_TRY(db::execute(
      conn,
      "UPDATE layer_states SET schema_version = ?, layer1_tone = ?, "
      "layer1_narrative_style = ?, layer2_unresolved_threads = ?, "
      "layer2_arc_phase = ?, layer3_location = ?, layer3_time = ?, "
      "layer3_emotional_baseline = ?, layer3_scene_status = ?, "
      "previous_scene_summary = ?, foreshadowing_hints = ?, "
      "time_elapsed_hours = ? WHERE user_id = ? AND chapter_id = ?",
      {q.schema_version, q.layer1_tone, q.layer1_narrative_style, q.layer2_unresolved_threads,
       q.layer2_arc_phase, q.layer3_location, q.layer3_time, q.layer3_emotional_baseline,
       q.layer3_scene_status, q.previous_scene_summary, q.foreshadowing_hints, q.time_elapsed_hours,
       q.user_id, q.chapter_id}));
  // The number of changed rows is dropped, so a pair without a row also ends in success and
  // nothing is inserted for it.
  return {};
}

Staged<int64_t> layer_state_id(db::Connection& conn, int64_t user_id, int64_t chapter_id) {
  auto id =
      PL_TRY(staged_first(conn, "SELECT id FROM layer_states WHERE user_id = ? AND chapter_id = ?",
                          {user_id, chapter_id}, [](db::Row& r) { return r.integer(0); }));
  // Here a missing row is an error, unlike in find_layer_state: the empty optional becomes a
  // failure, so a success holds a real id.
  if (!id) return staged_failure(QueryStage::Read, db::no_rows_error());
  return *id;
}

db::DbResult<int64_t> insert_layer_state(db::Connection& conn, const SaveLayerStateRequest& q) {
  // A plain insert that does not look for an existing row of the pair.
  PL_TRY(db::execute(
      conn,
      "INSERT INTO layer_states (user_id, chapter_id, schema_version, layer1_tone, "
      "layer1_narrative_style, layer2_unresolved_threads, layer2_arc_phase, "
      "layer3_location, layer3_time, layer3_emotional_baseline, "
      "layer3_scene_status, previous_scene_summary, foreshadowing_hints, "
      "time_elapsed_hours) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {q.user_id, q.chapter_id, q.schema_version, q.layer1_tone, q.layer1_narrative_style,
       q.layer2_unresolved_threads, q.layer2_arc_phase, q.layer3_location, q.layer3_time,
       q.layer3_emotional_baseline, q.layer3_scene_status, q.previous_scene_summary,
       q.foreshadowing_hints, q.time_elapsed_hours}));
  // The row id is remembered per connection, so it has to be read before anything else inserts on
  // this one.
  return db::last_insert_rowid(conn);
}

db::DbStatus delete_layer_state(db::Connection& conn, int64_t user_id, int64_t chapter_id) {
  PL_TRY(db::execute(conn, "DELETE FROM layer_states WHERE user_id = ? AND chapter_id = ?",
                     {user_id, chapter_id}));
  // Deleting a pair that has no row is a success too.
  return {};
}

}  // namespace penlark::repositories::layer_state
