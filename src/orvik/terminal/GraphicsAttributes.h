#pragma once
// XTSMGRAPHICS (CSI ? Pi ; Pa ; Pv S): programs ask how many Sixel colour registers and how
// large an image the terminal takes before they encode one. The terminal answers from its
// fixed limits; a request to change them gets the fixed value back, as a limit that clamps.

#include "orvik/parser/CsiParameters.h"

#include <string>

namespace orvik {

struct GraphicsAttributeLimits {
    // The decoder keeps any register a program defines; this is what encoders should plan for.
    int colorRegisters = 1024;
    // The largest square the decoder's limit of 16,777,216 pixels admits.
    int maximumWidth = 4096;
    int maximumHeight = 4096;
};

// The reply after the CSI introducer: "?1;0;1024S", "?2;0;4096;4096S", or an error status
// ("?3;1S" for an item we lack, "?1;2S" for an unknown action).
std::string graphicsAttributesReply(CsiParameters parameters,
                                    const GraphicsAttributeLimits& limits = {});

} // namespace orvik
