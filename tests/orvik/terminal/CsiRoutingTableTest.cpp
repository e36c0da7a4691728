/*
 * Checks routeCsi, which maps a CSI final byte plus its collected intermediate and private-marker
 * bytes to a CsiCommand. The same final routes to different commands depending on the collect. An
 * unexpected collect on a handled final gives ignored, or an unhandled command for some finals.
 * Finals nothing handles give unknown.
 */
#include "orvik/terminal/CsiRoutingTable.h"

#include <gtest/gtest.h>

#include <string>

namespace orvik {
namespace {

using C = CsiCommand;

// These run at compile time, so a routing change breaks the build before any test runs.
static_assert(routeCsi('H', "") == C::cursorPosition);
static_assert(routeCsi('S', "?") == C::graphicsAttributes);

// The collect is compared as a whole string, so order counts: "?$" before p requests a DEC mode,
// while "$?" is unhandled.
TEST(CsiRoutingTable, RoutesEachFinalAndCollect) {
    struct Case {
        uint8_t final;
        const char* collect;
        CsiCommand expected;
    };
    const Case cases[] = {
        {'@', "", C::insertChars},
        {'@', " ", C::scrollLeft},
        {'@', "?", C::ignored},
        {'A', "", C::cursorUp},
        {'A', " ", C::scrollRight},
        {'A', ">", C::ignored},
        {'B', "?", C::cursorDown},
        {'D', "", C::cursorBackward},
        {'J', "", C::eraseInDisplay},
        {'J', "?", C::eraseInDisplay},
        {'J', ">", C::ignored},
        {'K', "?", C::eraseInLine},
        {'K', "$", C::ignored},
        // The Sixel probe is never a scroll; the space form is SPD; the rest scroll up.
        {'S', "?", C::graphicsAttributes},
        {'S', " ", C::selectPresentationDirection},
        {'S', "", C::scrollUp},
        {'S', ">", C::scrollUp},
        {'T', "", C::scrollDown},
        {'T', ">", C::xtermTitleModeReset},
        {'T', "?", C::ignored},
        {'`', "", C::charPosAbsolute},
        {'b', "", C::repeatPrecedingCharacter},
        {'c', ">", C::deviceAttributes},
        {'g', "", C::tabClear},
        {'h', "?", C::setMode},
        {'k', " ", C::selectCharacterPath},
        {'k', "", C::ignored},
        {'m', "", C::selectGraphicRendition},
        {'m', ">", C::ignored},
        {'n', "?", C::deviceStatusReport},
        {'p', "!", C::softReset},
        {'p', "\"", C::setConformanceLevel},
        {'p', "$", C::requestAnsiMode},
        {'p', "?$", C::requestDecMode},
        {'p', "$?", C::unhandledP},
        {'p', ">", C::unhandledP},
        {'q', ">", C::xtermVersion},
        {'q', "\"", C::selectCharacterProtection},
        {'q', " ", C::setCursorStyle},
        {'q', "", C::ignored},
        {'r', "", C::setScrollRegion},
        {'r', "?", C::restorePrivateModes},
        {'r', "$", C::ignored},
        // `s` without a collect is DECSLRM or SCOSC by margin mode, decided at dispatch.
        {'s', "", C::setMarginsOrSaveCursor},
        {'s', "?", C::savePrivateModes},
        {'s', ">", C::setShiftEscape},
        {'s', "$", C::ignored},
        {'t', "", C::windowOptions},
        {'t', ">", C::xtermTitleModeSet},
        {'t', "?", C::unhandledWindowCollect},
        {'u', "", C::restoreCursor},
        {'u', ">", C::kittyKeyboard},
        {'u', "<", C::kittyKeyboard},
        {'u', "=", C::kittyKeyboard},
        {'u', "?", C::kittyKeyboard},
        {'u', "$", C::ignored},
        {'v', "$", C::copyRectangularArea},
        {'v', "", C::ignored},
        {'x', "$", C::fillRectangularArea},
        {'x', "*", C::selectAttributeChangeExtent},
        {'x', "", C::unhandledX},
        {'y', "", C::requestChecksumRectangularArea},
        {'y', "*", C::requestChecksumRectangularArea},
        {'z', "$", C::eraseRectangularArea},
        {'z', "'", C::enableLocatorReporting},
        {'z', "", C::ignored},
        {'{', "$", C::selectiveEraseRectangularArea},
        {'{', "#", C::pushGraphicRendition},
        {'|', "*", C::setLinesPerScreen},
        {'|', "", C::ignored},
        {'}', "'", C::insertColumns},
        {'}', "#", C::popGraphicRendition},
        {'~', "'", C::deleteColumns},
        {'~', "", C::ignored},
        // Finals nobody handles.
        {'W', "?", C::unknown},
        {'i', "", C::unknown},
        {'^', "", C::unknown},
        {'0', "", C::unknown},
        {0x9B, "", C::unknown},
    };
    // Casting to int lets a failure print the two command numbers.
    for (const Case& test : cases) {
        EXPECT_EQ(int(routeCsi(test.final, test.collect)), int(test.expected))
            << "final '" << test.final << "' collect \"" << test.collect << '"';
    }
}

} // namespace
} // namespace orvik
