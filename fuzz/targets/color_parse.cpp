// Colour texts come from the child (OSC 4, 10, 11, 12): parsing never fails loudly, and any
// colour it accepts survives a trip through the reply format unchanged.
#include "orvik/cells/Color.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto color = orvik::Color::parseColor(bytes);
    if (color && orvik::Color::parseColor(color->formatAsXcolor()) != color) {
        std::abort();
    }
    return 0;
}
