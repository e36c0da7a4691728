#pragma once
// What one row of the tab sidebar says about its tab: title, subtitle, status badge and the
// kind of program it shows, derived from the tab's shell state. Pure: the window rebuilds it
// whenever the tab reports a change.

#include "core/session/Block.h"
#include "core/session/SessionModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct TabBadge {
    enum class Kind : uint8_t { failed, idle, running, succeeded, exited };

    Kind kind = Kind::idle;
    std::optional<int> exitCode; // only for `failed`; absent when the shell gave none

    static TabBadge failed(std::optional<int> code) { return {Kind::failed, code}; }
    static TabBadge idle() { return {Kind::idle, std::nullopt}; }
    static TabBadge running() { return {Kind::running, std::nullopt}; }
    static TabBadge succeeded() { return {Kind::succeeded, std::nullopt}; }
    static TabBadge exited() { return {Kind::exited, std::nullopt}; }

    bool is(Kind k) const { return kind == k; }
    bool operator==(const TabBadge&) const = default;
};

enum class TabIconKind : uint8_t { shell, claude, editor, remote, program };

struct TabIcon {
    // `foregroundProgram` is the name of the process in the terminal's foreground other than
    // the shell, when known; `programTitle` the title the program set.
    static TabIconKind kind(const std::optional<std::string>& foregroundProgram,
                            const std::optional<std::string>& programTitle,
                            const SessionMode& mode);
};

struct TabInfo {
    std::string title;
    std::string subtitle;
    TabBadge badge;
    TabIconKind icon = TabIconKind::shell;
    bool subtitleIsBranch = false; // the row shows a branch symbol before the subtitle

    struct Source {
        std::optional<std::string> typedName;    // the name the user gave the tab
        std::optional<std::string> programTitle; // the terminal title a program set
        std::string cwd;
        std::optional<std::string> gitBranch; // the status label or the bare branch name
        std::string home;
        SessionMode mode;
        const Block* lastBlock = nullptr; // see lastFinished; must outlive the call
        TabIconKind icon = TabIconKind::shell;
        bool titleAnimating = false; // TitleActivity::isAnimating
    };

    static TabInfo make(const Source& source);

    // The newest block that has ended, or null.
    static const Block* lastFinished(const std::vector<Block>& blocks);
    static TabBadge badgeFor(const SessionMode& mode, const Block* lastBlock);

    // The title without a leading spinner glyph and its space, so that a title whose spinner
    // turns keeps one key.
    static std::string stableKey(std::string_view title);
    // "~" for the home folder and "~/…" below it; "" for ""; other paths as they are.
    static std::string abbreviate(std::string_view path, std::string_view home);
    // "zsh" for "", "~" for the home folder, "/" for the root, else the last component.
    static std::string folderName(std::string_view path, std::string_view home);

    bool operator==(const TabInfo&) const = default;
};

} // namespace quarn
