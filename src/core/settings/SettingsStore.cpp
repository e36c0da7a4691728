#include "core/settings/SettingsStore.h"

#include "base/Files.h"
#include "base/Log.h"
#include "base/XdgPaths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

namespace quarn {

namespace {

constexpr std::string_view kLog = "settings";

// The file a path stands for: symbolic links followed, also to a target that does not exist
// yet, so that settings kept with the user's dotfiles stay there.
std::filesystem::path resolveLinks(std::filesystem::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            break;
        }
        std::error_code error;
        std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) {
            break;
        }
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path.lexically_normal();
}

} // namespace

SettingsStore::SettingsStore(std::filesystem::path fileURL, base::Environment environment)
    : _fileURL(std::move(fileURL)), _environment(std::move(environment)) {}

std::filesystem::path SettingsStore::defaultFileURL() {
    return defaultFileURL(base::processEnvironment());
}

std::filesystem::path SettingsStore::defaultFileURL(const base::Environment& environment) {
    return base::configHome(environment) / "Quarn" / "settings.json";
}

std::filesystem::path SettingsStore::backupURL(const std::filesystem::path& fileURL) {
    std::filesystem::path backup = fileURL;
    backup += ".bak";
    return backup;
}

AppSettings SettingsStore::load() const {
    const AppSettings defaults = AppSettings::defaults(_environment);
    const std::filesystem::path file = resolveLinks(_fileURL);
    const base::FileContents contents = base::readRegularFile(file);
    if (contents.error) {
        struct stat info {};
        // Missing: nothing to protect. Anything else that is there but cannot be read (no
        // permission, a folder, a FIFO) would be replaced by the next save, so it is set
        // aside like a file that does not decode.
        if (::lstat(file.c_str(), &info) == 0) {
            base::log::warning(kLog, "settings file unreadable (" + contents.error.message() +
                                         "); set aside, using defaults");
            setAside(file);
        } else if (contents.error != std::errc::no_such_file_or_directory) {
            base::log::warning(kLog, "settings file unreadable: " + contents.error.message());
        }
        return defaults;
    }
    const std::optional<AppSettings::Partial> partial =
        AppSettings::Partial::decode(contents.bytes);
    if (!partial) {
        base::log::warning(kLog, "settings file does not decode; set aside, using defaults");
        setAside(file);
        return defaults;
    }
    return defaults.merging(*partial);
}

void SettingsStore::setAside(const std::filesystem::path& file) {
    const std::filesystem::path backup = backupURL(file);
    std::error_code ignored;
    std::filesystem::remove(backup, ignored);
    if (::rename(file.c_str(), backup.c_str()) != 0) {
        base::log::warning(kLog, "could not set the settings file aside: " +
                                     std::error_code(errno, std::generic_category()).message());
    }
}

std::error_code SettingsStore::save(const AppSettings& settings) const {
    const std::filesystem::path target = resolveLinks(_fileURL);
    if (target.has_parent_path()) {
        if (std::error_code error = base::createPrivateDirectories(target.parent_path())) {
            return error;
        }
    }
    return base::writeFileAtomically(target, settings.encode(), 0600);
}

} // namespace quarn
