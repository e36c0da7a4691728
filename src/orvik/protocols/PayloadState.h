#pragma once
// OSC 8 hyperlinks on cells: the link being printed, and the atom codes a terminal owns for its
// links. A cell has 16 bits for its link, so the link text lives in the process-wide TinyAtom
// registry and cells carry the code. A small cache makes a repeated link cost one hash and one
// comparison per print run; garbage collection returns the codes no cell uses any more.
//
// Runs on the feeding thread under the terminal lock; the registry has its own leaf lock.

#include "orvik/cells/TinyAtom.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvik {

// One bit per possible atom code.
class AtomCodeSet {
public:
    static constexpr size_t kWords = 1024;

    void insert(uint16_t code) noexcept { _words[code >> 6] |= uint64_t(1) << (code & 63); }
    void erase(uint16_t code) noexcept { _words[code >> 6] &= ~(uint64_t(1) << (code & 63)); }
    bool contains(uint16_t code) const noexcept { return (_words[code >> 6] >> (code & 63)) & 1; }
    void clear() noexcept { _words.fill(0); }

    // Calls `f(code)` for every member, in increasing order.
    template <class F>
    void forEach(F&& f) const {
        for (size_t w = 0; w < kWords; ++w) {
            for (uint64_t bits = _words[w]; bits != 0; bits &= bits - 1) {
                f(uint16_t(w * 64 + size_t(std::countr_zero(bits))));
            }
        }
    }

private:
    std::array<uint64_t, kWords> _words{};
};

// The hyperlink that newly printed cells receive.
class ActiveHyperlink {
public:
    enum class Kind : uint8_t {
        // An OSC 8 arrived; no cell has been printed with it yet.
        pending,
        resolved,
        // No code could be obtained: text prints without a link.
        unavailable,
    };

    // `text` is the whole OSC 8 payload: parameters, ';' and URI.
    static ActiveHyperlink pending(std::string text) {
        return ActiveHyperlink(Kind::pending, std::move(text), 0);
    }
    static ActiveHyperlink resolved(uint16_t code) {
        return ActiveHyperlink(Kind::resolved, {}, code);
    }
    static ActiveHyperlink unavailable() { return ActiveHyperlink(Kind::unavailable, {}, 0); }

    // What an OSC 8 payload makes of the active link: a pending link when the payload has a ';'
    // followed by a URI, nothing (the link ends) otherwise, or when `enabled` is off, or when
    // the payload is longer than kMaximumPayloadBytes.
    static std::optional<ActiveHyperlink> fromOsc8(std::string_view payload, bool enabled);

    // Far above real URIs, and it bounds what a program can pin in the registry: every code a
    // visible cell uses keeps its text alive.
    static constexpr size_t kMaximumPayloadBytes = 4096;

    Kind kind() const noexcept { return _kind; }
    // The payload of a pending link.
    const std::string& text() const noexcept { return _text; }
    // The code of a resolved link.
    uint16_t code() const noexcept { return _code; }

    bool operator==(const ActiveHyperlink&) const = default;

private:
    ActiveHyperlink(Kind kind, std::string text, uint16_t code)
        : _kind(kind), _text(std::move(text)), _code(code) {}

    Kind _kind;
    std::string _text;
    uint16_t _code;
};

// The atom codes one terminal owns for hyperlinks.
class PayloadState {
public:
    static constexpr size_t kCacheSlots = 1024;
    static constexpr size_t kMinimumCollectAtCount = 1024;
    // After collection failed to free a code, this many links fail at once before the next try,
    // so a full registry does not cost a scan of every cell per link.
    static constexpr uint32_t kLinksBeforeCollectRetry = 256;

    // Adds the codes still in use by cells to the set; called only by garbage collection.
    using MarkUsedCodes = std::function<void(AtomCodeSet& used)>;

    explicit PayloadState(TinyAtomRegistry& registry = TinyAtomRegistry::shared());
    // Returns every held code: the terminal's cells die with it.
    ~PayloadState();
    PayloadState(const PayloadState&) = delete;
    PayloadState& operator=(const PayloadState&) = delete;

    // The code the next printed cells carry, or nothing. Resolves a pending link on first use
    // and updates `active` to resolved or unavailable.
    std::optional<uint16_t> resolveActiveHyperlink(std::optional<ActiveHyperlink>& active,
                                                   const MarkUsedCodes& markUsed);

    // Releases every held code that neither `active` nor a cell uses.
    void garbageCollect(const std::optional<ActiveHyperlink>& active,
                        const MarkUsedCodes& markUsed);

    // Cache slot of a link text: 32-bit FNV-1a, folded to 10 bits.
    static size_t cacheSlot(std::string_view text) noexcept;

    bool holds(uint16_t code) const noexcept { return _held.contains(code); }
    size_t count() const noexcept { return _count; }
    size_t collectAtCount() const noexcept { return _collectAtCount; }
    uint32_t linksUntilCollectRetry() const noexcept { return _linksUntilCollectRetry; }

private:
    struct Cache {
        std::array<std::string, kCacheSlots> linkPayloads;
        std::array<uint16_t, kCacheSlots> linkCodes{};
    };

    std::optional<uint16_t> acquire(const std::string& text);

    TinyAtomRegistry& _registry;
    AtomCodeSet _held;
    size_t _count = 0;
    // Created on the first link: most terminals never see one.
    std::unique_ptr<Cache> _cache;
    size_t _collectAtCount = kMinimumCollectAtCount;
    uint32_t _linksUntilCollectRetry = 0;
};

} // namespace orvik
