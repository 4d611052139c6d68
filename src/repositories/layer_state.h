// The statements of the writing-layer states (table layer_states), one row per user and
// chapter. They run on the caller's connection; the commands sequence them and log.
#pragma once

#include <cstdint>
#include <optional>

#include "database/connection.h"
#include "records/manuscript.h"
#include "records/manuscript_requests.h"
#include "repositories/staged_query.h"

namespace penlark::repositories::layer_state {

Staged<std::optional<LayerState>> find_layer_state(db::Connection& conn, int64_t user_id,
                                                   int64_t chapter_id);
// Whether the pair has a row (a count read as a boolean).
Staged<bool> layer_state_exists(db::Connection& conn, int64_t user_id, int64_t chapter_id);
// Rewrites every member of the pair's row; an absent optional clears the stored value.
db::DbStatus update_layer_state(db::Connection& conn, const SaveLayerStateRequest& request);
// The id of the pair's row; NoRows (Read stage) when there is none.
Staged<int64_t> layer_state_id(db::Connection& conn, int64_t user_id, int64_t chapter_id);
// Gives the new id.
db::DbResult<int64_t> insert_layer_state(db::Connection& conn,
                                         const SaveLayerStateRequest& request);
db::DbStatus delete_layer_state(db::Connection& conn, int64_t user_id, int64_t chapter_id);

// The 15 columns id, user_id, chapter_id, schema_version, the eight layer texts,
// previous_scene_summary, foreshadowing_hints, time_elapsed_hours.
LayerState map_layer_state_row(db::Row& r);

}  // namespace penlark::repositories::layer_state
