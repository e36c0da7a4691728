/*
 * Tests CellArena, which interns attributes and grapheme clusters into numeric ids and packs cells
 * that refer to them. When a table is full, packing still succeeds but degrades: the attribute
 * falls back to the empty one at id 0, and a cluster falls back to its first valid scalar. A
 * snapshot copy resolves ids but never adds entries, and it follows its live arena through
 * refreshSnapshot. Reclamation takes three steps in order: a Usage counts the ids still referenced
 * by cells, canReclaim decides whether to rebuild, and a Transcoder re-encodes each live cell into
 * an arena from makeEmptyCopy.
 */
#include "orvik/cells/CellArena.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace orvik {
namespace {

// Only the foreground is set, so distinct RGB triples give distinct attributes.
Attribute foreground(uint8_t r, uint8_t g, uint8_t b) {
    Attribute a;
    a.fg = Attribute::Color::trueColor(r, g, b);
    return a;
}

// Distinct attributes for every n, spread over all fields so that they land in many cache
// slots and collide in some. Groups of four share their colours (the first key word) and
// differ only in style and underline (the second).
Attribute nthAttribute(uint32_t n) {
    // Bits 0 and 1 of n choose the style and whether an underline colour is set, bits 2 to 9 give
    // red and bits 10 to 17 give green. Every n below 2^18 therefore yields a different attribute,
    // and n = 4 to 7 share one set of colours.
    Attribute a = foreground(uint8_t(n >> 2), uint8_t(n >> 10), 0);
    a.bg = Attribute::Color::ansi256(uint8_t(n >> 5));
    a.style = CharacterStyle(uint8_t(n & 1));
    if (n & 2) {
        a.underlineColor = Attribute::Color::ansi256(7);
    }
    return a;
}

TEST(CellArena, AttributeIdsAreStableAcrossCacheEvictions) {
    // The first argument is the attribute capacity and the second the cluster capacity; 65535 is
    // the largest attribute capacity allowed.
    CellArena arena(65535, 16);
    constexpr uint32_t kCount = 5000; // several times the cache size
    std::vector<uint16_t> ids;
    for (uint32_t n = 1; n <= kCount; ++n) {
        auto id = arena.intern(nthAttribute(n));
        ASSERT_TRUE(id);
        ids.push_back(*id);
    }
    EXPECT_EQ(std::set<uint16_t>(ids.begin(), ids.end()).size(), kCount);
    // Walking backwards looks up the most recently interned attributes first and the oldest last.
    // Each must still give its first id and round-trip through attribute().
    for (uint32_t n = kCount; n >= 1; --n) {
        ASSERT_EQ(arena.intern(nthAttribute(n)), ids[n - 1]) << n;
        ASSERT_EQ(arena.attribute(ids[n - 1]), nthAttribute(n)) << n;
    }
    // The extra entry is id 0, the empty attribute, which is never added again: interning it
    // returns 0.
    EXPECT_EQ(arena.attributeCount(), kCount + 1);
    EXPECT_EQ(arena.intern(Attribute::empty), 0);
}

TEST(CellArena, FullAttributeTablePacksTheEmptyAttribute) {
    CellArena arena(3, 16); // entry 0 plus two
    EXPECT_EQ(arena.intern(foreground(1, 0, 0)), 1);
    EXPECT_EQ(arena.intern(foreground(2, 0, 0)), 2);
    EXPECT_TRUE(arena.isAttributeTableFull());
    // A full table answers with an empty optional for an attribute it has not seen.
    EXPECT_FALSE(arena.intern(foreground(3, 0, 0)));
    EXPECT_EQ(arena.intern(foreground(1, 0, 0)), 1); // known ones still resolve
    EXPECT_EQ(arena.intern(Attribute::empty), 0);

    // The arguments are attribute, character, width, payload, semantic content code and
    // protection. The attribute cannot be interned, so the cell carries the empty attribute while
    // every other field survives.
    auto cell = arena.pack(foreground(3, 0, 0), U'x', WidthState::narrow, 9, 5, true);
    ASSERT_TRUE(cell);
    CharData data = arena.unpack(*cell);
    EXPECT_EQ(data.attribute, Attribute::empty);
    EXPECT_EQ(data.code, U'x');
    EXPECT_EQ(data.payload.code, 9);
    EXPECT_EQ(data.semanticContentCode, 5);
    EXPECT_TRUE(data.isProtected);

    // Even with zero capacity, the empty attribute resolves to 0; any cluster fails.
    CellArena none(0, 0);
    EXPECT_FALSE(none.intern(foreground(1, 0, 0)));
    EXPECT_EQ(none.intern(Attribute::empty), 0);
    EXPECT_FALSE(none.intern(std::u32string_view(U"e\u0301")));
}

TEST(CellArena, CapacitiesAreClamped) {
    CellArena arena(1'000'000, 100'000'000);
    // Attribute ids are limited to 65535 and cluster ids to 16,777,215 (2^24 - 1).
    EXPECT_EQ(arena.attributeCapacity(), 65535u);
    EXPECT_EQ(arena.graphemeCapacity(), 16'777'215u);
}

TEST(CellArena, FullGraphemeTableKeepsTheFirstScalar) {
    CellArena arena(16, 2);
    // Cluster ids start at 1. Re-interning a known cluster returns its old id without using a
    // slot, so only the third distinct cluster fails.
    EXPECT_EQ(arena.intern(std::u32string_view(U"e\u0301")), 1u);
    EXPECT_EQ(arena.intern(std::u32string_view(U"a\u0308")), 2u);
    EXPECT_EQ(arena.intern(std::u32string_view(U"e\u0301")), 1u);
    EXPECT_FALSE(arena.intern(std::u32string_view(U"o\u0303")));

    // The table is full, so packing falls back to a plain scalar cell holding the first scalar and
    // keeps the attribute.
    auto cell =
        arena.pack(foreground(1, 2, 3), std::u32string_view(U"o\u0303"), WidthState::narrow);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->kind(), CellKind::scalar);
    EXPECT_EQ(arena.unpack(*cell).getCharacter(), U"o");
    EXPECT_EQ(arena.unpack(*cell).attribute, foreground(1, 2, 3));
}

