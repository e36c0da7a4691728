/*
 * Tests the editing half of completion. escape quotes a word for whatever quote is open at the
 * caret, falling back to ANSI-C quoting for control characters. apply replaces the word at the
 * caret with a candidate: it keeps the part of the word already typed as it was typed, closes an
 * open quote and adds a space unless the candidate is a folder. outcome gives None for no
 * candidates, an edit for one, and a menu with the shared beginning for several. The tables write
 * the expected caret as "|". A last test runs each result through zsh to check that it reads back
 * as the candidate.
 */
#include "core/completion/CompletionEditing.h"

#include "base/ProcessRun.h"
#include "base/Utf8.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using quarn::CommandLineEdit;
using quarn::Completion;
using quarn::CompletionEditing;
using quarn::CompletionOutcome;

// Comparisons are made in UTF-8 so that a failure prints readable text.
std::string utf8(std::u16string_view text) {
    return base::utf16ToUtf8(text);
}

// No quote is open.
constexpr std::optional<char16_t> kBare;
constexpr std::optional<char16_t> kSingle = u'\'';
constexpr std::optional<char16_t> kDouble = u'"';

struct EscapeCase {
    const char* name;
    std::u16string text;
    std::optional<char16_t> quote;
    std::u16string escaped;
};

const EscapeCase kEscapeCases[] = {
    {"plain", u"abc-1.txt", kBare, u"abc-1.txt"},
    {"space", u"My File", kBare, u"My\\ File"},
    {"every special character", u"'\"\\$`!&|;<>()[]{}*?#=^", kBare,
     u"\\'\\\"\\\\\\$\\`\\!\\&\\|\\;\\<\\>\\(\\)\\[\\]\\{\\}\\*\\?\\#\\=\\^"},
    {"tilde only after the start", u"~a~", kBare, u"~a\\~"},
    {"percent only at the start", u"%1%", kBare, u"\\%1%"},
    {"non-ASCII unchanged", u"été 日本😀", kBare, u"été\\ 日本😀"},
    {"single quote inside single quotes", u"it's a", kSingle, u"it'\\''s a"},
    {"double quotes escape four characters", u"a\"b\\c$d`e!f g'", kDouble,
     u"a\\\"b\\\\c\\$d\\`e!f g'"},
    {"controls give ANSI-C quoting", u"a\tb\nc\rd'e\\f", kBare, u"$'a\\tb\\nc\\rd\\'e\\\\f'"},
    {"other C0, DEL and C1 in hex", u"\x01\x1b\x7f\x85\x9f!", kBare,
     u"$'\\x01\\x1b\\x7f\\u0085\\u009f!'"},
    {"ANSI-C whatever the open quote", u"a\nb", kSingle, u"$'a\\nb'"},
};

TEST(CompletionEditing, EscapesForEachQuote) {
    for (const auto& c : kEscapeCases) {
        // Each case escapes its text for its open quote and is compared with the expected form.
        EXPECT_EQ(utf8(CompletionEditing::escape(c.text, c.quote)), utf8(c.escaped)) << c.name;
    }
}

// kEnd in a table means the caret is at the end of the text; it is turned into text.size() before
// apply is called.
constexpr size_t kEnd = std::u16string_view::npos;

struct ApplyCase {
    const char* name;
    std::u16string text;
    size_t cursor; // kEnd: the end of the text
    std::string candidate;
    std::u16string result; // the caret ends at "|"
};

