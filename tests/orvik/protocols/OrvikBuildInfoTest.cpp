/*
 * Checks how the XTVERSION identity is built from build info. Missing parts and the placeholders
 * "" and "unknown" are left out, and one leading 'v' is stripped from the tag. Control bytes are
 * dropped, and the result is capped at 256 bytes with its colon kept. It also checks that the
 * current build's info is self-consistent.
 */
#include "orvik/protocols/OrvikBuildInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace orvik {
namespace {

TEST(OrvikBuildInfo, IdentityLeavesOutWhatIsUnknown) {
    struct Case {
        OrvikBuildInfo info;
        std::string identity;
    };
    // Tag, branch and commit join as "Orvik 1.2.0-main+0123456789ab:". With no tag, the branch
    // follows "Orvik-" directly. In the last case ESC, 0x9C and BEL vanish, but the printable
    // backslash stays.
    const Case cases[] = {
        {{"v1.2.0", "main", std::nullopt, "0123456789ab", false}, "Orvik 1.2.0-main+0123456789ab:"},
        {{"vv2", std::nullopt, std::nullopt, "unknown", std::nullopt}, "Orvik v2:"}, // one v only
        {{std::nullopt, "topic", std::nullopt, "", std::nullopt}, "Orvik-topic:"},
        {{"", "", std::nullopt, "unknown", std::nullopt}, "Orvik:"},
        // Control bytes could end the DCS reply early or inject a sequence: dropped.
        {{"1.0\x1b\\",
          "a\x9c"
          "b",
          std::nullopt, "abc\x07", std::nullopt},
         "Orvik 1.0\\-ab+abc:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xtVersionIdentity(c.info), c.identity);
    }
}

// A 300-byte branch overflows the limit. The cut keeps the "Orvik-" prefix and still ends on ':'.
TEST(OrvikBuildInfo, LongIdentityIsCutTo256Bytes) {
    OrvikBuildInfo info;
    info.branch = std::string(300, 'b');
    const std::string identity = xtVersionIdentity(info);
    EXPECT_EQ(identity.size(), 256u);
    EXPECT_EQ(identity.substr(0, 6), "Orvik-");
    EXPECT_EQ(identity.back(), ':');
}

// With a commit known, version is its first 12 characters and the dirty flag is set. Otherwise
// version is "unknown". A tag is present either way.
TEST(OrvikBuildInfo, CurrentBuildVersionIsTheRevisionPrefix) {
    const auto& info = OrvikBuildInfo::current();
    if (info.commit) {
        EXPECT_EQ(info.version, info.commit->substr(0, 12));
        EXPECT_TRUE(info.hasUncommittedChanges.has_value());
    } else {
        EXPECT_EQ(info.version, "unknown");
    }
    EXPECT_TRUE(info.tag.has_value()); // the project version stands in for a missing git tag
}

} // namespace
} // namespace orvik
