/*
 * Lends out cell blocks of one size per class, carved from mapped chunks, and takes them back.
 * allocate finds the class for a cell count and maps a chunk when no chunk of that class has room.
 * release finds the block's chunk by address, pushes the block onto that chunk's free list and
 * keeps the newest empty chunk as the spare. Every piece of state is shared behind _mutex.
 */
#include "orvik/cells/CellBlockPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace orvik {

CellBlockPool& CellBlockPool::shared() {
    // Deliberately leaked: a line destroyed during static destruction still needs its pool.
    static CellBlockPool* const pool = new CellBlockPool();
    return *pool;
}

CellBlockPool::~CellBlockPool() = default;

// Runs when a chunk's unique_ptr is destroyed, which dropChunk causes by erasing it from _chunks:
// first the mapping goes, then the bookkeeping struct.
void CellBlockPool::Unmapper::operator()(Chunk* chunk) const noexcept {
    munmap(chunk->memory, chunk->bytes);
    delete chunk;
}

// Freed blocks are reused before new ones are carved, so the untouched tail of a chunk stays
// unwritten. The first pointer-sized bytes of a freed block hold the next free address, and memcpy
// reads them from raw cell memory.
void* CellBlockPool::take(Chunk& chunk) noexcept {
    void* block;
    if (chunk.freeList) {
        block = chunk.freeList;
        std::memcpy(&chunk.freeList, block, sizeof(void*));
    } else {
        block = chunk.memory + size_t(chunk.carved) * chunk.blockBytes;
        ++chunk.carved;
    }
    ++chunk.live;
    return block;
}

PackedCell* CellBlockPool::allocate(size_t cells) {
    // A count of 0 is served as 1, as release does, so both sides agree on the size class.
    cells = std::max<size_t>(cells, 1);
    if (cells > kLargestPooledCells) {
        return static_cast<PackedCell*>(::operator new(cells * sizeof(PackedCell)));
    }
    std::lock_guard lock(_mutex);
    // Nearly every line of a terminal has the same width: skip the lookup for it.
    if (cells != _lastCells) {
        // operator[] creates the class on first use. unordered_map keeps element addresses across
        // rehashing, and classes are never erased, so the cached pointer stays valid.
        _lastClass = &_classes[cells];
        _lastCells = cells;
    }
    SizeClass& sizeClass = *_lastClass;
    if (sizeClass.withRoom.empty()) {
        const size_t blockBytes = cells * sizeof(PackedCell);
        // With 640-byte blocks, for example, 262144 / 640 = 409 blocks, and 384 bytes at the end
        // stay unused.
        const auto capacity = uint32_t(kChunkBytes / blockBytes);
        // Whole pages, and the blocks exactly: nothing past the last block is touched.
        void* memory =
            mmap(nullptr, kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            throw std::bad_alloc();
        }
        std::unique_ptr<Chunk, Unmapper> chunk(new Chunk{
            static_cast<std::byte*>(memory), kChunkBytes, blockBytes, &sizeClass, capacity});
        chunk->listedWithRoom = true;
        sizeClass.withRoom.push_back(chunk.get());
        _chunkBytes += kChunkBytes;
        const auto address = reinterpret_cast<uintptr_t>(chunk->memory);
        _chunks.emplace(address, std::move(chunk));
    }
    Chunk& chunk = *sizeClass.withRoom.back();
    // This chunk is about to gain a live block, so it can no longer be the empty spare.
    if (&chunk == _spare) {
        _spare = nullptr;
    }
    void* block = take(chunk);
    // A chunk is full when it has no freed block and nothing left to carve. It rejoins withRoom
    // when release frees one of its blocks.
    if (!chunk.freeList && chunk.carved == chunk.capacity) {
        sizeClass.withRoom.pop_back();
        chunk.listedWithRoom = false;
    }
    return static_cast<PackedCell*>(block);
}

void CellBlockPool::release(PackedCell* block, size_t cells) noexcept {
    if (!block) {
        return;
    }
    cells = std::max<size_t>(cells, 1);
    if (cells > kLargestPooledCells) {
        ::operator delete(block);
        return;
    }
    std::lock_guard lock(_mutex);
    // The block must come from this pool. Chunks never overlap, so the last chunk that starts at
    // or before the address is the one holding it.
    auto found = _chunks.upper_bound(reinterpret_cast<uintptr_t>(block));
    --found; // the chunk that starts at or before the block: its own
    Chunk& chunk = *found->second;
    std::memcpy(static_cast<void*>(block), &chunk.freeList, sizeof(void*));
    chunk.freeList = block;
    --chunk.live;
    if (!chunk.listedWithRoom) {
        chunk.listedWithRoom = true;
        chunk.sizeClass->withRoom.push_back(&chunk);
    }
    // Only one empty chunk stays mapped: the newly emptied chunk replaces the spare, and the older
    // spare is unmapped.
    if (chunk.live == 0) {
        Chunk* previous = std::exchange(_spare, &chunk);
        if (previous) {
            dropChunk(*previous);
        }
    }
}

void CellBlockPool::dropChunk(Chunk& chunk) noexcept {
    std::vector<Chunk*>& withRoom = chunk.sizeClass->withRoom;
    auto listed = std::find(withRoom.begin(), withRoom.end(), &chunk);
    if (listed != withRoom.end()) {
        withRoom.erase(listed);
    }
    _chunkBytes -= chunk.bytes;
    _chunks.erase(reinterpret_cast<uintptr_t>(chunk.memory));
}

size_t CellBlockPool::chunkCount() const {
    std::lock_guard lock(_mutex);
    return _chunks.size();
}

size_t CellBlockPool::chunkBytes() const {
    std::lock_guard lock(_mutex);
    return _chunkBytes;
}

} // namespace orvik
