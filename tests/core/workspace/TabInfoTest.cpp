/*
 * Checks how a tab's row is derived. TabInfo turns the session mode, the last finished block, the
 * foreground program, titles, working directory, branch and home into a title, subtitle, badge and
 * icon. TitleActivity watches successive titles to tell whether a leading glyph is turning.
 * TabRowPresentation maps a TabInfo, a pinned flag and a shortcut number to a symbol, tint, status
 * dot, tooltip and labels. One test joins them by feeding the answer from TitleActivity into
 * TabInfo::make as titleAnimating.
 */
#include "core/workspace/TabInfo.h"
#include "core/workspace/TabRowPresentation.h"
#include "core/workspace/TitleActivity.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using quarn::Block;
using quarn::SessionMode;
using quarn::TabBadge;
using quarn::TabIcon;
using quarn::TabIconKind;
using quarn::TabInfo;
using quarn::TabRowPresentation;
using quarn::TitleActivity;

// A block counts as finished once endedAt is set; any time point other than the default works, and
// the exit code may be absent.
Block finished(std::optional<int> exitCode) {
    Block block;
    block.endedAt = Block::WallTime{} + 1s;
    block.exitCode = exitCode;
    return block;
}

TEST(TabInfo, BadgeFollowsTheModeThenTheLastFinishedBlock) {
    const Block ok = finished(0);
    const Block failed = finished(2);
    const Block noCode = finished(std::nullopt);
    Block running;
    running.exitCode = 3; // not ended: its code does not count yet
    struct Case {
        SessionMode mode;
        const Block* last;
        TabBadge expected;
    };
    // The mode decides first. Terminated gives exited, and running, fullScreen and raw give
    // running whatever the last block says. Only in editing or starting does the last finished
    // block matter: no block or an unfinished one gives idle, exit 0 gives succeeded, and any
    // other code, or none, gives failed.
    const Case cases[] = {
        {SessionMode::terminated(0), &failed, TabBadge::exited()},
        {SessionMode::running(), &ok, TabBadge::running()},
        {SessionMode::fullScreen(), nullptr, TabBadge::running()},
        {SessionMode::raw(), nullptr, TabBadge::running()},
        {SessionMode::editing(), nullptr, TabBadge::idle()},
        {SessionMode::editing(), &running, TabBadge::idle()},
        {SessionMode::editing(), &noCode, TabBadge::failed(std::nullopt)},
        {SessionMode::starting(), &failed, TabBadge::failed(2)},
        {SessionMode::editing(), &ok, TabBadge::succeeded()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TabInfo::badgeFor(c.mode, c.last), c.expected)
            << static_cast<int>(c.mode.kind) << " " << static_cast<int>(c.expected.kind);
    }

    // The last block is the newest that has ended, not the newest.
    const std::vector<Block> blocks{finished(1), finished(0), running};
    // Both finished blocks share one end time and the later one in the vector wins, so the choice
    // goes by position and skips the unfinished block at the end.
    EXPECT_EQ(TabInfo::lastFinished(blocks), &blocks[1]);
    EXPECT_EQ(TabInfo::lastFinished({}), nullptr);
}

