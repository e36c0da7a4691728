#pragma once
// Consumers of DCS strings and the built-in routing by intermediates and final byte. The parser
// never buffers DCS data: a handler receives the payload as slices of the fed bytes and keeps
// what it needs, within its own limit.

#include "orvik/parser/CsiParameters.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvik {

// Called in this order: hook once, put any number of times, unhook once. A handler whose string
// is cancelled (CAN, SUB, a C1 control, a new DCS, a reset) is destroyed without unhook.
// Runs on the feeding thread under the terminal lock; it must not throw.
class DcsHandler {
public:
    virtual ~DcsHandler() = default;
    // `collect` and `parameters` are valid only during the call.
    virtual void hook(std::string_view collect, CsiParameters parameters, uint8_t final) = 0;
    // A slice of payload bytes, valid only during the call.
    virtual void put(std::string_view data) = 0;
    virtual void unhook() = 0;
    // Payload bytes the handler keeps, for the terminal's memory accounting.
    virtual size_t heldBytes() const { return 0; }
};

// The DCS requests the terminal itself answers.
enum class DcsKind : uint8_t {
    none,      // no handler: the payload is discarded
    decrqss,   // DCS $ q: request selection or setting
    xtgettcap, // DCS + q: request terminfo capabilities
    sixel,     // DCS q: Sixel graphics
};

inline constexpr DcsKind builtinDcsKind(std::string_view collect, uint8_t final) noexcept {
    if (final != 'q') {
        return DcsKind::none;
    }
    if (collect.empty()) {
        return DcsKind::sixel;
    }
    if (collect == "$") {
        return DcsKind::decrqss;
    }
    if (collect == "+") {
        return DcsKind::xtgettcap;
    }
    return DcsKind::none;
}

inline constexpr size_t kDecrqssPayloadLimit = 2;
inline constexpr size_t kXtgettcapPayloadLimit = 1'048'576;

struct SixelLimits {
    size_t maximumInputBytes = 67'108'864;
    size_t maximumPixels = 16'777'216;
    size_t maximumPixelWrites = 67'108'864;
};

// Keeps up to `limit` bytes of a DCS payload and remembers whether more arrived, for handlers
// that read the whole request at unhook (DECRQSS, XTGETTCAP).
class DcsPayloadCollector {
public:
    explicit DcsPayloadCollector(size_t limit) noexcept : _limit(limit) {}

    void append(std::string_view data) {
        const size_t room = _limit - _bytes.size();
        if (data.size() > room) {
            _limitExceeded = true;
            data = data.substr(0, room);
        }
        _bytes.append(data);
    }
    void clear() noexcept {
        _bytes.clear();
        _limitExceeded = false;
    }

    std::string_view bytes() const noexcept { return _bytes; }
    bool limitExceeded() const noexcept { return _limitExceeded; }
    size_t limit() const noexcept { return _limit; }
    size_t heldBytes() const noexcept { return _bytes.capacity(); }

private:
    std::string _bytes;
    size_t _limit;
    bool _limitExceeded = false;
};

} // namespace orvik
