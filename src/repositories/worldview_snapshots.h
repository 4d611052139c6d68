// World snapshots and inference logs written by layered inference, and the reads its
// context builders make. Failures come back as finished texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"
#include "database/connection.h"
#include "records/world_snapshot.h"

namespace penlark::repositories::worldview {

// Each also on the caller's connection, inside its transaction.
Status<std::string> insert_inference_log(const std::string& path, const InferenceLog& log);
Status<std::string> insert_inference_log(db::Connection& conn, const InferenceLog& log);
// The record is written unchanged; the two differ only in their failure text.
Status<std::string> insert_global_snapshot(const std::string& path, const WorldSnapshot& s);
Status<std::string> insert_global_snapshot(db::Connection& conn, const WorldSnapshot& s);
Status<std::string> insert_volume_snapshot(const std::string& path, const WorldSnapshot& s);
Status<std::string> insert_volume_snapshot(db::Connection& conn, const WorldSnapshot& s);

// Highest version among the book's global snapshots; none when there is no such snapshot.
Expected<std::optional<WorldSnapshot>, std::string> get_latest_global_snapshot(
    const std::string& path, int64_t book_id);
Expected<std::optional<WorldSnapshot>, std::string> get_latest_global_snapshot(db::Connection& conn,
                                                                               int64_t book_id);
// Content of the newest snapshot of one volume; "暂无卷级快照" when there is none.
Expected<std::string, std::string> get_volume_snapshot_content(const std::string& path,
                                                               int64_t book_id,
                                                               int32_t volume_index);
// Contents of all the book's volume snapshots, volume_index ascending.
Expected<std::vector<std::string>, std::string> list_volume_snapshot_contents(
    const std::string& path, int64_t book_id);

}  // namespace penlark::repositories::worldview
