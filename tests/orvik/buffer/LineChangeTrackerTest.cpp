#include "orvik/buffer/LineChangeTracker.h"

#include "BufferTestSupport.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

using testing::makeBuffer;
using testing::newLine;
using testing::print;

TEST(LineChangeTracker, ReportsEditedRowsOnly) {
    auto buffer = makeBuffer(10, 5, 10);
    LineChangeTracker tracker;
    EXPECT_EQ(tracker.changedScreenRows(*buffer, 5), (RowRange{0, 4})); // nothing recorded
    tracker.record(*buffer, 5);
    EXPECT_EQ(tracker.changedScreenRows(*buffer, 5), std::nullopt);

    buffer->setY(1);
    print(*buffer, U"a");
    buffer->setY(3);
    buffer->screenLine(3).setWrapCause(WrapCause::soft);
    EXPECT_EQ(tracker.changedScreenRows(*buffer, 5), (RowRange{1, 3}));
    EXPECT_EQ(tracker.changedBufferRows(*buffer, 5), (RowRange{1, 3}));
    EXPECT_EQ(tracker.changedScreenRows(*buffer, 4), (RowRange{0, 3})); // the size changed
    tracker.record(*buffer, 5);
    EXPECT_EQ(tracker.changedScreenRows(*buffer, 5), std::nullopt);
}

TEST(LineChangeTracker, ScrollingMovesRowsThatDidNotChange) {
    // Through appending (the ring has room) and through recycling (it is full).
    for (int scrollback : {10, 0}) {
        auto buffer = makeBuffer(10, 4, scrollback);
        for (int row = 0; row < 4; ++row) {
            buffer->setY(row);
            buffer->setX(0);
            print(*buffer, std::u32string(1, char32_t(U'a' + row)));
        }
        LineChangeTracker tracker;
        tracker.record(*buffer, 4);
        newLine(*buffer); // on the bottom row: one line scrolls
        print(*buffer, U"e");
        // Every screen row shows another line now ...
        EXPECT_EQ(tracker.changedScreenRows(*buffer, 4), (RowRange{0, 3})) << scrollback;
        // ... but by place in the buffer only the new bottom line is new.
        EXPECT_EQ(tracker.changedBufferRows(*buffer, 4), (RowRange{3, 3})) << scrollback;
    }
}

TEST(LineChangeTracker, ARecycledLineIsReportedAlthoughItIsTheSameObject) {
    auto buffer = makeBuffer(10, 2, 0);
    print(*buffer, U"x");
    LineChangeTracker tracker;
    tracker.record(*buffer, 2);
    buffer->setY(1);
    const uint64_t top = buffer->screenLine(0).renderIdentity();
    newLine(*buffer); // full ring of 2: the top line comes back as the bottom one
    EXPECT_EQ(buffer->screenLine(1).renderIdentity(), top);
    EXPECT_EQ(tracker.changedBufferRows(*buffer, 2), (RowRange{1, 1}));
}

} // namespace
} // namespace orvik