TEST(TabInfo, IconKindFromTheForegroundProgramTitleAndMode) {
    using Opt = std::optional<std::string>;
    struct Case {
        Opt program;
        Opt title;
        SessionMode mode;
        TabIconKind expected;
    };
    // The claude kind comes from the program name, or from the title in running or full-screen
    // mode, though not for every program, as the python3 row shows. Editor and remote kinds come
    // from program names, and NVIM still counts as an editor. With no program, editing or raw mode
    // gives shell and running mode gives program.
    const Case cases[] = {
        {"Claude", std::nullopt, SessionMode::editing(), TabIconKind::claude},
        {std::nullopt, "✳ Claude Code", SessionMode::running(), TabIconKind::claude},
        {"node", "Claude", SessionMode::fullScreen(), TabIconKind::claude},
        {"node", "Claude", SessionMode::editing(), TabIconKind::program}, // stale title at a prompt
        {std::nullopt, "claude", SessionMode::running(), TabIconKind::program}, // exact case
        {"python3", "Claude", SessionMode::running(), TabIconKind::program},
        {"NVIM", std::nullopt, SessionMode::fullScreen(), TabIconKind::editor},
        {"hx", std::nullopt, SessionMode::running(), TabIconKind::editor},
        {"ssh", std::nullopt, SessionMode::running(), TabIconKind::remote},
        {"mosh", std::nullopt, SessionMode::raw(), TabIconKind::remote},
        {std::nullopt, std::nullopt, SessionMode::running(), TabIconKind::program},
        {std::nullopt, std::nullopt, SessionMode::editing(), TabIconKind::shell},
        {std::nullopt, std::nullopt, SessionMode::raw(), TabIconKind::shell},
        {"top", std::nullopt, SessionMode::raw(), TabIconKind::program},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TabIcon::kind(c.program, c.title, c.mode), c.expected)
            << c.program.value_or("-") << " / " << c.title.value_or("-");
    }
}

TEST(TabInfo, PathsAreAbbreviatedUnderHomeOnly) {
    struct Case {
        std::string path;
        std::string home;
        std::string abbreviated;
        std::string folder;
    };
    // Columns are path, home, the abbreviated path and the folder name. Home becomes ~ when the
    // path equals it, with or without a trailing slash, or continues under it after a slash; other
    // paths stay as given. The folder name is the last component: ~ for home, / for the root, and
    // zsh for an empty path.
    const Case cases[] = {
        {"", "/home/al", "", "zsh"},
        {"/home/al", "/home/al", "~", "~"},
        {"/home/al/", "/home/al", "~", "~"},
        {"/home/al/src/quarn", "/home/al", "~/src/quarn", "quarn"},
        {"/home/alice/x", "/home/al", "/home/alice/x", "x"}, // a prefix is not a parent
        {"/", "/home/al", "/", "/"},
        {"/etc/", "/home/al", "/etc/", "etc"},
        {"/srv/a", "", "/srv/a", "a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TabInfo::abbreviate(c.path, c.home), c.abbreviated) << c.path;
        EXPECT_EQ(TabInfo::folderName(c.path, c.home), c.folder) << c.path;
    }
}

TEST(TabInfo, TitleAndSubtitleChooseBetweenNameProgramAndPlace) {
    using Opt = std::optional<std::string>;
    struct Case {
        Opt typedName;
        Opt programTitle;
        Opt branch;
        std::string title;
        std::string subtitle;
        bool subtitleIsBranch;
    };
    // The title is a typed name if there is one, otherwise the program title, otherwise the folder
    // name. The subtitle is the program title when a typed name took the title, otherwise the
    // branch, otherwise the abbreviated directory, and subtitleIsBranch marks the branch case.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, "quarn", "~/src/quarn", false},
        {std::nullopt, std::nullopt, "main ●", "quarn", "main ●", true},
        {std::nullopt, "htop", "main", "htop", "main", true},
        {"api", std::nullopt, "main", "api", "main", true},
        {"api", "htop", "main", "api", "htop", false},
        {"api", "htop", std::nullopt, "api", "htop", false},
        {"  \n", " \t", "  ", "quarn", "~/src/quarn", false}, // blanks do not count
        {"api", std::nullopt, std::nullopt, "api", "~/src/quarn", false},
    };
    for (const Case& c : cases) {
        const TabInfo info = TabInfo::make({
            .typedName = c.typedName,
            .programTitle = c.programTitle,
            .cwd = "/home/al/src/quarn",
            .gitBranch = c.branch,
            .home = "/home/al",
            .mode = SessionMode::editing(),
        });
        EXPECT_EQ(info.title, c.title);
        EXPECT_EQ(info.subtitle, c.subtitle);
        EXPECT_EQ(info.subtitleIsBranch, c.subtitleIsBranch) << c.title << " / " << c.subtitle;
    }
}