TEST(CellArena, ClustersAreCappedAndMustHoldValidScalars) {
    CellArena arena(16, 16);
    std::u32string endless = U"a";
    endless.append(1000, U'\u0301');
    auto id = arena.intern(std::u32string_view(endless));
    ASSERT_TRUE(id);
    // Only the first 32 scalars of the cluster are kept.
    EXPECT_EQ(arena.graphemeScalars(*id), std::u32string_view(endless).substr(0, 32));
    // The capped cluster is the same cluster as any longer one with the same prefix.
    endless.append(5, U'\u0302');
    EXPECT_EQ(arena.intern(std::u32string_view(endless)), id);

    struct Case {
        const char* name;
        std::u32string cluster;
        std::u32string kept;
    };
    // A surrogate, NUL or value above 0x10FFFF makes intern fail. Packing still yields a scalar
    // cell holding the first valid non-NUL scalar, or U+FFFD when there is none.
    const Case invalid[] = {
        {"surrogate inside", std::u32string{U'e', char32_t(0xD800)}, U"e"},
        {"nul inside", std::u32string{U'e', U'\0', U'\u0301'}, U"e"},
        {"invalid first", std::u32string{char32_t(0x110000), U'x'}, U"x"},
        {"nothing valid", std::u32string{char32_t(0xDC00), char32_t(0x110000)}, U"\uFFFD"},
    };
    for (const auto& c : invalid) {
        EXPECT_FALSE(arena.intern(std::u32string_view(c.cluster))) << c.name;
        auto cell =
            arena.pack(Attribute::empty, std::u32string_view(c.cluster), WidthState::narrow);
        ASSERT_TRUE(cell) << c.name;
        EXPECT_EQ(cell->kind(), CellKind::scalar) << c.name;
        EXPECT_EQ(arena.scalarValues(*cell), c.kept) << c.name;
    }
}

