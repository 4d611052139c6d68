// The user's known folders on Linux: the stand-ins for the local and roaming
// application-data folders and the temporary folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/expected.h"

namespace penlark::platform {

// $XDG_DATA_HOME when absolute, else ~/.local/share.
std::optional<std::filesystem::path> local_data_dir();
// $XDG_CONFIG_HOME when absolute, else ~/.config.
std::optional<std::filesystem::path> roaming_data_dir();
// $XDG_RUNTIME_DIR when set, else the system temporary folder.
std::filesystem::path temp_dir();

// Creates the folder and its missing parents with mode 0700; an existing folder is fine
// unless it is a symbolic link or owned by another user, which is refused. The error is the
// operating system's text, or names the refused folder.
Status<std::string> create_private_dirs(const std::filesystem::path& dir);

// The path's text form: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& p);

}  // namespace penlark::platform