const ApplyCase kApplyCases[] = {
    {"plain word", u"ls fo", kEnd, "foo", u"ls foo |"},
    {"space escaped, then a space", u"ls My", kEnd, "My File", u"ls My\\ File |"},
    {"folder: no space", u"cd ~/Doc", kEnd, "~/Documents/", u"cd ~/Documents/|"},
    {"tilde first from an empty cut", u"cd ~", kEnd, "~/", u"cd ~/|"},
    {"tilde inside is escaped", u"ls a", kEnd, "a~b", u"ls a\\~b |"},
    {"open single quote kept and closed", u"cd 'My Fi", kEnd, "My File", u"cd 'My File' |"},
    {"open single quote, quote in the candidate", u"cat 'it", kEnd, "it's", u"cat 'it'\\''s' |"},
    {"open double quote kept", u"cat \"a b", kEnd, "a b$c", u"cat \"a b\\$c\" |"},
    {"open double quote, candidate with !", u"echo \"hi", kEnd, "hi!there", u"echo hi\\!there |"},
    {"ANSI-C candidate with a line feed", u"cat ne", kEnd, "new\nline", u"cat $'new\\nline' |"},
    {"ANSI-C drops an open quote", u"cat 'ne", kEnd, "new\nline", u"cat $'new\\nline' |"},
    {"typed folders are kept as typed", u"ls sub\\ dir/fi", kEnd, "sub dir/file one",
     u"ls sub\\ dir/file\\ one |"},
    {"last matching cut wins", u"ls a/b/c", kEnd, "a/b/cd", u"ls a/b/cd |"},
    {"cut inside single quotes", u"cat 'My Dir/fi", kEnd, "My Dir/it's",
     u"cat 'My Dir/it'\\''s' |"},
    {"cut inside double quotes, rest with !", u"cat \"My Dir/f", kEnd, "My Dir/f!x",
     u"cat \"My Dir/\"f\\!x |"},
    {"cut inside quotes, rest with a control", u"cat 'a b/x", kEnd, "a b/x\ty",
     u"cat 'a b/'$'x\\ty' |"},
    {"cut inside quotes, folder rest", u"cd 'a b/s", kEnd, "a b/sub/", u"cd 'a b/sub/|"},
    {"an earlier cut when the last does not match", u"ls /usr/shre/d", kEnd, "/usr/share/doc/",
     u"ls /usr/share/doc/|"},
    {"caret inside the text", u"ls fo bar", 5, "foo", u"ls foo | bar"},
    {"empty word", u"ls ", kEnd, "a b", u"ls a\\ b |"},
    {"parameter name", u"echo $HO", kEnd, "$HOME", u"echo $HOME |"},
    {"parameter in double quotes", u"echo \"$HO", kEnd, "$HOME", u"echo \"$HOME\" |"},
    {"braced parameter", u"echo ${HO", kEnd, "${HOME}", u"echo ${HOME} |"},
    {"parameter inside a word", u"echo a$HO", kEnd, "a$HOME", u"echo a$HOME |"},
    {"parameter after a folder", u"ls /tmp/$HO", kEnd, "/tmp/$HOME", u"ls /tmp/$HOME |"},
    {"an escaped $ is a file name", u"ls \\$x", kEnd, "$xy", u"ls \\$xy |"},
    {"a $ in single quotes is a file name", u"ls '$x", kEnd, "$xy", u"ls '$xy' |"},
    {"a file name after a parameter folder", u"ls $HOME/Do", kEnd, "$HOME/Documents/",
     u"ls $HOME/Documents/|"},
};

TEST(CompletionEditing, AppliesACandidateToTheWordAtTheCaret) {
    for (const auto& c : kApplyCases) {
        const std::u16string text = c.text;
        const size_t cursor = c.cursor == kEnd ? text.size() : c.cursor;
        const CommandLineEdit edit =
            CompletionEditing::apply(Completion{c.candidate, std::nullopt}, text, cursor);
        std::u16string shown = edit.text;
        // Checked first, because inserting past the end of the string would throw
        // std::out_of_range.
        ASSERT_LE(edit.cursor, shown.size()) << c.name;
        // For example, an edit of "ls foo " with cursor 7 shows as "ls foo |", so the text and the
        // caret are compared in one string.
        shown.insert(edit.cursor, 1, u'|');
        EXPECT_EQ(utf8(shown), utf8(c.result)) << c.name;
    }
}

// Wraps bare words as candidates with no description.
std::vector<Completion> candidates(std::initializer_list<const char*> words) {
    std::vector<Completion> out;
    for (const char* word : words) {
        out.push_back(Completion{word, std::nullopt});
    }
    return out;
}

TEST(CompletionEditing, OutcomeForNoneOneAndSeveral) {
    // No candidates gives None.
    EXPECT_TRUE(CompletionEditing::outcome({}, u"ls x", 4).is<CompletionOutcome::None>());

    const auto one = CompletionEditing::outcome(candidates({"xyz"}), u"ls x", 4);
    // One candidate is inserted whole with a closing space: "ls xyz " with the caret at 7.
    EXPECT_EQ(one, (CompletionOutcome{CompletionOutcome::Edit{{u"ls xyz ", 7}}}));

    // Extended to the common beginning, never closed, with a menu of all of them.
    const auto several = CompletionEditing::outcome(candidates({"foobar", "foobaz"}), u"ls fo", 5);
    ASSERT_TRUE(several.is<CompletionOutcome::Menu>());
    const auto& menu = std::get<CompletionOutcome::Menu>(several.value);
    // foobar and foobaz share "fooba", so the word grows to that with no space. The caret is at 8,
    // the end of "ls fooba".
    EXPECT_EQ(menu.edit, (CommandLineEdit{u"ls fooba", 8}));
    EXPECT_EQ(menu.menu.visible, candidates({"foobar", "foobaz"}));
    EXPECT_EQ(menu.menu.all, menu.menu.visible);
    EXPECT_EQ(menu.menu.selected, 0u);
    // The word starts at 3, just after "ls ".
    EXPECT_EQ(menu.menu.wordStart, 3u);
    EXPECT_EQ(utf8(menu.menu.textBeforeWord), "ls ");

    // The common part is written the way the word was typed.
    const auto quoted =
        CompletionEditing::outcome(candidates({"My File", "My Film"}), u"cat 'My", 7);
    // The shared "My Fil" stays inside the open single quote, so its space is not escaped. The
    // caret is at 11, the length of "cat 'My Fil".
    EXPECT_EQ(std::get<CompletionOutcome::Menu>(quoted.value).edit,
              (CommandLineEdit{u"cat 'My Fil", 11}));
}

