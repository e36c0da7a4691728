#pragma once
// The password database's record of the user we run as: the fallback for HOME and for the
// login shell when the environment or the settings give none.

#include <optional>
#include <string>

namespace base {

struct UserAccount {
    std::string name;
    std::string home;  // may be empty
    std::string shell; // may be empty
};

// The entry for our real user id; absent when the database has none (containers without
// /etc/passwd entries, broken NSS).
std::optional<UserAccount> currentUserAccount();

} // namespace base