// The cluster index is open-addressed: clusters that differ in one scalar, in order or only
// in length must keep apart through every growth of the index, and a snapshot must find them
// under the same ids.
TEST(CellArena, ClusterIndexKeepsNearlyEqualClustersApart) {
    struct Family {
        const char* name;
        std::u32string (*nth)(uint32_t n);
    };
    // Family 1 makes n % 31 + 2 copies of one scalar, which changes every 31 values of n (lengths
    // 2 to 32). Family 2 makes "e" plus U+0300+n. Family 3 permutes three scalars, with the base
    // scalar changing every 6 values of n.
    const Family families[] = {
        {"growing prefixes",
         [](uint32_t n) { return std::u32string(n % 31 + 2, char32_t(0x1F468 + n / 31)); }},
        {"one scalar apart",
         [](uint32_t n) {
             return std::u32string{U'e', char32_t(0x300 + n)};
         }},
        {"same scalars reordered",
         [](uint32_t n) {
             std::u32string cluster{char32_t(0x1F468 + n / 6), U'\u200D', U'\u0301'};
             // Up to five swaps of neighbouring positions. Different counts can land on a
             // permutation already made, which is why a returned id may be an old one.
             for (uint32_t i = 0; i < n % 6; ++i) {
                 std::swap(cluster[i % 3], cluster[(i + 1) % 3]);
             }
             return cluster;
         }},
    };
    constexpr uint32_t kPerFamily = 900; // several doublings of the index
    CellArena arena(65535, 65535);
    std::vector<std::u32string> clusters;
    for (const auto& family : families) {
        for (uint32_t n = 0; n < kPerFamily; ++n) {
            const std::u32string cluster = family.nth(n);
            const auto id = arena.intern(std::u32string_view(cluster));
            ASSERT_TRUE(id) << family.name << " " << n;
            // Ids are handed out consecutively, so a new id must be exactly one past those seen. A
            // repeated id must still map back to the same scalars.
            if (*id > clusters.size()) {
                ASSERT_EQ(*id, clusters.size() + 1) << family.name << " " << n;
                clusters.push_back(cluster);
            }
            ASSERT_EQ(arena.graphemeScalars(*id), std::u32string_view(cluster))
                << family.name << " " << n;
        }
    }
    EXPECT_EQ(std::set<std::u32string>(clusters.begin(), clusters.end()).size(), clusters.size());
    // The first two families alone give 1800 distinct clusters, so passing this needs the
    // reordered family to add some of its own.
    EXPECT_GT(clusters.size(), 2 * kPerFamily);
    EXPECT_TRUE(arena.invariantsHold());
    // The snapshot must answer lookups with the live arena's ids, for every cluster made.
    auto snapshot = arena.snapshotCopy();
    EXPECT_TRUE(snapshot->invariantsHold());
    for (uint32_t id = 1; id <= clusters.size(); ++id) {
        EXPECT_EQ(arena.intern(std::u32string_view(clusters[id - 1])), id);
        EXPECT_EQ(snapshot->intern(std::u32string_view(clusters[id - 1])), id);
    }
}

