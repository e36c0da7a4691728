#pragma once
// Which operation a complete CSI sequence names, from its final byte and its collect (the
// private marker and intermediate bytes, in arrival order). The table is constexpr data: the
// terminal switches on the command it yields and reads the parameters itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace orvik {

enum class CsiCommand : uint8_t {
    // A known final with a collect that is ignored without a word.
    ignored,
    // A final byte nobody handles: logged.
    unknown,

    insertChars,                    // ICH @
    scrollLeft,                     // SL SP @
    cursorUp,                       // CUU A
    scrollRight,                    // SR SP A
    cursorDown,                     // CUD B
    cursorForward,                  // CUF C
    cursorBackward,                 // CUB D
    cursorNextLine,                 // CNL E
    cursorPrecedingLine,            // CPL F
    cursorCharAbsolute,             // CHA G
    cursorPosition,                 // CUP H
    forwardTab,                     // CHT I
    eraseInDisplay,                 // ED J, DECSED ? J
    eraseInLine,                    // EL K, DECSEL ? K
    insertLines,                    // IL L
    deleteLines,                    // DL M
    deleteChars,                    // DCH P
    selectPresentationDirection,    // SPD SP S
    graphicsAttributes,             // XTSMGRAPHICS ? S
    scrollUp,                       // SU S
    scrollDown,                     // SD T
    xtermTitleModeReset,            // > T
    eraseChars,                     // ECH X
    backwardTab,                    // CBT Z
    charPosAbsolute,                // HPA `
    hPositionRelative,              // HPR a
    repeatPrecedingCharacter,       // REP b
    deviceAttributes,               // DA c
    linePosAbsolute,                // VPA d
    vPositionRelative,              // VPR e
    hvPosition,                     // HVP f
    tabClear,                       // TBC g
    setMode,                        // SM / DECSET h
    selectCharacterPath,            // SCP SP k
    resetMode,                      // RM / DECRST l
    selectGraphicRendition,         // SGR m
    deviceStatusReport,             // DSR n
    softReset,                      // DECSTR ! p
    setConformanceLevel,            // DECSCL " p
    requestAnsiMode,                // DECRQM $ p
    requestDecMode,                 // DECRQM ? $ p
    unhandledP,                     // any other p: logged
    xtermVersion,                   // XTVERSION > q
    selectCharacterProtection,      // DECSCA " q
    setCursorStyle,                 // DECSCUSR SP q
    restorePrivateModes,            // XTRESTORE ? r
    setScrollRegion,                // DECSTBM r
    setShiftEscape,                 // XTSHIFTESCAPE > s
    savePrivateModes,               // XTSAVE ? s
    setMarginsOrSaveCursor,         // DECSLRM in margin mode, else SCOSC: s
    windowOptions,                  // window manipulation t
    xtermTitleModeSet,              // > t
    unhandledWindowCollect,         // any other t: logged
    kittyKeyboard,                  // > u, < u, = u, ? u
    restoreCursor,                  // SCORC u
    copyRectangularArea,            // DECCRA $ v
    fillRectangularArea,            // DECFRA $ x
    selectAttributeChangeExtent,    // DECSACE * x
    unhandledX,                     // any other x: logged
    requestChecksumRectangularArea, // DECRQCRA y
    eraseRectangularArea,           // DECERA $ z
    enableLocatorReporting,         // DECELR ' z: not supported, logged
    selectiveEraseRectangularArea,  // DECSERA $ {
    pushGraphicRendition,           // XTPUSHSGR # {: not supported, logged
    setLinesPerScreen,              // DECSNLS * |
    insertColumns,                  // DECIC ' }
    popGraphicRendition,            // XTPOPSGR # }: not supported, logged
    deleteColumns,                  // DECDC ' ~
};

