#pragma once
// The interning arena behind packed cells: attributes and grapheme clusters are stored once
// and cells refer to them by id, so a line stays a flat array of 64-bit words. A terminal's
// normal and alternate buffers share one arena; it is touched only under the terminal lock.
// Snapshot copies are immutable once built and may be read from the render thread.
//
// Ids are never freed one by one. When a table fills, the terminal counts the ids still in use
// (Usage), and if enough are dead it re-encodes both buffers into a fresh arena (Transcoder).

#include "orvik/cells/Attribute.h"
#include "orvik/cells/CharData.h"
#include "orvik/cells/PackedCell.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvik {

class CellArena {
public:
    static constexpr uint32_t kMaxAttributeCapacity = 65535;
    static constexpr uint32_t kMaxGraphemeCapacity = PackedCell::kMaxGraphemeID;
    // Longest cluster kept: a base character followed by endless combining marks must not
    // grow a cell without bound. Joiners beyond this are dropped.
    static constexpr size_t kMaxGraphemeScalars = 32;
    static constexpr size_t kGraphemeBlockSize = 256;

    // Capacities are clamped to 0-65535 attributes and 0-16,777,215 clusters.
    CellArena(uint32_t attributeCapacity, uint32_t graphemeCapacity);
    ~CellArena();
    CellArena(const CellArena&) = delete;
    CellArena& operator=(const CellArena&) = delete;

    // An empty arena with the same capacities, for re-encoding after a reclamation.
    std::shared_ptr<CellArena> makeEmptyCopy() const;
    // An immutable copy for a render snapshot: it reads every id of this arena and never
    // interns anything new.
    std::shared_ptr<CellArena> snapshotCopy() const;
    // Brings a snapshot copy up to date with `source`. When the snapshot already copies
    // `source`, only the entries added since are copied (the tables only grow).
    void refreshSnapshot(const CellArena& source);

    uint64_t identity() const { return _identity; }
    bool isSnapshotCopy() const { return _isSnapshotCopy; }
    // The identity of the arena a snapshot copies; absent for a live arena.
    std::optional<uint64_t> snapshotSourceIdentity() const { return _snapshotSource; }

    uint32_t attributeCapacity() const { return _attributeCapacity; }
    uint32_t graphemeCapacity() const { return _graphemeCapacity; }
    // Includes entry 0 (Attribute::empty).
    uint32_t attributeCount() const { return uint32_t(_attributes.size()); }
    uint32_t graphemeCount() const { return _graphemeCount; }
    bool isAttributeTableFull() const { return attributeCount() >= _attributeCapacity; }
    bool isGraphemeTableFull() const { return _graphemeCount >= _graphemeCapacity; }

    // The id of `attribute`; absent when the table is full or this is a snapshot copy and the
    // attribute is new. Attribute::empty is always 0.
    std::optional<uint16_t> intern(const Attribute& attribute) {
        return intern(InternedAttributeKey::from(attribute));
    }
    // The same for an attribute in its two-word form. Inline: SGR interns on every change, and
    // an attribute already known costs one probe of the dictionary.
    std::optional<uint16_t> intern(const InternedAttributeKey& key) {
        if (key == InternedAttributeKey{}) {
            return 0;
        }
        if (const uint16_t id = internedID(key)) {
            return id;
        }
        return addNewAttribute(key);
    }
    // The id of a key already interned; 0 when it is not (and for the empty key, whose id is 0).
    uint16_t internedID(const InternedAttributeKey& key) const {
        if (_attributeSlots.empty()) {
            return 0;
        }
        return uint16_t(_attributeSlots[findAttributeSlot(key)].word1 >> kSlotIDShift);
    }
    // The id (>= 1) of a cluster of valid scalars, of which at most kMaxGraphemeScalars are
    // kept. Absent when the table is full, the cluster is empty or holds an invalid scalar.
    std::optional<uint32_t> intern(std::u32string_view graphemes);
    // The same for `cluster` made by appending one scalar to the content of `parent`, a cell
    // of this arena: a cluster grows by one scalar at a time, and a cache of recent joins
    // answers the same join again without hashing and comparing the whole cluster.
    std::optional<uint32_t> internJoined(PackedCell parent, std::u32string_view cluster);

