// Files that hold the user's secrets: written whole or not at all, readable only by the
// user, and read only when they are what they claim to be.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.h"

namespace penlark::storage {

enum class Overwrite { kReplace, kKeepExisting };

// Writes `content` as the whole file, mode 0600: into a temporary file beside it, synced,
// then renamed over the old file (or, with kKeepExisting, linked in place only when no file
// exists yet; an existing file is then left alone and reported as success). On any failure
// the old file is untouched and the temporary file removed. Error: the system's text.
Status<std::string> write_private_file(const std::filesystem::path& path, std::string_view content,
                                       Overwrite mode = Overwrite::kReplace);

enum class ReadCheck {
  kRegular,       // any regular file (no FIFO, device or folder)
  kOwnedPrivate,  // also: no symbolic link, owned by us, not writable by group or others
  kSecret         // kOwnedPrivate, and neither readable nor writable by group or others
};

// The whole content; none when the file is missing, unreadable or fails the check.
std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             ReadCheck check = ReadCheck::kRegular);

}  // namespace penlark::storage
