/*
 * Keeps the saved versions of a chapter: creates, lists, deletes, prunes and compares them, and
 * sets their summaries. Numbers run per chapter across users, while reads and deletions are
 * limited to one user's rows. Listing first collects ids and then goes over the versions twice,
 * once to size the answer and once to write it. Comparing loads two versions over one connection
 * and counts the characters that differ. Pruning picks the ids to keep and deletes the others
 * inside one transaction.
 */
#include "repositories/version.h"

#include <string_view>
#include <unordered_set>

#include "database/row_walk.h"

namespace penlark::repositories::version {
namespace {

constexpr std::string_view kSelect =
    "SELECT id, chapter_id, version_number, content, summary,\n"
    "                    is_auto_saved, restore_comment, created_at, user_id\n"
    "             FROM chapter_versions\n";

// Columns as kSelect gives them. A view keeps its texts in the row (valid until the next
// step) and its time in place; a ChapterVersion takes copies.
template <class V>
V read_version(db::Row& r) {
  // The time first: a row with several bad cells reports its creation time.
  V v;
  r.read_time(7, v.created_at);
  v.id = r.integer(0);
  v.chapter_id = r.integer(1);
  v.version_number = r.integer(2);
  r.read_text(3, v.content);
  r.read_text(4, v.summary);
  v.is_auto_saved = r.boolean(5);
  r.read_text(6, v.restore_comment);
  v.user_id = r.integer(8);
  return v;
}

// The user id is part of the match, so another user's version gives the same no-rows error as one
// that does not exist. get_version turns that error into none; compare_versions hands it on.
db::DbResult<ChapterVersion> load(db::Connection& conn, int64_t version_id, int64_t user_id) {
  return db::query_one(conn, std::string(kSelect) + "             WHERE id = ? AND user_id = ?",
                       {version_id, user_id}, read_version<ChapterVersion>);
}

// Scalar values of valid UTF-8 (row texts are validated when read).
std::u32string scalars(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length. For the bytes C3 A9, C3 is below E0, so two bytes; C3 & 1F
    // is 3, and (3 << 6) | 29 gives the scalar E9.
    int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    // The size test stops at the end of a text cut inside a character; i then passes the end and
    // the outer loop finishes.
    for (int k = 1; k < len && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<size_t>(len);
  }
  return out;
}

int64_t map_version_id_row(db::Row& r) { return r.integer(0); }

}  // namespace

db::DbStatus walk_versions(const std::string& path, int64_t chapter_id, int64_t user_id,
                           int64_t limit, const VersionVisit& size_pass,
                           const VersionVisit& write_pass) {
  auto conn = PL_TRY(db::open_connection(path));
  // Only the id query filters by chapter and user; the per-row query can go by id alone because
  // its ids come from that list.
  return db::walk_rows_twice_by_id(
      conn,
      "SELECT id FROM chapter_versions WHERE chapter_id = ? AND user_id = ?\n"
      "             ORDER BY version_number DESC LIMIT ?",
      {chapter_id, user_id, limit}, std::string(kSelect) + "             WHERE id = ?",
      read_version<ChapterVersionView>, size_pass, write_pass);
}

db::DbResult<std::optional<ChapterVersion>> get_version(const std::string& path, int64_t version_id,
                                                        int64_t user_id) {
  auto conn = PL_TRY(db::open_connection(path));
  auto v = load(conn, version_id, user_id);
  if (!v) {
    if (v.error().is_no_rows()) return std::optional<ChapterVersion>{};
    return fail(std::move(v).error());
  }
  return std::optional<ChapterVersion>(std::move(v).value());
}

// A highest number of 7 gives 8; a chapter with no versions gives COALESCE's 0, and so 1.
db::DbResult<int64_t> create_version(db::Connection& conn, int64_t chapter_id, int64_t user_id,
                                     const std::string& content, bool is_auto_saved,
                                     const std::optional<std::string>& summary) {
  // A failed numbering query is not fatal: the version is then number 1.
  int64_t number = db::query_int(conn,
                                 "SELECT COALESCE(MAX(version_number), 0) + 1 FROM "
                                 "chapter_versions WHERE chapter_id = ?",
                                 {chapter_id})
                       .value_or(1);
  // created_at is the store engine's own "now", the one value not bound: not the program's
  // clock, as a version's row is defined.
  PL_TRY(db::execute(conn,
                     "INSERT INTO chapter_versions (chapter_id, version_number, content, summary, "
                     "is_auto_saved, created_at, user_id) VALUES (?, ?, ?, ?, ?, unixepoch(), ?)",
                     {chapter_id, number, content, summary, is_auto_saved, user_id}));
  return db::last_insert_rowid(conn);
}

db::DbResult<int64_t> create_version(const std::string& path, int64_t chapter_id, int64_t user_id,
                                     const std::string& content, bool is_auto_saved,
                                     const std::optional<std::string>& summary) {
  auto conn = PL_TRY(db::open_connection(path));
  return create_version(conn, chapter_id, user_id, content, is_auto_saved, summary);
}

db::DbStatus set_version_summary(const std::string& path, int64_t version_id, int64_t user_id,
                                 const std::string& summary) {
  auto conn = PL_TRY(db::open_connection(path));
  // The count of changed rows is dropped: a wrong id or another user's version leaves the table as
  // it was and still succeeds.
  PL_TRY(db::execute(conn, "UPDATE chapter_versions SET summary = ? WHERE id = ? AND user_id = ?",
                     {summary, version_id, user_id}));
  return {};
}

db::DbStatus delete_version(const std::string& path, int64_t version_id, int64_t user_id) {
  auto conn = PL_TRY(db::open_connection(path));
  PL_TRY(db::execute(conn, "DELETE FROM chapter_versions WHERE id = ? AND user_id = ?",
                     {version_id, user_id}));
  return {};
}

db::DbResult<int64_t> cleanup_old_versions(const std::string& path, int64_t chapter_id,
                                           int64_t user_id, int64_t keep_count) {
  auto conn = PL_TRY(db::open_connection(path));
  // One transaction: a version saved between the two statements is neither kept nor lost.
  auto tx = PL_TRY(db::Transaction::begin(conn, db::Transaction::Mode::Immediate));
  auto kept = PL_TRY(db::query_list(conn,
                                    "SELECT id FROM chapter_versions\n"
                                    "             WHERE chapter_id = ? AND user_id = ?\n"
                                    "             ORDER BY version_number DESC\n"
                                    "             LIMIT ?",
                                    {chapter_id, user_id, keep_count}, map_version_id_row));
  // Needed before the DELETE is built: with no ids the list would be NOT IN (), which SQLite holds
  // true for every row, and all of this user's versions of the chapter would go.
  if (kept.empty()) return int64_t{0};
  std::string sql =
      "DELETE FROM chapter_versions WHERE chapter_id = ? AND user_id = ? AND id NOT IN (";
  db::Params params{chapter_id, user_id};
  params.reserve(kept.size() + 2);
  // For kept ids 9, 8 and 7 the list becomes ?,?,? and params holds five values, chapter and user
  // first, in the order of the question marks.
  for (size_t i = 0; i < kept.size(); ++i) {
    sql += i ? ",?" : "?";
    params.emplace_back(kept[i]);
  }
  sql += ")";
  int64_t removed = PL_TRY(db::execute(conn, sql, params));
  PL_CHECK(tx.commit());
  return removed;
}

// Tests membership, not position: from "aab" to "bcc" deletions is 2 (both a), additions is 2
// (both c) and unchanged is 1 (b). Deletions and additions count occurrences, while unchanged
// counts distinct characters. Reordering shows no difference: "ab" to "ba" gives 0, 0 and 2.
VersionDiff diff_contents(std::string old_content, std::string new_content) {
  std::u32string a = scalars(old_content);
  std::u32string b = scalars(new_content);
  std::unordered_set<char32_t> sa(a.begin(), a.end());
  std::unordered_set<char32_t> sb(b.begin(), b.end());
  // The scalars had to be taken above, since the two strings are moved from here.
  VersionDiff d{.old_content = std::move(old_content), .new_content = std::move(new_content)};
  for (char32_t c : a) d.deletions += !sb.count(c);
  for (char32_t c : b) d.additions += !sa.count(c);
  for (char32_t c : sa) d.unchanged += sb.count(c) ? 1 : 0;
  return d;
}

db::DbResult<VersionDiff> compare_versions(const std::string& path, int64_t first_id,
                                           int64_t second_id, int64_t user_id) {
  auto conn = PL_TRY(db::open_connection(path));
  auto first = PL_TRY(load(conn, first_id, user_id));
  auto second = PL_TRY(load(conn, second_id, user_id));
  // The first id is the old side, so swapping the ids swaps deletions and additions.
  return diff_contents(std::move(first.content), std::move(second.content));
}

}  // namespace penlark::repositories::version
