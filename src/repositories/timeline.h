// Timeline events of a book (table timeline_events), selected by their row number; the text
// id is written and read but the interface never sees it.
// Every function opens its own connection and returns the database failure unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/connection.h"
#include "records/timeline.h"

namespace penlark::repositories::analysis {

// Gives the new row's number; e.row_number is ignored.
db::DbResult<int64_t> create_timeline_event(const std::string& path, const TimelineEvent& e);
// Writes description, story_time, duration_hours, location_id and affected_characters of the
// row numbered e.row_number; the rest stays as stored.
db::DbStatus update_timeline_event(const std::string& path, const TimelineEvent& e);
// The same write on a connection the caller holds (inside its transaction).
db::DbStatus update_timeline_event(db::Connection& conn, const TimelineEvent& e);
// The event with that row number, whatever its book; none when there is none.
db::DbResult<std::optional<TimelineEvent>> get_timeline_event(db::Connection& conn,
                                                              int64_t row_number);
db::DbStatus delete_timeline_event(const std::string& path, int64_t row_number);
// By chapter_index, then created_at.
// The same list handed on row by row, none kept (for the list's answer).
db::DbStatus each_timeline_event(const std::string& path, int64_t book_id,
                                 const std::function<void(const TimelineEvent&)>& visit);
db::DbResult<std::vector<TimelineEvent>> list_timeline_events(const std::string& path,
                                                              int64_t book_id);

}  // namespace penlark::repositories::analysis
