/*
 * Interns cell attributes and grapheme clusters so that a PackedCell can carry a small id in place
 * of the data. Attributes are kept as 14-byte entries in `_attributes`, indexed by id, with a
 * linear-probing slot array mapping each key to its id. Clusters are kept as strings in fixed
 * blocks of 256, with a slot array that holds each cluster's hash tag next to its id. The pack,
 * replacingContent and unpack families convert between CharData or Attribute and PackedCell
 * through these tables; when a table is full they fall back to id 0 or to the cluster's first
 * scalar. Snapshot copies replay a live arena's entries in id order, Usage counts the ids still in
 * use, and Transcoder and transcode re-encode cells into another arena.
 */
#include "orvik/cells/CellArena.h"

#include "base/SecureRandom.h"
#include "base/Utf8.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <span>
#include <utility>

namespace orvik {

namespace {

// Starts at 1 and is bumped once per construction, so each arena gets its own identity;
// refreshSnapshot compares identities to see whether it is copying the same source again. Relaxed
// ordering is enough because only uniqueness matters.
std::atomic<uint64_t> nextArenaIdentity{1};

// Entry 0 of every arena is filled from this key, and intern() answers it with id 0 before the
// dictionary is consulted.
const InternedAttributeKey kEmptyKey{};

// Scalar 0 stands for the empty cell, so it is rejected inside a cluster along with anything
// CharData::isValidScalar refuses.
bool isClusterScalar(char32_t c) {
    return c != 0 && CharData::isValidScalar(c);
}

// The content a cell keeps when its cluster cannot be interned. For {0, U+0301} it returns U+0301,
// and for an empty view or one with no usable scalar it returns the replacement character.
char32_t firstValidScalar(std::u32string_view scalars) {
    for (char32_t c : scalars) {
        if (isClusterScalar(c)) {
            return c;
        }
    }
    return base::kReplacementCharacter;
}

// Marks a Transcoder map entry whose intern failed. Successful entries store id + 1, and every id
// stays below this value.
constexpr uint32_t kFailed = 0xFFFFFFFF;

// One secret per process for both dictionaries' hashes: the tables probe linearly, and a
// program that could predict the hash could send attributes or clusters that all collide and
// make every lookup walk the whole table. One value for every arena, so that any arena's
// hash of a key is the same.
uint64_t processHashSeed() {
    // A function-local static, so the language initialises it once even when arenas are built on
    // several threads.
    static const uint64_t seed = [] {
        uint64_t value = 0;
        base::secureRandomBytes(std::as_writable_bytes(std::span(&value, 1)));
        return value;
    }();
    return seed;
}

// The hash of a cluster: its top bits pick the slot. Each step multiplies, which carries a
// scalar's bits upwards; the final fold mixes the last scalar into the top as well. Clears
// `valid` when a scalar cannot be part of a cluster, so that one pass does both.
uint64_t clusterHash(std::u32string_view scalars, uint64_t seed, bool& valid) {
    uint64_t hash = 0x9E3779B97F4A7C15ull ^ seed;
    bool allValid = true;
    for (char32_t c : scalars) {
        // Validity is accumulated without branching, and hashing continues past an invalid scalar;
        // callers throw away the hash when `valid` comes back false.
        allValid &= isClusterScalar(c);
        hash = (std::rotl(hash, 23) ^ c) * 0xBF58476D1CE4E5B9ull;
    }
    valid = allValid;
    return (hash ^ (hash >> 29)) * 0x94D049BB133111EBull;
}

// For scalars already known to be valid, such as clusters replayed from another arena.
uint64_t clusterHash(std::u32string_view scalars, uint64_t seed) {
    bool valid = true;
    return clusterHash(scalars, seed, valid);
}

} // namespace

// Capacities count entry 0, so attributeCount() starts at 1 and id 0 always reads as
// Attribute::empty. Entry 0 is never put in the dictionary, because a slot id of 0 means the slot
// is free.
CellArena::CellArena(uint32_t attributeCapacity, uint32_t graphemeCapacity)
    : _identity(nextArenaIdentity.fetch_add(1, std::memory_order_relaxed)),
      _attributeCapacity(std::min(attributeCapacity, kMaxAttributeCapacity)),
      _graphemeCapacity(std::min(graphemeCapacity, kMaxGraphemeCapacity)),
      _hashSeed(processHashSeed()) {
    PackedAttribute empty{};
    // Only 14 bytes are stored per entry: all of word0 and the first 6 bytes of word1. keyOf
    // copies the same byte ranges back.
    std::memcpy(empty.data(), &kEmptyKey.word0, 8);
    std::memcpy(empty.data() + 8, &kEmptyKey.word1, 6);
    _attributes.push_back(empty);
}

CellArena::~CellArena() = default;

std::shared_ptr<CellArena> CellArena::makeEmptyCopy() const {
    return std::make_shared<CellArena>(_attributeCapacity, _graphemeCapacity);
}

// refreshSnapshot marks the new arena as a snapshot copy, so from then on it can only look up ids
// and never add any.
std::shared_ptr<CellArena> CellArena::snapshotCopy() const {
    auto copy = std::make_shared<CellArena>(_attributeCapacity, _graphemeCapacity);
    copy->refreshSnapshot(*this);
    return copy;
}

// Tables only grow, so a snapshot of the same source whose counts are not above the source's holds
// a prefix of it and only needs the tail. For example, a snapshot holding 10 attributes and 4
// clusters, refreshed from a source holding 12 and 7, copies attribute ids 10-11 and cluster ids
// 5-7. Any other case resets every table first.
void CellArena::refreshSnapshot(const CellArena& source) {
    if (&source == this) {
        return;
    }
    _isSnapshotCopy = true;
    bool sameSource = _snapshotSource == source.identity() &&
                      attributeCount() <= source.attributeCount() &&
                      _graphemeCount <= source._graphemeCount;
    if (!sameSource) {
        // Keeps entry 0. The empty slot arrays with a shift of 64 are the state the first insert
        // expects before it allocates 64 slots.
        _attributes.resize(1);
        _attributeSlots.clear();
        _attributeSlotShift = 64;
        _graphemeBlocks.clear();
        _graphemeSlots.clear();
        _graphemeSlotShift = 64;
        // Join entries name ids of the previous source, so they must be cleared along with the
        // tables.
        _joins.fill(Join{});
        _graphemeCount = 0;
        _snapshotSource = source.identity();
        _attributeCapacity = source._attributeCapacity;
        _graphemeCapacity = source._graphemeCapacity;
    }
    // Appending in source id order, starting at this arena's own count, gives every copied entry
    // the same id it has in the source. Cells of the source can therefore be read here without
    // transcoding.
    appendAttributes(source, attributeCount());
    appendGraphemes(source, _graphemeCount);
}

void CellArena::appendAttributes(const CellArena& source, uint32_t from) {
    for (uint32_t id = from; id < source.attributeCount(); ++id) {
        // addAttribute skips the snapshot and capacity checks that intern() applies, which is what
        // lets a snapshot copy be filled at all.
        addAttribute(source.keyOf(uint16_t(id)));
    }
}

void CellArena::appendGraphemes(const CellArena& source, uint32_t from) {
    // Cluster ids are 1-based, so the next id to copy is from + 1 and the loop runs up to the
    // count inclusive. The hash is recomputed because slot arrays are not copied between arenas.
    for (uint32_t id = from + 1; id <= source._graphemeCount; ++id) {
        const std::u32string_view scalars = source.graphemeScalars(id);
        storeGrapheme(scalars, clusterHash(scalars, _hashSeed));
    }
}

// The caller must already have checked that the cluster is absent and that the table has room. As
// an example of the block arithmetic, id 257 goes to block 1, index 0.
uint32_t CellArena::storeGrapheme(std::u32string_view scalars, uint64_t hash) {
    const uint32_t id = ++_graphemeCount;
    const size_t block = (id - 1) / kGraphemeBlockSize;
    if (block >= _graphemeBlocks.size()) {
        _graphemeBlocks.push_back(std::make_unique<GraphemeBlock>());
    }
    (*_graphemeBlocks[block])[(id - 1) % kGraphemeBlockSize].assign(scalars);
    // Keeps the index at most half full. The first cluster allocates 64 slots; at id 33, 66 > 64
    // doubles the array to 128, and the shift becomes 64 - 7 = 57.
    if (2 * size_t(id) > _graphemeSlots.size()) {
        const size_t size = std::max<size_t>(64, _graphemeSlots.size() * 2);
        std::vector<uint64_t> old = std::exchange(_graphemeSlots, std::vector<uint64_t>(size));
        _graphemeSlotShift = 64 - std::countr_zero(size);
        // Old slots are re-placed from the hash tag they already hold, so no stored cluster needs
        // to be hashed again.
        for (const uint64_t slot : old) {
            if (uint32_t(slot) != 0) {
                placeGrapheme(slot);
            }
        }
    }
    // The upper 32 bits keep the hash's top 32 bits and the lower 32 bits hold the id.
    placeGrapheme((hash >> kGraphemeHashShift) << kGraphemeHashShift | id);
    return id;
}

// Works out the home index from the stored tag alone. With 64 slots the shift is 58, so the tag is
// shifted right by 26, leaving the hash's top 6 bits; findGraphemeSlot gets the same index from
// hash >> 58.
void CellArena::placeGrapheme(uint64_t slot) {
    const size_t mask = _graphemeSlots.size() - 1;
    // The slot keeps the hash's top 32 bits, all the index ever needs.
    size_t index =
        size_t((slot >> kGraphemeHashShift) >> (_graphemeSlotShift - kGraphemeHashShift));
    // Terminates because the array is always at most half full, so a free slot exists.
    while (_graphemeSlots[index] != 0) {
        index = (index + 1) & mask;
    }
    _graphemeSlots[index] = slot;
}

// Requires a non-empty slot array, since the mask is taken from its size. A probe stops at the
// first free slot, and stored scalars are compared only when the 32-bit tags match.
size_t CellArena::findGraphemeSlot(std::u32string_view scalars, uint64_t hash) const {
    const size_t mask = _graphemeSlots.size() - 1;
    const uint64_t tag = hash >> kGraphemeHashShift;
    for (size_t index = size_t(hash >> _graphemeSlotShift);; index = (index + 1) & mask) {
        const uint64_t slot = _graphemeSlots[index];
        const auto id = uint32_t(slot);
        if (id == 0) {
            return index;
        }
        if (slot >> kGraphemeHashShift == tag) {
            const std::u32string& stored =
                (*_graphemeBlocks[(id - 1) / kGraphemeBlockSize])[(id - 1) % kGraphemeBlockSize];
            if (stored.size() == scalars.size() &&
                std::memcmp(stored.data(), scalars.data(), scalars.size() * sizeof(char32_t)) ==
                    0) {
                return index;
            }
        }
    }
}

// Capacity counts entry 0, so a capacity of 4 allows ids 1 to 3. The new id is the current table
// size, taken before addAttribute appends.
std::optional<uint16_t> CellArena::addNewAttribute(const InternedAttributeKey& key) {
    if (_isSnapshotCopy || attributeCount() >= _attributeCapacity) {
        return std::nullopt;
    }
    const auto id = uint16_t(_attributes.size());
    addAttribute(key);
    return id;
}

// Truncating first makes the hash, the comparison and the stored string all see the same 32
// scalars; a 40-scalar input interns its first 32.
std::optional<uint32_t> CellArena::intern(std::u32string_view graphemes) {
    if (graphemes.size() > kMaxGraphemeScalars) {
        graphemes = graphemes.substr(0, kMaxGraphemeScalars);
    }
    bool valid = false;
    const uint64_t hash = clusterHash(graphemes, _hashSeed, valid);
    if (graphemes.empty() || !valid) {
        return std::nullopt;
    }
    // The lookup runs before the capacity and snapshot checks, so a full table or a snapshot copy
    // still answers clusters it already holds.
    if (!_graphemeSlots.empty()) {
        // The low 32 bits of a slot are the id; 0 means the probe reached a free slot without
        // finding the cluster.
        if (const auto id = uint32_t(_graphemeSlots[findGraphemeSlot(graphemes, hash)])) {
            return id;
        }
    }
    if (_isSnapshotCopy || isGraphemeTableFull()) {
        return std::nullopt;
    }
    return storeGrapheme(graphemes, hash);
}

// Keys the cache on the parent's content plus the appended scalar. A parent with no content
// (scalar 0 or a colour blank) and an empty cluster go straight to intern().
std::optional<uint32_t> CellArena::internJoined(PackedCell parent, std::u32string_view cluster) {
    uint32_t content = 0;
    if (parent.kind() == CellKind::grapheme) {
        content = parent.graphemeID();
    } else if (parent.kind() == CellKind::scalar) {
        // The top bit keeps a scalar parent's key apart from a cluster id with the same number.
        content = uint32_t(parent.scalar()) | 0x80000000u;
    }
    if (content == 0 || cluster.empty()) {
        return intern(cluster);
    }
    const char32_t scalar = cluster.back();
    // A multiplicative hash whose top 8 bits pick one of the 256 direct-mapped entries; a new join
    // overwrites whatever entry held that index.
    Join& join = _joins[size_t(((uint64_t(content) << 32 | scalar) * 0x9E3779B97F4A7C15ull) >>
                               (64 - kJoinCacheBits))];
    if (join.id != 0 && join.parent == content && join.scalar == scalar) {
        return join.id;
    }
    const std::optional<uint32_t> id = intern(cluster);
    // Only successful interns are cached, so a failure is tried again next time, for instance
    // after a refresh or a reclamation.
    if (id) {
        join = {content, scalar, *id};
    }
    return id;
}

// Does no bounds check: callers pass ids below attributeCount().
InternedAttributeKey CellArena::keyOf(uint16_t id) const {
    InternedAttributeKey key;
    std::memcpy(&key.word0, _attributes[id].data(), 8);
    std::memcpy(&key.word1, _attributes[id].data() + 8, 6);
    return key;
}

void CellArena::addAttribute(const InternedAttributeKey& key) {
    const auto id = uint16_t(_attributes.size());
    PackedAttribute entry;
    std::memcpy(entry.data(), &key.word0, 8);
    std::memcpy(entry.data() + 8, &key.word1, 6);
    _attributes.push_back(entry);
    // findAttributeSlot returns the free slot for a key not yet present. The id is stored in
    // word1's top 16 bits, which the slot keeps for it.
    auto place = [this](const InternedAttributeKey& k, uint16_t slotID) {
        _attributeSlots[findAttributeSlot(k)] = {k.word0, k.word1 | uint64_t(slotID)
                                                                        << kSlotIDShift};
    };
    // Keeps the dictionary at most half full. Id 1 allocates 64 slots, and id 32 (64 >= 64)
    // rebuilds at 128. A rebuild re-inserts ids 1 to id - 1 from the entry table, and the new id
    // is placed after it.
    if (2 * size_t(id) >= _attributeSlots.size()) {
        const size_t size = std::max<size_t>(64, _attributeSlots.size() * 2);
        _attributeSlots.assign(size, AttributeSlot{});
        _attributeSlotShift = 64 - std::countr_zero(size);
        for (uint32_t existing = 1; existing < id; ++existing) {
            place(keyOf(uint16_t(existing)), uint16_t(existing));
        }
    }
    place(key, id);
}

Attribute CellArena::attribute(uint16_t id) const {
    // Checks bounds, so ids from another arena or from a stale cell read as Attribute::empty
    // instead of indexing past the table.
    if (id == 0 || id >= _attributes.size()) {
        return Attribute::empty;
    }
    return keyOf(id).attribute();
}

std::u32string_view CellArena::graphemeScalars(uint32_t id) const {
    if (id == 0 || id > _graphemeCount) {
        return {};
    }
    // The view stays valid while clusters are added, because blocks sit behind unique_ptr and do
    // not move when `_graphemeBlocks` grows.
    return (*_graphemeBlocks[(id - 1) / kGraphemeBlockSize])[(id - 1) % kGraphemeBlockSize];
}

std::optional<PackedCell> CellArena::pack(const Attribute& attribute, char32_t character,
                                          WidthState widthState, uint16_t payloadCode,
                                          uint8_t semanticContentCode, bool isProtected) {
    if (semanticContentCode > PackedCell::kMaxSemanticCode || !CharData::isValidScalar(character)) {
        return std::nullopt;
    }
    // An empty cell whose only styling is an ansi256 or true-colour background is encoded inline
    // as a blank, so it uses no attribute id and works even when the table is full.
    if (character == 0 && attribute.fg == Attribute::empty.fg &&
        attribute.style == Attribute::empty.style &&
        attribute.underlineStyle == Attribute::empty.underlineStyle && !attribute.underlineColor) {
        const auto& bg = attribute.bg;
        if (bg.kind() == Attribute::Color::Kind::ansi256) {
            return PackedCell::makePaletteBlank(bg.code(), widthState, payloadCode,
                                                semanticContentCode, isProtected);
        }
        if (bg.kind() == Attribute::Color::Kind::trueColor) {
            return PackedCell::makeTrueColorBlank(bg.red(), bg.green(), bg.blue(), widthState,
                                                  payloadCode, semanticContentCode, isProtected);
        }
    }
    // A full table gives id 0, so the cell is packed with Attribute::empty and its styling is
    // dropped.
    uint16_t attributeID = intern(attribute).value_or(0);
    return PackedCell::makeScalar(character, attributeID, widthState, payloadCode,
                                  semanticContentCode, isProtected);
}

std::optional<PackedCell> CellArena::pack(const Attribute& attribute, std::u32string_view character,
                                          WidthState widthState, uint16_t payloadCode,
                                          uint8_t semanticContentCode, bool isProtected) {
    // Zero or one scalar takes the scalar path, where an invalid scalar makes the result absent.
    if (character.size() <= 1) {
        return pack(attribute, character.empty() ? U'\0' : character.front(), widthState,
                    payloadCode, semanticContentCode, isProtected);
    }
    if (semanticContentCode > PackedCell::kMaxSemanticCode) {
        return std::nullopt;
    }
    uint16_t attributeID = intern(attribute).value_or(0);
    // An invalid scalar or a full table makes intern() fail here; the cell then keeps the first
    // valid scalar instead of the cluster.
    if (auto grapheme = intern(character)) {
        return PackedCell::makeGrapheme(*grapheme, attributeID, widthState, payloadCode,
                                        semanticContentCode, isProtected);
    }
    return PackedCell::makeScalar(firstValidScalar(character), attributeID, widthState, payloadCode,
                                  semanticContentCode, isProtected);
}

std::optional<PackedCell> CellArena::pack(const CharData& data) {
    // Only the low two bits are used as the width state.
    auto width = WidthState(data.widthStateCode & 0x3);
    if (data.graphemeScalarValues && data.graphemeScalarValues->size() > 1) {
        return pack(data.attribute, std::u32string_view(*data.graphemeScalarValues), width,
                    data.payload.code, data.semanticContentCode, data.isProtected);
    }
    // A negative code has no scalar to pack.
    if (data.code < 0) {
        return std::nullopt;
    }
    return pack(data.attribute, char32_t(data.code), width, data.payload.code,
                data.semanticContentCode, data.isProtected);
}

CharData CellArena::unpack(PackedCell cell) const {
    CharData data;
    // Width comes from the cell, and the width state code is derived from that width.
    data.width = int8_t(cell.width());
    data.widthStateCode = CharData::widthStateCodeFor(data.width);
    data.payload = TinyAtom{cell.payloadCode()};
    data.semanticContentCode = cell.semanticContentCode();
    data.isProtected = cell.isProtected();
    switch (cell.kind()) {
    case CellKind::scalar:
        data.code = int32_t(cell.scalar());
        data.attribute = attribute(cell.attributeID());
        break;
    case CellKind::grapheme: {
        std::u32string_view scalars = graphemeScalars(cell.graphemeID());
        // An unknown cluster id reads as empty.
        if (scalars.empty()) {
            data.code = int32_t(base::kReplacementCharacter); // an id this arena never issued
        } else {
            data.code = int32_t(scalars.front());
            // A cluster of one scalar leaves graphemeScalarValues unset, the same form pack()
            // produces for a single scalar.
            if (scalars.size() > 1) {
                data.graphemeScalarValues.emplace(scalars);
            }
        }
        data.attribute = attribute(cell.attributeID());
        break;
    }
    case CellKind::paletteBlank:
    case CellKind::trueColorBlank:
        // Blanks keep their background inside the cell and have no scalar, so the default code is
        // left as it is.
        data.attribute = attribute(cell);
        break;
    }
    return data;
}

Attribute CellArena::attribute(PackedCell cell) const {
    switch (cell.kind()) {
    case CellKind::paletteBlank: {
        Attribute a;
        a.bg = Attribute::Color::ansi256(cell.paletteIndex());
        return a;
    }
    case CellKind::trueColorBlank: {
        Attribute a;
        a.bg = Attribute::Color::trueColor(cell.red(), cell.green(), cell.blue());
        return a;
    }
    default:
        return attribute(cell.attributeID());
    }
}

// A colour blank holds its background inline and has no id. Giving it content needs a real id, so
// the background is interned; when the table is full the result is 0 and the colour is lost.
uint16_t CellArena::attributeIDForContent(PackedCell cell) {
    if (cell.isBlankWithColor()) {
        return intern(attribute(cell)).value_or(0);
    }
    return cell.attributeID();
}

// Keeps only the old cell's flag bits, takes content and attribute from makeScalar, then sets the
// width.
PackedCell CellArena::withContent(PackedCell cell, uint16_t attributeID, char32_t scalar,
                                  WidthState widthState) const {
    return PackedCell((cell.rawValue & PackedCell::kFlagsMask) |
                      PackedCell::makeScalar(scalar, attributeID).rawValue)
        .withWidthState(widthState);
}

PackedCell CellArena::replacingContent(PackedCell cell, char32_t character, WidthState widthState) {
    if (!CharData::isValidScalar(character)) {
        character = base::kReplacementCharacter;
    }
    // Writing empty content into a colour blank keeps the compact encoding and only updates the
    // width.
    if (character == 0 && cell.isBlankWithColor()) {
        return cell.withWidthState(widthState);
    }
    return withContent(cell, attributeIDForContent(cell), character, widthState);
}

PackedCell CellArena::replacingContent(PackedCell cell, std::u32string_view character,
                                       WidthState widthState) {
    if (character.size() <= 1) {
        return replacingContent(cell, character.empty() ? U'\0' : character.front(), widthState);
    }
    uint16_t attributeID = attributeIDForContent(cell);
    if (auto grapheme = intern(character)) {
        // The old width bits are cleared because makeGrapheme writes the new width into the same
        // bits.
        return PackedCell((cell.rawValue & PackedCell::kFlagsMask & ~PackedCell::kWidthMask) |
                          PackedCell::makeGrapheme(*grapheme, attributeID, widthState).rawValue);
    }
    return withContent(cell, attributeID, firstValidScalar(character), widthState);
}

PackedCell CellArena::replacingContent(PackedCell cell, uint32_t graphemeID,
                                       WidthState widthState) {
    // The id is not checked here; the caller must pass an id interned in this arena.
    return PackedCell(
        (cell.rawValue & PackedCell::kFlagsMask & ~PackedCell::kWidthMask) |
        PackedCell::makeGrapheme(graphemeID, attributeIDForContent(cell), widthState).rawValue);
}

std::u32string CellArena::scalarValues(PackedCell cell) const {
    switch (cell.kind()) {
    case CellKind::scalar:
        return cell.scalar() == 0 ? std::u32string() : std::u32string(1, cell.scalar());
    case CellKind::grapheme:
        return std::u32string(graphemeScalars(cell.graphemeID()));
    default:
        return {};
    }
}

std::string CellArena::text(PackedCell cell) const {
    std::string out;
    for (char32_t s : scalarValues(cell)) {
        base::appendUtf8(out, s);
    }
    return out;
}

// Attribute ids run from 0 to count - 1, so (count + 63) / 64 words hold them. Cluster ids run
// from 1 to count and need count + 1 bits; a count of 64 puts id 64 in word 1, so 2 words.
CellArena::Usage::Usage(const CellArena& arena)
    : _attributeBits((arena.attributeCount() + 63) / 64),
      _graphemeBits((arena.graphemeCount() + 64) / 64) {}

void CellArena::Usage::note(PackedCell cell) {
    // Colour blanks carry no ids.
    if (cell.isBlankWithColor()) {
        return;
    }
    uint32_t a = cell.attributeID();
    // Entry 0 is already counted in the starting value of 1. Ids beyond the bitmaps, from cells
    // newer than the arena state this Usage was sized for, are skipped.
    if (a != 0 && a / 64 < _attributeBits.size()) {
        uint64_t bit = uint64_t(1) << (a % 64);
        // Each id is counted only the first time it is seen.
        if (!(_attributeBits[a / 64] & bit)) {
            _attributeBits[a / 64] |= bit;
            ++_liveAttributes;
        }
    }
    if (cell.kind() == CellKind::grapheme) {
        uint32_t g = cell.graphemeID();
        if (g / 64 < _graphemeBits.size()) {
            uint64_t bit = uint64_t(1) << (g % 64);
            if (!(_graphemeBits[g / 64] & bit)) {
                _graphemeBits[g / 64] |= bit;
                ++_liveGraphemes;
            }
        }
    }
}

void CellArena::Usage::note(std::span<const PackedCell> cells) {
    for (PackedCell cell : cells) {
        note(cell);
    }
}

bool CellArena::isValidCell(PackedCell cell) const {
    // Width state codes above zeroWidth are undefined.
    if (!cell.hasValidEncoding() || cell.widthStateCode() > uint8_t(WidthState::zeroWidth)) {
        return false;
    }
    switch (cell.kind()) {
    case CellKind::scalar:
        return cell.attributeID() < attributeCount();
    case CellKind::grapheme:
        return cell.attributeID() < attributeCount() && cell.graphemeID() <= _graphemeCount;
    case CellKind::paletteBlank:
    case CellKind::trueColorBlank:
        // A colour blank must have no attribute bits set.
        return cell.attributeID() == 0;
    }
    return false;
}

bool CellArena::invariantsHold() const {
    const size_t blocks = (size_t(_graphemeCount) + kGraphemeBlockSize - 1) / kGraphemeBlockSize;
    // Every attribute but entry 0 is in the dictionary, every cluster in its index, and both
    // stay at most half full.
    const size_t slotsInUse =
        size_t(std::count_if(_attributeSlots.begin(), _attributeSlots.end(),
                             [](const AttributeSlot& slot) { return slot.word1 >> kSlotIDShift; }));
    const size_t clusterSlotsInUse =
        size_t(std::count_if(_graphemeSlots.begin(), _graphemeSlots.end(), [this](uint64_t slot) {
            // Counts only slots whose ids are within the table, so a slot outside it breaks the
            // equality with `_graphemeCount`.
            return uint32_t(slot) != 0 && uint32_t(slot) <= _graphemeCount;
        }));
    // The capacity bound allows a count of 1 even at capacity 0, because entry 0 is always
    // present.
    return attributeCount() >= 1 && attributeCount() <= std::max<uint32_t>(_attributeCapacity, 1) &&
           slotsInUse == attributeCount() - 1 && 2 * slotsInUse <= _attributeSlots.size() &&
           _graphemeCount <= _graphemeCapacity && clusterSlotsInUse == _graphemeCount &&
           2 * clusterSlotsInUse <= _graphemeSlots.size() && _graphemeBlocks.size() == blocks;
}

size_t CellArena::allocatedBytes() const {
    size_t bytes = sizeof(*this) + _attributes.capacity() * sizeof(PackedAttribute) +
                   _attributeSlots.capacity() * sizeof(AttributeSlot) +
                   _graphemeSlots.capacity() * sizeof(uint64_t) +
                   _graphemeBlocks.capacity() * sizeof(_graphemeBlocks[0]) +
                   _graphemeBlocks.size() * sizeof(GraphemeBlock);
    for (uint32_t id = 1; id <= _graphemeCount; ++id) {
        const std::u32string& stored =
            (*_graphemeBlocks[(id - 1) / kGraphemeBlockSize])[(id - 1) % kGraphemeBlockSize];
        // Clusters longer than the string's inline buffer live on the heap.
        if (stored.capacity() > std::u32string().capacity()) {
            // The + 1 accounts for the string's terminating character.
            bytes += (stored.capacity() + 1) * sizeof(char32_t);
        }
    }
    return bytes;
}

bool CellArena::canReclaimAttributes(const Usage& usage) const {
    uint32_t live = usage.liveAttributeCount();
    // `live` is never below 1, because Usage starts at 1. With a capacity of 1000 the limit is
    // 750: a live count of 751 allows reclamation (750 ids beyond entry 0), while 752 does not.
    return !(live - 1 > _attributeCapacity * 3 / 4 || live >= _attributeCapacity);
}

bool CellArena::canReclaimGraphemes(const Usage& usage) const {
    uint32_t live = usage.liveGraphemeCount();
    // With a capacity of 1000, at most 750 live clusters still allow reclamation.
    return !(live > _graphemeCapacity * 3 / 4 || live >= _graphemeCapacity);
}

uint32_t CellArena::reclamationRetryBytes(uint64_t largestBufferCells) {
    // For example, 1920 cells gives 65536 and 2,000,000 cells gives 1048576.
    return uint32_t(std::clamp<uint64_t>(largestBufferCells, 65536, 1048576));
}

// Keeps references only, so both arenas must outlive the transcoder.
CellArena::Transcoder::Transcoder(CellArena& target, const CellArena& source)
    : _target(target), _source(source) {}

uint16_t CellArena::Transcoder::mapAttribute(uint16_t sourceID) {
    if (sourceID == 0) {
        return 0;
    }
    // Adjacent cells of a line usually share an attribute, so a repeated id skips the map lookup.
    if (sourceID == _lastSourceAttribute) {
        return _lastTargetAttribute;
    }
    auto [slot, inserted] = _attributeMap.try_emplace(sourceID, 0);
    if (inserted) {
        auto id = _target.intern(_source.attribute(sourceID));
        // Storing id + 1 tells a mapped target id 0 apart from a failed one. A target id of 0 can
        // happen: an unknown source id reads as Attribute::empty, which interns to 0.
        slot->second = id ? uint32_t(*id) + 1 : kFailed;
    }
    uint16_t targetID = slot->second == kFailed ? 0 : uint16_t(slot->second - 1);
    _lastSourceAttribute = sourceID;
    _lastTargetAttribute = targetID;
    return targetID;
}

PackedCell CellArena::Transcoder::operator()(PackedCell cell) {
    // A colour blank holds its background inline, so it carries no ids to map.
    if (&_target == &_source || cell.isBlankWithColor()) {
        return cell;
    }
    uint16_t attributeID = mapAttribute(cell.attributeID());
    cell = cell.withAttributeID(attributeID);
    if (cell.kind() != CellKind::grapheme) {
        return cell;
    }
    uint32_t sourceGrapheme = cell.graphemeID();
    auto [slot, inserted] = _graphemeMap.try_emplace(sourceGrapheme, 0);
    if (inserted) {
        auto id = _target.intern(_source.graphemeScalars(sourceGrapheme));
        slot->second = id ? *id + 1 : kFailed;
    }
    // When the target could not take the cluster, the cell keeps the cluster's first valid scalar
    // and the same width.
    if (slot->second == kFailed) {
        return _target.withContent(cell, attributeID,
                                   firstValidScalar(_source.graphemeScalars(sourceGrapheme)),
                                   WidthState(cell.widthStateCode()));
    }
    // Replaces only the content bits; the attribute id was already swapped in above.
    return PackedCell((cell.rawValue & ~PackedCell::kContentMask) |
                      (uint64_t(slot->second - 1) << PackedCell::kContentShift));
}

// A one-cell form of Transcoder with no memo: every call interns again, with the same fallbacks to
// id 0 and to the first valid scalar.
PackedCell CellArena::transcode(PackedCell cell, const CellArena& source) {
    if (&source == this || cell.isBlankWithColor()) {
        return cell;
    }
    uint16_t attributeID =
        cell.attributeID() == 0 ? 0 : intern(source.attribute(cell.attributeID())).value_or(0);
    if (cell.kind() != CellKind::grapheme) {
        return cell.withAttributeID(attributeID);
    }
    std::u32string_view scalars = source.graphemeScalars(cell.graphemeID());
    WidthState width = WidthState(cell.widthStateCode());
    if (auto id = intern(scalars)) {
        return PackedCell((cell.rawValue & PackedCell::kFlagsMask) |
                          PackedCell::makeGrapheme(*id, attributeID, width).rawValue);
    }
    return withContent(cell, attributeID, firstValidScalar(scalars), width);
}

} // namespace orvik
