/*
 * resolveActiveHyperlink is the entry point. It turns a pending link into a registry code, first
 * through the slot cache and then through a registry lookup, and records each code obtained in
 * _held and _count. garbageCollect runs when _count reaches _collectAtCount or a lookup fails. It
 * keeps the codes the caller's markUsed callback reports, and the active link's code, and releases
 * the rest. The cache is kept consistent with _held after each collection.
 */
#include "orvik/protocols/PayloadState.h"

#include <algorithm>

namespace orvik {

std::optional<ActiveHyperlink> ActiveHyperlink::fromOsc8(std::string_view payload, bool enabled) {
    const size_t semicolon = payload.find(';');
    // A ';' that ends the payload leaves an empty URI, so "id=1;" ends the link.
    if (!enabled || semicolon == std::string_view::npos || semicolon + 1 >= payload.size() ||
        payload.size() > kMaximumPayloadBytes) {
        return std::nullopt;
    }
    return pending(std::string(payload));
}

PayloadState::PayloadState(TinyAtomRegistry& registry) : _registry(registry) {}

PayloadState::~PayloadState() {
    _held.forEach([&](uint16_t code) { _registry.release(code); });
}

size_t PayloadState::cacheSlot(std::string_view text) noexcept {
    // These are the FNV-1a offset basis and prime. XORing the high half into the low half and
    // masking with 0x3FF gives one of the 1024 kCacheSlots.
    uint32_t hash = 0x811C9DC5;
    for (char c : text) {
        hash ^= uint8_t(c);
        hash *= 16777619u;
    }
    return (hash ^ (hash >> 16)) & 0x3FF;
}

std::optional<uint16_t> PayloadState::resolveActiveHyperlink(std::optional<ActiveHyperlink>& active,
                                                             const MarkUsedCodes& markUsed) {
    if (!active || active->kind() == ActiveHyperlink::Kind::unavailable) {
        return std::nullopt;
    }
    if (active->kind() == ActiveHyperlink::Kind::resolved) {
        // A resolved link returns its stored code without hashing; only a pending link goes on to
        // the cache and the registry.
        return active->code();
    }
    const std::string text = active->text();
    const size_t slot = cacheSlot(text);
    if (_cache) {
        const uint16_t cached = _cache->linkCodes[slot];
        // A code collection returned may belong to another terminal's link by now.
        if (cached != 0 && _held.contains(cached) && _cache->linkPayloads[slot] == text) {
            active = ActiveHyperlink::resolved(cached);
            return cached;
        }
    }
    // Reaching the threshold triggers a collection before the lookup, not only after a failure.
    if (_count >= _collectAtCount) {
        garbageCollect(active, markUsed);
    }
    std::optional<uint16_t> code = acquire(text);
    if (!code) {
        // The counter starts at 0, so the first failure collects and retries at once. After a
        // failed retry it is set to 256, and each later failure only decrements it until it is
        // back at 0.
        if (_linksUntilCollectRetry > 0) {
            --_linksUntilCollectRetry;
        } else {
            garbageCollect(active, markUsed);
            code = acquire(text);
            if (!code) {
                _linksUntilCollectRetry = kLinksBeforeCollectRetry;
            }
        }
    }
    if (!code) {
        // Unavailable makes later calls return nothing at once until a new OSC 8 replaces active.
        active = ActiveHyperlink::unavailable();
        return std::nullopt;
    }
    if (!_cache) {
        _cache = std::make_unique<Cache>();
    }
    _cache->linkCodes[slot] = *code;
    _cache->linkPayloads[slot] = text;
    active = ActiveHyperlink::resolved(*code);
    return code;
}

std::optional<uint16_t> PayloadState::acquire(const std::string& text) {
    auto atom = _registry.lookup(text);
    if (!atom) {
        return std::nullopt;
    }
    _held.insert(atom->code);
    ++_count;
    return atom->code;
}

void PayloadState::garbageCollect(const std::optional<ActiveHyperlink>& active,
                                  const MarkUsedCodes& markUsed) {
    if (_count == 0) {
        return;
    }
    // Large (8 KiB) and rare: built fresh for each collection rather than kept.
    auto used = std::make_unique<AtomCodeSet>();
    // The active link's code is kept even if no cell carries it yet.
    if (active && active->kind() == ActiveHyperlink::Kind::resolved) {
        used->insert(active->code());
    }
    if (markUsed) {
        markUsed(*used);
    }
    // forEach walks a local copy of each word, so erasing the visited code does not change the
    // walk.
    _held.forEach([&](uint16_t code) {
        if (!used->contains(code)) {
            _registry.release(code);
            _held.erase(code);
            --_count;
        }
    });
    if (_cache) {
        // Slots whose code was just released are emptied, so the cache never hands back a code
        // this state no longer holds.
        for (size_t slot = 0; slot < kCacheSlots; ++slot) {
            uint16_t& code = _cache->linkCodes[slot];
            if (code != 0 && !_held.contains(code)) {
                code = 0;
                _cache->linkPayloads[slot] = std::string();
            }
        }
    }
    // The next threshold is twice the surviving count, with 1024 as the floor: 700 survivors give
    // 1400, and 300 give 1024.
    _collectAtCount = std::max(2 * _count, kMinimumCollectAtCount);
}

} // namespace orvik
