#pragma once

#include <array>
#include <string_view>

#include "database/connection.h"

namespace penlark::db {

struct SchemaTable {
  std::string_view name;
  std::string_view create_sql;
};

const std::array<SchemaTable, 26>& schema_tables();

// Runs the 26 "CREATE TABLE IF NOT EXISTS" statements in order, stopping at the first failure.
DbStatus create_schema(Connection& conn);

}  // namespace penlark::db