// Joining answers from a cache keyed by the parent cell and the appended scalar: it must
// agree with interning the whole cluster for parents that share a scalar, for many more
// joins than the cache holds, and when the table is full.
TEST(CellArena, JoinedClustersMatchTheirWholeClusters) {
    std::vector<std::pair<PackedCell, std::u32string>> parents;
    for (char32_t c = U'a'; c < U'a' + 600; ++c) {
        // Each parent is a plain scalar cell with attribute id 0.
        parents.push_back({PackedCell::makeScalar(c, 0), std::u32string(1, c)});
    }
    // Joins that differ only in the parent, then only in the appended scalar: the second has
    // far more joins of one parent than the cache has entries.
    struct Pattern {
        const char* name;
        size_t parents;
        char32_t firstMark;
        char32_t endMark;
    };
    // The first pattern joins the marks 0x300 to 0x302 onto all 600 parents; the second joins 2000
    // marks onto "a" alone.
    const Pattern patterns[] = {
        {"many parents, one scalar", 600, 0x300, 0x303},
        {"one parent, many scalars", 1, 0x303, 0x303 + 2000},
    };
    // Each join makes one two-scalar cluster and one three-scalar cluster, giving (1800 + 2000) ×
    // 2 = 7600. The table is sized to end exactly full.
    constexpr uint32_t kClusters = (600 * 3 + 2000) * 2;
    CellArena arena(16, kClusters);
    for (const auto& pattern : patterns) {
        // The second pass must be answered from entries already made; graphemeCount at the end
        // shows it added none.
        for (int pass = 0; pass < 2; ++pass) {
            for (char32_t mark = pattern.firstMark; mark < pattern.endMark; ++mark) {
                for (size_t i = 0; i < pattern.parents; ++i) {
                    const std::u32string cluster = parents[i].second + mark;
                    const auto joined =
                        arena.internJoined(parents[i].first, std::u32string_view(cluster));
                    ASSERT_TRUE(joined) << pattern.name;
                    ASSERT_EQ(arena.graphemeScalars(*joined), std::u32string_view(cluster))
                        << pattern.name;
                    // Joining the cluster again, a cluster id as the parent this time.
                    const std::u32string longer = cluster + U'\u0301';
                    const auto again =
                        arena.internJoined(PackedCell::makeGrapheme(*joined, 0, WidthState::narrow),
                                           std::u32string_view(longer));
                    ASSERT_TRUE(again) << pattern.name;
                    ASSERT_EQ(arena.graphemeScalars(*again), std::u32string_view(longer))
                        << pattern.name;
                }
            }
        }
    }
    EXPECT_EQ(arena.graphemeCount(), kClusters);
    // Full: known joins still answer, new ones fail, both as interning does.
    for (char32_t mark = 0x300; mark < 0x305; ++mark) {
        for (size_t i = 0; i < 600; i += 7) {
            const std::u32string cluster = parents[i].second + mark;
            EXPECT_EQ(arena.internJoined(parents[i].first, std::u32string_view(cluster)),
                      arena.intern(std::u32string_view(cluster)));
        }
    }
    EXPECT_FALSE(arena.internJoined(parents[1].first, std::u32string_view(U"b\u0370")));
    EXPECT_TRUE(arena.invariantsHold());
}

TEST(CellArena, ReplacingContentKeepsAttributeAndFlags) {
    CellArena arena(16, 16);
    Attribute bold;
    bold.style = CharacterStyle::bold;
    // Payload 77, semantic content code 6 and the protected flag are set here so the replacements
    // below can show they are kept.
    auto cell = arena.pack(bold, U'e', WidthState::narrow, 77, 6, true);
    ASSERT_TRUE(cell);

    // The content becomes a wide two-scalar cluster while the attribute id, payload, semantic code
    // and protection stay as they were.
    PackedCell joined =
        arena.replacingContent(*cell, std::u32string_view(U"\u2764\uFE0F"), WidthState::wide);
    EXPECT_EQ(joined.kind(), CellKind::grapheme);
    EXPECT_EQ(arena.text(joined), "\u2764\uFE0F");
    EXPECT_EQ(joined.width(), 2);
    EXPECT_EQ(joined.attributeID(), cell->attributeID());
    EXPECT_EQ(joined.payloadCode(), 77);
    EXPECT_EQ(joined.semanticContentCode(), 6);
    EXPECT_TRUE(joined.isProtected());

    // Replacing with a scalar again gives exactly the cell a direct makeScalar with the same
    // fields would.
    PackedCell back = arena.replacingContent(joined, U'f', WidthState::narrow);
    EXPECT_EQ(back,
              PackedCell::makeScalar(U'f', cell->attributeID(), WidthState::narrow, 77, 6, true));

    // A compact blank has no attribute entry yet: writing into it interns its background.
    Attribute blue;
    blue.bg = Attribute::Color::ansi256(4);
    auto blank = arena.pack(blue, U'\0', WidthState::narrow, 5);
    ASSERT_TRUE(blank);
    PackedCell written = arena.replacingContent(*blank, U'z', WidthState::narrow);
    EXPECT_EQ(written.kind(), CellKind::scalar);
    EXPECT_EQ(arena.unpack(written).attribute, blue);
    EXPECT_EQ(written.payloadCode(), 5);
    // Writing NUL into the blank changes nothing, so no attribute entry is made.
    EXPECT_EQ(arena.replacingContent(*blank, U'\0', WidthState::narrow), *blank);
}

