// The store's columns as the phone app reads them: names, order, declared types, NOT NULL,
// defaults and primary keys of every table, and the references the engine enforces. The file
// is exchanged whole, so a column renamed, moved or given another default (even in a table the
// program itself never writes) breaks the other side; the lists below are written out by hand.
#include "database/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "database/connection.h"
#include "support/temp_env.h"

namespace penlark::db {
namespace {

// One expected column, compared in text form with what the engine reports about the store. The
// lists fill these members by position, so a member moved or put in between would silently give
// other meanings to the values below.
struct Column {
  // Kept by SQLite as spelled in the declaration, and compared with upper and lower case told
  // apart.
  const char* name;
  // The declared type, not the kind of the stored values. Outside strict tables SQLite treats it
  // as a preference, and a word can still sit in an INTEGER column; that is why the row readers
  // check each value they read.
  const char* type;
  // True only where the declaration says NOT NULL. SQLite does not report the flag for a primary
  // key on its own account, so the key columns are listed with false although they have a key
  // position.
  bool not_null;
  // This is the text of the expression and not its value, so "0" is a string here and 'active'
  // carries its own single quotes. The outer brackets that CREATE TABLE asks for around a call
  // such as unixepoch('now') are not part of it. A declared DEFAULT NULL would come back as the
  // text NULL, which is different from having no default.
  const char* default_value;  // as the engine keeps it; nullptr for none
  // Positions count from 1. Each table listed has its key in one column, the first, so the lists
  // use 1 there and 0 elsewhere; a key over two columns would give 1 and 2.
  int pk;                     // position in the primary key, 0 when outside it
};

// One expected table. The list of these serves three purposes: it gives the names in creation
// order, it gives the columns of each table, and the reference test walks through it to know which
// tables to ask about.
struct Table {
  // Also passed to the engine as a bound parameter, so it must be the exact table name.
  const char* name;
  // The place in this list counts as much as the content: the first entry must be the first column
  // in the store. ALTER TABLE adds a column at the end, so a column that upgrades bring to old
  // stores belongs in the last place, as abandoned_at does in foreshadowing_threads.
  std::vector<Column> columns;
};

// In their order of creation.
const std::vector<Table> kTables = {
    {"books",
     {
         {"id", "INTEGER", false, nullptr, 1},
         {"title", "TEXT", true, nullptr, 0},
         {"user_id", "INTEGER", true, "0", 0},
         {"description", "TEXT", false, nullptr, 0},
         {"type_id", "INTEGER", false, nullptr, 0},
         {"type_name", "TEXT", false, nullptr, 0},
         {"chapter_count", "INTEGER", true, "0", 0},
         {"is_completed", "INTEGER", true, "0", 0},
         {"created_at", "INTEGER", true, "unixepoch('now')", 0},
         {"updated_at", "INTEGER", false, nullptr, 0},
         {"cover_url", "TEXT", false, nullptr, 0},
     }},
    {"book_types",
     {
         {"id", "INTEGER", false, nullptr, 1},
         {"user_id", "INTEGER", true, "0", 0},
         {"name", "TEXT", true, nullptr, 0},
         {"description", "TEXT", false, nullptr, 0},
         {"created_at", "INTEGER", true, "unixepoch('now')", 0},
         {"updated_at", "INTEGER", false, nullptr, 0},
     }},
    {"book_rules",
     {
         {"id", "INTEGER", false, nullptr, 1},
         {"user_id", "INTEGER", true, "0", 0},
         {"book_id", "INTEGER", true, nullptr, 0},
         {"rule_name", "TEXT", true, nullptr, 0},
         {"rule_content", "TEXT", true, nullptr, 0},
         {"priority", "INTEGER", true, "0", 0},
         {"is_enabled", "INTEGER", true, "1", 0},
         {"created_at", "INTEGER", true, "unixepoch('now')", 0},
         {"updated_at", "INTEGER", false, nullptr, 0},
     }},
    {"chapters",
     {
         {"id", "INTEGER", false, nullptr, 1},
         {"book_id", "INTEGER", true, nullptr, 0},
         {"user_id", "INTEGER", true, "0", 0},
         {"title", "TEXT", true, nullptr, 0},
         {"word_count", "INTEGER", true, "0", 0},
         {"content", "TEXT", true, nullptr, 0},
         {"summary", "TEXT", false, nullptr, 0},
         {"is_read", "INTEGER", true, "0", 0},
         {"created_at", "INTEGER", true, "unixepoch('now')", 0},
         {"updated_at", "INTEGER", false, nullptr, 0},
         {"chapter_index", "INTEGER", true, "0", 0},
         {"story_time", "TEXT", false, nullptr, 0},
         {"season", "TEXT", false, nullptr, 0},
     }},
    {"chapter_versions",
     {
         {"id", "INTEGER", false, nullptr, 1},
         {"chapter_id", "INTEGER", true, nullptr, 0},
         {"version_number", "INTEGER", true, nullptr, 0},
         {"content", "TEXT", true, nullptr, 0},
         {"summary", "TEXT", false, nullptr, 0},
         {"is_auto_saved", "INTEGER", true, "1", 0},
         {"restore_comment", "TEXT", false, nullptr, 0},
         {"created_at", "INTEGER", true, nullptr, 0},
         {"user_id", "INTEGER", true, nullptr, 0},
     }},
    {"characters",
     {
         {"id", "TEXT", false, nullptr, 1},
         {"user_id", "INTEGER", true, nullptr, 0},
         {"book_id", "INTEGER", true, nullptr, 0},
         {"name", "TEXT", true, nullptr, 0},
         {"role_type", "TEXT", false, nullptr, 0},
         {"importance", "INTEGER", true, "0", 0},
         {"is_active", "INTEGER", true, "1", 0},
         {"created_at", "INTEGER", true, "unixepoch('now')", 0},
     }},
    {"character_aliases",
     {
         {"id", "TEXT", false, nullptr, 1},
         {"user_id", "INTEGER", true, nullptr, 0},
         {"book_id", "INTEGER", true, nullptr, 0},
         {"character_id", "TEXT", true, nullptr, 0},
         {"alias", "TEXT", true, nullptr, 0},
         {"alias_type", "TEXT", false, nullptr, 0},
         {"created_at", "INTEGER", true, "unixepoch('now')", 0},
     }},
    {"character_profiles",
     {
         {"character_id", "TEXT", false, nullptr, 1},
         {"user_id", "INTEGER", true, nullptr, 0},
         {"book_id", "INTEGER", true, nullptr, 0},
         {"appearance", "TEXT", false, nullptr, 0},
         {"personality", "TEXT", false, nullptr, 0},
         {"background", "TEXT", false, nullptr, 0},
         {"core_belief", "TEXT", false, nullptr, 0},
         {"speech_style", "TEXT", false, nullptr, 0},
         {"fixed_constraints", "TEXT", false, nullptr, 0},
     }},
    {"character_states",
     {
         {"character_id", "TEXT", false, nullptr, 1},
         {"user_id", "INTEGER", true, nullptr, 0},
         {"book_id", "INTEGER", true, nullptr, 0},
         {"physical_state", "TEXT", false, nullptr, 0},
         {"mental_state", "TEXT", false, nullptr, 0},
         {"motivation", "TEXT", false, nullptr, 0},
         {"surface_motivation", "TEXT", false, nullptr, 0},
         {"deep_motivation", "TEXT", false, nullptr, 0},
         {"motivation_change", "TEXT", false, nullptr, 0},
         {"last_location", "TEXT", false, nullptr, 0},
         {"source_chapter_id", "TEXT", false, nullptr, 0},
         {"source_chapter_index", "INTEGER", false, nullptr, 0},
         {"updated_at", "INTEGER", true, "unixepoch('now')", 0},
     }},
    {"character_relationships",
     {
         {"id", "TEXT", false, nullptr, 1},
         {"user_id", "INTEGER", true, nullptr, 0},
         {"book_id", "INTEGER", true, nullptr, 0},
         {"from_character_id", "TEXT", true, nullptr, 0},
         {"to_character_id", "TEXT", true, nullptr, 0},
         {"relation_type", "TEXT", true, nullptr, 0},
         {"trust_level", "INTEGER", true, "0", 0},
         {"description", "TEXT", false, nullptr, 0},
         {"source_chapter_id", "TEXT", false, nullptr, 0},
         {"source_chapter_index", "INTEGER", false, nullptr, 0},
         {"updated_at", "INTEGER", true, "unixepoch('now')", 0},
     }},
    {"character_arc_snapshots",
     {
         {"id", "TEXT", false, nullptr, 1},
         {"user_id", "INTEGER", true, nullptr, 0},
         {"book_id", "INTEGER", true, nullptr, 0},
         {"character_id", "TEXT", true, nullptr, 0},
         {"chapter_index", "INTEGER", true, nullptr, 0},
         {"arc_summary", "TEXT", false, nullptr, 0},
         {"growth_stage", "TEXT", false, nullptr, 0},
         {"unresolved_conflict", "TEXT", false, nullptr, 0},
         {"created_at", "INTEGER", true, "unixepoch('now')", 0},
     }},
    {"character_presence_logs",
     {
         {"id", "TEXT", false, nullptr, 1},
         {"user_id", "INTEGER", true, nullptr, 0},
         {"book_id", "INTEGER", true, nullptr, 0},
         {"character_id", "TEXT", true, nullptr, 0},
         {"chapter_id", "TEXT", true, nullptr, 0},
         {"chapter_index", "INTEGER", true, nullptr, 0},
         {"presence_type", "TEXT", true, nullptr, 0},
         {"action_summary", "TEXT", true, nullptr, 0},
         {"location", "TEXT", false, nullptr, 0},
         {"target_character_id", "TEXT", false, nullptr, 0},
         {"created_at", "INTEGER", true, "unixepoch('now')", 0},
     }},
    {"world_locations",
     {
         {"id", "TEXT", false, nullptr, 1},
         {"user_id", "INTEGER", true, nullptr, 0},
         {"book_id", "INTEGER", true, nullptr, 0},
         {"name", "TEXT", true, nullptr, 0},
         {"description", "TEXT", false, nullptr, 0},
         {"parent_location_id", "TEXT", false, nullptr, 0},
         {"first_chapter_index", "INTEGER", true, nullptr, 0},
         {"last_chapter_index", "INTEGER", false, nullptr, 0},
         {"volume_index", "INTEGER", true, nullptr, 0},
         {"data_source", "TEXT", true, nullptr, 0},
         {"is_core", "INTEGER", true, "0", 0},
         {"created_at", "INTEGER", true, "unixepoch('now')", 0},
         {"updated_at", "INTEGER", false, nullptr, 0},
     }},
    {"world_factions",
     {
         {"id", "TEXT", false, nullptr, 1},
         {"user_id", "INTEGER", true, nullptr, 0},
         {"book_id", "INTEGER", true, nullptr, 0},
         {"name", "TEXT", true, nullptr, 0},
         {"description", "TEXT", false, nullptr, 0},
         {"controlled_location_ids", "TEXT", false, nullptr, 0},
         {"leader_character_id", "TEXT", false, nullptr, 0},
         {"first_chapter_index", "INTEGER", true, nullptr, 0},
         {"last_chapter_index", "INTEGER", false, nullptr, 0},
         {"volume_index", "INTEGER", true, nullptr, 0},
         {"data_source", "TEXT", true, nullptr, 0},
         {"is_core", "INTEGER", true, "0", 0},
         {"created_at", "INTEGER", true, "unixepoch('now')", 0},
         {"updated_at", "INTEGER", false, nullptr, 0},
     }},
    {"world_rules",
     {
         {"id", "TEXT", false, nullptr, 1},
         {"user_id", "INTEGER", true, nullptr, 0},
         {"book_id", "INTEGER", true, nullptr, 0},
         {"name", "TEXT", true, nullptr, 0},
         {"description", "TEXT", false, nullptr, 0},
         {"rule_type", "TEXT", false, nullptr, 0},
         {"first_chapter_index", "INTEGER", true, nullptr, 0},
         {"volume_index", "INTEGER", true, nullptr, 0},
         {"data_source", "TEXT", true, nullptr, 0},
         {"is_core", "INTEGER", true, "0", 0},
         {"created_at", "INTEGER", true, "unixepoch('now')", 0},
     }},
    {"world_items",
     {
         {"id", "TEXT", false, nullptr, 1},
         {"user_id", "INTEGER", true, nullptr, 0},
         {"book_id", "INTEGER", true, nullptr, 0},
         {"name", "TEXT", true, nullptr, 0},
         {"description", "TEXT", false, nullptr, 0},
         {"owner_character_id", "TEXT", false, nullptr, 0},
         {"first_chapter_index", "INTEGER", true, nullptr, 0},
         {"volume_index", "INTEGER", true, nullptr, 0},
         {"data_source", "TEXT", true, nullptr, 0},
         {"is_core", "INTEGER", true, "0", 0},
         {"created_at", "INTEGER", true, "unixepoch('now')", 0},
     }},
    {"world_snapshots",
     {
         {"id", "TEXT", false, nullptr, 1},
         {"user_id", "INTEGER", true, nullptr, 0},
         {"book_id", "INTEGER", true, nullptr, 0},
         {"snapshot_type", "TEXT", true, nullptr, 0},
         {"volume_index", "INTEGER", false, nullptr, 0},
         {"content", "TEXT", true, nullptr, 0},
         {"content_length", "INTEGER", true, nullptr, 0},
         {"chapter_index_at", "INTEGER", true, nullptr, 0},
         {"version", "INTEGER", true, "1", 0},
         {"created_at", "INTEGER", true, "unixepoch('now')", 0},
     }},
    {"world_conflicts",
     {
         {"id", "TEXT", false, nullptr, 1},
         {"user_id", "INTEGER", true, nullptr, 0},
         {"book_id", "INTEGER", true, nullptr, 0},
         {"conflict_type", "TEXT", true, nullptr, 0},
         {"element_a_id", "TEXT", true, nullptr, 0},
         {"element_b_id", "TEXT", true, nullptr, 0},
         {"description", "TEXT", true, nullptr, 0},
         {"chapter_index_a", "INTEGER", true, nullptr, 0},
         {"chapter_index_b", "INTEGER", true, nullptr, 0},
         {"status", "TEXT", true, nullptr, 0},
         {"resolution", "TEXT", false, nullptr, 0},
         {"created_at", "INTEGER", true, "unixepoch('now')", 0},
         {"resolved_at", "INTEGER", false, nullptr, 0},
     }},
    {"quest_nodes",
     {
         {"id", "TEXT", false, nullptr, 1},
         {"user_id", "INTEGER", true, nullptr, 0},
         {"book_id", "INTEGER", true, nullptr, 0},
         {"name", "TEXT", true, nullptr, 0},
         {"description", "TEXT", false, nullptr, 0},
         {"status", "TEXT", true, nullptr, 0},
         {"line_type", "TEXT", true, nullptr, 0},
         {"related_character_ids", "TEXT", false, nullptr, 0},
         {"related_element_ids", "TEXT", false, nullptr, 0},
         {"depends_on_ids", "TEXT", false, nullptr, 0},
         {"start_chapter_index", "INTEGER", false, nullptr, 0},
         {"end_chapter_index", "INTEGER", false, nullptr, 0},
         {"volume_index", "INTEGER", true, nullptr, 0},
         {"priority", "INTEGER", true, "0", 0},
         {"data_source", "TEXT", true, nullptr, 0},
         {"created_at", "INTEGER", true, "unixepoch('now')", 0},
         {"updated_at", "INTEGER", false, nullptr, 0},
     }},
    {"layer_states",
     {
         {"id", "INTEGER", false, nullptr, 1},
         {"user_id", "INTEGER", true, nullptr, 0},
         {"chapter_id", "INTEGER", true, nullptr, 0},
         {"schema_version", "INTEGER", true, nullptr, 0},
         {"layer1_tone", "TEXT", true, nullptr, 0},
         {"layer1_narrative_style", "TEXT", true, nullptr, 0},
         {"layer2_unresolved_threads", "TEXT", true, nullptr, 0},
         {"layer2_arc_phase", "TEXT", true, nullptr, 0},
         {"layer3_location", "TEXT", true, nullptr, 0},
         {"layer3_time", "TEXT", true, nullptr, 0},
         {"layer3_emotional_baseline", "TEXT", true, nullptr, 0},
         {"layer3_scene_status", "TEXT", true, nullptr, 0},
         {"previous_scene_summary", "TEXT", false, nullptr, 0},
         {"foreshadowing_hints", "TEXT", false, nullptr, 0},
         {"time_elapsed_hours", "INTEGER", false, nullptr, 0},
     }},
    {"foreshadowing_threads",
     {
         {"id", "TEXT", false, nullptr, 1},
         {"user_id", "INTEGER", true, nullptr, 0},
         {"book_id", "INTEGER", true, nullptr, 0},
         {"chapter_id", "INTEGER", true, nullptr, 0},
         {"chapter_index", "INTEGER", true, nullptr, 0},
         {"thread_type", "TEXT", true, nullptr, 0},
         {"title", "TEXT", true, nullptr, 0},
         {"description", "TEXT", false, nullptr, 0},
         {"importance", "INTEGER", true, "5", 0},
         {"status", "TEXT", true, "'active'", 0},
         {"related_characters", "TEXT", false, nullptr, 0},
         {"trigger_conditions", "TEXT", false, nullptr, 0},
         {"resolution_hints", "TEXT", false, nullptr, 0},
         {"resolved_chapter_id", "INTEGER", false, nullptr, 0},
         {"resolved_chapter_index", "INTEGER", false, nullptr, 0},
         {"created_at", "INTEGER", true, "unixepoch('now')", 0},
         {"triggered_at", "INTEGER", false, nullptr, 0},
         {"resolved_at", "INTEGER", false, nullptr, 0},
         {"abandoned_at", "INTEGER", false, nullptr, 0},
     }},
    {"timeline_events",
     {
         {"id", "TEXT", false, nullptr, 1},
         {"user_id", "INTEGER", true, nullptr, 0},
         {"book_id", "INTEGER", true, nullptr, 0},
         {"chapter_id", "INTEGER", true, nullptr, 0},
         {"chapter_index", "INTEGER", true, nullptr, 0},
         {"event_type", "TEXT", true, nullptr, 0},
         {"description", "TEXT", true, nullptr, 0},
         {"story_time", "TEXT", false, nullptr, 0},
         {"duration_hours", "INTEGER", false, nullptr, 0},
         {"location_id", "TEXT", false, nullptr, 0},
         {"affected_characters", "TEXT", false, nullptr, 0},
         {"created_at", "INTEGER", true, "unixepoch('now')", 0},
     }},
    {"scene_transitions",
     {
         {"id", "TEXT", false, nullptr, 1},
         {"user_id", "INTEGER", true, nullptr, 0},
         {"book_id", "INTEGER", true, nullptr, 0},
         {"from_chapter_id", "INTEGER", false, nullptr, 0},
         {"to_chapter_id", "INTEGER", true, nullptr, 0},
         {"from_chapter_index", "INTEGER", false, nullptr, 0},
         {"to_chapter_index", "INTEGER", true, nullptr, 0},
         {"transition_type", "TEXT", true, nullptr, 0},
         {"location_change", "TEXT", false, nullptr, 0},
         {"time_elapsed", "INTEGER", false, nullptr, 0},
         {"emotional_flow", "TEXT", false, nullptr, 0},
         {"summary", "TEXT", false, nullptr, 0},
         {"created_at", "INTEGER", true, "unixepoch('now')", 0},
     }},
    {"plot_guides",
     {
         {"id", "INTEGER", false, nullptr, 1},
         {"book_id", "INTEGER", true, nullptr, 0},
         {"chapter_id", "INTEGER", false, nullptr, 0},
         {"intent_type", "TEXT", true, nullptr, 0},
         {"plot_direction", "TEXT", false, nullptr, 0},
         {"must_include", "TEXT", false, nullptr, 0},
         {"must_avoid", "TEXT", false, nullptr, 0},
         {"emotion_curve_start", "INTEGER", true, "5", 0},
         {"emotion_curve_end", "INTEGER", true, "5", 0},
         {"is_applied", "INTEGER", true, "0", 0},
         {"created_at", "INTEGER", true, nullptr, 0},
         {"updated_at", "INTEGER", true, nullptr, 0},
         {"user_id", "INTEGER", true, nullptr, 0},
     }},
    {"conflict_records",
     {
         {"id", "INTEGER", false, nullptr, 1},
         {"chapter_id", "INTEGER", true, nullptr, 0},
         {"conflict_type", "TEXT", true, nullptr, 0},
         {"severity", "TEXT", true, nullptr, 0},
         {"description", "TEXT", true, nullptr, 0},
         {"detected_at", "INTEGER", true, nullptr, 0},
         {"resolved_at", "INTEGER", false, nullptr, 0},
         {"status", "TEXT", true, nullptr, 0},
         {"user_id", "INTEGER", true, nullptr, 0},
         {"related_entity_id", "TEXT", false, nullptr, 0},
         {"related_entity_name", "TEXT", false, nullptr, 0},
         {"fix_suggestion", "TEXT", false, nullptr, 0},
         {"conflict_text", "TEXT", false, nullptr, 0},
         {"text_start_position", "INTEGER", false, nullptr, 0},
         {"text_end_position", "INTEGER", false, nullptr, 0},
         {"text_hash", "TEXT", false, nullptr, 0},
     }},
    {"inference_logs",
     {
         {"id", "TEXT", false, nullptr, 1},
         {"user_id", "INTEGER", true, nullptr, 0},
         {"book_id", "INTEGER", true, nullptr, 0},
         {"inference_level", "TEXT", true, nullptr, 0},
         {"chapter_index_start", "INTEGER", true, nullptr, 0},
         {"chapter_index_end", "INTEGER", true, nullptr, 0},
         {"prompt_tokens", "INTEGER", true, nullptr, 0},
         {"response_tokens", "INTEGER", true, nullptr, 0},
         {"duration_ms", "INTEGER", true, nullptr, 0},
         {"status", "TEXT", true, nullptr, 0},
         {"error_message", "TEXT", false, nullptr, 0},
         {"created_at", "INTEGER", true, "unixepoch('now')", 0},
     }},
};

// One foreign key from a child column to a parent table. Columns that hold another table's id
// without a declared key are not listed: chapters.book_id and book_rules.book_id are examples, and
// the engine accepts a number there for which no book exists. Adding a constraint to such a column
// would make inserts fail that pass today, and it would need an entry here.
struct Reference {
  // The child table, the one whose rows are refused when the parent is missing.
  const char* table;
  // A column of the child table. A table may appear several times with different columns, as
  // scene_transitions does for the chapters it leads from and to.
  const char* column;
  // The parent table only. The test adds "(id)" to each entry itself, so a key to some other
  // parent column cannot be written down here without a further member.
  const char* parent;
};

// Every enforced reference; each names the parent's id.
const std::vector<Reference> kReferences = {
    {"books", "type_id", "book_types"},
    {"chapter_versions", "chapter_id", "chapters"},
    {"characters", "book_id", "books"},
    {"character_aliases", "book_id", "books"},
    {"layer_states", "chapter_id", "chapters"},
    {"foreshadowing_threads", "book_id", "books"},
    {"foreshadowing_threads", "chapter_id", "chapters"},
    {"timeline_events", "book_id", "books"},
    {"timeline_events", "chapter_id", "chapters"},
    {"scene_transitions", "book_id", "books"},
    {"scene_transitions", "from_chapter_id", "chapters"},
    {"scene_transitions", "to_chapter_id", "chapters"},
    {"plot_guides", "book_id", "books"},
    {"plot_guides", "chapter_id", "chapters"},
    {"conflict_records", "chapter_id", "chapters"},
};

using Info = std::tuple<std::string, std::string, bool, std::optional<std::string>, int64_t>;

// Turns a column into one line of text. Expected and actual columns both go through it, so a
// failing comparison prints readable declarations, and a change to the wording affects both sides
// alike. Whatever is left out here is left out of the test.
std::string describe(const Info& i) {
  // The listed book id becomes "id INTEGER pk=1", and books.user_id becomes "user_id INTEGER NOT
  // NULL DEFAULT 0 pk=0". A missing default adds nothing, so it cannot be mistaken for one whose
  // text is empty or NULL. The key position is always written, also when it is 0.
  return std::get<0>(i) + " " + std::get<1>(i) + (std::get<2>(i) ? " NOT NULL" : "") +
         (std::get<3>(i) ? " DEFAULT " + *std::get<3>(i) : "") +
         " pk=" + std::to_string(std::get<4>(i));
}

// Compares the tables first and then the columns of each one. Unique constraints and indexes play
// no part in it; the unique pair in layer_states is covered by the foreign key test of the
// preparation tests.
TEST(StoreSchema, EveryTableHasItsColumnsInOrder) {
  // The store has to be one that the program's own preparation made from nothing. In an upgraded
  // store a column can differ, since abandoned_at is then declared as TEXT.
  testing::TempStore store;
  auto conn = *open_connection(store.db_path());
  // The engine's sqlite_sequence is excluded because it is no part of the schema, although it does
  // exist in the file. The preparation test counts it, which is why that one expects 27 names.
  // Ordering by rowid is ordering by creation, given that no table has been dropped and made again
  // in this store.
  auto created = *query_list(
      conn,
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' "
      "ORDER BY rowid",
      {}, [](Row& r) { return r.text(0); });
  std::vector<std::string> names;
  // Taken from the list by hand and not from schema_tables(), which would compare the program's
  // schema with itself and let a renamed table pass.
  for (const auto& t : kTables) names.push_back(t.name);
  // Guards the list above and says nothing yet about the store. A new table needs its entry at the
  // right place in kTables, this number raised, and the 27 in the preparation test raised as well.
  ASSERT_EQ(names.size(), 26u);
  // Order is compared too. A failure does not end the test, so the column comparison below still
  // runs and shows more of what changed.
  EXPECT_EQ(created, names);

  for (const auto& t : kTables) {
    // Adds the table name to any failure in this round of the loop; the column lines themselves do
    // not say which table they belong to.
    SCOPED_TRACE(t.name);
    std::vector<std::string> expected;
    // The null pointer is turned into an empty optional before anything else, because building a
    // std::string from a null pointer is not allowed. This also gives the expected side the same
    // form that opt_text returns for the actual side.
    for (const auto& c : t.columns)
      expected.push_back(describe(Info{
          c.name, c.type, c.not_null,
          c.default_value ? std::optional<std::string>(c.default_value) : std::nullopt, c.pk}));
    auto rows = query_list(
        conn,
        "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid",
        {std::string(t.name)}, [](Row& r) {
          // The flag arrives as an integer and is compared with 0 to get a bool. The default is
          // read with opt_text since NULL is an ordinary answer there; the strict text reader
          // would turn each column without a default into an error.
          return describe(
              Info{r.text(0), r.text(1), r.integer(2) != 0, r.opt_text(3), r.integer(4)});
        });
    ASSERT_TRUE(rows) << rows.error().text;
    // A table missing from the store shows up here, as an empty list against a full one. The
    // comparison goes on with the next table after a failure, so one run reports each table that
    // differs.
    EXPECT_EQ(*rows, expected);
  }
}

// Works in both directions: a listed reference that the store lacks fails, and so does a declared
// one that is not listed.
TEST(StoreSchema, ReferencesAreExactlyTheListedOnes) {
  testing::TempStore store;
  auto conn = *open_connection(store.db_path());
  // Both sides are gathered over all tables and compared once at the end, because kReferences is
  // one flat list and not grouped by table.
  std::vector<std::string> expected, actual;
  // Gives lines such as "books.type_id -> book_types(id)". There is no text about actions here, so
  // each entry also states that nothing happens to the child when the parent is changed or
  // deleted.
  for (const auto& r : kReferences)
    expected.push_back(std::string(r.table) + "." + r.column + " -> " + r.parent + "(id)");
  // Walks through all the tables and not just those in kReferences; otherwise a key added to a
  // table without an entry, such as chapters, would go unnoticed.
  for (const auto& t : kTables) {
    // The names from, table and to are SQL keywords and have to be quoted to be read as columns. A
    // table without foreign keys yields no rows, which is a valid empty result.
    auto rows = query_list(conn,
                           "SELECT \"from\", \"table\", \"to\", on_update, on_delete FROM "
                           "pragma_foreign_key_list(?1) ORDER BY id",
                           {std::string(t.name)}, [&](Row& r) {
                             // The parent column is read with the strict text reader. SQLite
                             // reports NULL there when a declaration names only the parent table,
                             // so a shortened REFERENCES without the column makes the query fail
                             // instead of passing as a key to id.
                             std::string line = std::string(t.name) + "." + r.text(0) + " -> " +
                                                r.text(1) + "(" + r.text(2) + ")";
                             // NO ACTION is what SQLite reports when a declaration gives no
                             // action, and it is left out of the line. Any other action is
                             // appended, for example " ON UPDATE NO ACTION ON DELETE CASCADE", and
                             // since no expected line ends like that, the comparison fails and
                             // shows the action.
                             if (r.text(3) != "NO ACTION" || r.text(4) != "NO ACTION")
                               line += " ON UPDATE " + r.text(3) + " ON DELETE " + r.text(4);
                             return line;
                           });
    // The table name is put into the message by hand, as this loop sets no trace.
    ASSERT_TRUE(rows) << t.name << ": " << rows.error().text;
    // Appended as they come, with duplicates kept. A key declared twice therefore gives two equal
    // lines against one expected line and fails.
    actual.insert(actual.end(), rows->begin(), rows->end());
  }
  // kReferences is in no particular order and the engine numbers the keys of a table in its own
  // way, so both sides are sorted. Unlike with columns, order carries no meaning here.
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  // A difference means that deletes and inserts behave differently in a store made by this program
  // than in one that follows the list, so the schema and the list have to be changed together.
  EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace penlark::db
