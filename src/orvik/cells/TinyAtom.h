#pragma once
// 16-bit codes for values attached to cells (hyperlinks today). A cell has room for 16 bits
// of payload, so the value itself lives in a process-wide registry and the cell keeps its
// code. The registry is guarded by its own leaf lock; any thread may use it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvik {

class TinyAtomRegistry;

struct TinyAtom {
    // 0 means "no payload".
    uint16_t code = 0;

    constexpr bool isNone() const { return code == 0; }
    constexpr bool operator==(const TinyAtom&) const = default;

    // A new code for `value`, or nullopt when every code is taken. Each call takes a fresh
    // code, even for a value already registered: the caller owns the code until it releases
    // it, so one owner's release can never pull a code from under another.
    static std::optional<TinyAtom> lookup(std::string value);
    static std::optional<TinyAtom> lookup(std::string value, TinyAtomRegistry& registry);
    // Returns the code to the registry. Releasing 0 or a free code does nothing.
    static void release(uint16_t code);
    static void release(uint16_t code, TinyAtomRegistry& registry);
    // The value stored for `code`, or null when the code is not in use.
    static std::shared_ptr<const std::string> target(uint16_t code);
    static std::shared_ptr<const std::string> target(uint16_t code, TinyAtomRegistry& registry);
};

// The free list of released codes: an array consumed from a head index. The consumed prefix
// is dropped once 64 codes have been taken and more than half of the array is consumed, so a
// long run of take/release cycles neither grows the array nor shifts it on every take.
class FreeAtomCodes {
public:
    void push(uint16_t code) { _codes.push_back(code); }
    std::optional<uint16_t> take();
    size_t size() const { return _codes.size() - _head; }
    // Capacity held by the array, including the consumed prefix.
    size_t storedCount() const { return _codes.size(); }
    void clear();

private:
    std::vector<uint16_t> _codes;
    size_t _head = 0;
    size_t _takenSinceCompaction = 0;
};

class TinyAtomRegistry {
public:
    static constexpr uint16_t kMaxCode = 0xFFFE;

    // `maxCode` below kMaxCode lets tests exhaust a registry quickly.
    explicit TinyAtomRegistry(uint16_t maxCode = kMaxCode);

    // The registry that TinyAtom's single-argument functions use.
    static TinyAtomRegistry& shared();

    std::optional<TinyAtom> lookup(std::string value);
    void release(uint16_t code);
    std::shared_ptr<const std::string> target(uint16_t code) const;

    size_t liveCount() const;
    // Forgets every code. Only for tests: cells that still carry codes would point at
    // whatever takes them next.
    void resetForTesting();

private:
    mutable std::mutex _mutex;
    uint16_t _maxCode;
    // Index = code; slot 0 is never used.
    std::vector<std::shared_ptr<const std::string>> _values;
    FreeAtomCodes _free;
    size_t _live = 0;
};

} // namespace orvik
