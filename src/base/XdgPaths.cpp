/*
 * Resolves the home, config and data folders the XDG way: a variable counts only when it holds an
 * absolute path, the XDG folders otherwise derive from home, and home falls back to the passwd
 * entry and then to the root folder. Also creates a chain of folders, each made with owner-only
 * permissions.
 */
#include "base/XdgPaths.h"

#include "base/UserAccount.h"

#include <sys/stat.h>

#include <cerrno>

namespace base {

namespace {

const std::string* absoluteValue(const Environment& environment, std::string_view name) {
    const auto it = environment.find(name);
    // Unset, empty and relative values are all treated as absent.
    if (it == environment.end() || it->second.empty() || it->second.front() != '/') {
        return nullptr;
    }
    return &it->second;
}

} // namespace

std::filesystem::path homeDirectory(const Environment& environment) {
    if (const std::string* home = absoluteValue(environment, "HOME")) {
        return *home;
    }
    if (auto account = currentUserAccount();
        account && !account->home.empty() && account->home.front() == '/') {
        return account->home;
    }
    // The root keeps the result absolute when neither source has a usable home.
    return "/";
}

std::filesystem::path configHome(const Environment& environment) {
    if (const std::string* config = absoluteValue(environment, "XDG_CONFIG_HOME")) {
        return *config;
    }
    return homeDirectory(environment) / ".config";
}

std::filesystem::path dataHome(const Environment& environment) {
    if (const std::string* data = absoluteValue(environment, "XDG_DATA_HOME")) {
        return *data;
    }
    return homeDirectory(environment) / ".local" / "share";
}

std::error_code createPrivateDirectories(const std::filesystem::path& path) {
    std::filesystem::path prefix;
    // Builds the path one part at a time: /a/b tries /a, then /a/b.
    for (const auto& part : path.lexically_normal()) {
        prefix /= part;
        // Skips the root itself and the empty last part left by a trailing slash.
        if (part.empty() || part == prefix.root_path()) {
            continue;
        }
        // Mode 0700, further narrowed by the umask, applies only to folders made here; existing
        // ones keep theirs.
        if (::mkdir(prefix.c_str(), 0700) == 0) {
            continue;
        }
        const int error = errno;
        struct stat info {};
        // EEXIST is the common case; EACCES or EROFS on an existing parent (a read-only
        // /home, a folder we may not list) is fine as long as the folder is there.
        if (::stat(prefix.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) {
                continue;
            }
            // Something other than a folder already holds this name.
            return std::make_error_code(std::errc::not_a_directory);
        }
        // When the path cannot even be examined, the error from mkdir is reported.
        return {error, std::generic_category()};
    }
    return {};
}

} // namespace base
