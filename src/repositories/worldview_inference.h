// World elements as AI story analysis merges them: insert, lookup by exact name, rewrite,
// and the listing of one volume. The element's kind selects its table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"
#include "database/connection.h"
#include "records/world.h"

namespace penlark::repositories::worldview {

Status<std::string> insert_inferred_element(const std::string& path, const WorldElement& e);
Status<std::string> insert_inferred_element(db::Connection& conn, const WorldElement& e);

// Byte-exact name match within the book and kind; none when nothing matches.
Expected<std::optional<WorldElement>, std::string> find_element_by_name(const std::string& path,
                                                                        int64_t book_id,
                                                                        const std::string& name,
                                                                        WorldElementKind kind);
Expected<std::optional<WorldElement>, std::string> find_element_by_name(db::Connection& conn,
                                                                        int64_t book_id,
                                                                        const std::string& name,
                                                                        WorldElementKind kind);

// Rewrites description, the kind's own column, volume_index, data_source and is_core.
Status<std::string> update_world_element(const std::string& path, const WorldElement& e);
Status<std::string> update_world_element(db::Connection& conn, const WorldElement& e);

// Locations, factions, rules, items of the volume; a kind that cannot be read is left out.
std::vector<WorldElement> list_elements_by_volume(const std::string& path, int64_t book_id,
                                                  int32_t volume_index);

}  // namespace penlark::repositories::worldview
