/*
 * Builds every character-set table at compile time and maps a designation final byte to one of
 * them. makeMap fills a 95-slot array indexed by byte - 0x20 from a short list of replacements. It
 * leaves every other slot at zero, so translate passes those bytes through unchanged. forFinal is
 * the way in: it returns a pointer to one of these constant tables, a null pointer for US-ASCII,
 * or nothing for an unknown final. Every table has static storage, so a returned pointer stays
 * valid for the whole run.
 */
#include "orvik/terminal/CharacterSets.h"

#include <initializer_list>
#include <utility>

namespace orvik {

namespace {

// Every listed byte must lie in 0x20-0x7E. For example, '#' (0x23) lands in slot 3 and '~' (0x7E)
// in slot 94, the last of the 95 slots. If a byte is listed twice, the later glyph overwrites the
// earlier one.
constexpr CharacterSetMap makeMap(std::initializer_list<std::pair<char, char32_t>> entries) {
    CharacterSetMap map;
    // A glyph of 0 here would read as "no replacement", since translate treats zero slots as
    // pass-through.
    for (const auto& [byte, glyph] : entries) {
        map.glyphs[size_t(byte - 0x20)] = glyph;
    }
    return map;
}

// The VT100 line-drawing set.
constexpr CharacterSetMap kDecSpecialGraphics = makeMap({
    {'`', U'◆'}, {'a', U'▒'}, {'b', U'␉'}, {'c', U'␌'}, {'d', U'␍'}, {'e', U'␊'}, {'f', U'°'},
    {'g', U'±'}, {'h', U'␤'}, {'i', U'␋'}, {'j', U'┘'}, {'k', U'┐'}, {'l', U'┌'}, {'m', U'└'},
    {'n', U'┼'}, {'o', U'⎺'}, {'p', U'⎻'}, {'q', U'─'}, {'r', U'⎼'}, {'s', U'⎽'}, {'t', U'├'},
    {'u', U'┤'}, {'v', U'┴'}, {'w', U'┬'}, {'x', U'│'}, {'y', U'≤'}, {'z', U'≥'}, {'{', U'π'},
    {'|', U'≠'}, {'}', U'£'}, {'~', U'·'},
});

// Only '#' changes, to the pound sign; every other byte prints as ASCII.
constexpr CharacterSetMap kUnitedKingdom = makeMap({{'#', U'£'}});

// DEC national replacement character sets.
constexpr CharacterSetMap kDutch = makeMap({{'#', U'£'},
                                            {'@', U'¾'},
                                            {'[', U'ĳ'},
                                            {'\\', U'½'},
                                            {']', U'|'},
                                            {'{', U'¨'},
                                            {'|', U'ƒ'},
                                            {'}', U'¼'},
                                            {'~', U'´'}});
// Finnish replaces nine positions from '[' to '~'; '#', '@' and '_' stay ASCII.
constexpr CharacterSetMap kFinnish = makeMap({{'[', U'Ä'},
                                              {'\\', U'Ö'},
                                              {']', U'Å'},
                                              {'^', U'Ü'},
                                              {'`', U'é'},
                                              {'{', U'ä'},
                                              {'|', U'ö'},
                                              {'}', U'å'},
                                              {'~', U'ü'}});
// French changes '#' to the pound sign but leaves '^', '_' and '`' as ASCII.
constexpr CharacterSetMap kFrench = makeMap({{'#', U'£'},
                                             {'@', U'à'},
                                             {'[', U'°'},
                                             {'\\', U'ç'},
                                             {']', U'§'},
                                             {'{', U'é'},
                                             {'|', U'ù'},
                                             {'}', U'è'},
                                             {'~', U'¨'}});
// Unlike French, French Canadian keeps '#' as ASCII and replaces '^' and '`' instead.
constexpr CharacterSetMap kFrenchCanadian = makeMap({{'@', U'à'},
                                                     {'[', U'â'},
                                                     {'\\', U'ç'},
                                                     {']', U'ê'},
                                                     {'^', U'î'},
                                                     {'`', U'ô'},
                                                     {'{', U'é'},
                                                     {'|', U'ù'},
                                                     {'}', U'è'},
                                                     {'~', U'û'}});
// German has eight replacements; '#', '^', '_' and '`' print as ASCII.
constexpr CharacterSetMap kGerman = makeMap({{'@', U'§'},
                                             {'[', U'Ä'},
                                             {'\\', U'Ö'},
                                             {']', U'Ü'},
                                             {'{', U'ä'},
                                             {'|', U'ö'},
                                             {'}', U'ü'},
                                             {'~', U'ß'}});
// Italian replaces '`' but leaves '^' and '_' as ASCII.
constexpr CharacterSetMap kItalian = makeMap({{'#', U'£'},
                                              {'@', U'§'},
                                              {'[', U'°'},
                                              {'\\', U'ç'},
                                              {']', U'é'},
                                              {'`', U'ù'},
                                              {'{', U'à'},
                                              {'|', U'ò'},
                                              {'}', U'è'},
                                              {'~', U'ì'}});
// Norwegian/Danish replaces '@' and the nine positions from '[' to '~' except '_', and leaves '#'
// as ASCII.
constexpr CharacterSetMap kNorwegianDanish = makeMap({{'@', U'Ä'},
                                                      {'[', U'Æ'},
                                                      {'\\', U'Ø'},
                                                      {']', U'Å'},
                                                      {'^', U'Ü'},
                                                      {'`', U'ä'},
                                                      {'{', U'æ'},
                                                      {'|', U'ø'},
                                                      {'}', U'å'},
                                                      {'~', U'ü'}});
// Spanish has eight replacements and leaves '^', '_', '`' and '~' as ASCII.
constexpr CharacterSetMap kSpanish = makeMap({{'#', U'£'},
                                              {'@', U'§'},
                                              {'[', U'¡'},
                                              {'\\', U'Ñ'},
                                              {']', U'¿'},
                                              {'{', U'°'},
                                              {'|', U'ñ'},
                                              {'}', U'ç'}});
// Swedish replaces the same ten positions as Norwegian/Danish, with different glyphs.
constexpr CharacterSetMap kSwedish = makeMap({{'@', U'É'},
                                              {'[', U'Ä'},
                                              {'\\', U'Ö'},
                                              {']', U'Å'},
                                              {'^', U'Ü'},
                                              {'`', U'é'},
                                              {'{', U'ä'},
                                              {'|', U'ö'},
                                              {'}', U'å'},
                                              {'~', U'ü'}});
// Swiss is the largest set, at twelve entries. It is the only set that replaces '_', and its '#'
// becomes ù rather than the pound sign.
constexpr CharacterSetMap kSwiss = makeMap({{'#', U'ù'},
                                            {'@', U'à'},
                                            {'[', U'é'},
                                            {'\\', U'ç'},
                                            {']', U'ê'},
                                            {'^', U'î'},
                                            {'_', U'è'},
                                            {'`', U'ô'},
                                            {'{', U'ä'},
                                            {'|', U'ö'},
                                            {'}', U'ü'},
                                            {'~', U'û'}});

} // namespace

// The two sets named in the header are copied into class statics. forFinal hands out the addresses
// of these statics, not of the namespace constants, so a result compares equal to
// &CharacterSets::decSpecialGraphics or &CharacterSets::unitedKingdom.
const CharacterSetMap CharacterSets::decSpecialGraphics = kDecSpecialGraphics;
const CharacterSetMap CharacterSets::unitedKingdom = kUnitedKingdom;

// Several finals share one table: '0' and '2', '5' and 'C', 'E' and '6', and 'H' and '7' each give
// the same map.
std::optional<const CharacterSetMap*> CharacterSets::forFinal(uint8_t final) {
    switch (final) {
    case '0':
    case '2':
        return &decSpecialGraphics;
    case 'A':
        return &unitedKingdom;
    case 'B':
        // Checking the optional alone is not enough, because an engaged result may still hold a
        // null pointer.
        return nullptr;
    case '4':
        return &kDutch;
    case '5':
    case 'C':
        return &kFinnish;
    case 'R':
        return &kFrench;
    case 'Q':
        return &kFrenchCanadian;
    case 'K':
        return &kGerman;
    case 'Y':
        return &kItalian;
    case 'E':
    case '6':
        return &kNorwegianDanish;
    case 'Z':
        return &kSpanish;
    case 'H':
    case '7':
        return &kSwedish;
    case '=':
        return &kSwiss;
    // Finals are compared as raw byte values, so every lowercase letter and every byte above 0x7E
    // falls through to here.
    default:
        return std::nullopt;
    }
}

} // namespace orvik
