// The 26 statements of the store, in their order of creation. The text is part of the
// file format shared with the phone app: keep names, order and declared types as they are.
#include "database/schema.h"

#include <string>

namespace penlark::db {

// Pairs each table name with the statement that creates it; schema_present reads the names and
// create_schema runs the statements, so a name must be spelt as in its own CREATE TABLE, or the
// check never finds it and each start runs the whole list. Because of IF NOT EXISTS an edited
// statement reaches new stores only. A column added here also needs an entry in kAddedColumns for
// older stores, as abandoned_at of foreshadowing_threads has, and ALTER TABLE cannot give a table
// that holds rows a column whose default is an expression in parentheses, such as
// (unixepoch('now')).
const std::array<SchemaTable, 26>& schema_tables() {
  // The order need not follow the REFERENCES clauses: books names book_types before that table is
  // made, which SQLite accepts, as it looks a parent up only when rows change. Store connections
  // enforce these keys and no clause has an ON DELETE action, so deleting a books row fails while
  // a characters row still names it; chapters.book_id has no such clause and is not checked.
  // Declared types decide storage: chapter 12 written to the TEXT column
  // character_presence_logs.chapter_id is kept as '12' and must be read as text, while
  // layer_states.chapter_id keeps an integer.
  static const std::array<SchemaTable, 26> kTables = {{
      {"books", R"sql(CREATE TABLE IF NOT EXISTS books (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            title TEXT NOT NULL,
            user_id INTEGER NOT NULL DEFAULT 0,
            description TEXT,
            type_id INTEGER REFERENCES book_types(id),
            type_name TEXT,
            chapter_count INTEGER NOT NULL DEFAULT 0,
            is_completed INTEGER NOT NULL DEFAULT 0,
            created_at INTEGER NOT NULL DEFAULT (unixepoch('now')),
            updated_at INTEGER,
            cover_url TEXT
        ))sql"},
      {"book_types", R"sql(CREATE TABLE IF NOT EXISTS book_types (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            user_id INTEGER NOT NULL DEFAULT 0,
            name TEXT NOT NULL,
            description TEXT,
            created_at INTEGER NOT NULL DEFAULT (unixepoch('now')),
            updated_at INTEGER
        ))sql"},
      {"book_rules", R"sql(CREATE TABLE IF NOT EXISTS book_rules (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            user_id INTEGER NOT NULL DEFAULT 0,
            book_id INTEGER NOT NULL,
            rule_name TEXT NOT NULL,
            rule_content TEXT NOT NULL,
            priority INTEGER NOT NULL DEFAULT 0,
            is_enabled INTEGER NOT NULL DEFAULT 1,
            created_at INTEGER NOT NULL DEFAULT (unixepoch('now')),
            updated_at INTEGER
        ))sql"},
      {"chapters", R"sql(CREATE TABLE IF NOT EXISTS chapters (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            book_id INTEGER NOT NULL,
            user_id INTEGER NOT NULL DEFAULT 0,
            title TEXT NOT NULL,
            word_count INTEGER NOT NULL DEFAULT 0,
            content TEXT NOT NULL,
            summary TEXT,
            is_read INTEGER NOT NULL DEFAULT 0,
            created_at INTEGER NOT NULL DEFAULT (unixepoch('now')),
            updated_at INTEGER,
            chapter_index INTEGER NOT NULL DEFAULT 0,
            story_time TEXT,
            season TEXT
        ))sql"},
      {"chapter_versions", R"sql(CREATE TABLE IF NOT EXISTS chapter_versions (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            chapter_id INTEGER NOT NULL REFERENCES chapters(id),
            version_number INTEGER NOT NULL,
            content TEXT NOT NULL,
            summary TEXT,
            is_auto_saved INTEGER NOT NULL DEFAULT 1,
            restore_comment TEXT,
            created_at INTEGER NOT NULL,
            user_id INTEGER NOT NULL
        ))sql"},
      {"characters", R"sql(CREATE TABLE IF NOT EXISTS characters (
            id TEXT PRIMARY KEY,
            user_id INTEGER NOT NULL,
            book_id INTEGER NOT NULL REFERENCES books(id),
            name TEXT NOT NULL,
            role_type TEXT,
            importance INTEGER NOT NULL DEFAULT 0,
            is_active INTEGER NOT NULL DEFAULT 1,
            created_at INTEGER NOT NULL DEFAULT (unixepoch('now'))
        ))sql"},
      {"character_aliases", R"sql(CREATE TABLE IF NOT EXISTS character_aliases (
            id TEXT PRIMARY KEY,
            user_id INTEGER NOT NULL,
            book_id INTEGER NOT NULL REFERENCES books(id),
            character_id TEXT NOT NULL,
            alias TEXT NOT NULL,
            alias_type TEXT,
            created_at INTEGER NOT NULL DEFAULT (unixepoch('now'))
        ))sql"},
      {"character_profiles", R"sql(CREATE TABLE IF NOT EXISTS character_profiles (
            character_id TEXT PRIMARY KEY,
            user_id INTEGER NOT NULL,
            book_id INTEGER NOT NULL,
            appearance TEXT,
            personality TEXT,
            background TEXT,
            core_belief TEXT,
            speech_style TEXT,
            fixed_constraints TEXT
        ))sql"},
      {"character_states", R"sql(CREATE TABLE IF NOT EXISTS character_states (
            character_id TEXT PRIMARY KEY,
            user_id INTEGER NOT NULL,
            book_id INTEGER NOT NULL,
            physical_state TEXT,
            mental_state TEXT,
            motivation TEXT,
            surface_motivation TEXT,
            deep_motivation TEXT,
            motivation_change TEXT,
            last_location TEXT,
            source_chapter_id TEXT,
            source_chapter_index INTEGER,
            updated_at INTEGER NOT NULL DEFAULT (unixepoch('now'))
        ))sql"},
      {"character_relationships", R"sql(CREATE TABLE IF NOT EXISTS character_relationships (
            id TEXT PRIMARY KEY,
            user_id INTEGER NOT NULL,
            book_id INTEGER NOT NULL,
            from_character_id TEXT NOT NULL,
            to_character_id TEXT NOT NULL,
            relation_type TEXT NOT NULL,
            trust_level INTEGER NOT NULL DEFAULT 0,
            description TEXT,
            source_chapter_id TEXT,
            source_chapter_index INTEGER,
            updated_at INTEGER NOT NULL DEFAULT (unixepoch('now'))
        ))sql"},
      {"character_arc_snapshots", R"sql(CREATE TABLE IF NOT EXISTS character_arc_snapshots (
            id TEXT PRIMARY KEY,
            user_id INTEGER NOT NULL,
            book_id INTEGER NOT NULL,
            character_id TEXT NOT NULL,
            chapter_index INTEGER NOT NULL,
            arc_summary TEXT,
            growth_stage TEXT,
            unresolved_conflict TEXT,
            created_at INTEGER NOT NULL DEFAULT (unixepoch('now'))
        ))sql"},
      {"character_presence_logs", R"sql(CREATE TABLE IF NOT EXISTS character_presence_logs (
            id TEXT PRIMARY KEY,
            user_id INTEGER NOT NULL,
            book_id INTEGER NOT NULL,
            character_id TEXT NOT NULL,
            chapter_id TEXT NOT NULL,
            chapter_index INTEGER NOT NULL,
            presence_type TEXT NOT NULL,
            action_summary TEXT NOT NULL,
            location TEXT,
            target_character_id TEXT,
            created_at INTEGER NOT NULL DEFAULT (unixepoch('now'))
        ))sql"},
      {"world_locations", R"sql(CREATE TABLE IF NOT EXISTS world_locations (
            id TEXT PRIMARY KEY,
            user_id INTEGER NOT NULL,
            book_id INTEGER NOT NULL,
            name TEXT NOT NULL,
            description TEXT,
            parent_location_id TEXT,
            first_chapter_index INTEGER NOT NULL,
            last_chapter_index INTEGER,
            volume_index INTEGER NOT NULL,
            data_source TEXT NOT NULL,
            is_core INTEGER NOT NULL DEFAULT 0,
            created_at INTEGER NOT NULL DEFAULT (unixepoch('now')),
            updated_at INTEGER
        ))sql"},
      {"world_factions", R"sql(CREATE TABLE IF NOT EXISTS world_factions (
            id TEXT PRIMARY KEY,
            user_id INTEGER NOT NULL,
            book_id INTEGER NOT NULL,
            name TEXT NOT NULL,
            description TEXT,
            controlled_location_ids TEXT,
            leader_character_id TEXT,
            first_chapter_index INTEGER NOT NULL,
            last_chapter_index INTEGER,
            volume_index INTEGER NOT NULL,
            data_source TEXT NOT NULL,
            is_core INTEGER NOT NULL DEFAULT 0,
            created_at INTEGER NOT NULL DEFAULT (unixepoch('now')),
            updated_at INTEGER
        ))sql"},
      {"world_rules", R"sql(CREATE TABLE IF NOT EXISTS world_rules (
            id TEXT PRIMARY KEY,
            user_id INTEGER NOT NULL,
            book_id INTEGER NOT NULL,
            name TEXT NOT NULL,
            description TEXT,
            rule_type TEXT,
            first_chapter_index INTEGER NOT NULL,
            volume_index INTEGER NOT NULL,
            data_source TEXT NOT NULL,
            is_core INTEGER NOT NULL DEFAULT 0,
            created_at INTEGER NOT NULL DEFAULT (unixepoch('now'))
        ))sql"},
      {"world_items", R"sql(CREATE TABLE IF NOT EXISTS world_items (
            id TEXT PRIMARY KEY,
            user_id INTEGER NOT NULL,
            book_id INTEGER NOT NULL,
            name TEXT NOT NULL,
            description TEXT,
            owner_character_id TEXT,
            first_chapter_index INTEGER NOT NULL,
            volume_index INTEGER NOT NULL,
            data_source TEXT NOT NULL,
            is_core INTEGER NOT NULL DEFAULT 0,
            created_at INTEGER NOT NULL DEFAULT (unixepoch('now'))
        ))sql"},
      {"world_snapshots", R"sql(CREATE TABLE IF NOT EXISTS world_snapshots (
            id TEXT PRIMARY KEY,
            user_id INTEGER NOT NULL,
            book_id INTEGER NOT NULL,
            snapshot_type TEXT NOT NULL,
            volume_index INTEGER,
            content TEXT NOT NULL,
            content_length INTEGER NOT NULL,
            chapter_index_at INTEGER NOT NULL,
            version INTEGER NOT NULL DEFAULT 1,
            created_at INTEGER NOT NULL DEFAULT (unixepoch('now'))
        ))sql"},
      {"world_conflicts", R"sql(CREATE TABLE IF NOT EXISTS world_conflicts (
            id TEXT PRIMARY KEY,
            user_id INTEGER NOT NULL,
            book_id INTEGER NOT NULL,
            conflict_type TEXT NOT NULL,
            element_a_id TEXT NOT NULL,
            element_b_id TEXT NOT NULL,
            description TEXT NOT NULL,
            chapter_index_a INTEGER NOT NULL,
            chapter_index_b INTEGER NOT NULL,
            status TEXT NOT NULL,
            resolution TEXT,
            created_at INTEGER NOT NULL DEFAULT (unixepoch('now')),
            resolved_at INTEGER
        ))sql"},
      {"quest_nodes", R"sql(CREATE TABLE IF NOT EXISTS quest_nodes (
            id TEXT PRIMARY KEY,
            user_id INTEGER NOT NULL,
            book_id INTEGER NOT NULL,
            name TEXT NOT NULL,
            description TEXT,
            status TEXT NOT NULL,
            line_type TEXT NOT NULL,
            related_character_ids TEXT,
            related_element_ids TEXT,
            depends_on_ids TEXT,
            start_chapter_index INTEGER,
            end_chapter_index INTEGER,
            volume_index INTEGER NOT NULL,
            priority INTEGER NOT NULL DEFAULT 0,
            data_source TEXT NOT NULL,
            created_at INTEGER NOT NULL DEFAULT (unixepoch('now')),
            updated_at INTEGER
        ))sql"},
      {"layer_states", R"sql(CREATE TABLE IF NOT EXISTS layer_states (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            user_id INTEGER NOT NULL,
            chapter_id INTEGER NOT NULL REFERENCES chapters(id),
            schema_version INTEGER NOT NULL,
            layer1_tone TEXT NOT NULL,
            layer1_narrative_style TEXT NOT NULL,
            layer2_unresolved_threads TEXT NOT NULL,
            layer2_arc_phase TEXT NOT NULL,
            layer3_location TEXT NOT NULL,
            layer3_time TEXT NOT NULL,
            layer3_emotional_baseline TEXT NOT NULL,
            layer3_scene_status TEXT NOT NULL,
            previous_scene_summary TEXT,
            foreshadowing_hints TEXT,
            time_elapsed_hours INTEGER,
            UNIQUE(user_id, chapter_id)
        ))sql"},
      {"foreshadowing_threads", R"sql(CREATE TABLE IF NOT EXISTS foreshadowing_threads (
            id TEXT PRIMARY KEY,
            user_id INTEGER NOT NULL,
            book_id INTEGER NOT NULL REFERENCES books(id),
            chapter_id INTEGER NOT NULL REFERENCES chapters(id),
            chapter_index INTEGER NOT NULL,
            thread_type TEXT NOT NULL,
            title TEXT NOT NULL,
            description TEXT,
            importance INTEGER NOT NULL DEFAULT 5,
            status TEXT NOT NULL DEFAULT 'active',
            related_characters TEXT,
            trigger_conditions TEXT,
            resolution_hints TEXT,
            resolved_chapter_id INTEGER,
            resolved_chapter_index INTEGER,
            created_at INTEGER NOT NULL DEFAULT (unixepoch('now')),
            triggered_at INTEGER,
            resolved_at INTEGER,
            abandoned_at INTEGER
        ))sql"},
      {"timeline_events", R"sql(CREATE TABLE IF NOT EXISTS timeline_events (
            id TEXT PRIMARY KEY,
            user_id INTEGER NOT NULL,
            book_id INTEGER NOT NULL REFERENCES books(id),
            chapter_id INTEGER NOT NULL REFERENCES chapters(id),
            chapter_index INTEGER NOT NULL,
            event_type TEXT NOT NULL,
            description TEXT NOT NULL,
            story_time TEXT,
            duration_hours INTEGER,
            location_id TEXT,
            affected_characters TEXT,
            created_at INTEGER NOT NULL DEFAULT (unixepoch('now'))
        ))sql"},
      {"scene_transitions", R"sql(CREATE TABLE IF NOT EXISTS scene_transitions (
            id TEXT PRIMARY KEY,
            user_id INTEGER NOT NULL,
            book_id INTEGER NOT NULL REFERENCES books(id),
            from_chapter_id INTEGER REFERENCES chapters(id),
            to_chapter_id INTEGER NOT NULL REFERENCES chapters(id),
            from_chapter_index INTEGER,
            to_chapter_index INTEGER NOT NULL,
            transition_type TEXT NOT NULL,
            location_change TEXT,
            time_elapsed INTEGER,
            emotional_flow TEXT,
            summary TEXT,
            created_at INTEGER NOT NULL DEFAULT (unixepoch('now'))
        ))sql"},
      {"plot_guides", R"sql(CREATE TABLE IF NOT EXISTS plot_guides (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            book_id INTEGER NOT NULL REFERENCES books(id),
            chapter_id INTEGER REFERENCES chapters(id),
            intent_type TEXT NOT NULL,
            plot_direction TEXT,
            must_include TEXT,
            must_avoid TEXT,
            emotion_curve_start INTEGER NOT NULL DEFAULT 5,
            emotion_curve_end INTEGER NOT NULL DEFAULT 5,
            is_applied INTEGER NOT NULL DEFAULT 0,
            created_at INTEGER NOT NULL,
            updated_at INTEGER NOT NULL,
            user_id INTEGER NOT NULL
        ))sql"},
      {"conflict_records", R"sql(CREATE TABLE IF NOT EXISTS conflict_records (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            chapter_id INTEGER NOT NULL REFERENCES chapters(id),
            conflict_type TEXT NOT NULL,
            severity TEXT NOT NULL,
            description TEXT NOT NULL,
            detected_at INTEGER NOT NULL,
            resolved_at INTEGER,
            status TEXT NOT NULL,
            user_id INTEGER NOT NULL,
            related_entity_id TEXT,
            related_entity_name TEXT,
            fix_suggestion TEXT,
            conflict_text TEXT,
            text_start_position INTEGER,
            text_end_position INTEGER,
            text_hash TEXT
        ))sql"},
      {"inference_logs", R"sql(CREATE TABLE IF NOT EXISTS inference_logs (
            id TEXT PRIMARY KEY,
            user_id INTEGER NOT NULL,
            book_id INTEGER NOT NULL,
            inference_level TEXT NOT NULL,
            chapter_index_start INTEGER NOT NULL,
            chapter_index_end INTEGER NOT NULL,
            prompt_tokens INTEGER NOT NULL,
            response_tokens INTEGER NOT NULL,
            duration_ms INTEGER NOT NULL,
            status TEXT NOT NULL,
            error_message TEXT,
            created_at INTEGER NOT NULL DEFAULT (unixepoch('now'))
        ))sql"},
  }};
  // The array is built once, on the first call at the latest, and kept until the program ends, so
  // callers may hold on to the reference. Its size is written out in both array types above: a
  // 27th entry does not compile until they grow, whereas a removed entry still compiles and leaves
  // an empty one at the end, which the loops below would take for a table.
  return kTables;
}

