/*
 * Maps each TabColour to its stored text form and its menu title through one table indexed by the
 * enumerator's value, so the table's rows must follow the enum's order. Parsing searches
 * allTabColours for an exact match of the text form.
 */
#include "core/workspace/TabColour.h"

namespace quarn {

namespace {

struct ColourNames {
    std::string_view text;
    std::string_view title;
};

constexpr std::array<ColourNames, 6> kNames{{
    {"red", "Red"},
    {"orange", "Orange"},
    {"yellow", "Yellow"},
    {"green", "Green"},
    {"blue", "Blue"},
    {"purple", "Purple"},
}};

} // namespace

std::string_view textForm(TabColour colour) {
    return kNames[static_cast<size_t>(colour)].text;
}

std::optional<TabColour> tabColourFromText(std::string_view text) {
    for (const TabColour colour : allTabColours) {
        if (textForm(colour) == text) {
            return colour;
        }
    }
    return std::nullopt;
}

std::string_view menuTitle(TabColour colour) {
    return kNames[static_cast<size_t>(colour)].title;
}

} // namespace quarn
