// Database files for the transfer tests: stores made with the program's own schema and a few
// made another way, each named after what is wrong with it.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "support/zlib_bytes.h"

namespace penlark::testing {

// Runs SQL on a file (created when missing); throws on failure.
void exec_sql(const std::string& path, const std::string& sql);
int64_t query_count(const std::string& path, const std::string& sql);
std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);
std::string integrity(const std::string& path);

// A prepared store (the program's own schema) with `books` books named "<tag>-N", each
// with one chapter.
void make_program_store(const std::string& path, const std::string& tag, int books);
// Tables created by hand (every column the program reads, looser declarations), only the
// four required ones, user_version 14, book types without id 1.
void make_foreign_store(const std::string& path);

}  // namespace penlark::testing
