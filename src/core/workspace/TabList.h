#pragma once
// The tabs of one window in sidebar order, with a pinned section at the top and the selection.
// A value: the window controller owns one and applies the user's actions to it on the main
// thread. Identifiers are the window's serial tab numbers.
//
// Invariant: the pinned tabs are exactly the first pinned().size() entries of ids(), and the
// selection, when present, is one of ids().

#include "core/workspace/NaturalOrder.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quarn {

template <class Id, class Hash = std::hash<Id>>
class TabList {
public:
    const std::vector<Id>& ids() const { return _ids; }
    const std::optional<Id>& selected() const { return _selected; }
    const std::unordered_set<Id, Hash>& pinned() const { return _pinned; }

    bool isPinned(const Id& id) const { return _pinned.count(id) != 0; }
    bool contains(const Id& id) const { return indexOf(id).has_value(); }
    std::optional<size_t> indexOf(const Id& id) const {
        const auto it = std::find(_ids.begin(), _ids.end(), id);
        return it == _ids.end() ? std::nullopt : std::optional(size_t(it - _ids.begin()));
    }

    // After the selected tab, but never inside the pinned section; at the end without a
    // selection. The new tab is selected. An id already in the list is only selected.
    void insert(const Id& id, bool afterSelected) {
        if (contains(id)) {
            _selected = id;
            return;
        }
        std::optional<size_t> at;
        if (afterSelected && _selected) {
            if (const auto index = indexOf(*_selected)) {
                at = std::max(*index + 1, _pinned.size());
            }
        }
        _ids.insert(_ids.begin() + static_cast<ptrdiff_t>(at.value_or(_ids.size())), id);
        _selected = id;
    }

    // At `position` clamped into the chosen section; the new tab is selected.
    void insertAt(const Id& id, long position, bool pinned = false) {
        if (contains(id)) {
            _selected = id;
            return;
        }
        const size_t lower = pinned ? 0 : _pinned.size();
        const size_t upper = pinned ? _pinned.size() : _ids.size();
        const size_t at = clamp(position, lower, upper);
        _ids.insert(_ids.begin() + static_cast<ptrdiff_t>(at), id);
        if (pinned) {
            _pinned.insert(id);
        }
        _selected = id;
    }

    // To the end of the pinned section.
    void pin(const Id& id) {
        const auto index = indexOf(id);
        if (!index || isPinned(id)) {
            return;
        }
        _ids.erase(_ids.begin() + static_cast<ptrdiff_t>(*index));
        _ids.insert(_ids.begin() + static_cast<ptrdiff_t>(_pinned.size()), id);
        _pinned.insert(id);
    }

    // To the top of the unpinned section.
    void unpin(const Id& id) {
        const auto index = indexOf(id);
        if (!index || !isPinned(id)) {
            return;
        }
        _ids.erase(_ids.begin() + static_cast<ptrdiff_t>(*index));
        _pinned.erase(id);
        _ids.insert(_ids.begin() + static_cast<ptrdiff_t>(_pinned.size()), id);
    }

    void select(const Id& id) {
        if (contains(id)) {
            _selected = id;
        }
    }

    // 1 to 9 selects that tab when it exists; anything else does nothing.
    void selectShortcut(int shortcut) {
        if (shortcut >= 1 && shortcut <= 9 && static_cast<size_t>(shortcut) <= _ids.size()) {
            _selected = _ids[static_cast<size_t>(shortcut - 1)];
        }
    }

    // With wrap-around; nothing without a selection.
    void selectNext() { step(1); }
    void selectPrevious() { step(-1); }

    // The target is clamped into the tab's own section: a drag never crosses the pin line.
    void move(long from, long to) {
        if (from < 0 || static_cast<size_t>(from) >= _ids.size()) {
            return;
        }
        const Id id = _ids[static_cast<size_t>(from)];
        const auto [lower, upper] = moveRange(isPinned(id));
        _ids.erase(_ids.begin() + from);
        _ids.insert(_ids.begin() + static_cast<ptrdiff_t>(clamp(to, lower, upper)), id);
    }

