#include "base/SecureRandom.h"

#include <set>

#include <gtest/gtest.h>

namespace {

// xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx with y one of 8, 9, a, b.
bool isCanonicalV4(const std::string& text) {
    if (text.size() != 36) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen != (c == '-')) {
            return false;
        }
        if (!hyphen && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

TEST(SecureRandom, UuidsAreVersionFourInCanonicalForm) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const base::Uuid uuid = base::Uuid::random();
        const std::string text = uuid.string();
        EXPECT_TRUE(isCanonicalV4(text)) << text;
        std::string withoutHyphens = text;
        std::erase(withoutHyphens, '-');
        EXPECT_EQ(uuid.hex(), withoutHyphens);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(SecureRandom, FillsLargeBuffersCompletely) {
    // getrandom returns at most 32 MiB per call and may return less when interrupted; a
    // buffer left partly zero would show as a long run of zero bytes.
    std::vector<std::byte> bytes(1 << 20);
    base::secureRandomBytes(bytes);
    size_t zeros = 0;
    size_t longestRun = 0;
    size_t run = 0;
    for (std::byte b : bytes) {
        run = b == std::byte{0} ? run + 1 : 0;
        zeros += b == std::byte{0};
        longestRun = std::max(longestRun, run);
    }
    EXPECT_LT(longestRun, 8u);
    EXPECT_NEAR(static_cast<double>(zeros), bytes.size() / 256.0, bytes.size() / 256.0 * 0.2);
}

} // namespace
