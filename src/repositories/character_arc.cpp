/*
 * Appends snapshots of a character's arc and reads them back as a whole history or as the latest
 * entry. Nothing here updates or removes a snapshot, so a character can hold several for the same
 * chapter. Both reads share one column list and one row reader, and differ only in their ordering
 * and limit.
 */
#include "repositories/character_arc.h"

#include "common/time_text.h"
#include "repositories/character_queries.h"

namespace penlark::repositories::character {
namespace {

// The filter is part of the shared text, so only an ordering may follow it. The columns must keep
// the positions map_arc_snapshot_row reads.
#define PL_ARC_SELECT                                                                     \
  "SELECT id, user_id, book_id, character_id, chapter_index, arc_summary, growth_stage, " \
  "unresolved_conflict, created_at FROM character_arc_snapshots WHERE character_id = ? "

constexpr const char* kListSql = PL_ARC_SELECT "ORDER BY chapter_index ASC, created_at ASC";
// Both sort keys are the reverse of kListSql: with snapshots at chapters 3, 7 and 7, this picks
// the chapter 7 one created later.
constexpr const char* kLatestSql =
    PL_ARC_SELECT "ORDER BY chapter_index DESC, created_at DESC LIMIT 1";

#undef PL_ARC_SELECT

}  // namespace

CharacterArcSnapshot map_arc_snapshot_row(db::Row& r) {
  return CharacterArcSnapshot{
      .id = r.text(0),
      .user_id = r.integer(1),
      .book_id = r.integer(2),
      .character_id = r.text(3),
      .chapter_index = r.int32(4),
      .arc_summary = r.opt_text(5),
      .growth_stage = r.opt_text(6),
      .unresolved_conflict = r.opt_text(7),
      .created_at = r.time_text(8),
  };
}

// The nine values follow ?1 to ?9 in order; created_at is converted from text to Unix time for
// storage.
db::DbStatus create_arc_snapshot(const std::string& path, const CharacterArcSnapshot& s) {
  return detail::execute_once(
      path,
      "INSERT INTO character_arc_snapshots (id, user_id, book_id, character_id, chapter_index, "
      "arc_summary, growth_stage, unresolved_conflict, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      {s.id, s.user_id, s.book_id, s.character_id, s.chapter_index, s.arc_summary, s.growth_stage,
       s.unresolved_conflict, datetime_text_to_unix(s.created_at)});
}

db::DbResult<std::vector<CharacterArcSnapshot>> list_arc_snapshots(
    const std::string& path, const std::string& character_id) {
  return detail::list_once(path, kListSql, {character_id}, map_arc_snapshot_row);
}

db::DbResult<std::optional<CharacterArcSnapshot>> get_latest_arc_snapshot(
    const std::string& path, const std::string& character_id) {
  return detail::first_once(path, kLatestSql, {character_id}, map_arc_snapshot_row);
}

}  // namespace penlark::repositories::character
