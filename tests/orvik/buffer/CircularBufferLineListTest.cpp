/*
 * Tests CircularBufferLineList, the ring of BufferLine slots behind a buffer's lines. A random run
 * checks each operation against a std::deque of tags, and fixed cases check that recycling reuses
 * the slot, that storage grows with use, that blank slots are built from the blank template, that
 * bad ranges are refused, and that pushed lines take the ring's arena. Each line is told apart by
 * the scalar in its first cell.
 */
#include "BufferTestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

namespace orvik {
namespace {

using testing::makeArena;

// Lines are told apart by the tag in their first cell; 0 is a never-written slot.
BufferLine tagged(const std::shared_ptr<CellArena>& arena, char32_t tag) {
    // Three cells wide, the same width as the blank template the tests set, with the tag in cell
    // 0.
    BufferLine line(arena, 3);
    line.setCell(0, PackedCell::makeScalar(tag, 0));
    return line;
}

char32_t tagOf(const BufferLine& line) {
    // An unmaterialised slot reads as 0 without reading any cell; a cleared line also reads 0,
    // because its empty first cell has scalar 0.
    return line.isMaterialized() ? line.cell(0).scalar() : 0;
}

std::deque<char32_t> tags(const CircularBufferLineList& ring) {
    std::deque<char32_t> out;
    for (const BufferLine* line : ring.getArray()) {
        out.push_back(tagOf(*line));
    }
    return out;
}

// Random operations on the ring and on a deque of tags must agree, through growth, pushes
// past the maximum, trims, splices and rotations across the wrap point.
TEST(CircularBufferLineList, AgreesWithADequeModel) {
    auto arena = makeArena();
    // A fixed seed makes every run draw the same operations, so the step and op in a failure
    // message point to the same state each time.
    std::mt19937 random(20240613);
    // A maximum of 1 makes every push after the first drop the oldest line; the larger maximums
    // leave room for trims, splices and moves before the ring fills.
    for (int maxLength : {1, 5, 37}) {
        CircularBufferLineList ring(maxLength);
        ring.setBlankTemplate({arena, 3, PackedCell(), {}});
        std::deque<char32_t> model;
        char32_t next = U'A';
        // Tags cycle through the scalars from A to z and are never 0, so no written line is
        // mistaken for a blank slot.
        auto nextTag = [&] { return next = next == U'z' ? U'A' : next + 1; };
        for (int step = 0; step < 4000; ++step) {
            // Ops 0 and 1 both push, so pushes come twice as often as any other op and keep the
            // ring near its maximum.
            int op = int(random() % 8);
            // n is a valid index, or 0 when the model is empty, which trimStart and splice accept
            // as a no-op count or position.
            int n = model.empty() ? 0 : int(random() % model.size());
            switch (op) {
            case 0:
            case 1: {
                char32_t tag = nextTag();
                bool dropped = ring.push(tagged(arena, tag));
                // push reports a drop exactly when the ring was already at its maximum.
                EXPECT_EQ(dropped, int(model.size()) == maxLength);
                if (dropped) {
                    model.pop_front();
                }
                model.push_back(tag);
                break;
            }
            case 2:
                ring.trimStart(n);
                model.erase(model.begin(), model.begin() + n);
                break;
            case 3: {
                int start = int(random() % (model.size() + 1));
                // start may equal the size, an append, and remove never runs past the end.
                int remove = int(random() % (model.size() - start + 1));
                int insert = int(random() % 4);
                std::vector<BufferLine> items;
                std::deque<char32_t> inserted;
                for (int i = 0; i < insert; ++i) {
                    inserted.push_back(nextTag());
                    items.push_back(tagged(arena, inserted.back()));
                }
                int trimmed = ring.splice(start, remove, std::move(items));
                model.erase(model.begin() + start, model.begin() + start + remove);
                model.insert(model.begin() + start, inserted.begin(), inserted.end());
                // splice returns how many lines it trimmed from the front to stay within the
                // maximum; the model trims the same count.
                int excess = std::max(int(model.size()) - maxLength, 0);
                EXPECT_EQ(trimmed, excess);
                model.erase(model.begin(), model.begin() + excess);
                break;
            }
            case 4:
                if (!model.empty()) {
                    // bottom lies between n and the last index, so the range is always valid; line
                    // n leaves, the lines up to bottom move up one, and a cleared line takes
                    // bottom.
                    int bottom = n + int(random() % (model.size() - n));
                    auto result =
                        ring.shiftUpAndRecycleLines(n, bottom, PackedCell(), WrapCause::none, {});
                    EXPECT_EQ(result.error, nullptr);
                    model.erase(model.begin() + n);
                    model.insert(model.begin() + bottom, char32_t(0));
                    // The recycled line is cleared: its tag cell is empty now.
                    EXPECT_EQ(tagOf(ring.peek(bottom)), 0u);
                    EXPECT_TRUE(ring.peek(bottom).isMaterialized());
                }
                break;
            case 5:
                // Tried only on a full ring, where the front slot becomes the last one, cleared.
                if (ring.isFull()) {
                    ring.recycleOldestAsNewest(PackedCell(), WrapCause::none, {});
                    model.pop_front();
                    model.push_back(0);
                }
                break;
            case 6:
                if (!model.empty()) {
                    int to = int(random() % model.size());
                    ring.moveLine(n, to);
                    char32_t tag = model[size_t(n)];
                    model.erase(model.begin() + n);
                    model.insert(model.begin() + to, tag);
                }
                break;
            case 7:
                // pushBlank drops the oldest line at the maximum, like push, and adds a slot that
                // reads as 0.
                ring.pushBlank();
                if (int(model.size()) == maxLength) {
                    model.pop_front();
                }
                model.push_back(0);
                break;
            }
            // ASSERT stops this maximum's run at the first mismatch, so the later steps don't each
            // report the same fault.
            ASSERT_EQ(tags(ring), model) << "max " << maxLength << " step " << step << " op " << op;
            ASSERT_LE(ring.capacity(), maxLength);
        }
    }
}

TEST(CircularBufferLineList, RecyclingAFullRingMovesNothing) {
    auto arena = makeArena();
    CircularBufferLineList ring(4);
    ring.setBlankTemplate({arena, 3, PackedCell(), {}});
    // The string literal's array ends with a terminating 0, which the check skips.
    for (char32_t tag : U"abcd") {
        if (tag) {
            ring.push(tagged(arena, tag));
        }
    }
    ASSERT_TRUE(ring.isFull());
    const BufferLine* slotOfOldest = &ring.peek(0);
    const PackedCell* cellsOfOldest = ring.peek(0).cells().data();
    const uint64_t identity = ring.peek(0).renderIdentity();

    BufferLine& recycled =
        ring.recycleOldestAsNewest(PackedCell::makeScalar(U'e', 0), WrapCause::screenEdge, {});
    EXPECT_EQ(&recycled, slotOfOldest);
    EXPECT_EQ(&ring.peek(3), slotOfOldest);
    EXPECT_EQ(recycled.cells().data(), cellsOfOldest);
    EXPECT_EQ(recycled.renderIdentity(), identity);
    // The slot, its cell storage and its render identity are all kept; only the recycle generation
    // counts up from 0 to 1.
    EXPECT_EQ(recycled.recycleGeneration(), 1u);
    EXPECT_EQ(recycled.wrapCause(), WrapCause::screenEdge);
    EXPECT_EQ(tags(ring), (std::deque<char32_t>{U'b', U'c', U'd', U'e'}));
    EXPECT_EQ(ring.capacity(), 4);
}

TEST(CircularBufferLineList, GrowsWithUseNotWithItsMaximum) {
    CircularBufferLineList ring(CircularBufferLineList::kMaxLength);
    for (int i = 0; i < 100; ++i) {
        ring.pushBlank();
    }
    EXPECT_EQ(ring.count(), 100);
    // A maximum of kMaxLength does not reserve that many slots; 100 lines keep the capacity under
    // 256.
    EXPECT_LT(ring.capacity(), 256);
}

TEST(CircularBufferLineList, BlankSlotsMaterialiseFromTheTemplate) {
    auto arena = makeArena();
    CircularBufferLineList ring(4);
    BidiPresentationState rtl;
    rtl.fallbackDirection = BidiDirection::rightToLeft;
    ring.setBlankTemplate({arena, 7, PackedCell(), rtl});
    ring.pushBlank();
    // peek leaves the slot as it is, while operator[] materialises it with the template's 7 cells
    // and its bidi state.
    EXPECT_FALSE(ring.peek(0).isMaterialized());
    BufferLine& line = ring[0];
    EXPECT_TRUE(line.isMaterialized());
    EXPECT_EQ(line.count(), 7);
    EXPECT_EQ(line.bidiState(), rtl);
    EXPECT_EQ(line.wrapCause(), WrapCause::none);
}

TEST(CircularBufferLineList, RefusesBadRangesWithoutChangingAnything) {
    auto arena = makeArena();
    CircularBufferLineList ring(4);
    ring.setBlankTemplate({arena, 3, PackedCell(), {}});
    ring.push(tagged(arena, U'a'));
    ring.push(tagged(arena, U'b'));
    struct Case {
        int top;
        int bottom;
        const char* error;
    };
    for (Case test :
         {Case{-1, 1, "top < 0"}, Case{1, 0, "bottom < top"}, Case{0, 2, "bottom >= count"}}) {
        auto result =
            ring.shiftUpAndRecycleLines(test.top, test.bottom, PackedCell(), WrapCause::none, {});
        ASSERT_NE(result.error, nullptr);
        EXPECT_STREQ(result.error, test.error);
    }
    EXPECT_EQ(tags(ring), (std::deque<char32_t>{U'a', U'b'}));
}

TEST(CircularBufferLineList, PushedLinesAdoptTheRingsArena) {
    auto own = makeArena();
    auto other = makeArena();
    // The extra attribute makes the two arenas give different ids, so a kept id would decode to a
    // different attribute in own.
    other->intern(testing::foreground(3));
    Attribute red;
    red.fg = Attribute::Color::ansi256(1);
    BufferLine line(other, 2);
    line.setCharData(0, CharData(red, U'r'));

    CircularBufferLineList ring(4);
    ring.setBlankTemplate({own, 2, PackedCell(), {}});
    ring.push(std::move(line));
    EXPECT_EQ(ring.peek(0).arena(), own);
    // The attribute still reads red after the move to own, so it came across by value, not by id.
    EXPECT_EQ(ring.peek(0).charData(0).attribute, red);
}

} // namespace
} // namespace orvik
