/*
 * Looks up our real user's passwd entry with getpwuid_r, doubling the buffer while the entry does
 * not fit, and copies its name, home and shell.
 */
#include "base/UserAccount.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace base {

std::optional<UserAccount> currentUserAccount() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit; 1024 bytes is then the first try.
    size_t size = suggested > 0 ? static_cast<size_t>(suggested) : 1024;
    // Grows on ERANGE; 1 MiB is far beyond any real entry and stops a broken NSS module.
    while (size <= (1u << 20)) {
        std::vector<char> buffer(size);
        passwd entry{};
        passwd* found = nullptr;
        const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE) {
            size *= 2;
            continue;
        }
        // A missing entry gives rc 0 with found null, so both are checked.
        if (rc != 0 || found == nullptr) {
            return std::nullopt;
        }
        return UserAccount{entry.pw_name != nullptr ? entry.pw_name : "",
                           entry.pw_dir != nullptr ? entry.pw_dir : "",
                           entry.pw_shell != nullptr ? entry.pw_shell : ""};
    }
    return std::nullopt;
}

} // namespace base