TEST(CellArena, SnapshotCopyReadsEverythingAndInternsNothing) {
    CellArena live(65535, 65535);
    auto early =
        live.pack(foreground(1, 1, 1), std::u32string_view(U"e\u0301"), WidthState::narrow);
    auto snapshot = live.snapshotCopy();
    EXPECT_TRUE(snapshot->isSnapshotCopy());
    EXPECT_EQ(snapshot->snapshotSourceIdentity(), live.identity());
    EXPECT_EQ(snapshot->unpack(*early), live.unpack(*early));
    // A snapshot refuses new attributes and clusters but resolves ones it already holds.
    EXPECT_FALSE(snapshot->intern(foreground(9, 9, 9)));
    EXPECT_FALSE(snapshot->intern(std::u32string_view(U"a\u0308")));
    EXPECT_EQ(snapshot->intern(foreground(1, 1, 1)), early->attributeID());

    auto late = live.pack(foreground(2, 2, 2), std::u32string_view(U"a\u0308"), WidthState::narrow);
    // This cell was packed after the snapshot was taken, so the snapshot unpacks it differently
    // until it is refreshed.
    EXPECT_NE(snapshot->unpack(*late), live.unpack(*late));
    snapshot->refreshSnapshot(live); // copies only the new suffix
    EXPECT_EQ(snapshot->unpack(*late), live.unpack(*late));
    EXPECT_EQ(snapshot->unpack(*early), live.unpack(*early));
    EXPECT_EQ(snapshot->attributeCount(), live.attributeCount());
    EXPECT_EQ(snapshot->graphemeCount(), live.graphemeCount());

    // After a reclamation the terminal has a new arena; the snapshot starts over.
    auto rebuilt = live.makeEmptyCopy();
    auto moved =
        rebuilt->pack(foreground(3, 3, 3), std::u32string_view(U"o\u0303"), WidthState::narrow);
    // The rebuilt arena has a new identity; refreshing from it moves the snapshot's source to that
    // arena.
    snapshot->refreshSnapshot(*rebuilt);
    EXPECT_EQ(snapshot->snapshotSourceIdentity(), rebuilt->identity());
    EXPECT_EQ(snapshot->unpack(*moved), rebuilt->unpack(*moved));
    EXPECT_EQ(snapshot->attributeCount(), rebuilt->attributeCount());
}

