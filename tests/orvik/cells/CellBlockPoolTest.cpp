// The pool behind line storage: blocks hold what is written to them without overlapping,
// freed blocks are reused before a chunk is added, emptied chunks go back to the system but
// for one spare across all sizes, blocks too large to pool bypass the chunks, and blocks made
// on one thread may be freed on another.
#include "orvik/cells/CellBlockPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace orvik {
namespace {

struct Block {
    PackedCell* cells;
    size_t count;
    uint64_t tag;
};

void write(const Block& block) {
    for (size_t i = 0; i < block.count; ++i) {
        block.cells[i] = PackedCell(block.tag * 1000003 + i);
    }
}

bool intact(const Block& block) {
    for (size_t i = 0; i < block.count; ++i) {
        if (block.cells[i] != PackedCell(block.tag * 1000003 + i)) {
            return false;
        }
    }
    return true;
}

TEST(CellBlockPool, BlocksOfMixedSizesKeepTheirContent) {
    CellBlockPool pool;
    std::mt19937 random(3);
    const size_t sizes[] = {1, 80, 132, 200, 80, 4096, 5000};
    std::vector<Block> live;
    for (uint64_t tag = 0; tag < 3000; ++tag) {
        if (!live.empty() && random() % 3 == 0) {
            const size_t victim = random() % live.size();
            ASSERT_TRUE(intact(live[victim])) << "tag " << live[victim].tag;
            pool.release(live[victim].cells, live[victim].count);
            live.erase(live.begin() + std::ptrdiff_t(victim));
        }
        const size_t count = sizes[random() % std::size(sizes)];
        live.push_back({pool.allocate(count), count, tag});
        write(live.back());
    }
    for (const Block& block : live) {
        ASSERT_TRUE(intact(block)) << "tag " << block.tag;
        pool.release(block.cells, block.count);
    }
}

TEST(CellBlockPool, FreedBlocksAreReusedAndEmptyChunksReturned) {
    CellBlockPool pool;
    const size_t perChunk = CellBlockPool::kChunkBytes / (80 * sizeof(PackedCell));
    std::vector<PackedCell*> blocks;
    for (size_t i = 0; i < 3 * perChunk; ++i) {
        blocks.push_back(pool.allocate(80));
    }
    EXPECT_EQ(pool.chunkCount(), 3u);
    EXPECT_EQ(pool.chunkBytes(), 3 * CellBlockPool::kChunkBytes);

    // A freed block comes back before any chunk is added.
    PackedCell* freed = blocks[perChunk + 5];
    pool.release(freed, 80);
    EXPECT_EQ(pool.allocate(80), freed);
    EXPECT_EQ(pool.chunkCount(), 3u);

    for (PackedCell* block : blocks) {
        pool.release(block, 80);
    }
    EXPECT_EQ(pool.chunkCount(), 1u); // the spare
    const std::set<PackedCell*> before(blocks.begin(), blocks.end());
    PackedCell* again = pool.allocate(80);
    EXPECT_TRUE(before.count(again));
    pool.release(again, 80);

    // Lines of another width emptying their chunk replace the spare: a resize that moves
    // every line to a new width leaves one empty chunk, not one per width it passed.
    for (size_t cols : {81, 82, 83}) {
        pool.release(pool.allocate(cols), cols);
    }
    EXPECT_EQ(pool.chunkCount(), 1u);
}

TEST(CellBlockPool, LargeBlocksBypassTheChunks) {
    CellBlockPool pool;
    PackedCell* large = pool.allocate(CellBlockPool::kLargestPooledCells + 1);
    EXPECT_EQ(pool.chunkCount(), 0u);
    large[CellBlockPool::kLargestPooledCells] = PackedCell(7);
    pool.release(large, CellBlockPool::kLargestPooledCells + 1);
    pool.release(nullptr, 80); // nothing
    EXPECT_EQ(pool.chunkCount(), 0u);
}

TEST(CellBlockPool, BlocksFreedOnAnotherThread) {
    // Render snapshots free their lines on the render thread while the terminal makes new ones.
    CellBlockPool pool;
    std::vector<Block> made(4000);
    std::atomic<size_t> ready{0};
    std::thread freer([&] {
        for (size_t i = 0; i < made.size(); ++i) {
            while (ready.load(std::memory_order_acquire) <= i) {
                std::this_thread::yield();
            }
            EXPECT_TRUE(intact(made[i])) << "tag " << made[i].tag;
            pool.release(made[i].cells, made[i].count);
        }
    });
    for (size_t i = 0; i < made.size(); ++i) {
        const size_t count = i % 2 ? 80 : 200;
        made[i] = {pool.allocate(count), count, i};
        write(made[i]);
        ready.store(i + 1, std::memory_order_release);
    }
    freer.join();
    EXPECT_LE(pool.chunkCount(), 1u);
}

} // namespace
} // namespace orvik
