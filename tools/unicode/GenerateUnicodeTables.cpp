// Writes the engine's Unicode tables as a header of constexpr arrays: the column-width class
// of every scalar, its grapheme property byte and the small sets the print path consults.
// The data comes from ICU; the emoji variation sequences, which ICU does not expose, come from
// Unicode's own data file of the same version.
//
// Usage: generate-unicode-tables OUTPUT [EMOJI_VARIATION_SEQUENCES]

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/uversion.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr UChar32 kCodePointCount = 0x110000;
constexpr const char* kDefaultVariationSequences =
    "/usr/share/unicode/emoji/emoji-variation-sequences.txt";

// Width classes: how many columns a scalar takes on its own.
constexpr uint8_t kWidthIgnored = 0; // C0 and C1 controls: never printed
constexpr uint8_t kWidthZero = 1;
constexpr uint8_t kWidthNarrow = 2;
constexpr uint8_t kWidthWide = 3;

// Grapheme property byte. Bits 0-2 hold the Hangul syllable type or control, bit 3 prepend,
// bits 4-5 extend or spacing mark, bits 6-7 the Indic conjunct break class.
constexpr uint8_t kHangulL = 1;
constexpr uint8_t kHangulV = 2;
constexpr uint8_t kHangulT = 3;
constexpr uint8_t kHangulLV = 4;
constexpr uint8_t kHangulLVT = 5;
constexpr uint8_t kControl = 6;
constexpr uint8_t kPrepend = 0x08;
constexpr uint8_t kExtend = 0x10;
constexpr uint8_t kSpacingMark = 0x20;
constexpr uint8_t kConjunctConsonant = 0x40;
constexpr uint8_t kConjunctLinker = 0x80;
constexpr uint8_t kConjunctExtend = 0xC0;

using CodePointSet = std::vector<bool>;

struct Range {
    UChar32 first;
    UChar32 last;
};

[[noreturn]] void fail(const std::string& message) {
    std::cerr << "generate-unicode-tables: " << message << "\n";
    std::exit(1);
}

bool has(UChar32 c, UProperty property) {
    return u_hasBinaryProperty(c, property) != 0;
}

uint8_t widthClassOf(UChar32 c) {
    if ((c >= 0x01 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F)) {
        return kWidthIgnored;
    }
    const int8_t category = u_charType(c);
    const bool isMark = category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK ||
                        category == U_COMBINING_SPACING_MARK;
    // Prepended concatenation marks (U+0600 ARABIC NUMBER SIGN...) are drawn over the digits
    // that follow them and need a column of their own.
    const bool isInvisibleFormat =
        category == U_FORMAT_CHAR && !has(c, UCHAR_PREPENDED_CONCATENATION_MARK);
    const bool isHangulJamoTail = (c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF);
    const bool isTag = c >= 0xE0000 && c <= 0xE007F;
    if (c == 0 || isMark || isInvisibleFormat || category == U_LINE_SEPARATOR ||
        category == U_PARAGRAPH_SEPARATOR || isHangulJamoTail || has(c, UCHAR_VARIATION_SELECTOR) ||
        isTag) {
        return kWidthZero;
    }
    const int eastAsian = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    // Planes 2 and 3 are reserved for ideographs: unassigned ones there are wide too, so text
    // from a newer Unicode version keeps its layout.
    const bool isIdeographicPlane = c >= 0x20000 && c <= 0x3FFFD;
    if (eastAsian == U_EA_WIDE || eastAsian == U_EA_FULLWIDTH || isIdeographicPlane ||
        has(c, UCHAR_EMOJI_PRESENTATION)) {
        return kWidthWide;
    }
    return kWidthNarrow;
}

// The scripts whose viramas link consonants into one cluster (Indic_Conjunct_Break of
// Unicode 15.1, derived here because ICU 72 predates the property).
bool isConjunctLinkingScript(UChar32 c) {
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &error);
    if (U_FAILURE(error)) {
        return false;
    }
    switch (script) {
    case USCRIPT_BENGALI:
    case USCRIPT_DEVANAGARI:
    case USCRIPT_GUJARATI:
    case USCRIPT_MALAYALAM:
    case USCRIPT_ORIYA:
    case USCRIPT_TELUGU:
        return true;
    default:
        return false;
    }
}

