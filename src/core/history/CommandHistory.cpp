/*
 * Keeps commands for up and down navigation and for replay onto a reloaded list. `_index` points
 * into `_entries` while the user browses. `_draft` keeps the text being edited when browsing
 * began, and `append` ends any browsing. `_submitted` records this session's commands.
 * `replacingEntries` uses it to build a history from a freshly loaded list with those commands
 * appended again.
 */
#include "core/history/CommandHistory.h"

#include "base/Utf8.h"

#include <algorithm>
#include <atomic>

namespace quarn {
namespace {

// Covers the Unicode white-space characters. A command containing invalid UTF-8 is never blank.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// A process-wide counter starting at 1. Each history object gets its own value, and relaxed order
// is enough because only uniqueness is used.
uint64_t newOrigin() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

bool isBlankCommand(std::string_view command) {
    while (!command.empty()) {
        const auto decoded = base::decodeUtf8(command);
        if (decoded.status != base::Utf8Status::ok || !isWhiteSpace(decoded.scalar)) {
            return false;
        }
        command.remove_prefix(decoded.length);
    }
    return true;
}

CommandHistory::CommandHistory(std::vector<std::string> entries)
    : _entries(std::move(entries)), _origin(newOrigin()) {
    // Loaded blank entries are dropped. Duplicates in the loaded list are kept.
    std::erase_if(_entries, [](const std::string& entry) { return isBlankCommand(entry); });
}

void CommandHistory::append(std::string command) {
    resetNavigation();
    // A repeat of the newest entry is dropped, and it is not added to `_submitted` either.
    if (isBlankCommand(command) || (!_entries.empty() && _entries.back() == command)) {
        return;
    }
    _submitted.push_back(command);
    _entries.push_back(std::move(command));
}

void CommandHistory::resetNavigation() {
    _index.reset();
    _draft.reset();
}

std::optional<std::string> CommandHistory::previous(std::string currentDraft) {
    if (_entries.empty()) {
        return std::nullopt;
    }
    // The first press saves the draft and shows the newest entry. At the oldest entry, later
    // presses return nothing and the index stays put.
    if (!_index) {
        _draft = std::move(currentDraft);
        _index = _entries.size() - 1;
    } else if (*_index == 0) {
        return std::nullopt;
    } else {
        --*_index;
    }
    return _entries[*_index];
}

std::optional<std::string> CommandHistory::next() {
    if (!_index) {
        return std::nullopt;
    }
    if (*_index + 1 < _entries.size()) {
        ++*_index;
        return _entries[*_index];
    }
    // Moving past the newest entry gives back the saved draft and ends browsing. A following
    // `next` returns nothing.
    std::optional<std::string> draft = std::move(_draft);
    resetNavigation();
    return draft;
}

CommandHistory CommandHistory::replacingEntries(std::vector<std::string> loaded) const {
    CommandHistory history(std::move(loaded));
    for (const std::string& command : _submitted) {
        history.append(command);
    }
    // All of them, also those the file already ended with, so that a later load keeps them.
    history._submitted = _submitted;
    return history;
}

} // namespace quarn