TEST(TabInfo, ClaudeTabRunsOnlyWhileItsTitleAnimates) {
    TitleActivity activity;
    const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
    // Two titles one second apart that differ only in the leading glyph, the pattern TitleActivity
    // reads as animating.
    activity.observe("✳ Claude Code", t0);
    activity.observe("✶ Claude Code", t0 + 1s);

    // Builds the tab from the last title seen and the animation state at now, so only
    // titleAnimating and the icon change between calls.
    const auto badgeAt = [&](std::chrono::steady_clock::time_point now, TabIconKind icon) {
        TabInfo::Source source;
        source.programTitle = activity.lastTitle;
        source.cwd = "/tmp";
        source.mode = SessionMode::running();
        source.icon = icon;
        source.titleAnimating = activity.isAnimating(now);
        return TabInfo::make(source).badge;
    };
    // One second after the last turn the claude tab still shows running; a second later animation
    // has ended and it drops to idle, while a program tab in the same running mode keeps its
    // running badge.
    EXPECT_EQ(badgeAt(t0 + 2s, TabIconKind::claude), TabBadge::running());
    EXPECT_EQ(badgeAt(t0 + 3s, TabIconKind::claude), TabBadge::idle()); // 2 s after the turn
    EXPECT_EQ(badgeAt(t0 + 3s, TabIconKind::program), TabBadge::running());
}

TEST(TitleActivity, OnlyATurningGlyphBeforeTheSameTextAnimates) {
    const auto t0 = std::chrono::steady_clock::time_point{} + 50s;
    struct Case {
        std::vector<std::optional<std::string>> titles; // observed one second apart
        bool animating;                                 // half a second after the last
    };
    // Each row lists titles fed one second apart. Animation needs the text after the glyph and
    // space to stay the same while the glyph changes, and a missing title in between breaks the
    // chain.
    const Case cases[] = {
        {{"✳ Working", "✶ Working"}, true},
        {{"⠋ build", "⠙ build"}, true}, // Braille spinner
        {{"◐ sync", "◓ sync"}, true},
        {{"· task", "● task"}, true},         // middle dot is listed by name
        {{"✳ Working", "✳ Thinking"}, false}, // the text changed, not the glyph
        {{"✳ Working", "✳ Working"}, false},  // no change at all
        {{"a Working", "b Working"}, false},  // letters are not spinners
        {{"✳Working", "✶Working"}, false},    // no space after the glyph
        {{std::nullopt, "✶ Working"}, false}, // no previous title
        {{"✳ Working", std::nullopt, "✶ Working"}, false},
        {{"Working", "✶ Working"}, true},               // a glyph appearing is a turn too
        {{"✳\xEF\xB8\x8F Working", "✶ Working"}, true}, // emoji presentation selector
    };
    for (const Case& c : cases) {
        TitleActivity activity;
        auto now = t0;
        for (const auto& title : c.titles) {
            now += 1s;
            activity.observe(title, now);
        }
        EXPECT_EQ(activity.isAnimating(now + 500ms), c.animating)
            << c.titles.front().value_or("-") << " → " << c.titles.back().value_or("-");
    }

    TitleActivity activity;
    activity.observe("✳ x", t0);
    activity.observe("✶ x", t0 + 1s);
    // The turn happened at t0 + 1s, so 1999 ms after it the title still animates, while exactly 2
    // s after it, at t0 + 3s, it no longer does.
    EXPECT_TRUE(activity.isAnimating(t0 + 2999ms));
    EXPECT_FALSE(activity.isAnimating(t0 + 3s));
    // A fresh TitleActivity has seen nothing and does not animate.
    EXPECT_FALSE(TitleActivity().isAnimating(t0));
}