namespace csirouting {

// How a rule matches the collect.
enum class Match : uint8_t {
    none,  // no collect at all
    exact, // exactly these bytes
    any,   // anything, including none
};

struct Rule {
    Match match = Match::any;
    std::string_view collect;
    CsiCommand command = CsiCommand::unknown;
};

constexpr Rule none(CsiCommand command) {
    return {Match::none, {}, command};
}
constexpr Rule exact(std::string_view collect, CsiCommand command) {
    return {Match::exact, collect, command};
}
constexpr Rule any(CsiCommand command) {
    return {Match::any, {}, command};
}

// The rules of one final, tried in order; a final whose rules all fail is ignored.
struct Route {
    static constexpr size_t kMaxRules = 5;
    std::array<Rule, kMaxRules> rules{};
    uint8_t count = 0;
};

inline constexpr uint8_t kFirstFinal = 0x40;
inline constexpr uint8_t kLastFinal = 0x7E;
using Table = std::array<Route, kLastFinal - kFirstFinal + 1>;

constexpr void add(Table& table, char final, std::initializer_list<Rule> rules) {
    Route& route = table[size_t(uint8_t(final) - kFirstFinal)];
    for (const Rule& rule : rules) {
        route.rules[route.count++] = rule;
    }
}

constexpr Table makeTable() {
    using C = CsiCommand;
    Table t{};
    add(t, '@', {none(C::insertChars), exact(" ", C::scrollLeft), any(C::ignored)});
    add(t, 'A', {none(C::cursorUp), exact(" ", C::scrollRight), any(C::ignored)});
    add(t, 'B', {any(C::cursorDown)});
    add(t, 'C', {any(C::cursorForward)});
    add(t, 'D', {any(C::cursorBackward)});
    add(t, 'E', {any(C::cursorNextLine)});
    add(t, 'F', {any(C::cursorPrecedingLine)});
    add(t, 'G', {any(C::cursorCharAbsolute)});
    add(t, 'H', {any(C::cursorPosition)});
    add(t, 'I', {any(C::forwardTab)});
    add(t, 'J', {none(C::eraseInDisplay), exact("?", C::eraseInDisplay), any(C::ignored)});
    add(t, 'K', {none(C::eraseInLine), exact("?", C::eraseInLine), any(C::ignored)});
    add(t, 'L', {any(C::insertLines)});
    add(t, 'M', {any(C::deleteLines)});
    add(t, 'P', {any(C::deleteChars)});
    // `CSI ? Pi ; Pa S` asks about graphics limits; programs probe Sixel support with it, so
    // it must never scroll.
    add(t, 'S',
        {exact(" ", C::selectPresentationDirection), exact("?", C::graphicsAttributes),
         any(C::scrollUp)});
    add(t, 'T', {none(C::scrollDown), exact(">", C::xtermTitleModeReset), any(C::ignored)});
    add(t, 'X', {any(C::eraseChars)});
    add(t, 'Z', {any(C::backwardTab)});
    add(t, '`', {any(C::charPosAbsolute)});
    add(t, 'a', {any(C::hPositionRelative)});
    add(t, 'b', {any(C::repeatPrecedingCharacter)});
    add(t, 'c', {any(C::deviceAttributes)});
    add(t, 'd', {any(C::linePosAbsolute)});
    add(t, 'e', {any(C::vPositionRelative)});
    add(t, 'f', {any(C::hvPosition)});
    add(t, 'g', {any(C::tabClear)});
    add(t, 'h', {any(C::setMode)});
    add(t, 'k', {exact(" ", C::selectCharacterPath), any(C::ignored)});
    add(t, 'l', {any(C::resetMode)});
    add(t, 'm', {none(C::selectGraphicRendition), any(C::ignored)});
    add(t, 'n', {any(C::deviceStatusReport)});
    add(t, 'p',
        {exact("!", C::softReset), exact("\"", C::setConformanceLevel),
         exact("$", C::requestAnsiMode), exact("?$", C::requestDecMode), any(C::unhandledP)});
    add(t, 'q',
        {exact(">", C::xtermVersion), exact("\"", C::selectCharacterProtection),
         exact(" ", C::setCursorStyle), any(C::ignored)});
    add(t, 'r', {exact("?", C::restorePrivateModes), none(C::setScrollRegion), any(C::ignored)});
    add(t, 's',
        {exact(">", C::setShiftEscape), exact("?", C::savePrivateModes),
         none(C::setMarginsOrSaveCursor), any(C::ignored)});
    add(t, 't',
        {none(C::windowOptions), exact(">", C::xtermTitleModeSet), any(C::unhandledWindowCollect)});
    add(t, 'u',
        {exact(">", C::kittyKeyboard), exact("<", C::kittyKeyboard), exact("=", C::kittyKeyboard),
         exact("?", C::kittyKeyboard), none(C::restoreCursor)});
    add(t, 'v', {exact("$", C::copyRectangularArea), any(C::ignored)});
    add(t, 'x',
        {exact("$", C::fillRectangularArea), exact("*", C::selectAttributeChangeExtent),
         any(C::unhandledX)});
    add(t, 'y', {any(C::requestChecksumRectangularArea)});
    add(t, 'z',
        {exact("$", C::eraseRectangularArea), exact("'", C::enableLocatorReporting),
         any(C::ignored)});
    add(t, '{', {exact("$", C::selectiveEraseRectangularArea), any(C::pushGraphicRendition)});
    add(t, '|', {exact("*", C::setLinesPerScreen), any(C::ignored)});
    add(t, '}', {exact("'", C::insertColumns), any(C::popGraphicRendition)});
    add(t, '~', {exact("'", C::deleteColumns), any(C::ignored)});
    return t;
}

inline constexpr Table kTable = makeTable();

} // namespace csirouting

// The command for a final byte and collect. Finals without a route are `unknown`; a final
// whose rules do not match the collect is `ignored`.
constexpr CsiCommand routeCsi(uint8_t final, std::string_view collect) noexcept {
    if (final < csirouting::kFirstFinal || final > csirouting::kLastFinal) {
        return CsiCommand::unknown;
    }
    const csirouting::Route& route = csirouting::kTable[final - csirouting::kFirstFinal];
    if (route.count == 0) {
        return CsiCommand::unknown;
    }
    for (size_t i = 0; i < route.count; ++i) {
        const csirouting::Rule& rule = route.rules[i];
        switch (rule.match) {
        case csirouting::Match::none:
            if (collect.empty()) {
                return rule.command;
            }
            break;
        case csirouting::Match::exact:
            if (collect == rule.collect) {
                return rule.command;
            }
            break;
        case csirouting::Match::any:
            return rule.command;
        }
    }
    return CsiCommand::ignored;
}

} // namespace orvik
