/*
 * Hands out 16-bit codes for strings. TinyAtomRegistry stores each value in a vector indexed by
 * code, reuses released codes from FreeAtomCodes before growing the vector, and refuses once a new
 * code would pass its maximum. lookup, release, target, liveCount and resetForTesting each hold
 * the registry's mutex; the TinyAtom statics forward to the given registry or the shared one.
 */
#include "orvik/cells/TinyAtom.h"

namespace orvik {

// Takes codes in the order they were released. With 100 pushed, the 64th take leaves head 64 past
// half of 100, so those 64 are erased and head returns to 0.
std::optional<uint16_t> FreeAtomCodes::take() {
    if (_head >= _codes.size()) {
        return std::nullopt;
    }
    uint16_t code = _codes[_head++];
    ++_takenSinceCompaction;
    // Fully consumed: clearing keeps the vector's capacity for the next pushes.
    if (_head == _codes.size()) {
        _codes.clear();
        _head = 0;
        _takenSinceCompaction = 0;
    } else if (_takenSinceCompaction >= 64 && _head > _codes.size() / 2) {
        _codes.erase(_codes.begin(), _codes.begin() + std::ptrdiff_t(_head));
        _head = 0;
        _takenSinceCompaction = 0;
    }
    return code;
}

void FreeAtomCodes::clear() {
    _codes.clear();
    _head = 0;
    _takenSinceCompaction = 0;
}

TinyAtomRegistry::TinyAtomRegistry(uint16_t maxCode)
    : _maxCode(maxCode > kMaxCode ? kMaxCode : maxCode) {
    // Slot 0 is a placeholder, so the first new code is 1 and 0 stays "none".
    _values.resize(1);
}

TinyAtomRegistry& TinyAtomRegistry::shared() {
    static TinyAtomRegistry registry;
    return registry;
}

std::optional<TinyAtom> TinyAtomRegistry::lookup(std::string value) {
    // Built outside the lock: the allocation may be large and the lock is shared by every
    // terminal of the process.
    auto stored = std::make_shared<const std::string>(std::move(value));
    std::lock_guard lock(_mutex);
    uint16_t code;
    if (auto reused = _free.take()) {
        code = *reused;
    } else if (_values.size() <= _maxCode) {
        code = uint16_t(_values.size());
        _values.emplace_back();
    } else {
        return std::nullopt;
    }
    _values[code] = std::move(stored);
    ++_live;
    return TinyAtom{code};
}

void TinyAtomRegistry::release(uint16_t code) {
    // Declared before the lock, so the released string is destroyed after the mutex is unlocked.
    std::shared_ptr<const std::string> dropped;
    std::lock_guard lock(_mutex);
    if (code == 0 || code >= _values.size() || !_values[code]) {
        return; // a double release must not put the code on the free list twice
    }
    dropped = std::move(_values[code]);
    _free.push(code);
    --_live;
}

std::shared_ptr<const std::string> TinyAtomRegistry::target(uint16_t code) const {
    std::lock_guard lock(_mutex);
    // Returned by value, so the string outlives a later release of the code.
    return code < _values.size() ? _values[code] : nullptr;
}

size_t TinyAtomRegistry::liveCount() const {
    std::lock_guard lock(_mutex);
    return _live;
}

void TinyAtomRegistry::resetForTesting() {
    std::lock_guard lock(_mutex);
    _values.clear();
    _values.resize(1);
    _free.clear();
    _live = 0;
}

std::optional<TinyAtom> TinyAtom::lookup(std::string value) {
    return TinyAtomRegistry::shared().lookup(std::move(value));
}
std::optional<TinyAtom> TinyAtom::lookup(std::string value, TinyAtomRegistry& registry) {
    return registry.lookup(std::move(value));
}
void TinyAtom::release(uint16_t code) {
    TinyAtomRegistry::shared().release(code);
}
void TinyAtom::release(uint16_t code, TinyAtomRegistry& registry) {
    registry.release(code);
}
std::shared_ptr<const std::string> TinyAtom::target(uint16_t code) {
    return TinyAtomRegistry::shared().target(code);
}
std::shared_ptr<const std::string> TinyAtom::target(uint16_t code, TinyAtomRegistry& registry) {
    return registry.target(code);
}

} // namespace orvik
