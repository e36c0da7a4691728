#pragma once
// The commands the user can recall with Up and Down in the input editor: the shell's history
// file followed by what was submitted in this session, with the editor text that was there
// before recall began. A plain value, used on the main thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// True for a command that holds nothing but white space (Unicode White_Space); such commands
// never enter the history or its index.
bool isBlankCommand(std::string_view command);

class CommandHistory {
public:
    CommandHistory() : CommandHistory(std::vector<std::string>{}) {}
    // Blank entries are left out.
    explicit CommandHistory(std::vector<std::string> entries);

    // Oldest first.
    const std::vector<std::string>& entries() const { return _entries; }
    // The entry being shown; absent when not navigating.
    std::optional<size_t> index() const { return _index; }
    // The editor text from before navigation began; present only while navigating.
    const std::optional<std::string>& draft() const { return _draft; }

    // Ends navigation, then adds `command` unless it is blank or repeats the newest entry.
    void append(std::string command);
    void resetNavigation();
    // One entry older (the newest when navigation begins, keeping `currentDraft`); nothing at
    // the oldest entry or with no entries.
    std::optional<std::string> previous(std::string currentDraft);
    // One entry newer; past the newest, navigation ends and the draft comes back. Nothing when
    // not navigating.
    std::optional<std::string> next();

    // A history of `loaded` (a history file just read) followed by the commands submitted in
    // this session. Only this session's own commands are carried over: the entries of a file
    // loaded earlier are not, so loading the shell's own file after the default one does not
    // put the default file's commands after it.
    CommandHistory replacingEntries(std::vector<std::string> loaded) const;

    // Names the entries this history grew from: histories built from entries get a new one,
    // and `append` keeps it. An index that has seen the first k entries of a history with the
    // same origin can catch up by appending the rest.
    uint64_t origin() const { return _origin; }

private:
    std::vector<std::string> _entries;
    std::optional<size_t> _index;
    std::optional<std::string> _draft;
    std::vector<std::string> _submitted; // what `append` added, in order
    uint64_t _origin;
};

} // namespace quarn