TEST(CellArena, ReclamationThresholds) {
    struct Case {
        uint32_t capacity;
        uint32_t liveBeyondEmpty;
        bool reclaimable;
    };
    // Attribute table: live count includes entry 0; rebuild only when at most 3/4 stays live.
    const Case cases[] = {
        {8, 0, true}, {8, 6, true}, {8, 7, false}, {4, 3, false}, {4, 2, true},
    };
    for (const auto& c : cases) {
        CellArena arena(c.capacity, c.capacity);
        std::vector<PackedCell> cells;
        // The bound n < capacity keeps the table from overflowing, since entry 0 takes one slot.
        // Each step adds one attribute cell and one cluster cell.
        for (uint32_t n = 1; n <= c.liveBeyondEmpty && n < c.capacity; ++n) {
            cells.push_back(*arena.pack(foreground(uint8_t(n), 0, 0), U'x', WidthState::narrow));
            std::u32string cluster{U'a', char32_t(0x300 + n)};
            cells.push_back(
                *arena.pack(Attribute::empty, std::u32string_view(cluster), WidthState::narrow));
        }
        CellArena::Usage usage(arena);
        usage.note(cells);
        // Usage counts distinct ids, not cells.
        usage.note(cells); // counting the same cell twice changes nothing
        // Entry 0 always counts as live, for example 1 + 3 = 4 for a capacity of 4 with 3 in use.
        EXPECT_EQ(usage.liveAttributeCount(), 1 + std::min(c.liveBeyondEmpty, c.capacity - 1));
        EXPECT_EQ(arena.canReclaimAttributes(usage), c.reclaimable)
            << c.capacity << "/" << c.liveBeyondEmpty;
    }

    // Four clusters fill a table of four. With all four live there is nothing to reclaim; with one
    // dead there is.
    CellArena graphemes(16, 4);
    std::vector<PackedCell> cells;
    for (char32_t mark = 0x300; mark < 0x304; ++mark) {
        std::u32string cluster{U'a', mark};
        cells.push_back(
            *graphemes.pack(Attribute::empty, std::u32string_view(cluster), WidthState::narrow));
    }
    CellArena::Usage all(graphemes);
    all.note(cells);
    EXPECT_EQ(all.liveGraphemeCount(), 4u);
    EXPECT_FALSE(graphemes.canReclaimGraphemes(all));
    CellArena::Usage three(graphemes);
    three.note(std::span(cells).first(3));
    EXPECT_TRUE(graphemes.canReclaimGraphemes(three));

    // In these three cases the retry distance is raised to 65536, passes 200,000 through
    // unchanged, and is cut to 1,048,576.
    EXPECT_EQ(CellArena::reclamationRetryBytes(10), 65536u);
    EXPECT_EQ(CellArena::reclamationRetryBytes(200 * 1000), 200'000u);
    EXPECT_EQ(CellArena::reclamationRetryBytes(uint64_t(1) << 40), 1'048'576u);
}

// The whole reclamation cycle as the terminal runs it: a full grapheme table, most clusters no
// longer on screen, re-encoding into a fresh arena makes room again.
TEST(CellArena, ReencodingIntoAFreshArenaFreesDeadEntries) {
    // After these four packs both tables refuse new entries, as the next two checks show.
    auto arena = std::make_shared<CellArena>(4, 4);
    std::vector<PackedCell> screen;
    for (char32_t mark = 0x300; mark < 0x304; ++mark) {
        std::u32string cluster{U'a', mark};
        screen.push_back(*arena->pack(foreground(uint8_t(mark), 0, 0), std::u32string_view(cluster),
                                      WidthState::narrow, 3, 6));
    }
    EXPECT_FALSE(arena->intern(std::u32string_view(U"z\u0301")));
    EXPECT_FALSE(arena->intern(foreground(99, 0, 0)));
    // Only the first cluster cell stays, joined by a scalar with the empty attribute and a palette
    // blank.
    screen.resize(1); // the rest scrolled away
    screen.push_back(*arena->pack(Attribute::empty, U'q', WidthState::narrow));
    screen.push_back(PackedCell::makePaletteBlank(9));

    CellArena::Usage usage(*arena);
    usage.note(screen);
    ASSERT_TRUE(arena->canReclaimGraphemes(usage));
    ASSERT_TRUE(arena->canReclaimAttributes(usage));

    // The Transcoder reads each cell from the old arena and interns what it uses in the fresh one,
    // so unpacking gives the same data from both.
    auto fresh = arena->makeEmptyCopy();
    CellArena::Transcoder transcode(*fresh, *arena);
    std::vector<PackedCell> reencoded;
    for (PackedCell cell : screen) {
        reencoded.push_back(transcode(cell));
    }
    for (size_t i = 0; i < screen.size(); ++i) {
        EXPECT_EQ(fresh->unpack(reencoded[i]), arena->unpack(screen[i])) << i;
    }
    EXPECT_EQ(fresh->graphemeCount(), 1u);
    // Two attributes: entry 0 and the surviving cell's foreground. The plain scalar uses the empty
    // attribute and the palette blank uses no entry.
    EXPECT_EQ(fresh->attributeCount(), 2u);
    EXPECT_TRUE(fresh->intern(std::u32string_view(U"z\u0301")));
    EXPECT_TRUE(fresh->intern(foreground(99, 0, 0)));
}

TEST(CellArena, TranscodingIntoAFullArenaDegradesLikePacking) {
    CellArena source(16, 16);
    // An attribute table holding only entry 0 and no cluster slots.
    CellArena full(1, 0); // only the empty attribute, no clusters
    auto cell = source.pack(foreground(1, 2, 3), std::u32string_view(U"e\u0301"), WidthState::wide,
                            11, 4, true);
    // Both the Transcoder and transcode() must degrade as pack does: first scalar, empty
    // attribute, with width, payload, semantic code and protection kept.
    for (PackedCell out :
         {CellArena::Transcoder(full, source)(*cell), full.transcode(*cell, source)}) {
        CharData data = full.unpack(out);
        EXPECT_EQ(data.getCharacter(), U"e");
        EXPECT_EQ(data.attribute, Attribute::empty);
        EXPECT_EQ(data.width, 2);
        EXPECT_EQ(data.payload.code, 11);
        EXPECT_EQ(data.semanticContentCode, 4);
        EXPECT_TRUE(data.isProtected);
    }
}

} // namespace
} // namespace orvik
