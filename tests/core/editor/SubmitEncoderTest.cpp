#include "core/editor/SubmitEncoder.h"

#include <gtest/gtest.h>

namespace {

using quarn::SubmitEncoder;

const std::string kClear = "\x1b[5555~";
const std::string kPasteStart = "\x1b[200~";
const std::string kPasteEnd = "\x1b[201~";

TEST(SubmitEncoder, Encode) {
    const std::pair<std::string, std::string> cases[] = {
        {"ls", kClear + "ls\r"},
        {"", kClear + "\r"},
        {"ls\r\n", kClear + kPasteStart + "ls\n" + kPasteEnd + "\r"},
        {"a\nb", kClear + kPasteStart + "a\nb" + kPasteEnd + "\r"},
        {"a\rb", kClear + kPasteStart + "a\nb" + kPasteEnd + "\r"},
        {"a\r\rb", kClear + kPasteStart + "a\n\nb" + kPasteEnd + "\r"},
        // Typed, the TAB would make zsh complete and run something else than what was shown.
        {"printf 'a\tb'", kClear + kPasteStart + "printf 'a\tb'" + kPasteEnd + "\r"},
        // Control characters cannot end the paste early or act as keys.
        {"a\x1b[201~b\x03", kClear + "a[201~b\r"},
        {"x\xC2\x9B"
         "2Jy\x7F",
         kClear + "x2Jy\r"}, // C1 CSI and DEL
        {"日本 é", kClear + "日本 é\r"},
        {"a\xFF", kClear + "a\xEF\xBF\xBD\r"}, // invalid UTF-8 repaired
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(SubmitEncoder::encode(text), expected) << text;
    }
}

TEST(SubmitEncoder, SanitizeKeepsTabsAndLineFeeds) {
    EXPECT_EQ(SubmitEncoder::sanitize("a\tb\r\nc\n\rd\x01\x1f\x7f\xC2\x80\xC2\x9F\xC2\xA0"),
              "a\tb\nc\n\nd\xC2\xA0");
    EXPECT_EQ(SubmitEncoder::clearBufferSequence.size(), 7u);
}

} // namespace