namespace {

// Whether every name of the schema is already a table or a view, which is all the "IF NOT
// EXISTS" statements would look at: then they change nothing, and a start over a current store
// is spared parsing them all again.
DbResult<bool> schema_present(Connection& conn) {
  // Counts in sqlite_master, where SQLite keeps a row per table, view, index or trigger. The type
  // filter leaves out an index or trigger that bears a table's name; counted, it could bring the
  // number to 26 with a table missing. Tables and views share one set of names, so a listed name
  // adds at most one. Names are compared here with case, while CREATE TABLE ignores it: a table
  // stored as Books is not counted, and its statement then runs and changes nothing. Other tables,
  // such as the sqlite_sequence that AUTOINCREMENT brings, are not listed and do not matter.
  std::string sql =
      "SELECT COUNT(*) FROM sqlite_master WHERE type IN ('table', 'view') AND name IN (";
  // The list comes from the same array as the expected count below, so a table added to the array
  // is looked for without a change here. A name standing twice in the array would break the check:
  // IN matches it once while size() counts it twice, and the answer would stay false.
  for (const auto& table : schema_tables()) {
    // The last character tells whether a name came before. The text starts out ending in '(', so
    // the first name gets only its opening quote; after that it ends in a quote and a comma goes
    // first: IN ( becomes IN ('books' and then IN ('books', 'book_types'. The opening text is
    // never empty, so back() has a character to read.
    sql += sql.back() == '(' ? "'" : ", '";
    // Pasted in unescaped, which works while the names are lower-case letters and underscores; a
    // single quote in one would end the SQL literal early.
    sql += table.name;  // our own constant names
    sql += "'";
  }
  sql += ")";
  // COUNT(*) gives one row even when nothing matches, so a new, empty store yields 0 here and not
  // the NoRows failure. A query that fails is handed to the caller by PL_TRY and is not taken for
  // missing tables, so no CREATE is run after a check that could not be made.
  auto found = PL_TRY(query_int(conn, sql));
  // True for 26 of 26 only; at 25 the caller runs the whole list. Names alone are compared, not
  // columns: an older foreshadowing_threads without abandoned_at counts as present, and the
  // migration step that follows in the preparation adds the column. The cast keeps the comparison
  // between signed numbers, as size() is unsigned.
  return found == static_cast<int64_t>(schema_tables().size());
}

}  // namespace

// Gives a store its tables, whether it is new, partly made or complete. The caller holds the write
// transaction (initialize begins it with BEGIN IMMEDIATE), so no other connection can change the
// tables between the check and the statements, and the new tables are committed together; outside
// a transaction each statement would commit alone. It has to come first in the preparation, since
// the steps after it query book_types and update foreshadowing_threads. A failure part way leaves
// the tables made so far, which initialize still goes on to commit.
DbStatus create_schema(Connection& conn) {
  // The usual way out on a later start: success without a write, so the surrounding transaction
  // changes no page when the other steps find nothing to do either. A failed check leaves here as
  // an error, before the first CREATE.
  if (PL_TRY(schema_present(conn))) return {};
  // Runs the whole list, not just the missing tables, because the count says how many names exist
  // but not which. With the first 10 tables left by a start that broke off, 10 statements do
  // nothing and the other 16 create theirs. The first failure ends the loop and is returned; the
  // number of changed rows that execute gives on success has no use here.
  for (const auto& table : schema_tables()) PL_TRY(execute(conn, table.create_sql));
  return {};
}

}  // namespace penlark::db
