#pragma once
// Reads and writes the settings file. Loading never fails: a file that cannot be used is
// set aside as "<name>.bak" so that the next save cannot destroy it. Main thread only.

#include "base/Environment.h"
#include "core/settings/AppSettings.h"

#include <filesystem>
#include <system_error>

namespace quarn {

class SettingsStore {
public:
    SettingsStore(std::filesystem::path fileURL, base::Environment environment);

    // <XDG config home>/Quarn/settings.json.
    static std::filesystem::path defaultFileURL();
    static std::filesystem::path defaultFileURL(const base::Environment& environment);

    const std::filesystem::path& fileURL() const { return _fileURL; }
    const base::Environment& environment() const { return _environment; }

    // The defaults of our environment with the file's usable values laid over them. A file
    // that is there but unreadable or undecodable is moved to its backup path first.
    AppSettings load() const;

    // Writes the whole record atomically, creating missing folders with mode 0700. When the
    // file is a symbolic link (settings kept with the user's dotfiles), the link's target is
    // replaced and the link stays.
    [[nodiscard]] std::error_code save(const AppSettings& settings) const;

    // The backup path of a file: its path with ".bak" added.
    static std::filesystem::path backupURL(const std::filesystem::path& fileURL);

private:
    static void setAside(const std::filesystem::path& file);

    std::filesystem::path _fileURL;
    base::Environment _environment;
};

} // namespace quarn
