/*
 * Exercises PayloadState, which interns OSC 8 hyperlink texts as 16-bit codes drawn from a
 * TinyAtomRegistry that several states may share. FakeCells plays the screen: its marker callback
 * reports the codes cells still carry, and printWith resolves a link and records its code in those
 * cells. The tests cover the FNV-1a cache slot, sharing of equal texts, and collection that keeps
 * codes marked by cells or by the active link. They also cover back-off when the registry is full
 * and the return of every code when a state is destroyed.
 */
#include "orvik/protocols/PayloadState.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace orvik {
namespace {

// Stands in for the screen: the codes cells currently carry.
struct FakeCells {
    std::vector<uint16_t> codes;
    // The returned callback captures this, so it must not be called after the FakeCells is gone.
    PayloadState::MarkUsedCodes marker() {
        return [this](AtomCodeSet& used) {
            for (uint16_t code : codes) {
                used.insert(code);
            }
        };
    }
};

// Starts an enabled link from the payload and resolves it. On success the code goes into the
// cells, so later collections see it as on screen; a failed resolve leaves the cells unchanged.
std::optional<uint16_t> printWith(PayloadState& state, std::string_view payload, FakeCells& cells) {
    auto active = ActiveHyperlink::fromOsc8(payload, true);
    auto code = state.resolveActiveHyperlink(active, cells.marker());
    if (code) {
        cells.codes.push_back(*code);
    }
    return code;
}

// The kept text is the whole payload, parameters included. A payload of exactly
// kMaximumPayloadBytes bytes starts a link, and one byte more does not.
TEST(ActiveHyperlink, Osc8StartsALinkOnlyWithAUri) {
    struct Case {
        std::string payload;
        bool enabled;
        bool starts;
    };
    const Case cases[] = {
        {";https://example.com", true, true},
        {"id=1;https://example.com", true, true},
        {";x", true, true},
        {";", true, false},                   // empty URI ends the link
        {"", true, false},                    // no ';'
        {"https://example.com", true, false}, // no ';'
        {";https://example.com", false, false},
        {";" + std::string(ActiveHyperlink::kMaximumPayloadBytes - 1, 'u'), true, true},
        {";" + std::string(ActiveHyperlink::kMaximumPayloadBytes, 'u'), true, false},
    };
    for (const auto& c : cases) {
        auto link = ActiveHyperlink::fromOsc8(c.payload, c.enabled);
        EXPECT_EQ(link.has_value(), c.starts) << c.payload.substr(0, 40);
        if (link) {
            EXPECT_EQ(link->kind(), ActiveHyperlink::Kind::pending);
            EXPECT_EQ(link->text(), c.payload); // parameters and URI together
        }
    }
}

// The fold XORs the high 16 bits into the low ones and keeps 10 bits, so slots run from 0 to 1023.
TEST(PayloadState, CacheSlotIsFoldedFnv1a) {
    // FNV-1a of "" is the offset basis 0x811C9DC5: (h ^ h >> 16) & 0x3FF.
    EXPECT_EQ(PayloadState::cacheSlot(""), size_t((0x811C9DC5u ^ 0x811Cu) & 0x3FF));
    // "a": (0x811C9DC5 ^ 0x61) * 16777619 = 0xE40C292C.
    EXPECT_EQ(PayloadState::cacheSlot("a"), size_t((0xE40C292Cu ^ 0xE40Cu) & 0x3FF));
}

TEST(PayloadState, EqualTextsShareACodeAndResolvingIsStable) {
    TinyAtomRegistry registry;
    PayloadState state(registry);
    FakeCells cells;
    auto first = printWith(state, ";https://a", cells);
    auto again = printWith(state, ";https://a", cells);
    auto other = printWith(state, "id=2;https://a", cells);
    ASSERT_TRUE(first && again && other);
    EXPECT_EQ(*first, *again);
    EXPECT_NE(*first, *other);
    EXPECT_EQ(*TinyAtom::target(*first, registry), ";https://a");
    // Two texts were interned; the repeated print reused the first code.
    EXPECT_EQ(state.count(), 2u);

    // A resolved link keeps its code for every further run without touching the cache.
    auto active = ActiveHyperlink::fromOsc8(";https://b", true);
    // Resolving replaces the pending link in place with a resolved one that holds the code.
    auto code = state.resolveActiveHyperlink(active, cells.marker());
    ASSERT_TRUE(code);
    EXPECT_EQ(active, ActiveHyperlink::resolved(*code));
    EXPECT_EQ(state.resolveActiveHyperlink(active, cells.marker()), code);

    std::optional<ActiveHyperlink> none;
    // Without an active link no code is produced.
    EXPECT_FALSE(state.resolveActiveHyperlink(none, cells.marker()));
}

// 1000 links leave the cells and 100 stay, so the collection reached at 1024 held codes must free
// the ones that left.
TEST(PayloadState, LinksScrolledAwayReturnTheirCodes) {
    TinyAtomRegistry registry;
    PayloadState state(registry);
    FakeCells cells;
    for (int i = 0; i < 1100; ++i) {
        ASSERT_TRUE(printWith(state, ";https://x/" + std::to_string(i), cells));
        if (i < 1000) {
            cells.codes.clear(); // scrolled away
        }
    }
    // Collection ran when 1024 were held; only the links still on screen stayed.
    EXPECT_LT(state.count(), 1024u);
    // Live count equals held count, so every freed code went back to the shared registry.
    EXPECT_EQ(registry.liveCount(), state.count());
    for (uint16_t code : cells.codes) {
        EXPECT_TRUE(state.holds(code));
    }
    // However few codes survive, the next collection threshold never drops below the minimum.
    EXPECT_GE(state.collectAtCount(), PayloadState::kMinimumCollectAtCount);
}

// Collection must also drop the text-to-code cache entry. Otherwise mine would get back a code
// that theirs now uses for a different text.
TEST(PayloadState, ACodeCollectionReturnedIsNeverServedFromTheCacheAgain) {
    TinyAtomRegistry registry;
    PayloadState mine(registry);
    PayloadState theirs(registry);
    FakeCells myCells;
    FakeCells theirCells;

    auto code = printWith(mine, ";https://mine", myCells);
    ASSERT_TRUE(code);
    myCells.codes.clear();
    std::optional<ActiveHyperlink> none;
    mine.garbageCollect(none, myCells.marker());
    EXPECT_FALSE(mine.holds(*code));

    // Another terminal gets the freed code for its own link.
    auto reused = printWith(theirs, ";https://theirs", theirCells);
    // The test relies on the registry handing out the freed code next.
    ASSERT_EQ(reused, code);

    auto again = printWith(mine, ";https://mine", myCells);
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *code);
    EXPECT_EQ(*TinyAtom::target(*again, registry), ";https://mine");
    EXPECT_EQ(*TinyAtom::target(*code, registry), ";https://theirs");
}

