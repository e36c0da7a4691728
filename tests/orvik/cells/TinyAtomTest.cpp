/*
 * Tests TinyAtomRegistry, which hands out small nonzero uint16_t codes for string values from a
 * fixed-size pool and maps each live code back to its string. Every lookup takes a fresh code,
 * even for a repeated value. Lookup fails once the pool is exhausted, and release returns a code
 * for reuse through a FreeAtomCodes queue. TinyAtom's static calls take a registry explicitly or
 * use the shared one.
 */
#include "orvik/cells/TinyAtom.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace orvik {
namespace {

TEST(TinyAtom, CodesRunOutAndComeBackOnRelease) {
    // A pool of three yields exactly the codes 1, 2 and 3.
    TinyAtomRegistry registry(3);
    auto a = TinyAtom::lookup("a", registry);
    auto b = TinyAtom::lookup("b", registry);
    auto c = TinyAtom::lookup("a", registry); // same value, its own code
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(std::set<uint16_t>({a->code, b->code, c->code}), std::set<uint16_t>({1, 2, 3}));
    EXPECT_FALSE(TinyAtom::lookup("d", registry));

    EXPECT_EQ(*TinyAtom::target(b->code, registry), "b");
    // After release the code maps to nothing, and the next lookup reuses it.
    TinyAtom::release(b->code, registry);
    EXPECT_EQ(TinyAtom::target(b->code, registry), nullptr);
    auto d = TinyAtom::lookup("d", registry);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->code, b->code);
    EXPECT_EQ(*TinyAtom::target(d->code, registry), "d");
    EXPECT_EQ(*TinyAtom::target(c->code, registry), "a");
}

TEST(TinyAtom, ReleasingTwiceOrReleasingNothingIsHarmless) {
    TinyAtomRegistry registry(2);
    auto a = registry.lookup("a");
    ASSERT_TRUE(a);
    // The second release of the same code, codes 0 and 0xFFFF, and the never-issued code 2 must
    // all be ignored. The lookups below show it: exactly two distinct codes are issued and a third
    // lookup fails.
    registry.release(a->code);
    registry.release(a->code); // must not queue the code twice
    registry.release(0);
    registry.release(0xFFFF);
    registry.release(2); // never issued
    auto first = registry.lookup("x");
    auto second = registry.lookup("y");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->code, second->code);
    EXPECT_FALSE(registry.lookup("z"));
    EXPECT_EQ(registry.liveCount(), 2u);
    EXPECT_EQ(registry.target(0), nullptr);
}

TEST(TinyAtom, FreeListStaysBoundedOverLongChurn) {
    FreeAtomCodes codes;
    for (uint16_t i = 1; i <= 200; ++i) {
        codes.push(i);
    }
    // A terminal that keeps opening and closing links: take one, give one back, forever.
    std::set<uint16_t> seen;
    for (int round = 0; round < 100000; ++round) {
        auto code = codes.take();
        ASSERT_TRUE(code);
        seen.insert(*code);
        codes.push(*code);
    }
    // Taking and returning keeps the count at 200, and the queue's stored entries stay within
    // twice that.
    EXPECT_EQ(codes.size(), 200u);
    EXPECT_LE(codes.storedCount(), 400u);
    EXPECT_EQ(seen.size(), 200u); // oldest released code goes first

    FreeAtomCodes empty;
    // An empty queue yields no code rather than a default one.
    EXPECT_FALSE(empty.take());
}

TEST(TinyAtom, SharedRegistryCanBeResetForTests) {
    auto& shared = TinyAtomRegistry::shared();
    // Resetting clears the shared registry, so the first code issued is 1 regardless of what
    // earlier tests left behind.
    shared.resetForTesting();
    auto a = TinyAtom::lookup("https://example.com");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->code, 1);
    EXPECT_EQ(*TinyAtom::target(a->code), "https://example.com");
    TinyAtom::release(a->code);
    shared.resetForTesting();
    EXPECT_EQ(shared.liveCount(), 0u);
}

TEST(TinyAtom, ConcurrentLookupsNeverShareACode) {
    TinyAtomRegistry registry;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::vector<std::vector<uint16_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread records every code it gets, and at odd i it releases the one recorded at
        // i-1, so only codes at odd indices stay live.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                auto atom = registry.lookup(std::to_string(t));
                if (atom) {
                    taken[size_t(t)].push_back(atom->code);
                }
                if (i % 2 == 1) { // release every other one while others take
                    registry.release(taken[size_t(t)][size_t(i) - 1]);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Surviving codes must be distinct across all threads, still map to their thread's string, and
    // account for every live entry.
    std::set<uint16_t> live;
    for (int t = 0; t < kThreads; ++t) {
        for (size_t i = 1; i < taken[size_t(t)].size(); i += 2) {
            EXPECT_TRUE(live.insert(taken[size_t(t)][i]).second);
            EXPECT_EQ(*registry.target(taken[size_t(t)][i]), std::to_string(t));
        }
    }
    EXPECT_EQ(registry.liveCount(), live.size());
}

} // namespace
} // namespace orvik
