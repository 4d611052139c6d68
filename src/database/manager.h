// The one-time preparation of the store at start-up.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "database/connection.h"

namespace penlark::db {

// The store's format version, shared with the phone app's transfer check.
inline constexpr int kUserVersion = 14;

// A column that preparation adds to an older store lacking it (a store without it is still
// one the program can read once prepared).
struct AddedColumn {
  std::string_view table;
  std::string_view column;
  std::string_view declared_type;
};
inline constexpr std::array<AddedColumn, 1> kAddedColumns = {{
    {"foreshadowing_threads", "abandoned_at", "TEXT"},
}};

struct DatabaseManager {
  std::string path;
  std::optional<Connection> connection;
};

// Folder, schema, default book type, migrations and user_version; stops at the first
// failure and leaves earlier steps done. With ExistingOnly neither the folder nor the file is
// made: a missing file fails. Waits out another connection's write (the busy time-out).
DbStatus initialize(DatabaseManager& manager, Opening opening = Opening::CreateWhenMissing);

}  // namespace penlark::db
