#pragma once
// Where the user's files live: the home folder and the XDG configuration and data folders,
// and the creation of private folders for what we keep there.

#include "base/Environment.h"

#include <filesystem>
#include <system_error>

namespace base {

// HOME when it is an absolute path; else the password database's home folder; else "/",
// so that callers always get an absolute path.
std::filesystem::path homeDirectory(const Environment& environment);

// $XDG_CONFIG_HOME when it is set, non-empty and absolute (relative values are invalid by
// the XDG rules), else <home>/.config.
std::filesystem::path configHome(const Environment& environment);

// $XDG_DATA_HOME under the same rule, else <home>/.local/share.
std::filesystem::path dataHome(const Environment& environment);

// Creates `path` and every missing parent with mode 0700 (less whatever the umask removes).
// Folders that exist are left as they are; a non-folder in the way is ENOTDIR.
[[nodiscard]] std::error_code createPrivateDirectories(const std::filesystem::path& path);

} // namespace base
