/*
 * Table-driven tests for finding the word at the caret in UTF-16 text: where it starts, its raw
 * and unescaped forms, and any quote left open. Words end at blanks, shell operators, line feeds
 * and redirection signs, but not at those characters inside quotes, and every offset counts UTF-16
 * code units. A second test checks the cuts recorded after each slash, which give the raw length
 * typed up to that point, the unescaped prefix and the quote open there.
 */
#include "core/editor/CurrentWord.h"

#include <gtest/gtest.h>

namespace {

using quarn::CurrentWord;

// npos stands for the end of the text; the test swaps it for text.size() before calling at.
constexpr size_t kEnd = std::u16string_view::npos;

struct WordCase {
    const char* name;
    std::u16string text;
    size_t cursor; // kEnd: the end of the text
    size_t start;
    std::u16string raw;
    std::u16string unescaped;
    std::optional<char16_t> openQuote;
};

// The word runs from its start only up to the caret: "git commit" with the caret at 5 gives start
// 4 and raw "c".
const WordCase kCases[] = {
    {"plain word", u"ls fo", kEnd, 3, u"fo", u"fo", {}},
    {"empty text", u"", kEnd, 0, u"", u"", {}},
    {"after a space", u"ls ", kEnd, 3, u"", u"", {}},
    {"open single quote", u"cd 'My Fi", 9, 3, u"'My Fi", u"My Fi", u'\''},
    {"escaped space", u"echo a\\ b", kEnd, 5, u"a\\ b", u"a b", {}},
    {"semicolon", u"ls foo;bar", kEnd, 7, u"bar", u"bar", {}},
    {"pipe, ampersand and parentheses", u"(a|b&c)d", kEnd, 7, u"d", u"d", {}},
    {"cursor inside the text", u"git commit", 5, 4, u"c", u"c", {}},
    {"cursor past the end is clamped", u"ls x", 99, 3, u"x", u"x", {}},
    {"closed double quote", u"cat \"a b\"c", kEnd, 4, u"\"a b\"c", u"a bc", {}},
    {"open double quote", u"cat \"a b", kEnd, 4, u"\"a b", u"a b", u'"'},
    {"separators inside quotes", u"x 'a;b|c", kEnd, 2, u"'a;b|c", u"a;b|c", u'\''},
    {"double-quote escapes", u"\"\\$\\x\\\\\\\"", kEnd, 0, u"\"\\$\\x\\\\\\\"", u"$\\x\\\"", u'"'},
    {"single quotes are literal", u"'a\\b", kEnd, 0, u"'a\\b", u"a\\b", u'\''},
    {"trailing lone backslash", u"ls a\\", kEnd, 3, u"a\\", u"a", {}},
    {"escaped quote outside quotes", u"it\\'s", kEnd, 0, u"it\\'s", u"it's", {}},
    {"UTF-16 offsets", u"cat 日本 é", kEnd, 7, u"é", u"é", {}},
    {"surrogate pairs count as two units", u"😀 x", kEnd, 3, u"x", u"x", {}},
    // Line feeds and redirections end a word: completing there must keep them.
    {"second line", u"echo a\nls sr", kEnd, 10, u"sr", u"sr", {}},
    {"line start", u"echo a\nsr", kEnd, 7, u"sr", u"sr", {}},
    {"after >", u"echo a >out", kEnd, 8, u"out", u"out", {}},
    {"after <", u"sort <in", kEnd, 6, u"in", u"in", {}},
    {"after 2>", u"make 2>lo", kEnd, 7, u"lo", u"lo", {}},
};

TEST(CurrentWord, FindsAndUnescapesTheWordAtTheCursor) {
    for (const auto& c : kCases) {
        // A caret past the end is passed through unchanged, so clamping is left to
        // CurrentWord::at.
        const size_t cursor = c.cursor == kEnd ? c.text.size() : c.cursor;
        const CurrentWord word = CurrentWord::at(c.text, cursor);
        EXPECT_EQ(word.start, c.start) << c.name;
        EXPECT_TRUE(word.raw == c.raw) << c.name;
        EXPECT_TRUE(word.unescaped == c.unescaped) << c.name;
        EXPECT_EQ(word.openQuote, c.openQuote) << c.name;
    }
}

TEST(CurrentWord, CutsMarkEachKeptSlash) {
    // «cd 'My Dir'/sub\ dir/fi»: a cut after each path separator, with the raw length typed so
    // far and the quote open at that point.
    const std::u16string text = u"cd 'My Dir'/sub\\ dir/fi";
    const CurrentWord word = CurrentWord::at(text, text.size());
    // The word begins after "cd ".
    EXPECT_EQ(word.start, 3u);
    EXPECT_TRUE(word.unescaped == u"My Dir/sub dir/fi");
    const std::vector<CurrentWord::Cut> expected = {
        {9, u"My Dir/", std::nullopt},
        {18, u"My Dir/sub dir/", std::nullopt},
    };
    EXPECT_EQ(word.cuts, expected);
    EXPECT_TRUE(word.raw.substr(0, word.cuts[1].rawLength) == u"'My Dir'/sub\\ dir/");

    // A slash inside an open quote records that quote; an escaped slash is still a slash.
    const CurrentWord quoted = CurrentWord::at(u"ls \"a/b\\/c", 10);
    const std::vector<CurrentWord::Cut> quotedCuts = {
        {3, u"a/", u'"'},
        {6, u"a/b\\/", u'"'},
    };
    EXPECT_EQ(quoted.cuts, quotedCuts);
    // Outside quotes the backslash is dropped, so the single cut covers "a\/" (3 units) and
    // unescapes to "a/".
    const CurrentWord escaped = CurrentWord::at(u"ls a\\/b", 7);
    ASSERT_EQ(escaped.cuts.size(), 1u);
    EXPECT_EQ(escaped.cuts[0].rawLength, 3u);
    EXPECT_TRUE(escaped.cuts[0].unescaped == u"a/");
}

} // namespace
