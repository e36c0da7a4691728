#include "core/history/HistoryIndex.h"

#include "core/editor/ShellWords.h"
#include "core/history/CommandHistory.h"
#include "core/history/NextCommandRules.h"

#include <algorithm>

namespace quarn {
namespace {

constexpr size_t kMaxKeyWords = 3;
constexpr char kKeySeparator = '\x01';

} // namespace

void HistoryIndex::Tally::add(Id value, uint32_t at) {
    const auto it = std::lower_bound(counts.begin(), counts.end(), value,
                                     [](const Follower& f, Id v) { return f.value < v; });
    if (it != counts.end() && it->value == value) {
        ++it->count;
        it->last = at;
    } else {
        counts.insert(it, Follower{value, 1, at});
    }
    ++total;
}

uint32_t HistoryIndex::Tally::countOf(Id value) const {
    const auto it = std::lower_bound(counts.begin(), counts.end(), value,
                                     [](const Follower& f, Id v) { return f.value < v; });
    return it != counts.end() && it->value == value ? it->count : 0;
}

std::optional<HistoryIndex::Tally::Best>
HistoryIndex::Tally::best(std::optional<Id> excluding) const {
    const Follower* best = nullptr;
    for (const Follower& f : counts) {
        if (excluding && f.value == *excluding) {
            continue;
        }
        if (best == nullptr || f.count > best->count ||
            (f.count == best->count && f.last > best->last)) {
            best = &f;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    return Best{best->value, best->count, total - (excluding ? countOf(*excluding) : 0)};
}

HistoryIndex::HistoryIndex(std::span<const std::string> entries) {
    // Views into `entries`, which outlive the build; `_commands` may move its strings.
    std::unordered_map<std::string_view, Id> ids;
    for (const std::string& entry : entries) {
        if (isBlankCommand(entry)) {
            continue;
        }
        const auto [it, added] = ids.try_emplace(entry, static_cast<Id>(_commands.size()));
        if (added) {
            _commands.push_back(entry);
            _newest.push_back(0);
            _exactFollowers.emplace_back();
        }
        record(it->second, entry);
    }
    _sorted.resize(_commands.size());
    for (Id id = 0; id < _sorted.size(); ++id) {
        _sorted[id] = id;
    }
    std::sort(_sorted.begin(), _sorted.end(),
              [this](Id a, Id b) { return _commands[a] < _commands[b]; });
}

void HistoryIndex::append(std::string_view command) {
    if (isBlankCommand(command)) {
        return;
    }
    const auto at =
        std::lower_bound(_sorted.begin(), _sorted.end(), command,
                         [this](Id id, std::string_view c) { return _commands[id] < c; });
    Id id;
    if (at != _sorted.end() && _commands[*at] == command) {
        id = *at;
    } else {
        id = static_cast<Id>(_commands.size());
        _commands.emplace_back(command);
        _newest.push_back(0);
        _exactFollowers.emplace_back();
        _sorted.insert(at, id);
    }
    record(id, command);
}

// Counts `id` as the follower of the newest entry and of its key prefixes, then makes it the
// newest entry.
void HistoryIndex::record(Id id, std::string_view command) {
    const auto position = static_cast<uint32_t>(_entries.size());
    if (!_entries.empty()) {
        _exactFollowers[_entries.back()].add(id, position);
    }
    for (const std::string& prefix : _lastKeyPrefixes) {
        _keyFollowers[prefix].add(id, position);
    }
    _lastKeyPrefixes = keyPrefixes(command);
    _newest[id] = position;
    _entries.push_back(id);
}

std::optional<HistoryIndex::Id> HistoryIndex::find(std::string_view command) const {
    const auto at =
        std::lower_bound(_sorted.begin(), _sorted.end(), command,
                         [this](Id id, std::string_view c) { return _commands[id] < c; });
    if (at != _sorted.end() && _commands[*at] == command) {
        return *at;
    }
    return std::nullopt;
}

std::optional<std::string> HistoryIndex::prefixMatch(std::string_view prefix) const {
    if (isBlankCommand(prefix)) {
        return std::nullopt;
    }
    // Commands beginning with the prefix are one run of the sorted view, starting where the
    // prefix itself would go.
    const auto lo =
        std::lower_bound(_sorted.begin(), _sorted.end(), prefix,
                         [this](Id id, std::string_view p) { return _commands[id] < p; });
    const auto hi = std::partition_point(lo, _sorted.end(),
                                         [&](Id id) { return _commands[id].starts_with(prefix); });
    const auto candidates = static_cast<size_t>(hi - lo);
    if (candidates == 0) {
        return std::nullopt;
    }
    // The newest occurrence of a longer candidate; the prefix itself can only be the first.
    auto newestInRange = [&]() -> std::optional<std::string> {
        std::optional<Id> best;
        for (auto it = lo; it != hi; ++it) {
            if (_commands[*it].size() > prefix.size() && (!best || _newest[*it] > _newest[*best])) {
                best = *it;
            }
        }
        return best ? std::optional<std::string>(_commands[*best]) : std::nullopt;
    };
    if (candidates <= kRangeScanLimit) {
        return newestInRange();
    }
    // A prefix shared by many commands is usually one typed often, so its newest match is
    // near the end. The backward walk is cut off after as many steps as there are candidates
    // and the range answers instead: the same command either way, and never a walk through
    // the whole history for a prefix last used long ago.
    size_t steps = 0;
    for (auto it = _entries.rbegin(); it != _entries.rend() && steps < candidates; ++it, ++steps) {
        const std::string& command = _commands[*it];
        if (command.size() > prefix.size() && command.starts_with(prefix)) {
            return command;
        }
    }
    return newestInRange();
}

std::optional<std::string> HistoryIndex::follower(std::string_view command) const {
    const std::optional<Id> self = find(command);
    if (self) {
        if (const auto best = _exactFollowers[*self].best(self); best && best->count > 1) {
            return _commands[best->value];
        }
    }
    const std::vector<std::string> prefixes = keyPrefixes(command);
    for (auto prefix = prefixes.rbegin(); prefix != prefixes.rend(); ++prefix) {
        const auto tally = _keyFollowers.find(*prefix);
        if (tally == _keyFollowers.end()) {
            continue;
        }
        // A clear favourite: more than half of the follow events not back to the command.
        const auto best = tally->second.best(self);
        if (best && best->count >= 3 && best->total < 2 * best->count) {
            return _commands[best->value];
        }
    }
    return std::nullopt;
}

std::vector<std::string> HistoryIndex::key(std::string_view command) {
    const std::vector<std::string> words = ShellWords::split(command);
    std::vector<std::string> key = NextCommandRules::rest(words);
    const auto option = std::find_if(key.begin(), key.end(),
                                     [](const std::string& word) { return word.starts_with('-'); });
    key.erase(option, key.end());
    if (key.size() > kMaxKeyWords) {
        key.resize(kMaxKeyWords);
    }
    return key;
}

std::vector<std::string> HistoryIndex::keyPrefixes(std::string_view command) {
    std::vector<std::string> prefixes;
    std::string joined;
    for (const std::string& word : key(command)) {
        if (!prefixes.empty()) {
            joined += kKeySeparator;
        }
        joined += word;
        prefixes.push_back(joined);
    }
    return prefixes;
}

const HistoryIndex& HistoryIndexSync::sync(const CommandHistory& history) {
    const auto& entries = history.entries();
    if (history.origin() != _origin || _indexed > entries.size()) {
        _index = HistoryIndex(entries);
    } else {
        for (size_t i = _indexed; i < entries.size(); ++i) {
            _index.append(entries[i]);
        }
    }
    _indexed = entries.size();
    _origin = history.origin();
    return _index;
}

void HistoryIndexSync::adopt(HistoryIndex index, const CommandHistory& history) {
    if (index.size() > history.entries().size()) {
        _origin = 0; // not built from this history: the next sync rebuilds
        return;
    }
    _index = std::move(index);
    _indexed = _index.size();
    _origin = history.origin();
}

} // namespace quarn
