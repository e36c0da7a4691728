/*
 * Turns the constants written at configure time into the process-wide build information, and
 * formats the XTVERSION identity string from it. current builds the value once, and
 * xtVersionIdentity only reads it.
 */
#include "orvik/protocols/OrvikBuildInfo.h"

#include "orvik/protocols/OrvikBuildInfo.generated.h"

#include <string_view>

namespace orvik {
namespace {

// Cap on the full identity, including its closing ':'.
constexpr size_t kMaximumIdentityBytes = 256;

// An empty generated value means the build did not know it, so it becomes nullopt.
std::optional<std::string> present(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return std::string(text);
}

void appendPrintable(std::string& out, std::string_view text) {
    for (char c : text) {
        // Drops control and non-ASCII bytes; with a signed char those are negative and fail the
        // first test, with an unsigned one they exceed 0x7E.
        if (c >= 0x20 && c <= 0x7E) {
            out += c;
        }
    }
}

} // namespace

const OrvikBuildInfo& OrvikBuildInfo::current() {
    // A function-local static, so it is built once even if the first calls come from several
    // threads.
    static const OrvikBuildInfo info = [] {
        OrvikBuildInfo built;
        built.tag = present(generated::kBuildTag);
        built.branch = present(generated::kBuildBranch);
        built.commit = present(generated::kBuildCommit);
        if (built.commit) {
            // substr keeps a commit shorter than 12 characters whole.
            built.version = built.commit->substr(0, 12);
        }
        // A negative value leaves the flag unknown; 1 means dirty, and any other non-negative
        // value means clean.
        if (generated::kBuildDirty >= 0) {
            built.hasUncommittedChanges = generated::kBuildDirty == 1;
        }
        return built;
    }();
    return info;
}

std::string xtVersionIdentity(const OrvikBuildInfo& info) {
    std::string identity = "Orvik";
    if (info.tag && !info.tag->empty()) {
        std::string_view tag = *info.tag;
        if (tag.front() == 'v') {
            tag.remove_prefix(1);
        }
        identity += ' ';
        appendPrintable(identity, tag);
    }
    if (info.branch && !info.branch->empty()) {
        identity += '-';
        appendPrintable(identity, *info.branch);
    }
    // "unknown" is the default when there was no commit, so it is left out like other missing
    // parts.
    if (!info.version.empty() && info.version != "unknown") {
        identity += '+';
        appendPrintable(identity, info.version);
    }
    identity += ':';
    // For an identity of 300 bytes, resize leaves 255 and the appended ':' brings it to exactly
    // 256, still ending in ':'.
    if (identity.size() > kMaximumIdentityBytes) {
        identity.resize(kMaximumIdentityBytes - 1);
        identity += ':';
    }
    return identity;
}

} // namespace orvik
