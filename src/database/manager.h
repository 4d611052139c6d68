// The one-time preparation of the store at start-up.
#pragma once

#include <optional>
#include <string>

#include "database/connection.h"

namespace penlark::db {

// The store's format version, shared with the phone app's transfer check.
inline constexpr int kUserVersion = 14;

struct DatabaseManager {
  std::string path;
  std::optional<Connection> connection;
};

// Folder, schema, default book type, migrations and user_version; stops at the first
// failure and leaves earlier steps done.
DbStatus initialize(DatabaseManager& manager);

}  // namespace penlark::db
