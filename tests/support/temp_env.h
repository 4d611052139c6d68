// Test helpers: a private temporary folder that stands in for the user's folders,
// and a prepared store inside it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "dispatch/app_state.h"

namespace penlark::testing {

// Creates a fresh folder and points HOME and the XDG folders into it for the
// object's lifetime; removes it afterwards.
class TempEnv {
 public:
  TempEnv();
  ~TempEnv();
  TempEnv(const TempEnv&) = delete;
  TempEnv& operator=(const TempEnv&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_home() const { return root_ / "data"; }
  std::filesystem::path config_home() const { return root_ / "config"; }
  std::filesystem::path runtime_dir() const { return root_ / "runtime"; }
  // Where get_database_path puts the store.
  std::string db_path() const { return (data_home() / "pen_lark" / "tamberly.db").string(); }

 private:
  std::filesystem::path root_;
  std::string saved_[4];
  bool had_[4] = {};
};

// A TempEnv whose store has been prepared as at start-up (schema, default book type).
class TempStore : public TempEnv {
 public:
  TempStore();
};

// The commands' state with the store at `db_path` and no managers.
std::shared_ptr<const dispatch::AppState> store_state(const std::string& db_path);

}  // namespace penlark::testing
