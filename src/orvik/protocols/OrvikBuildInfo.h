#pragma once
// What the engine says about its own build when a program asks with XTVERSION: the git tag,
// branch and revision it was built from, recorded when the build was configured.

#include <optional>
#include <string>

namespace orvik {

struct OrvikBuildInfo {
    std::optional<std::string> tag;
    std::optional<std::string> branch;
    std::optional<std::string> commit;
    // The first 12 characters of the revision, or "unknown".
    std::string version = "unknown";
    std::optional<bool> hasUncommittedChanges;

    // This build's information; fixed for the life of the process.
    static const OrvikBuildInfo& current();
};

// "Orvik", " " + tag (one leading 'v' dropped), "-" + branch, "+" + version, then ':'; parts
// that are unknown are left out. Only printable ASCII is kept, and the whole is at most 256
// bytes, so it is safe inside the DCS reply.
std::string xtVersionIdentity(const OrvikBuildInfo& info);

} // namespace orvik
