/*
 * Writes an attribute as SGR parameters that rebuild it from a reset. The output starts with 0,
 * then adds one code for each set style bit, the underline shape as a colon sub-parameter, and
 * then the foreground, background and underline colours. sgrSequence wraps the parameters as a CSI
 * ... m sequence.
 */
#include "orvik/cells/Attribute.h"

namespace orvik {

namespace {

// Each number is written with its leading separator, which works because the output always starts
// with 0.
void appendNumber(std::string& out, unsigned value) {
    out += ';';
    out += std::to_string(value);
}

// Writes the red, green and blue values as three separate parameters.
void appendRgb(std::string& out, const Attribute::Color& color) {
    appendNumber(out, color.red());
    appendNumber(out, color.green());
    appendNumber(out, color.blue());
}

// `base` is 30 for the foreground and 40 for the background. Default colours write nothing:
// the leading 0 already selects them.
void appendColor(std::string& out, const Attribute::Color& color, unsigned base) {
    switch (color.kind()) {
    case Attribute::Color::Kind::ansi256: {
        unsigned code = color.code();
        // Example: foreground palette code 3 writes 33, background code 12 writes 40 + 60 + 4 =
        // 104, and foreground code 200 writes 38;5;200.
        if (code < 8) {
            appendNumber(out, base + code);
        } else if (code < 16) {
            appendNumber(out, base + 60 + (code - 8));
        } else {
            appendNumber(out, base + 8);
            appendNumber(out, 5);
            appendNumber(out, code);
        }
        break;
    }
    // Writes the extended form: 38 or 48, then 2, then red, green and blue.
    case Attribute::Color::Kind::trueColor:
        appendNumber(out, base + 8);
        appendNumber(out, 2);
        appendRgb(out, color);
        break;
    case Attribute::Color::Kind::defaultColor:
    case Attribute::Color::Kind::defaultInvertedColor:
        break;
    }
}

} // namespace

std::string Attribute::sgrParameters() const {
    std::string out = "0";
    if (style.contains(CharacterStyle::bold)) {
        out += ";1";
    }
    if (style.contains(CharacterStyle::dim)) {
        out += ";2";
    }
    if (style.contains(CharacterStyle::italic)) {
        out += ";3";
    }
    // Either the underline style bit or a set underline shape produces an underline parameter. The
    // bit alone writes plain 4.
    if (style.contains(CharacterStyle::underline) || underlineStyle != UnderlineStyle::none) {
        switch (underlineStyle) {
        case UnderlineStyle::none:
        case UnderlineStyle::single:
            out += ";4";
            break;
        case UnderlineStyle::double_:
            out += ";4:2";
            break;
        case UnderlineStyle::curly:
            out += ";4:3";
            break;
        case UnderlineStyle::dotted:
            out += ";4:4";
            break;
        case UnderlineStyle::dashed:
            out += ";4:5";
            break;
        }
    }
    if (style.contains(CharacterStyle::blink)) {
        out += ";5";
    }
    if (style.contains(CharacterStyle::inverse)) {
        out += ";7";
    }
    if (style.contains(CharacterStyle::invisible)) {
        out += ";8";
    }
    if (style.contains(CharacterStyle::crossedOut)) {
        out += ";9";
    }
    appendColor(out, fg, 30);
    appendColor(out, bg, 40);
    // An absent underline colour writes nothing, because the reset already makes the underline
    // follow the foreground. A default colour writes 59 explicitly.
    if (underlineColor) {
        switch (underlineColor->kind()) {
        case Color::Kind::ansi256:
            out += ";58;5";
            appendNumber(out, underlineColor->code());
            break;
        case Color::Kind::trueColor:
            out += ";58;2";
            appendRgb(out, *underlineColor);
            break;
        case Color::Kind::defaultColor:
        case Color::Kind::defaultInvertedColor:
            out += ";59";
            break;
        }
    }
    return out;
}

std::string Attribute::sgrSequence() const {
    return "\x1b[" + sgrParameters() + "m";
}

} // namespace orvik
