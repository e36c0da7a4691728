#pragma once
// Decides whether a late answer to a next-command request still applies: only the newest
// request counts, and only while the editor is empty and no command has run since it began.
// A plain value, used on the main thread.

#include <cstdint>
#include <string_view>

namespace quarn {

class NextRequestGate {
public:
    using RequestId = uint64_t;

    NextRequestGate() = default;

    // Starts a request made when the session had `blockCount` blocks; every earlier id becomes
    // stale.
    RequestId begin(int64_t blockCount) {
        _blockCount = blockCount;
        return ++_latest;
    }

    bool accepts(RequestId id, std::u16string_view text, int64_t blockCount) const {
        return id == _latest && text.empty() && blockCount == _blockCount;
    }

    RequestId latest() const { return _latest; }
    int64_t blockCount() const { return _blockCount; }

private:
    RequestId _latest = 0;
    int64_t _blockCount = -1;
};

} // namespace quarn