TEST(PayloadState, CollectionKeepsTheActiveLinkAndCellCodes) {
    TinyAtomRegistry registry;
    PayloadState state(registry);
    FakeCells cells;
    auto onScreen = printWith(state, ";https://screen", cells);
    auto active = ActiveHyperlink::fromOsc8(";https://active", true);
    // Resolved without a marker, this code never enters the cells, so only the active link keeps
    // it alive.
    auto activeCode = state.resolveActiveHyperlink(active, nullptr);
    auto gone = printWith(state, ";https://gone", cells);
    // Only the first link stays on screen; gone is neither in the cells nor the active link.
    cells.codes = {*onScreen};
    state.garbageCollect(active, cells.marker());
    EXPECT_TRUE(state.holds(*onScreen));
    EXPECT_TRUE(state.holds(*activeCode));
    EXPECT_FALSE(state.holds(*gone));
    EXPECT_EQ(state.count(), 2u);
    EXPECT_EQ(registry.liveCount(), 2u);
}

// A registry of two codes fills after two links that stay on screen.
TEST(PayloadState, AFullRegistryMakesLinksUnavailableAndBacksOff) {
    TinyAtomRegistry registry(2);
    PayloadState state(registry);
    FakeCells cells;
    ASSERT_TRUE(printWith(state, ";https://1", cells));
    ASSERT_TRUE(printWith(state, ";https://2", cells));

    int collections = 0;
    auto counting = [&](AtomCodeSet& used) {
        ++collections;
        for (uint16_t code : cells.codes) {
            used.insert(code);
        }
    };
    auto active = ActiveHyperlink::fromOsc8(";https://3", true);
    // The one collection frees nothing, so resolving fails and the link turns unavailable instead
    // of staying pending.
    EXPECT_FALSE(state.resolveActiveHyperlink(active, counting));
    ASSERT_TRUE(active);
    EXPECT_EQ(active->kind(), ActiveHyperlink::Kind::unavailable);
    EXPECT_EQ(collections, 1);
    // After a failed collection the countdown starts at kLinksBeforeCollectRetry.
    EXPECT_EQ(state.linksUntilCollectRetry(), PayloadState::kLinksBeforeCollectRetry);
    // The text still prints, without a link, and the link stays unavailable.
    EXPECT_FALSE(state.resolveActiveHyperlink(active, counting));

    // The next links fail at once, without scanning the cells.
    for (uint32_t i = 0; i < PayloadState::kLinksBeforeCollectRetry; ++i) {
        // Each fresh link here uses up one step of the countdown and fails at once.
        auto next = ActiveHyperlink::fromOsc8(";https://n" + std::to_string(i), true);
        EXPECT_FALSE(state.resolveActiveHyperlink(next, counting));
    }
    EXPECT_EQ(collections, 1);

    // Then collection is tried again, and succeeds once the cells let go.
    cells.codes.clear();
    auto later = ActiveHyperlink::fromOsc8(";https://later", true);
    // With the countdown spent, this resolve collects again, and the emptied cells free both
    // codes.
    EXPECT_TRUE(state.resolveActiveHyperlink(later, counting));
    EXPECT_EQ(collections, 2);
}

// The destructor hands every code the state holds back to the shared registry.
TEST(PayloadState, DestroyingTheStateReturnsItsCodes) {
    TinyAtomRegistry registry;
    {
        PayloadState state(registry);
        FakeCells cells;
        printWith(state, ";https://a", cells);
        printWith(state, ";https://b", cells);
        EXPECT_EQ(registry.liveCount(), 2u);
    }
    EXPECT_EQ(registry.liveCount(), 0u);
}

} // namespace
} // namespace orvik
