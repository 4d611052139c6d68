// Plot guides (table plot_guides). Each function given a path opens its own connection for
// the call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/connection.h"
#include "records/manuscript.h"

namespace penlark::repositories::plot_guide {

// Newest first.
db::DbResult<std::vector<PlotGuide>> list_plot_guides_by_book(const std::string& path,
                                                              int64_t book_id, int64_t user_id);
// The chapter's newest guide, applied or not.
db::DbResult<std::optional<PlotGuide>> get_plot_guide_by_chapter(const std::string& path,
                                                                 int64_t chapter_id,
                                                                 int64_t user_id);
// The book's newest pending guide.
db::DbResult<std::optional<PlotGuide>> get_unapplied_plot_guide(const std::string& path,
                                                                int64_t book_id, int64_t user_id);
db::DbStatus mark_plot_guide_applied(const std::string& path, int64_t id, int64_t user_id);
// Marks the book's pending guides applied and inserts this one as pending, in one
// transaction; gives the new row as stored. The record's id, is_applied and times are
// not used.
db::DbResult<PlotGuide> save_plot_guide(const std::string& path, const PlotGuide& guide);
// No user filter; no row for an unknown id.
db::DbStatus delete_plot_guide(db::Connection& conn, int64_t id);

// Columns id, book_id, chapter_id, intent_type, plot_direction, must_include, must_avoid,
// emotion_curve_start, emotion_curve_end, is_applied, created_at, updated_at, user_id.
PlotGuide map_plot_guide_row(db::Row& r);

}  // namespace penlark::repositories::plot_guide