TEST(CompletionEditing, OutcomeLeavesTheTextWhenNothingIsGained) {
    struct Case {
        const char* name;
        std::vector<Completion> candidates;
        std::u16string text;
    };
    const Case cases[] = {
        {"common part as long as the word", candidates({"foo1", "foo2"}), u"ls foo"},
        {"candidates differ in case", candidates({"Foo", "foo"}), u"ls fo"},
        {"corrected candidates", candidates({"/usr/bin/", "/usr/lib/"}), u"ls /urs/"},
    };
    for (const auto& c : cases) {
        const auto outcome = CompletionEditing::outcome(c.candidates, c.text, c.text.size());
        ASSERT_TRUE(outcome.is<CompletionOutcome::Menu>()) << c.name;
        const auto& menu = std::get<CompletionOutcome::Menu>(outcome.value);
        // In each case the shared beginning is no longer than the typed word, so the text and the
        // caret at its end stay as they were.
        EXPECT_EQ(menu.edit, (CommandLineEdit{c.text, c.text.size()})) << c.name;
        EXPECT_EQ(menu.menu.visible, c.candidates) << c.name;
    }

    // The shared beginning never ends inside a surrogate pair: 😀 and 😁 share a high half.
    const auto emoji =
        CompletionEditing::outcome(candidates({"a\xf0\x9f\x98\x80", "a\xf0\x9f\x98\x81"}), u"", 0);
    // The shared units would be 'a' and the same high surrogate. The cut goes back to before the
    // pair, giving "a" with the caret at 1.
    EXPECT_EQ(std::get<CompletionOutcome::Menu>(emoji.value).edit, (CommandLineEdit{u"a", 1}));
}

// What zsh makes of the inserted text must be the candidate, in every quoting context.
TEST(CompletionEditing, InsertedTextReadsBackAsTheCandidateInZsh) {
    if (::access("/usr/bin/zsh", X_OK) != 0) {
        GTEST_SKIP() << "zsh is not installed";
    }
    // The words cover shell specials, quotes, controls, C1, non-ASCII, a parameter and a path with
    // a folder part.
    const char* const words[] = {
        "My File",       "it's",      "a\"b\\c$d`e!f",
        "new\nline\r",   "tab\there", "\x01\x1b\x7f",
        "c1\xc2\x85",    "a~b",       "%pct%",
        "*?[x]{a,b}(|)", "#hash",     "=eq",
        "^caret",        "a;b&c<d>e", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80",
        "back\\slash\\", "$HOME",     "dir/sub dir/f'x",
    };
    // The typed part is empty, an open single or double quote, or a "dir/" folder, either bare or
    // after a quote.
    const std::u16string contexts[] = {u"", u"'", u"\"", u"dir/", u"'dir/", u"\"dir/"};
    for (const char* word : words) {
        for (const auto& typed : contexts) {
            // print -rn -- prints its arguments raw, with no newline and no option parsing, so the
            // output equals the word only if the quoting held.
            const std::u16string text = u"print -rn -- " + typed;
            const CommandLineEdit edit =
                CompletionEditing::apply(Completion{word, std::nullopt}, text, text.size());
            base::ProcessRun run;
            run.executable = "/usr/bin/zsh";
            // -f skips startup files, so only the inserted command line runs.
            run.arguments = {"-f", "-c", utf8(edit.text)};
            // A UTF-8 locale lets zsh read the multibyte words as characters.
            run.environment = std::vector<std::string>{"LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
            const auto result = run.result(std::chrono::seconds(10));
            ASSERT_TRUE(std::holds_alternative<base::ProcessRun::Outcome>(result));
            const auto& outcome = std::get<base::ProcessRun::Outcome>(result);
            EXPECT_EQ(outcome.out, word) << "typed «" << utf8(typed) << "», ran «"
                                         << utf8(edit.text) << "»: " << outcome.err;
        }
    }
}

} // namespace