uint8_t conjunctClassOf(UChar32 c, int graphemeBreak) {
    const int syllabic = u_getIntPropertyValue(c, UCHAR_INDIC_SYLLABIC_CATEGORY);
    if ((syllabic == U_INSC_VIRAMA || syllabic == U_INSC_CONSONANT) && isConjunctLinkingScript(c)) {
        return syllabic == U_INSC_VIRAMA ? kConjunctLinker : kConjunctConsonant;
    }
    if (graphemeBreak == U_GCB_ZWJ ||
        (graphemeBreak == U_GCB_EXTEND && u_getCombiningClass(c) != 0)) {
        return kConjunctExtend;
    }
    return 0;
}

uint8_t graphemePropertyOf(UChar32 c) {
    const int graphemeBreak = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
    uint8_t value = 0;
    switch (graphemeBreak) {
    case U_GCB_L:
        value = kHangulL;
        break;
    case U_GCB_V:
        value = kHangulV;
        break;
    case U_GCB_T:
        value = kHangulT;
        break;
    case U_GCB_LV:
        value = kHangulLV;
        break;
    case U_GCB_LVT:
        value = kHangulLVT;
        break;
    case U_GCB_CONTROL:
    case U_GCB_CR:
    case U_GCB_LF:
        value = kControl;
        break;
    case U_GCB_PREPEND:
        value = kPrepend;
        break;
    case U_GCB_EXTEND:
    case U_GCB_ZWJ: // joins like an extender; the print path handles what follows it
        value = kExtend;
        break;
    case U_GCB_SPACING_MARK:
        value = kSpacingMark;
        break;
    default:
        break;
    }
    return value | conjunctClassOf(c, graphemeBreak);
}

template <typename Predicate>
CodePointSet collect(Predicate predicate) {
    CodePointSet set(kCodePointCount);
    for (UChar32 c = 0; c < kCodePointCount; ++c) {
        set[c] = predicate(c);
    }
    return set;
}

std::vector<Range> toRanges(const CodePointSet& set) {
    std::vector<Range> ranges;
    for (UChar32 c = 0; c < kCodePointCount; ++c) {
        if (!set[c]) {
            continue;
        }
        if (!ranges.empty() && ranges.back().last == c - 1) {
            ranges.back().last = c;
        } else {
            ranges.push_back({c, c});
        }
    }
    return ranges;
}

struct VariationSequences {
    CodePointSet bases = CodePointSet(kCodePointCount);
    std::string emojiVersion; // "15.0"
};

// Reads the bases of "XXXX FE0E ; text style;" and "XXXX FE0F ; emoji style;" lines.
VariationSequences readVariationSequences(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        fail("cannot read " + path + " (Debian package unicode-data)");
    }
    VariationSequences result;
    const std::string versionMarker = "Emoji Version ";
    std::string line;
    size_t count = 0;
    while (std::getline(in, line)) {
        if (line.rfind('#', 0) == 0) {
            const size_t at = line.find(versionMarker);
            if (at != std::string::npos && result.emojiVersion.empty()) {
                std::istringstream version(line.substr(at + versionMarker.size()));
                version >> result.emojiVersion;
            }
            continue;
        }
        std::istringstream fields(line);
        std::string base;
        std::string selector;
        if (!(fields >> base >> selector)) {
            continue;
        }
        if (selector != "FE0E" && selector != "FE0F") {
            fail("unexpected variation selector in line: " + line);
        }
        const unsigned long c = std::stoul(base, nullptr, 16);
        if (c >= unsigned(kCodePointCount)) {
            fail("code point out of range in line: " + line);
        }
        result.bases[c] = true;
        ++count;
    }
    if (count == 0 || result.emojiVersion.empty()) {
        fail(path + " holds no variation sequences or no emoji version");
    }
    return result;
}

std::string hex(UChar32 c) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", unsigned(c));
    return text;
}

std::string hexByte(uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", unsigned(b));
    return text;
}

void writeBytes(std::ostream& out, const std::string& bytes, const char* indent) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) {
            out << indent;
        }
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X,", unsigned(uint8_t(bytes[i])));
        out << text << ((i % 16 == 15 || i + 1 == bytes.size()) ? "\n" : " ");
    }
}

void writeIndex(std::ostream& out, const char* name, const std::vector<unsigned>& index,
                size_t blockCount) {
    const char* type = blockCount <= 256 ? "uint8_t" : "uint16_t";
    out << "inline constexpr " << type << " " << name << "[" << index.size() << "] = {\n";
    for (size_t i = 0; i < index.size(); ++i) {
        if (i % 16 == 0) {
            out << "    ";
        }
        out << index[i] << ((i % 16 == 15 || i + 1 == index.size()) ? ",\n" : ", ");
    }
    out << "};\n";
}

