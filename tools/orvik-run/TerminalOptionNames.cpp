/*
 * Maps option names to setters that parse a text value into one field of TerminalOptions. A helper
 * for each kind of field (boolean, ranged integer, named case, option set, text) wraps an accessor
 * lambda that returns a reference to the field. assignTerminalOption splits NAME=VALUE, finds the
 * field by exact name and runs its setter. terminalOptionNames lists the names in table order. The
 * table is a function-local static, built on first use.
 */
#include "TerminalOptionNames.h"

#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <utility>

namespace orvik::run {

namespace {

// Pairs the spelling accepted on the command line with the value it sets.
template <class T>
struct Case {
    std::string_view name;
    T value;
};

// The whole text must be a decimal int64. "12" and "-3" parse, while "", " 12", "+12", "12x" and
// values beyond the int64 range give none.
std::optional<int64_t> parseInteger(std::string_view text) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || at != end) {
        return std::nullopt;
    }
    return value;
}

// Joins the names with ", ", and an empty span gives "".
std::string listOf(std::span<const std::string_view> names) {
    std::string out;
    for (std::string_view name : names) {
        out += out.empty() ? "" : ", ";
        out += name;
    }
    return out;
}

// One settable field: applies the text, or returns what is wrong with it.
using Setter = std::function<std::string(TerminalOptions&, std::string_view)>;

struct Field {
    std::string_view name;
    Setter set;
};

// Only lowercase "true" and "false" are accepted; "1" and "True" are refused.
template <class Access>
Setter boolean(Access access) {
    return [access](TerminalOptions& options, std::string_view text) -> std::string {
        if (text != "true" && text != "false") {
            return "expected true or false";
        }
        access(options) = text == "true";
        return {};
    };
}

// An integer field reached through `access`, accepted from `low` to `high`.
template <class T, class Access>
Setter integer(Access access, int64_t low = std::numeric_limits<T>::min(),
               int64_t high = std::numeric_limits<T>::max()) {
    // The range is checked on the int64 before narrowing to T, so the cast never wraps. For cols,
    // "5000" is refused with "expected an integer from 1 to 4096". Without bounds, the limits are
    // those of T, such as 0 to 4294967295 for uint32_t.
    return [access, low, high](TerminalOptions& options, std::string_view text) -> std::string {
        auto value = parseInteger(text);
        if (!value || *value < low || *value > high) {
            return "expected an integer from " + std::to_string(low) + " to " +
                   std::to_string(high);
        }
        access(options) = T(*value);
        return {};
    };
}

template <class T, class Access, size_t N>
Setter enumeration(Access access, const Case<T> (&cases)[N]) {
    // The setter captures its own copy of the cases. Matching is exact and case-sensitive, and the
    // error lists every spelling in table order.
    std::vector<Case<T>> table(std::begin(cases), std::end(cases));
    return [access, table](TerminalOptions& options, std::string_view text) -> std::string {
        std::vector<std::string_view> names;
        for (const Case<T>& c : table) {
            if (c.name == text) {
                access(options) = c.value;
                return {};
            }
            names.push_back(c.name);
        }
        return "expected one of " + listOf(names);
    };
}

// An option set given as "a,b"; "" or "none" is the empty set.
template <class Access, size_t N>
Setter optionSet(Access access, const Case<uint8_t> (&members)[N]) {
    std::vector<Case<uint8_t>> table(std::begin(members), std::end(members));
    // Items are split at commas and their bits combined with OR: "read,write" sets both members'
    // bits. An item that matches no member returns the error before anything is written.
    return [access, table](TerminalOptions& options, std::string_view text) -> std::string {
        uint8_t bits = 0;
        while (!text.empty() && text != "none") {
            const size_t comma = text.find(',');
            const std::string_view item = text.substr(0, comma);
            bool found = false;
            std::vector<std::string_view> names;
            for (const Case<uint8_t>& member : table) {
                names.push_back(member.name);
                if (member.name == item) {
                    bits |= member.value;
                    found = true;
                }
            }
            if (!found) {
                return "expected a comma-separated list of " + listOf(names) + ", or none";
            }
            text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        }
        // The whole set is replaced rather than added to. Empty text or "none" stores no bits.
        access(options).rawValue = bits;
        return {};
    };
}

// The value is stored as given, empty included; this setter never fails.
template <class Access>
Setter text(Access access) {
    return [access](TerminalOptions& options, std::string_view value) -> std::string {
        access(options) = std::string(value);
        return {};
    };
}

