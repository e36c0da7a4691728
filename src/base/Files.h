#pragma once
// Whole-file reads and atomic whole-file replacement, for the small files we own (settings,
// the shell-integration scripts).

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace base {

struct FileContents {
    std::string bytes;
    std::error_code error; // set when the file could not be read; `bytes` is then empty
};

// Reads a whole regular file. The open never blocks (a FIFO in its place is refused, not
// waited on) and never makes a terminal our controlling one. Something that is not a regular
// file gives errc::invalid_argument; a file above `maxBytes` gives errc::file_too_large.
FileContents readRegularFile(const std::filesystem::path& path, size_t maxBytes = 16u << 20);

// Replaces `path` with `contents` so that a reader sees either the old file or the whole new
// one, even across a crash: a temporary file in the same folder is written, synced and
// renamed over the target, then the folder is synced. On failure the temporary is removed and
// the old file is untouched. The folder must exist.
[[nodiscard]] std::error_code writeFileAtomically(const std::filesystem::path& path,
                                                  std::string_view contents, mode_t mode = 0600);

} // namespace base