// Splits `values` (one per code point) into blocks of 2^shift entries, shares equal blocks and
// returns the block index; the distinct blocks go to `blocks` in order of first use. Blocks
// past the last one that differs from `fill` are left out: lookups beyond the index answer
// `fill` without reading the tables.
std::vector<unsigned> shareBlocks(const std::vector<uint8_t>& values, unsigned shift, uint8_t fill,
                                  std::vector<std::string>& blocks) {
    size_t end = values.size();
    while (end > 0 && values[end - 1] == fill) {
        --end;
    }
    const size_t blockSize = size_t(1) << shift;
    const size_t blockCount = (end + blockSize - 1) / blockSize;
    std::map<std::string, unsigned> seen;
    std::vector<unsigned> index;
    for (size_t b = 0; b < blockCount; ++b) {
        std::string block(values.begin() + long(b * blockSize),
                          values.begin() + long((b + 1) * blockSize));
        auto [it, inserted] = seen.emplace(block, unsigned(blocks.size()));
        if (inserted) {
            blocks.push_back(block);
        }
        index.push_back(it->second);
    }
    return index;
}

size_t indexBytes(size_t entries, size_t blockCount) {
    return entries * (blockCount <= 256 ? 1 : 2);
}

struct RangeTable {
    const char* name;
    const char* comment;
    std::vector<Range> ranges;
};

