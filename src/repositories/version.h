// Chapter versions (table chapter_versions). Each function opens its own connection,
// except the forms that take one, which run inside a caller's transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/connection.h"
#include "records/manuscript.h"

namespace penlark::repositories::version {

// The chapter's versions, highest version_number first, at most `limit` (a negative limit is
// no limit), walked twice over one snapshot (database/row_walk.h): each holds the whole
// chapter, so the list's answer is sized, then written, without a list of records.
using VersionVisit = std::function<void(const ChapterVersionView&)>;
db::DbStatus walk_versions(const std::string& path, int64_t chapter_id, int64_t user_id,
                           int64_t limit, const VersionVisit& size_pass,
                           const VersionVisit& write_pass);
// None when no version has this id and user id.
db::DbResult<std::optional<ChapterVersion>> get_version(const std::string& path, int64_t version_id,
                                                        int64_t user_id);
// Numbers the new version one above the chapter's highest (over every user's versions) and
// stamps it with the engine's current time. Gives the new id.
db::DbResult<int64_t> create_version(const std::string& path, int64_t chapter_id, int64_t user_id,
                                     const std::string& content, bool is_auto_saved,
                                     const std::optional<std::string>& summary);
db::DbResult<int64_t> create_version(db::Connection& conn, int64_t chapter_id, int64_t user_id,
                                     const std::string& content, bool is_auto_saved,
                                     const std::optional<std::string>& summary);
db::DbStatus set_version_summary(const std::string& path, int64_t version_id, int64_t user_id,
                                 const std::string& summary);
db::DbStatus delete_version(const std::string& path, int64_t version_id, int64_t user_id);
// Keeps the `keep_count` highest-numbered versions of the chapter and deletes the rest;
// keeping none (0, or no version at all) deletes nothing, and a negative count keeps all.
// Gives the number deleted.
db::DbResult<int64_t> cleanup_old_versions(const std::string& path, int64_t chapter_id,
                                           int64_t user_id, int64_t keep_count);
// Character-set comparison of two versions; a missing one is "Query returned no rows".
db::DbResult<VersionDiff> compare_versions(const std::string& path, int64_t first_id,
                                           int64_t second_id, int64_t user_id);

// The counts of VersionDiff for two texts (characters are Unicode scalar values).
VersionDiff diff_contents(std::string old_content, std::string new_content);

}  // namespace penlark::repositories::version