// Screen sizes beyond this would only exhaust memory.
constexpr int64_t kMaximumDimension = 4096;

// The static tables are built once, on the first call; C++ makes that initialization thread-safe.
// The table's order is the order the usage text lists.
const std::vector<Field>& fields() {
    using O = TerminalOptions;
    static const Case<CursorStyle> cursorStyles[] = {
        {"blinkBlock", CursorStyle::blinkBlock},
        {"steadyBlock", CursorStyle::steadyBlock},
        {"blinkUnderline", CursorStyle::blinkUnderline},
        {"steadyUnderline", CursorStyle::steadyUnderline},
        {"blinkBar", CursorStyle::blinkBar},
        {"steadyBar", CursorStyle::steadyBar},
    };
    static const Case<Ansi256PaletteStrategy> paletteStrategies[] = {
        {"xterm", Ansi256PaletteStrategy::xterm},
        {"base16Lab", Ansi256PaletteStrategy::base16Lab},
        {"base16LabHarmonious", Ansi256PaletteStrategy::base16LabHarmonious},
    };
    static const Case<RegionalIndicatorWidth> indicatorWidths[] = {
        {"wide", RegionalIndicatorWidth::wide},
        {"narrow", RegionalIndicatorWidth::narrow},
    };
    static const Case<BidiSupportMode> supportModes[] = {
        {"implicit", BidiSupportMode::implicit},
        {"explicit", BidiSupportMode::explicit_},
    };
    static const Case<BidiDirection> directions[] = {
        {"leftToRight", BidiDirection::leftToRight},
        {"rightToLeft", BidiDirection::rightToLeft},
    };
    // Members are bit values that optionSet combines with OR, and "all" is matched like any other
    // member.
    static const Case<uint8_t> mediaPolicy[] = {
        {"regularFiles", LocalMediaPolicy::regularFiles},
        {"temporaryFiles", LocalMediaPolicy::temporaryFiles},
        {"sharedMemory", LocalMediaPolicy::sharedMemory},
        {"all", LocalMediaPolicy::all},
    };
    static const Case<uint8_t> clipboardPolicy[] = {
        {"read", KittyClipboardPolicy::read},
        {"write", KittyClipboardPolicy::write},
        {"all", KittyClipboardPolicy::all},
    };
// The accessor returns a reference through "-> auto&", so setters write into the caller's options,
// and one dotted path reaches nested fields such as kittyGraphics.localMediaPolicy.
#define ORVIK_FIELD(path)                                                                          \
    [](O & o) -> auto& {                                                                           \
        return o.path;                                                                             \
    }
    // These names are the exact strings --option accepts. --cols, --rows and --scrollback also
    // build their names from these entries by dropping the dashes, so renaming "cols", "rows" or
    // "scrollback" breaks those flags. Limits given with only a low of 0 accept anything up to
    // their type's maximum.
    static const std::vector<Field> table = {
        {"cols", integer<int>(ORVIK_FIELD(cols), 1, kMaximumDimension)},
        {"rows", integer<int>(ORVIK_FIELD(rows), 1, kMaximumDimension)},
        {"convertEol", boolean(ORVIK_FIELD(convertEol))},
        {"termName", text(ORVIK_FIELD(termName))},
        {"cursorStyle", enumeration(ORVIK_FIELD(cursorStyle), cursorStyles)},
        {"screenReaderMode", boolean(ORVIK_FIELD(screenReaderMode))},
        {"scrollback", integer<int>(ORVIK_FIELD(scrollback), 0, 1'000'000)},
        {"tabStopWidth", integer<int>(ORVIK_FIELD(tabStopWidth), 1, kMaximumDimension)},
        {"enableSixelReported", boolean(ORVIK_FIELD(enableSixelReported))},
        {"kittyGraphics.storageLimitBytesPerScreen",
         integer<uint32_t>(ORVIK_FIELD(kittyGraphics.storageLimitBytesPerScreen))},
        {"kittyGraphics.localMediaPolicy",
         optionSet(ORVIK_FIELD(kittyGraphics.localMediaPolicy), mediaPolicy)},
        {"kittyGraphics.trustedTemporaryDirectory",
         text(ORVIK_FIELD(kittyGraphics.trustedTemporaryDirectory))},
        {"kittyGraphics.maximumImageDimension",
         integer<int>(ORVIK_FIELD(kittyGraphics.maximumImageDimension), 0)},
        {"kittyGraphics.maximumImageBytes",
         integer<int64_t>(ORVIK_FIELD(kittyGraphics.maximumImageBytes), 0)},
        {"kittyGraphics.maximumPlacementCells",
         integer<int>(ORVIK_FIELD(kittyGraphics.maximumPlacementCells), 0)},
        {"inlineImages.maximumPixelDimension",
         integer<int>(ORVIK_FIELD(inlineImages.maximumPixelDimension), 0)},
        {"inlineImages.maximumDecodedBytes",
         integer<int64_t>(ORVIK_FIELD(inlineImages.maximumDecodedBytes), 0)},
        {"inlineImages.maximumDisplayDimension",
         integer<int>(ORVIK_FIELD(inlineImages.maximumDisplayDimension), 0)},
        {"inlineImages.maximumDisplayRows",
         integer<int>(ORVIK_FIELD(inlineImages.maximumDisplayRows), 0)},
        {"inlineImages.maximumExplicitColumns",
         integer<int>(ORVIK_FIELD(inlineImages.maximumExplicitColumns), 0)},
        {"inlineImages.downsampleOversizedImages",
         boolean(ORVIK_FIELD(inlineImages.downsampleOversizedImages))},
        {"ansi256PaletteStrategy",
         enumeration(ORVIK_FIELD(ansi256PaletteStrategy), paletteStrategies)},
        {"regionalIndicatorWidth",
         enumeration(ORVIK_FIELD(regionalIndicatorWidth), indicatorWidths)},
        {"initialBidiState.supportMode",
         enumeration(ORVIK_FIELD(initialBidiState.supportMode), supportModes)},
        {"initialBidiState.autodetectDirection",
         boolean(ORVIK_FIELD(initialBidiState.autodetectDirection))},
        {"initialBidiState.fallbackDirection",
         enumeration(ORVIK_FIELD(initialBidiState.fallbackDirection), directions)},
        {"initialBidiState.boxMirroring", boolean(ORVIK_FIELD(initialBidiState.boxMirroring))},
        {"maximumBidiParagraphRows", integer<int>(ORVIK_FIELD(maximumBidiParagraphRows))},
        {"initialBidiArrowKeySwap", boolean(ORVIK_FIELD(initialBidiArrowKeySwap))},
        {"featureReport", text(ORVIK_FIELD(featureReport))},
        {"maximumOscBytes", integer<int64_t>(ORVIK_FIELD(maximumOscBytes), 0)},
        {"enableOsc8Hyperlinks", boolean(ORVIK_FIELD(enableOsc8Hyperlinks))},
        {"enableRectangularAreaChecksum", boolean(ORVIK_FIELD(enableRectangularAreaChecksum))},
        {"kittyClipboardPolicy", optionSet(ORVIK_FIELD(kittyClipboardPolicy), clipboardPolicy)},
        {"storedKittyClipboardWriteLimitBytes",
         integer<int64_t>(ORVIK_FIELD(storedKittyClipboardWriteLimitBytes))},
        {"storedKittyClipboardMaximumRepresentations",
         integer<int32_t>(ORVIK_FIELD(storedKittyClipboardMaximumRepresentations))},
        {"storedKittyClipboardMaximumAliases",
         integer<int32_t>(ORVIK_FIELD(storedKittyClipboardMaximumAliases))},
    };
#undef ORVIK_FIELD
    return table;
}

} // namespace

// Splits at the first '=', so the value may hold more: "termName=a=b" sets "a=b". The first field
// whose name matches exactly is used, and an empty string means success.
std::string assignTerminalOption(TerminalOptions& options, std::string_view assignment) {
    const size_t equals = assignment.find('=');
    if (equals == std::string_view::npos) {
        return "expected NAME=VALUE, got \"" + std::string(assignment) + "\"";
    }
    const std::string_view name = assignment.substr(0, equals);
    const std::string_view value = assignment.substr(equals + 1);
    for (const Field& field : fields()) {
        if (field.name == name) {
            std::string error = field.set(options, value);
            // Failures are prefixed with NAME=VALUE so the message names what was refused.
            return error.empty() ? error
                                 : std::string(name) + "=" + std::string(value) + ": " + error;
        }
    }
    return "unknown option \"" + std::string(name) + "\"";
}

// The views point into the static table's string literals, so they stay valid after the call.
std::vector<std::string_view> terminalOptionNames() {
    std::vector<std::string_view> names;
    for (const Field& field : fields()) {
        names.push_back(field.name);
    }
    return names;
}

} // namespace orvik::run