void writeRanges(std::ostream& out, const RangeTable& table) {
    out << "\n// " << table.comment << " (" << table.ranges.size() << " ranges)\n";
    out << "inline constexpr CodePointRange " << table.name << "[] = {\n";
    for (size_t i = 0; i < table.ranges.size(); ++i) {
        if (i % 4 == 0) {
            out << "   ";
        }
        out << " {" << hex(table.ranges[i].first) << ", " << hex(table.ranges[i].last) << "},";
        if (i % 4 == 3 || i + 1 == table.ranges.size()) {
            out << "\n";
        }
    }
    out << "};\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: generate-unicode-tables OUTPUT [EMOJI_VARIATION_SEQUENCES]\n";
        return 2;
    }
    const std::filesystem::path outputPath = argv[1];
    const std::string variationPath = argc == 3 ? argv[2] : kDefaultVariationSequences;

    UVersionInfo unicodeVersion;
    u_getUnicodeVersion(unicodeVersion);
    UVersionInfo icuVersion;
    u_getVersion(icuVersion);
    const std::string unicode =
        std::to_string(unicodeVersion[0]) + "." + std::to_string(unicodeVersion[1]);
    const std::string icu = std::to_string(icuVersion[0]) + "." + std::to_string(icuVersion[1]);

    const VariationSequences variations = readVariationSequences(variationPath);
    if (variations.emojiVersion != unicode) {
        fail("the variation sequences are for emoji " + variations.emojiVersion +
             " but ICU has Unicode " + unicode + ": mixing them gives inconsistent tables");
    }

    // Width classes, two bits per code point, four to a byte, 256 code points to a page.
    std::vector<uint8_t> widthBytes(kCodePointCount / 4);
    for (UChar32 c = 0; c < kCodePointCount; ++c) {
        widthBytes[c >> 2] |= uint8_t(widthClassOf(c) << ((c & 3) * 2));
    }
    constexpr uint8_t kFourNarrow =
        kWidthNarrow | kWidthNarrow << 2 | kWidthNarrow << 4 | kWidthNarrow << 6;
    std::vector<std::string> widthPages;
    const std::vector<unsigned> widthIndex = shareBlocks(widthBytes, 6, kFourNarrow, widthPages);
    const size_t widthSize =
        indexBytes(widthIndex.size(), widthPages.size()) + widthPages.size() * 64;

    // Grapheme property bytes: the block size that gives the smallest two-level table.
    std::vector<uint8_t> graphemeBytes(kCodePointCount);
    for (UChar32 c = 0; c < kCodePointCount; ++c) {
        graphemeBytes[c] = graphemePropertyOf(c);
    }
    unsigned graphemeShift = 0;
    size_t graphemeSize = SIZE_MAX;
    std::vector<std::string> graphemeBlocks;
    std::vector<unsigned> graphemeIndex;
    for (unsigned shift = 4; shift <= 9; ++shift) {
        std::vector<std::string> blocks;
        std::vector<unsigned> index = shareBlocks(graphemeBytes, shift, 0, blocks);
        const size_t size = indexBytes(index.size(), blocks.size()) + (blocks.size() << shift);
        if (size < graphemeSize) {
            graphemeSize = size;
            graphemeShift = shift;
            graphemeBlocks = std::move(blocks);
            graphemeIndex = std::move(index);
        }
    }

    const std::vector<RangeTable> rangeTables = {
        {"kEmojiPresentation", "Emoji_Presentation: emoji drawn as emoji by default",
         toRanges(collect([](UChar32 c) { return has(c, UCHAR_EMOJI_PRESENTATION); }))},
        {"kTextDefaultEmoji", "Emoji without Emoji_Presentation: drawn as text by default",
         toRanges(collect(
             [](UChar32 c) { return has(c, UCHAR_EMOJI) && !has(c, UCHAR_EMOJI_PRESENTATION); }))},
        {"kEmojiModifier", "Emoji_Modifier: the skin tones",
         toRanges(collect([](UChar32 c) { return has(c, UCHAR_EMOJI_MODIFIER); }))},
        {"kEmojiModifierBase", "Emoji_Modifier_Base: what a skin tone may follow",
         toRanges(collect([](UChar32 c) { return has(c, UCHAR_EMOJI_MODIFIER_BASE); }))},
        {"kRegionalIndicator", "Regional_Indicator: the letters of flag pairs",
         toRanges(collect([](UChar32 c) { return has(c, UCHAR_REGIONAL_INDICATOR); }))},
        {"kVariationSequenceBase", "Scalars with text and emoji variation sequences (FE0E/FE0F)",
         toRanges(variations.bases)},
        {"kSpacingMark", "General_Category Mc: spacing combining marks",
         toRanges(collect([](UChar32 c) { return u_charType(c) == U_COMBINING_SPACING_MARK; }))},
        {"kVirama", "Canonical_Combining_Class 9: viramas, which join without taking a column",
         toRanges(collect([](UChar32 c) { return u_getCombiningClass(c) == 9; }))},
        {"kPrependedConcatenationMark", "Prepended_Concatenation_Mark",
         toRanges(collect([](UChar32 c) { return has(c, UCHAR_PREPENDED_CONCATENATION_MARK); }))},
    };
    size_t rangeSize = 0;
    for (const auto& table : rangeTables) {
        rangeSize += table.ranges.size() * 8;
    }

    const std::filesystem::path tempPath = outputPath.string() + ".tmp";
    std::ofstream out(tempPath, std::ios::trunc);
    if (!out) {
        fail("cannot write " + tempPath.string());
    }
    out << "// GENERATED FILE, DO NOT EDIT. Regenerate with `make unicode-tables`\n"
        << "// (tools/unicode/GenerateUnicodeTables.cpp) from ICU " << icu << " (Unicode "
        << unicode << ") and emoji-variation-sequences.txt (Emoji " << variations.emojiVersion
        << ").\n"
        << "//\n"
        << "// Sizes: width classes " << widthSize << " bytes (" << widthPages.size()
        << " distinct pages), grapheme properties " << graphemeSize << " bytes ("
        << graphemeBlocks.size() << " distinct blocks of " << (1u << graphemeShift)
        << "), range sets " << rangeSize << " bytes.\n"
        << "#pragma once\n\n"
        << "#include <cstdint>\n\n"
        << "namespace orvik::unicode {\n\n"
        << "inline constexpr int kUnicodeVersionMajor = " << int(unicodeVersion[0]) << ";\n"
        << "inline constexpr int kUnicodeVersionMinor = " << int(unicodeVersion[1]) << ";\n\n"
        << "struct CodePointRange {\n"
        << "    char32_t first;\n"
        << "    char32_t last; // inclusive\n"
        << "};\n\n"
        << "// Width classes.\n"
        << "inline constexpr uint8_t kWidthIgnored = " << int(kWidthIgnored)
        << "; // C0 and C1 controls\n"
        << "inline constexpr uint8_t kWidthZero = " << int(kWidthZero) << ";\n"
        << "inline constexpr uint8_t kWidthNarrow = " << int(kWidthNarrow) << ";\n"
        << "inline constexpr uint8_t kWidthWide = " << int(kWidthWide) << ";\n\n"
        << "// Grapheme property byte: bits 0-2 Hangul syllable type or control, bit 3 prepend,\n"
        << "// bits 4-5 extend or spacing mark, bits 6-7 Indic conjunct break class.\n"
        << "inline constexpr uint8_t kGraphemeHangulMask = 0x07;\n"
        << "inline constexpr uint8_t kGraphemeHangulL = " << int(kHangulL) << ";\n"
        << "inline constexpr uint8_t kGraphemeHangulV = " << int(kHangulV) << ";\n"
        << "inline constexpr uint8_t kGraphemeHangulT = " << int(kHangulT) << ";\n"
        << "inline constexpr uint8_t kGraphemeHangulLV = " << int(kHangulLV) << ";\n"
        << "inline constexpr uint8_t kGraphemeHangulLVT = " << int(kHangulLVT) << ";\n"
        << "inline constexpr uint8_t kGraphemeControl = " << int(kControl) << ";\n"
        << "inline constexpr uint8_t kGraphemePrepend = " << hexByte(kPrepend) << ";\n"
        << "inline constexpr uint8_t kGraphemeMarkMask = 0x30;\n"
        << "inline constexpr uint8_t kGraphemeExtend = " << hexByte(kExtend) << ";\n"
        << "inline constexpr uint8_t kGraphemeSpacingMark = " << hexByte(kSpacingMark) << ";\n"
        << "inline constexpr uint8_t kGraphemeConjunctMask = 0xC0;\n"
        << "inline constexpr uint8_t kGraphemeConjunctConsonant = " << hexByte(kConjunctConsonant)
        << ";\n"
        << "inline constexpr uint8_t kGraphemeConjunctLinker = " << hexByte(kConjunctLinker)
        << ";\n"
        << "inline constexpr uint8_t kGraphemeConjunctExtend = " << hexByte(kConjunctExtend)
        << ";\n\n"
        << "// Width class of c below kWidthLimit (kWidthNarrow above it):\n"
        << "// kWidthPages[kWidthPageIndex[c >> 8]][(c & 0xFF) >> 2] >> ((c & 3) * 2) & 3.\n"
        << "inline constexpr char32_t kWidthLimit = " << hex(UChar32(widthIndex.size() << 8))
        << ";\n";
    writeIndex(out, "kWidthPageIndex", widthIndex, widthPages.size());
    out << "inline constexpr uint8_t kWidthPages[" << widthPages.size() << "][64] = {\n";
    for (const auto& page : widthPages) {
        out << "    {\n";
        writeBytes(out, page, "        ");
        out << "    },\n";
    }
    out << "};\n\n"
        << "// Grapheme property of c below kGraphemeLimit (0 above it):\n"
        << "// kGraphemeBlocks[(kGraphemeBlockIndex[c >> kGraphemeBlockShift] << "
           "kGraphemeBlockShift)\n"
        << "//                 + (c & (kGraphemeBlockSize - 1))].\n"
        << "inline constexpr unsigned kGraphemeBlockShift = " << graphemeShift << ";\n"
        << "inline constexpr char32_t kGraphemeLimit = "
        << hex(UChar32(graphemeIndex.size() << graphemeShift)) << ";\n"
        << "inline constexpr unsigned kGraphemeBlockSize = 1u << kGraphemeBlockShift;\n";
    writeIndex(out, "kGraphemeBlockIndex", graphemeIndex, graphemeBlocks.size());
    out << "inline constexpr uint8_t kGraphemeBlocks[" << (graphemeBlocks.size() << graphemeShift)
        << "] = {\n";
    for (size_t i = 0; i < graphemeBlocks.size(); ++i) {
        out << "    // block " << i << "\n";
        writeBytes(out, graphemeBlocks[i], "    ");
    }
    out << "};\n";
    for (const auto& table : rangeTables) {
        writeRanges(out, table);
    }
    out << "\n} // namespace orvik::unicode\n";
    out.close();
    if (!out) {
        fail("cannot write " + tempPath.string());
    }
    std::filesystem::rename(tempPath, outputPath);
    std::cerr << "generate-unicode-tables: wrote " << outputPath.string() << ": width " << widthSize
              << " B, grapheme " << graphemeSize << " B (block " << (1u << graphemeShift)
              << "), ranges " << rangeSize << " B\n";
    return 0;
}
