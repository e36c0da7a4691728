#pragma once
// Memory for the cells of lines. Blocks of one size are carved from chunks of 256 KiB mapped
// from the system, so a line of 80 cells costs its 640 bytes and nothing more: the C library's
// allocator adds 16 bytes to every block, a fifth of a byte per cell of scrollback. Freed
// blocks are reused first. A chunk whose blocks are all free is unmapped, which gives its
// pages back at once (freed heap memory in the middle of the C library's heap stays
// resident); the one chunk that emptied last is kept as a spare, so that a line freed and made
// again at a chunk's edge does not map and unmap a chunk each time.
//
// One pool serves the process behind its own lock: render snapshots free their lines on
// another thread than the one that made them. A line feed on a full scrollback recycles its
// line and never comes here.

#include "orvik/cells/PackedCell.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace orvik {

class CellBlockPool {
public:
    // Blocks of more cells than this come from the general allocator: no screen is that wide,
    // and a chunk must hold many blocks to be worth carving.
    static constexpr size_t kLargestPooledCells = 4096;
    static constexpr size_t kChunkBytes = 256 * 1024;

    // The process's pool. Never destroyed: lines may be freed while static objects are.
    static CellBlockPool& shared();

    CellBlockPool() = default;
    CellBlockPool(const CellBlockPool&) = delete;
    CellBlockPool& operator=(const CellBlockPool&) = delete;
    ~CellBlockPool();

    // Room for `cells` cells (at least 1), uninitialised. Throws std::bad_alloc like new.
    PackedCell* allocate(size_t cells);
    // `cells` must be what the block was allocated with.
    void release(PackedCell* block, size_t cells) noexcept;

    // Chunks mapped, and their bytes, for tests and diagnostics.
    size_t chunkCount() const;
    size_t chunkBytes() const;

private:
    struct Chunk;
    struct SizeClass {
        // Chunks with a free or never-carved block; allocation takes the last.
        std::vector<Chunk*> withRoom;
    };
    struct Chunk {
        std::byte* memory = nullptr;
        size_t bytes = 0; // mapped
        size_t blockBytes = 0;
        SizeClass* sizeClass = nullptr;
        uint32_t capacity = 0;    // blocks
        uint32_t carved = 0;      // blocks handed out at least once, from the start
        uint32_t live = 0;        // blocks in use
        void* freeList = nullptr; // freed blocks, each holding the next one's address
        bool listedWithRoom = false;
    };
    struct Unmapper {
        void operator()(Chunk* chunk) const noexcept;
    };

    static void* take(Chunk& chunk) noexcept;
    // Forgets the chunk and unmaps its memory: `chunk` is gone afterwards.
    void dropChunk(Chunk& chunk) noexcept;

    mutable std::mutex _mutex;
    std::unordered_map<size_t, SizeClass> _classes; // by cells per block; never erased
    size_t _lastCells = 0;
    SizeClass* _lastClass = nullptr;
    // Every chunk by its first byte, to find a freed block's chunk.
    std::map<uintptr_t, std::unique_ptr<Chunk, Unmapper>> _chunks;
    Chunk* _spare = nullptr; // an empty chunk kept mapped
    size_t _chunkBytes = 0;
};

} // namespace orvik
