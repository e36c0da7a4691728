#pragma once
// The recently closed tabs behind "Reopen Closed Tab", newest last, at most ten. For a while
// after closing, an entry also keeps the tab's live session so that reopening gives back the
// very same shell; afterwards only the snapshot is left.
//
// Every operation that lets a live session go hands it back: the caller must hang it up, and
// no shell is ever left running unowned. The stack itself stops nothing. A value held by the
// application, main thread only. Expiry uses the monotonic clock.

#include "core/workspace/ClosedTabSnapshot.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quarn {

template <class Live>
class ClosedTabStack {
public:
    using Time = std::chrono::steady_clock::time_point;
    static constexpr size_t capacity = 10;

    struct Popped {
        ClosedTabSnapshot snapshot;
        std::optional<Live> live;
    };

    bool isEmpty() const { return _entries.empty(); }
    size_t size() const { return _entries.size(); }

    // Keeps `live` for `keepAliveSeconds` when that is above 0; otherwise it is handed back at
    // once. Also hands back the session of an entry pushed out by the capacity.
    [[nodiscard]] std::vector<Live> push(ClosedTabSnapshot snapshot, std::optional<Live> live,
                                         Time now, double keepAliveSeconds) {
        std::vector<Live> released;
        Entry entry{std::move(snapshot), std::nullopt, std::nullopt};
        if (live) {
            // Not NaN and above 0; bounded so that the deadline cannot overflow the clock.
            if (keepAliveSeconds > 0) {
                const double seconds = std::min(keepAliveSeconds, kLongestKeepAlive);
                entry.liveUntil = now + std::chrono::duration_cast<Time::duration>(
                                            std::chrono::duration<double>(seconds));
                entry.live = std::move(live);
            } else {
                released.push_back(std::move(*live));
            }
        }
        _entries.push_back(std::move(entry));
        while (_entries.size() > capacity) {
            if (_entries.front().live) {
                released.push_back(std::move(*_entries.front().live));
            }
            _entries.pop_front();
        }
        return released;
    }

    // Lets go of every session whose time is up (at `now` exactly too), oldest first. Each
    // entry stays as a snapshot, first refreshed from its still-running session.
    [[nodiscard]] std::vector<Live>
    expire(Time now,
           const std::function<ClosedTabSnapshot(const ClosedTabSnapshot&, Live&)>& refresh) {
        std::vector<Live> released;
        for (Entry& entry : _entries) {
            if (!entry.liveUntil || *entry.liveUntil > now) {
                continue;
            }
            if (refresh) {
                entry.snapshot = refresh(entry.snapshot, *entry.live);
            }
            released.push_back(std::move(*entry.live));
            entry.live.reset();
            entry.liveUntil.reset();
        }
        return released;
    }

    // The newest entry, with its session when it still has one.
    [[nodiscard]] std::optional<Popped> pop() {
        if (_entries.empty()) {
            return std::nullopt;
        }
        Entry entry = std::move(_entries.back());
        _entries.pop_back();
        return Popped{std::move(entry.snapshot), std::move(entry.live)};
    }

    // When the next kept session is due; absent when none is kept.
    std::optional<Time> nextExpiry() const {
        std::optional<Time> earliest;
        for (const Entry& entry : _entries) {
            if (entry.liveUntil && (!earliest || *entry.liveUntil < *earliest)) {
                earliest = entry.liveUntil;
            }
        }
        return earliest;
    }

    // Empties the stack and hands back every kept session, oldest first.
    [[nodiscard]] std::vector<Live> removeAll() {
        std::vector<Live> released;
        for (Entry& entry : _entries) {
            if (entry.live) {
                released.push_back(std::move(*entry.live));
            }
        }
        _entries.clear();
        return released;
    }

    // The snapshots, oldest first.
    std::vector<ClosedTabSnapshot> snapshots() const {
        std::vector<ClosedTabSnapshot> result;
        for (const Entry& entry : _entries) {
            result.push_back(entry.snapshot);
        }
        return result;
    }

private:
    // A day: far beyond any offered choice, far below where the clock would overflow.
    static constexpr double kLongestKeepAlive = 24.0 * 60 * 60;

    // `live` is present exactly when `liveUntil` is.
    struct Entry {
        ClosedTabSnapshot snapshot;
        std::optional<Live> live;
        std::optional<Time> liveUntil;
    };

    std::deque<Entry> _entries;
};

} // namespace quarn
