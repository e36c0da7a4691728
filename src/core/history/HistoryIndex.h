#pragma once
// Indexes the command history for two questions: which earlier command begins with the text
// typed so far (the newest one wins), and which command usually follows the one that just
// ran. A plain value, used on the main thread; it can be built on any thread and moved.
//
// Each distinct command is stored once and named by a number; the occurrences, the sorted
// view and the follower tallies hold only those numbers. The sorted view is 4 bytes per
// distinct command, so inserting a new command moves little memory even in a large history.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarn {

class CommandHistory;

class HistoryIndex {
public:
    // Above this many distinct commands sharing a prefix, `prefixMatch` looks backwards
    // through the occurrences instead of through every candidate.
    static constexpr size_t kRangeScanLimit = 256;

    HistoryIndex() = default;
    // Blank entries are skipped.
    explicit HistoryIndex(std::span<const std::string> entries);

    // Adds one command as the newest; blank commands are ignored. Leaves the index exactly as
    // a rebuild from all entries would.
    void append(std::string_view command);

    // The newest command that begins with `prefix` (byte for byte) and is longer than it;
    // absent for a blank prefix.
    std::optional<std::string> prefixMatch(std::string_view prefix) const;

    // The command that usually comes right after `command`: its most frequent follower when
    // that happened more than once, else the clear favourite after commands of the same key.
    std::optional<std::string> follower(std::string_view command) const;

    // The first words of `command` that say what it does: wrapper words and assignments
    // skipped, at most 3, ending before the first option.
    static std::vector<std::string> key(std::string_view command);
    // The key's first 1, 2, ... words joined with U+0001, shortest first.
    static std::vector<std::string> keyPrefixes(std::string_view command);

    // Occurrences indexed (blank ones do not count).
    size_t size() const { return _entries.size(); }
    size_t distinctCount() const { return _commands.size(); }

private:
    using Id = uint32_t;

    // How often each command followed some other one, and where it did so last.
    struct Tally {
        struct Follower {
            Id value;
            uint32_t count;
            uint32_t last;
        };
        struct Best {
            Id value;
            uint32_t count;
            uint32_t total; // follow events other than those of the excluded command
        };
        std::vector<Follower> counts; // ascending by value
        uint32_t total = 0;

        void add(Id value, uint32_t at);
        uint32_t countOf(Id value) const;
        // The most frequent follower other than `excluding`; the more recent on equal counts.
        std::optional<Best> best(std::optional<Id> excluding) const;
    };

    std::optional<Id> find(std::string_view command) const;
    void record(Id id, std::string_view command);

    std::vector<std::string> _commands; // distinct commands, by id (first seen first)
    std::vector<uint32_t> _newest;      // by id: position of the latest occurrence
    std::vector<Id> _entries;           // every occurrence, oldest first
    std::vector<Id> _sorted;            // ids ascending by their command's bytes
    std::vector<Tally> _exactFollowers; // by id of the command followed
    std::unordered_map<std::string, Tally> _keyFollowers; // by key prefix of the command followed
    std::vector<std::string> _lastKeyPrefixes;
};

// Keeps a `HistoryIndex` in step with a `CommandHistory`: the entries the history gained are
// appended, and the index is rebuilt only when the history was replaced (a different origin).
// Main thread.
class HistoryIndexSync {
public:
    const HistoryIndex& sync(const CommandHistory& history);

    // Takes an index built (off the main thread) from the first `index.size()` entries of
    // `history`; the next `sync` appends the entries after them.
    void adopt(HistoryIndex index, const CommandHistory& history);

    const HistoryIndex& index() const { return _index; }
    // History entries the index covers.
    size_t indexedCount() const { return _indexed; }

private:
    HistoryIndex _index;
    size_t _indexed = 0;
    uint64_t _origin = 0; // no history has origin 0
};

} // namespace quarn