TEST(TitleActivity, StableKeyDropsOnlyALeadingSpinnerAndSpace) {
    // stableKey strips a leading spinner glyph only when a space follows it, and leaves glyphs
    // elsewhere in place.
    EXPECT_EQ(TabInfo::stableKey("✳ Claude Code"), "Claude Code");
    EXPECT_EQ(TabInfo::stableKey("⠿ x"), "x");
    EXPECT_EQ(TabInfo::stableKey("✳Claude"), "✳Claude");
    EXPECT_EQ(TabInfo::stableKey("x ✳ y"), "x ✳ y");
    // A glyph followed by a space and nothing else leaves the empty string.
    EXPECT_EQ(TabInfo::stableKey("✳ "), "");
    EXPECT_EQ(TabInfo::stableKey(""), "");
    EXPECT_EQ(TabInfo::stableKey("\xFF x"), "\xFF x"); // not UTF-8: left alone
}

TEST(TabRowPresentation, DotsTintsAndLabels) {
    // A failed, pinned tab with a branch subtitle and the claude icon exercises the optional parts
    // of a row together.
    TabInfo info{.title = "api",
                 .subtitle = "main",
                 .badge = TabBadge::failed(127),
                 .icon = TabIconKind::claude,
                 .subtitleIsBranch = true};
    // The second argument marks the tab as pinned, which adds the pin symbol and "pinned" to the
    // accessibility label; the third is the shortcut number, shown as Alt+3.
    TabRowPresentation row = TabRowPresentation::make(info, true, 3);
    EXPECT_EQ(row.iconSymbol, "sparkle");
    EXPECT_EQ(row.iconTint, TabRowPresentation::Tint::orange);
    EXPECT_EQ(row.dot, TabRowPresentation::Dot::red);
    EXPECT_EQ(row.dotToolTip, "Exit code 127");
    EXPECT_TRUE(row.showsBranchSymbol);
    EXPECT_TRUE(row.showsPinSymbol);
    EXPECT_EQ(row.shortcutLabel, "Alt+3");
    EXPECT_EQ(row.accessibilityLabel, "api, main, pinned, failed");

    info.badge = TabBadge::failed(std::nullopt);
    // Without an exit code, the tooltip keeps its wording, with a question mark in place of the
    // number.
    EXPECT_EQ(TabRowPresentation::make(info, false, std::nullopt).dotToolTip, "Exit code ?");

    struct Case {
        TabBadge badge;
        std::optional<TabRowPresentation::Dot> dot;
        TabRowPresentation::Tint tint;
        std::string label;
    };
    // Running shows an orange dot and adds "running" to the label, success shows a green dot with
    // no word added, and idle and exited show no dot; only exited dims the icon to the tertiary
    // tint.
    const Case cases[] = {
        {TabBadge::running(), TabRowPresentation::Dot::orange, TabRowPresentation::Tint::secondary,
         "t, s, running"},
        {TabBadge::succeeded(), TabRowPresentation::Dot::green, TabRowPresentation::Tint::secondary,
         "t, s"},
        {TabBadge::idle(), std::nullopt, TabRowPresentation::Tint::secondary, "t, s"},
        {TabBadge::exited(), std::nullopt, TabRowPresentation::Tint::tertiary, "t, s"},
    };
    for (const Case& c : cases) {
        // Shortcut number 10 yields no shortcut label, while 3 above did.
        const TabRowPresentation plain = TabRowPresentation::make(
            {.title = "t", .subtitle = "s", .badge = c.badge, .icon = TabIconKind::editor}, false,
            10);
        // The editor icon maps to the pencil symbol, and without a failure there is no dot
        // tooltip.
        EXPECT_EQ(plain.iconSymbol, "pencil");
        EXPECT_EQ(plain.dot, c.dot);
        EXPECT_EQ(plain.dotToolTip, std::nullopt);
        EXPECT_EQ(plain.iconTint, c.tint);
        EXPECT_EQ(plain.accessibilityLabel, c.label);
        EXPECT_EQ(plain.shortcutLabel, std::nullopt);
    }
}

} // namespace