    bool canMove(const Id& id, long delta) const {
        const auto index = indexOf(id);
        if (!index) {
            return false;
        }
        const long target = static_cast<long>(*index) + delta;
        const auto [lower, upper] = moveRange(isPinned(id));
        return target >= static_cast<long>(lower) && target <= static_cast<long>(upper) &&
               target < static_cast<long>(_ids.size());
    }

    // Swaps the tab with the one `delta` places away, within its section.
    void moveBy(const Id& id, long delta) {
        if (!canMove(id, delta)) {
            return;
        }
        const size_t index = *indexOf(id);
        std::swap(_ids[index], _ids[static_cast<size_t>(static_cast<long>(index) + delta)]);
    }

    // Each section on its own, by the key in natural order; equal keys keep their order.
    void sort(const std::function<std::string(const Id&)>& key) {
        const NaturalOrder order;
        const auto sortRange = [&](size_t begin, size_t end) {
            std::vector<std::pair<std::string, Id>> keyed;
            keyed.reserve(end - begin);
            for (size_t at = begin; at < end; ++at) {
                keyed.emplace_back(key(_ids[at]), _ids[at]);
            }
            std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
                return order.less(a.first, b.first);
            });
            for (size_t at = begin; at < end; ++at) {
                _ids[at] = std::move(keyed[at - begin].second);
            }
        };
        sortRange(0, _pinned.size());
        sortRange(_pinned.size(), _ids.size());
    }

    // What "Close Other Tabs" closes: every tab but this one, pinned tabs spared.
    std::vector<Id> others(const Id& id) const {
        std::vector<Id> result;
        for (const Id& other : _ids) {
            if (!(other == id) && !isPinned(other)) {
                result.push_back(other);
            }
        }
        return result;
    }

    // What "Close Tabs Below" closes.
    std::vector<Id> below(const Id& id) const {
        const auto index = indexOf(id);
        if (!index) {
            return {};
        }
        return std::vector<Id>(_ids.begin() + static_cast<ptrdiff_t>(*index) + 1, _ids.end());
    }

    // The selection moves to the tab that takes the removed one's place, or to the new last
    // tab. True when the list is now empty.
    bool remove(const Id& id) {
        const auto index = indexOf(id);
        if (index) {
            _ids.erase(_ids.begin() + static_cast<ptrdiff_t>(*index));
            _pinned.erase(id);
            if (_selected && *_selected == id) {
                if (_ids.empty()) {
                    _selected.reset();
                } else {
                    _selected = _ids[std::min(*index, _ids.size() - 1)];
                }
            }
        }
        return _ids.empty();
    }

    // 1 to 9 for the first nine tabs.
    std::optional<int> shortcut(const Id& id) const {
        const auto index = indexOf(id);
        if (!index || *index >= 9) {
            return std::nullopt;
        }
        return static_cast<int>(*index) + 1;
    }

    bool operator==(const TabList&) const = default;

private:
    static size_t clamp(long value, size_t lower, size_t upper) {
        if (value < static_cast<long>(lower)) {
            return lower;
        }
        return std::min(static_cast<size_t>(value), upper);
    }

    // Where an existing tab may go: its own section, not counting itself.
    std::pair<size_t, size_t> moveRange(bool pinned) const {
        const size_t pinnedCount = _pinned.size();
        if (pinned) {
            return {0, pinnedCount == 0 ? 0 : pinnedCount - 1};
        }
        return {pinnedCount, std::max(pinnedCount, _ids.empty() ? 0 : _ids.size() - 1)};
    }

    void step(long delta) {
        if (!_selected) {
            return;
        }
        const auto index = indexOf(*_selected);
        if (!index || _ids.empty()) {
            return;
        }
        const long count = static_cast<long>(_ids.size());
        _selected = _ids[static_cast<size_t>((static_cast<long>(*index) + delta + count) % count)];
    }

    std::vector<Id> _ids;
    std::optional<Id> _selected;
    std::unordered_set<Id, Hash> _pinned;
};

} // namespace quarn
