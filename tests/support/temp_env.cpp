#include "support/temp_env.h"

#include <unistd.h>

#include <cstdlib>
#include <random>
#include <stdexcept>

#include "database/manager.h"

namespace penlark::testing {
namespace {
const char* kVars[4] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"};
}

TempEnv::TempEnv() {
  std::random_device rd;
  root_ = std::filesystem::temp_directory_path() /
          ("penlark-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(root_);
  std::filesystem::create_directories(runtime_dir());
  std::filesystem::permissions(runtime_dir(), std::filesystem::perms::owner_all);
  std::string values[4] = {(root_ / "home").string(), data_home().string(), config_home().string(),
                           runtime_dir().string()};
  for (int i = 0; i < 4; ++i) {
    if (const char* v = std::getenv(kVars[i])) {
      had_[i] = true;
      saved_[i] = v;
    }
    setenv(kVars[i], values[i].c_str(), 1);
  }
}

TempEnv::~TempEnv() {
  for (int i = 0; i < 4; ++i) {
    if (had_[i])
      setenv(kVars[i], saved_[i].c_str(), 1);
    else
      unsetenv(kVars[i]);
  }
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

// Preparing a store costs a few dozen synced commits; tests copy one prepared per process.
// Leaked on purpose: the exit handler that removes it runs after static destructors.
static const std::filesystem::path& prepared_template() {
  static const std::filesystem::path* path = [] {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() /
               ("penlark-template-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    auto file = dir / "tamberly.db";
    db::DatabaseManager manager{file.string(), std::nullopt};
    if (!db::initialize(manager)) throw std::runtime_error("store preparation failed");
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(prepared_template().parent_path(), ec);
    });
    return new std::filesystem::path(file);
  }();
  return *path;
}

TempStore::TempStore() {
  std::filesystem::create_directories(data_home() / "pen_lark");
  std::filesystem::copy_file(prepared_template(), db_path());
}

std::shared_ptr<const dispatch::AppState> store_state(const std::string& db_path) {
  dispatch::AppState state;
  state.db_path = db_path;
  return std::make_shared<const dispatch::AppState>(std::move(state));
}

}  // namespace penlark::testing
