// Quests of a book (table quest_nodes), part of the worldview repository. The caller fills
// the whole record, id and times included. Failures come back as finished texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.h"
#include "database/connection.h"
#include "records/quest.h"

namespace penlark::repositories::worldview {

Status<std::string> insert_quest_node(const std::string& path, const QuestNode& q);
Status<std::string> insert_quest_node(db::Connection& conn, const QuestNode& q);
// Writes description, status, end_chapter_index, the related character and element ids and
// updated_at of the row with q.id; every other column stays as stored.
Status<std::string> update_quest_node(const std::string& path, const QuestNode& q);
Status<std::string> delete_quest_node(const std::string& path, const std::string& id);

// On a connection the caller holds, for a read and its write in one transaction: the quest
// with that id whatever its book (none when there is none), and the same update as above.
db::DbResult<std::optional<QuestNode>> get_quest_node(db::Connection& conn, const std::string& id);
Status<std::string> update_quest_node(db::Connection& conn, const QuestNode& q);

// Newest created_at first.
Expected<std::vector<QuestNode>, std::string> list_quest_nodes(const std::string& path,
                                                               int64_t book_id);
Expected<std::vector<QuestNode>, std::string> list_quest_nodes(db::Connection& conn,
                                                               int64_t book_id);
Expected<std::vector<QuestNode>, std::string> list_quest_nodes_by_volume(const std::string& path,
                                                                         int64_t book_id,
                                                                         int32_t volume_index);
Expected<std::vector<QuestNode>, std::string> list_quest_nodes_by_line_type(
    const std::string& path, int64_t book_id, QuestLineType line_type);

// The stored form of an id list: compact JSON array text, "[]" when empty.
std::string quest_id_list_text(const std::vector<std::string>& ids);

}  // namespace penlark::repositories::worldview
