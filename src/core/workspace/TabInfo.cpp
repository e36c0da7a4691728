/*
 * Derives one sidebar row from a tab's shell state. make chooses the title and subtitle from the
 * typed name, the program's title, the git branch or the abbreviated folder. badgeFor turns the
 * session mode and the last finished block into a status. The icon comes from TabIcon::kind and is
 * passed in through the Source. The helpers treat blank names like missing ones and drop trailing
 * slashes, so "/a/" and "/a" read the same.
 */
#include "core/workspace/TabInfo.h"

#include "core/workspace/TitleActivity.h"
#include "core/workspace/WorkspaceText.h"

#include <algorithm>
#include <array>

namespace quarn {

namespace {

// Only ASCII letters are lowered, which is enough to compare process names with the ASCII names
// used below.
std::string lowercasedAscii(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lowered;
}

constexpr std::array<std::string_view, 7> kEditors{"vim",   "nvim", "vi",   "nano",
                                                   "emacs", "hx",   "micro"};

// Present only when it holds more than white space.
std::optional<std::string> meaningful(const std::optional<std::string>& text) {
    if (!text || trimWhitespaceAndNewlines(*text).empty()) {
        return std::nullopt;
    }
    return text;
}

std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return path;
}

} // namespace

TabIconKind TabIcon::kind(const std::optional<std::string>& foregroundProgram,
                          const std::optional<std::string>& programTitle, const SessionMode& mode) {
    const std::optional<std::string> program =
        foregroundProgram ? std::optional(lowercasedAscii(*foregroundProgram)) : std::nullopt;
    // A foreground process named claude, in any ASCII case, wins over every other rule.
    if (program == "claude") {
        return TabIconKind::claude;
    }
    // A program title containing "Claude" also counts, but only when no process is known or the
    // process is node, and never in editing mode.
    if (programTitle && programTitle->find("Claude") != std::string::npos &&
        (!program || program == "node") && !mode.is(SessionMode::Kind::editing)) {
        return TabIconKind::claude;
    }
    if (program) {
        if (std::find(kEditors.begin(), kEditors.end(), *program) != kEditors.end()) {
            return TabIconKind::editor;
        }
        if (program == "ssh" || program == "mosh") {
            return TabIconKind::remote;
        }
    }
    // Running and full-screen modes show the program icon even when no process name is known.
    if (mode.is(SessionMode::Kind::running) || mode.is(SessionMode::Kind::fullScreen)) {
        return TabIconKind::program;
    }
    return program ? TabIconKind::program : TabIconKind::shell;
}

const Block* TabInfo::lastFinished(const std::vector<Block>& blocks) {
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        if (it->endedAt) {
            return &*it;
        }
    }
    return nullptr;
}

TabBadge TabInfo::badgeFor(const SessionMode& mode, const Block* lastBlock) {
    switch (mode.kind) {
    case SessionMode::Kind::terminated:
        return TabBadge::exited();
    case SessionMode::Kind::running:
    case SessionMode::Kind::fullScreen:
    case SessionMode::Kind::raw:
        return TabBadge::running();
    case SessionMode::Kind::starting:
    case SessionMode::Kind::editing:
        break;
    }
    // In starting and editing modes the badge follows the last finished block: no block, or one
    // without an end, gives idle.
    if (lastBlock == nullptr || !lastBlock->endedAt) {
        return TabBadge::idle();
    }
    // A finished block without an exit code counts as failed, with no code to show.
    if (!lastBlock->exitCode) {
        return TabBadge::failed(std::nullopt);
    }
    return *lastBlock->exitCode == 0 ? TabBadge::succeeded()
                                     : TabBadge::failed(lastBlock->exitCode);
}

std::string TabInfo::stableKey(std::string_view title) {
    // Drops as many leading characters as TitleActivity::spinnerPrefixLength reports and keeps the
    // rest.
    return std::string(title.substr(TitleActivity::spinnerPrefixLength(title)));
}

std::string TabInfo::abbreviate(std::string_view path, std::string_view home) {
    if (path.empty()) {
        return {};
    }
    // Trailing slashes are dropped from home and path alike, so home "/home/a/" and path "/home/a"
    // compare equal.
    home = withoutTrailingSlashes(home);
    // A home of "/" would turn every path into "~…"; such a home is not abbreviated.
    if (home.empty() || home == "/") {
        return std::string(path);
    }
    const std::string_view trimmed = withoutTrailingSlashes(path);
    if (trimmed == home) {
        return "~";
    }
    // The '/' check keeps "/home/ab" from becoming "~b" when home is "/home/a"; the path
    // "/home/a/src/" becomes "~/src".
    if (trimmed.size() > home.size() && trimmed.substr(0, home.size()) == home &&
        trimmed[home.size()] == '/') {
        return "~" + std::string(trimmed.substr(home.size()));
    }
    // Paths outside home are returned as given, trailing slashes included.
    return std::string(path);
}

std::string TabInfo::folderName(std::string_view path, std::string_view home) {
    if (path.empty()) {
        return "zsh";
    }
    const std::string_view trimmed = withoutTrailingSlashes(path);
    // This check runs before the root check, so a home folder of "/" names the root "~".
    if (!home.empty() && trimmed == withoutTrailingSlashes(home)) {
        return "~";
    }
    if (trimmed == "/") {
        return "/";
    }
    // "/usr/local/" gives "local"; a path with no slash is returned whole, after its trailing
    // slashes are dropped.
    const size_t slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

TabInfo TabInfo::make(const Source& source) {
    const std::optional<std::string> typedName = meaningful(source.typedName);
    const std::optional<std::string> programTitle = meaningful(source.programTitle);
    const std::optional<std::string> branch =
        source.gitBranch ? meaningful(trimWhitespaceAndNewlines(*source.gitBranch)) : std::nullopt;
    const std::string place = branch ? *branch : abbreviate(source.cwd, source.home);

    TabInfo info;
    // With a typed name, the program title moves into the subtitle and pushes out the place;
    // without one, the program title, or else the folder name, becomes the title.
    if (typedName) {
        info.title = *typedName;
        info.subtitle = programTitle ? *programTitle : place;
    } else {
        info.title = programTitle ? *programTitle : folderName(source.cwd, source.home);
        info.subtitle = place;
    }
    info.badge = badgeFor(source.mode, source.lastBlock);
    info.icon = source.icon;
    // A Claude tab whose title has stopped animating shows idle even while its session still
    // counts as running.
    if (info.icon == TabIconKind::claude && info.badge.is(TabBadge::Kind::running) &&
        !source.titleAnimating) {
        info.badge = TabBadge::idle();
    }
    // The branch symbol shows only when the subtitle really is the branch, which is not the case
    // when a typed name pushes the program title into the subtitle.
    info.subtitleIsBranch = branch.has_value() && !(typedName && programTitle);
    return info;
}

} // namespace quarn