    // The attribute of an id; unknown ids read as Attribute::empty.
    Attribute attribute(uint16_t id) const;
    // The scalars of a cluster id; empty for unknown ids. Valid as long as the arena lives.
    std::u32string_view graphemeScalars(uint32_t id) const;

    // Packs one cell. Absent only when the semantic code is above 6 or the character is
    // invalid (a surrogate or above U+10FFFF). A full attribute table packs Attribute::empty;
    // a full grapheme table keeps the cluster's first scalar. An empty `character` is the
    // empty cell (scalar 0).
    std::optional<PackedCell> pack(const Attribute& attribute, char32_t character,
                                   WidthState widthState, uint16_t payloadCode = 0,
                                   uint8_t semanticContentCode = 0, bool isProtected = false);
    std::optional<PackedCell> pack(const Attribute& attribute, std::u32string_view character,
                                   WidthState widthState, uint16_t payloadCode = 0,
                                   uint8_t semanticContentCode = 0, bool isProtected = false);
    std::optional<PackedCell> pack(const CharData& data);

    // Whether a cell of this arena is well formed: a valid encoding, a defined width state, an
    // attribute id and a cluster id that this arena has handed out, no attribute bits on a
    // colour-only blank.
    bool isValidCell(PackedCell cell) const;
    // The tables within their capacities and consistent with their indexes. For tests and
    // fuzzing.
    bool invariantsHold() const;
    // Approximately the heap the tables hold. O(clusters).
    size_t allocatedBytes() const;

    CharData unpack(PackedCell cell) const;
    // The attribute of a cell, including the background of a compact blank cell.
    Attribute attribute(PackedCell cell) const;

    // The cell with new content and width, keeping its attribute and flags.
    PackedCell replacingContent(PackedCell cell, char32_t character, WidthState widthState);
    PackedCell replacingContent(PackedCell cell, std::u32string_view character,
                                WidthState widthState);
    // The same with a cluster already interned here.
    PackedCell replacingContent(PackedCell cell, uint32_t graphemeID, WidthState widthState);

    // A cell's content without unpacking it; empty for empty and colour-only cells.
    std::u32string scalarValues(PackedCell cell) const;
    std::string text(PackedCell cell) const;

    // Ids still referenced by a set of cells, for deciding whether a reclamation pays off.
    class Usage {
    public:
        explicit Usage(const CellArena& arena);
        void note(PackedCell cell);
        void note(std::span<const PackedCell> cells);
        // Includes entry 0, which is always live.
        uint32_t liveAttributeCount() const { return _liveAttributes; }
        uint32_t liveGraphemeCount() const { return _liveGraphemes; }

    private:
        std::vector<uint64_t> _attributeBits;
        std::vector<uint64_t> _graphemeBits;
        uint32_t _liveAttributes = 1;
        uint32_t _liveGraphemes = 0;
    };

    // Whether re-encoding into a fresh arena frees enough of a table to be worth it: not when
    // more than three quarters of it is still live.
    bool canReclaimAttributes(const Usage& usage) const;
    bool canReclaimGraphemes(const Usage& usage) const;
    // After a reclamation that did not pay off, interning fails fast for this many more bytes
    // of input: the cell count of the larger buffer, clamped to 64 KiB-1 MiB.
    static uint32_t reclamationRetryBytes(uint64_t largestBufferCells);

    // Re-encodes cells of `source` into `target`, remembering each id it has mapped, so that
    // re-encoding whole screens interns every attribute and cluster once.
    class Transcoder {
    public:
        Transcoder(CellArena& target, const CellArena& source);
        PackedCell operator()(PackedCell cell);

    private:
        uint16_t mapAttribute(uint16_t sourceID);

        CellArena& _target;
        const CellArena& _source;
        // Source id -> target id + 1, or kFailed when the target could not intern it. Hash maps
        // rather than arrays: copying one line between arenas maps only a handful of ids.
        std::unordered_map<uint32_t, uint32_t> _attributeMap;
        std::unordered_map<uint32_t, uint32_t> _graphemeMap;
        // Cells of a line mostly share an attribute.
        uint16_t _lastSourceAttribute = 0;
        uint16_t _lastTargetAttribute = 0;
    };
    // One cell of another arena re-encoded into this one.
    PackedCell transcode(PackedCell cell, const CellArena& source);

private:
    using PackedAttribute = std::array<uint8_t, 14>;
    using GraphemeBlock = std::array<std::u32string, kGraphemeBlockSize>;

