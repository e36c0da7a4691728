/*
 * Tests shell-style word handling: split breaks text into words under quote and backslash rules,
 * quote makes a word safe to put on a command line, and lastSegment keeps the command after the
 * last operator. Beyond the tables, two round-trip tests quote random words. The first joins them,
 * splits them back and checks that CurrentWord reads each quoted word the same way. The second,
 * run only when zsh is installed, has zsh print the words NUL-separated and compares them.
 */
#include "core/editor/ShellWords.h"

#include "base/ProcessRun.h"
#include "base/Utf8.h"
#include "core/editor/CurrentWord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

using quarn::ShellWords;
using Words = std::vector<std::string>;

struct SplitCase {
    const char* name;
    std::string text;
    Words expected;
};

// Blanks are space, tab and line feed; quotes join neighbouring text into one word, and an empty
// quote pair still yields a word.
const SplitCase kSplitCases[] = {
    {"blanks separate", " ls  -la\tfoo\nbar ", {"ls", "-la", "foo", "bar"}},
    {"empty text", "", {}},
    {"only blanks", " \t\n", {}},
    {"single quotes group", "echo 'a b'  c", {"echo", "a b", "c"}},
    {"double quotes group", "echo \"a 'b'\"", {"echo", "a 'b'"}},
    {"quotes join with their neighbours", "a'b c'd", {"ab cd"}},
    {"empty quotes are a word", "x '' \"\" y", {"x", "", "", "y"}},
    {"backslash outside quotes", "a\\ b \\'c", {"a b", "'c"}},
    {"backslash inside double quotes", "\"a\\\"b\"", {"a\"b"}},
    {"backslash inside single quotes is literal", "'a\\b'", {"a\\b"}},
    {"unterminated quote runs to the end", "echo 'a b", {"echo", "a b"}},
    {"UTF-8 kept whole", "ls 日本\\ é", {"ls", "日本 é"}},
};

TEST(ShellWords, Split) {
    for (const auto& c : kSplitCases) {
        EXPECT_EQ(ShellWords::split(c.text), c.expected) << c.name;
    }
}

TEST(ShellWords, Quote) {
    // Words made only of letters, digits and the listed punctuation pass bare; others are
    // single-quoted, with each embedded quote written as '\'', so "it's" becomes 'it'\''s'.
    const std::pair<std::string, std::string> cases[] = {
        {"a-b_c/1.txt", "a-b_c/1.txt"},
        {"~/x@y%z+w=v:u,t", "~/x@y%z+w=v:u,t"},
        {"it's", "'it'\\''s'"},
        {"", "''"},
        {"a b", "'a b'"},
        {"$HOME", "'$HOME'"},
        {"é", "'é'"},
        {"=ls", "'=ls'"}, // zsh would expand it to the command's path
        {"a=b", "a=b"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ShellWords::quote(text), expected) << text;
    }
}

TEST(ShellWords, LastSegment) {
    // "ls &" gives an empty result because nothing follows its last operator; quoted or escaped
    // separators don't split.
    const std::pair<std::string, std::string> cases[] = {
        {"git add . && git commit", "git commit"},
        {"make; ./run  ", "./run"},
        {"ls | grep x", "grep x"},
        {"echo 'a;b' \"c|d\"", "echo 'a;b' \"c|d\""},
        {"echo a\\;b", "echo a\\;b"},
        {"echo \"a\\\"; b\"", "echo \"a\\\"; b\""},
        {"ls &", ""},
        {"  plain  ", "plain"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ShellWords::lastSegment(text), expected) << text;
    }
}

// Random words over the characters that trip quoting up, with UTF-8 among them.
std::vector<std::string> randomWords(size_t count) {
    static const std::vector<std::string> alphabet = {
        "a", "Z", "0", " ", "'",  "\"", "$", "!", "\\", "`", "*",  "?",
        "[", "]", "{", "}", "(",  ")",  "<", ">", "|",  "&", ";",  "#",
        "^", "~", "=", "%", "\t", "\n", "-", "/", ".",  "é", "日", "😀"};
    // The fixed seed makes every run draw the same words, so a failure can be reproduced.
    std::mt19937 random(20240611);
    // A length of 0 can be drawn, so empty words, quoted as '', are covered too.
    std::uniform_int_distribution<size_t> length(0, 12);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::vector<std::string> words;
    for (size_t i = 0; i < count; ++i) {
        std::string word;
        for (size_t n = length(random); n > 0; --n) {
            word += alphabet[pick(random)];
        }
        // A leading tilde is left for the shell to expand on purpose.
        if (!word.empty() && word.front() == '~') {
            // Without the "x", such words would not come back unchanged after quoting.
            word.insert(0, "x");
        }
        words.push_back(word);
    }
    return words;
}

TEST(ShellWords, QuotedWordsSplitBackToThemselves) {
    const Words words = randomWords(500);
    std::string line;
    for (const auto& word : words) {
        const std::string quoted = ShellWords::quote(word);
        // The trailing space separates words; split drops the final one, as it drops all outer
        // blanks.
        line += quoted + " ";
        // The editor's reading of the same word agrees.
        const std::u16string utf16 = base::utf8ToUtf16(quoted);
        const quarn::CurrentWord current = quarn::CurrentWord::at(utf16, utf16.size());
        // Start 0 means nothing in the quoted form acts as a word separator, and no open quote
        // means every quote is closed.
        EXPECT_EQ(current.start, 0u) << quoted;
        EXPECT_EQ(base::utf16ToUtf8(current.unescaped), word) << quoted;
        EXPECT_FALSE(current.openQuote) << quoted;
    }
    EXPECT_EQ(ShellWords::split(line), words);
}

TEST(ShellWords, ZshReadsQuotedWordsBackUnchanged) {
    const char* zsh = "/usr/bin/zsh";
    if (!std::filesystem::exists(zsh)) {
        GTEST_SKIP() << "zsh is not installed";
    }
    const Words words = randomWords(300);
    // printf with '%s\0' prints each argument followed by a NUL, so words holding tabs or line
    // feeds still come back separable.
    std::string script = "printf '%s\\0'";
    for (const auto& word : words) {
        script += " " + ShellWords::quote(word);
    }
    base::ProcessRun run;
    run.executable = zsh;
    // -f skips zsh's startup files, so only the script runs; -c passes the script as text.
    run.arguments = {"-fc", script};
    // The UTF-8 locale lets multibyte characters be read whole, and HOME points at a path that
    // isn't there.
    run.environment = std::vector<std::string>{"LANG=C.UTF-8", "HOME=/nonexistent"};
    const auto result = run.result(std::chrono::seconds(20));
    // The result holds an Outcome only if the process ran; any other alternative fails the test
    // here.
    const auto* outcome = std::get_if<base::ProcessRun::Outcome>(&result);
    ASSERT_NE(outcome, nullptr);
    ASSERT_EQ(outcome->status, 0) << outcome->err;

    Words printed;
    std::string_view out = outcome->out;
    // Each NUL ends one word, so two NULs in a row give an empty word, and the final NUL leaves
    // nothing behind.
    for (size_t end; (end = out.find('\0')) != std::string_view::npos;) {
        printed.emplace_back(out.substr(0, end));
        out.remove_prefix(end + 1);
    }
    EXPECT_EQ(printed, words);
}

} // namespace
