/*
 * Tests base64Encode and base64Decode round trips for every input length modulo three, including
 * NUL and high bytes. Decoding accepts missing padding and gives a false result for stray
 * characters, misplaced or excess padding, impossible lengths and white space.
 */
#include "base/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

TEST(Base64, EncodesAndDecodesEveryTailLength) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"", ""},
        {"h", "aA=="},
        {"hi", "aGk="},
        {"hi!", "aGkh"},
        {std::string("\0\xff\x80\x7f", 4), "AP+Afw=="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(c.bytes), c.text);
        EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
    }
}

TEST(Base64, AcceptsMissingPaddingAndRejectsWhatIsNotBase64) {
    EXPECT_EQ(base64Decode("aGk"), "hi");
    EXPECT_EQ(base64Decode("aA"), "h");
    for (std::string_view bad :
         {"!!!", "a", "aGk==", "aG=k", "a===", "aGk=aGk=", "aG k", "aGk\n"}) {
        EXPECT_FALSE(base64Decode(bad)) << bad;
    }
}

} // namespace
} // namespace base