    // A key the dictionary does not hold: added unless the table is full or this is a snapshot.
    std::optional<uint16_t> addNewAttribute(const InternedAttributeKey& key);
    InternedAttributeKey keyOf(uint16_t id) const;
    // The index of the dictionary slot that holds `key`, or of the free slot where it would go.
    size_t findAttributeSlot(const InternedAttributeKey& key) const {
        const size_t mask = _attributeSlots.size() - 1;
        size_t index = size_t(key.mix(_hashSeed) >> _attributeSlotShift);
        for (;; index = (index + 1) & mask) {
            const AttributeSlot& slot = _attributeSlots[index];
            if (slot.word1 >> kSlotIDShift == 0 ||
                (slot.word0 == key.word0 &&
                 (slot.word1 << (64 - kSlotIDShift)) == (key.word1 << (64 - kSlotIDShift)))) {
                return index;
            }
        }
    }
    void addAttribute(const InternedAttributeKey& key);
    uint16_t attributeIDForContent(PackedCell cell);
    PackedCell withContent(PackedCell cell, uint16_t attributeID, char32_t scalar,
                           WidthState widthState) const;
    void appendAttributes(const CellArena& source, uint32_t from);
    void appendGraphemes(const CellArena& source, uint32_t from);
    uint32_t storeGrapheme(std::u32string_view scalars, uint64_t hash);
    // The index of the cluster slot that holds `scalars`, or of the free slot where it would go.
    size_t findGraphemeSlot(std::u32string_view scalars, uint64_t hash) const;
    void placeGrapheme(uint64_t slot);

    uint64_t _identity;
    bool _isSnapshotCopy = false;
    std::optional<uint64_t> _snapshotSource;
    uint32_t _attributeCapacity;
    uint32_t _graphemeCapacity;

    std::vector<PackedAttribute> _attributes;
    // The dictionary from key to id: open addressing with linear probing over a power-of-two
    // array, at most half full. A slot holds the key with the id in the top 16 bits of word1,
    // which keys leave zero; id 0 marks a free slot (entry 0 is answered before any lookup).
    // A lookup costs one cache line, so no cache sits in front of it: a program cycling
    // through more attributes than a cache holds would miss it every time.
    struct AttributeSlot {
        uint64_t word0 = 0;
        uint64_t word1 = 0;
    };
    static constexpr int kSlotIDShift = 48;
    static_assert(kMaxAttributeCapacity <= 0xFFFF, "ids fit the top 16 bits of a slot");
    std::vector<AttributeSlot> _attributeSlots;
    int _attributeSlotShift = 64;
    // The process's secret hash seed, copied here to be at hand on every lookup.
    const uint64_t _hashSeed;

    std::vector<std::unique_ptr<GraphemeBlock>> _graphemeBlocks;
    uint32_t _graphemeCount = 0;
    // The index from cluster to id, laid out like the attribute dictionary: linear probing
    // over a power-of-two array, at most half full. A slot holds the top 32 bits of the
    // cluster's hash above its id, so a probe compares stored scalars only when the hashes
    // agree, and growing re-places slots without rehashing. Id 0 marks a free slot.
    static constexpr int kGraphemeHashShift = 32;
    static_assert(kMaxGraphemeCapacity < (uint64_t(1) << kGraphemeHashShift), "ids fit a slot");
    std::vector<uint64_t> _graphemeSlots;
    int _graphemeSlotShift = 64;
    // Recent joins: the parent's content (a cluster id, or a scalar with the top bit set),
    // the appended scalar and the resulting id; id 0 marks an empty entry. Direct-mapped
    // and fixed in size. Ids are never reused within an arena, so entries never go stale.
    struct Join {
        uint32_t parent = 0;
        char32_t scalar = 0;
        uint32_t id = 0;
    };
    static constexpr int kJoinCacheBits = 8;
    std::array<Join, size_t(1) << kJoinCacheBits> _joins{};
};

} // namespace orvik
