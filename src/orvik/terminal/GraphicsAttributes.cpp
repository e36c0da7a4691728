/*
 * Builds the XTSMGRAPHICS answer from the item and action parameters and the fixed limits.
 */
#include "orvik/terminal/GraphicsAttributes.h"

namespace orvik {

namespace {

enum Status { success = 0, badItem = 1, badAction = 2 };

std::string head(int item, Status status) {
    // Item 2 with success gives "?2;0"; callers append any values and the final 'S'.
    return '?' + std::to_string(item) + ';' + std::to_string(int(status));
}

} // namespace

std::string graphicsAttributesReply(CsiParameters parameters,
                                    const GraphicsAttributeLimits& limits) {
    // Missing parameters read as 0, so an empty request answers "?0;1S" and item 1 alone answers
    // "?1;2S".
    int item = parameters.size() > 0 ? parameters[0] : 0;
    int action = parameters.size() > 1 ? parameters[1] : 0;
    // Read (1), reset (2), set (3) and read the maximum (4) all report the one fixed value.
    bool knownAction = action >= 1 && action <= 4;
    switch (item) {
    case 1:
        if (!knownAction) {
            return head(item, badAction) + 'S';
        }
        // For "1;1" with the default limits, this yields "?1;0;1024S".
        return head(item, success) + ';' + std::to_string(limits.colorRegisters) + 'S';
    case 2:
        if (!knownAction) {
            return head(item, badAction) + 'S';
        }
        return head(item, success) + ';' + std::to_string(limits.maximumWidth) + ';' +
               std::to_string(limits.maximumHeight) + 'S';
    default:
        // ReGIS (3) and anything else: not supported.
        return head(item, badItem) + 'S';
    }
}

} // namespace orvik
