// The rectangular-area commands: DECFRA, DECERA, DECSERA, DECCRA and DECSACE. The cell work
// is in RectangleOperations; here the rectangle is read in the terminal's frame (origin mode,
// region, margins) and the touched rows are marked for redraw.
#include "orvik/terminal/Terminal.h"

#include "orvik/terminal/RectangleOperations.h"

namespace orvik {

// Bundles the terminal size, origin mode and the buffer's scroll top and left margin, which
// getRectangleFromRequest needs to turn request coordinates into screen rows and columns.
RectangleFrame Terminal::rectangleFrame() const {
    return {_rows, _cols, _modes.originMode, _buffer->scrollTop(), _buffer->marginLeft()};
}

void Terminal::cmdFillRectangularArea(CsiParameters parameters) {
    // The 1 is the index where the coordinates start, because parameter 0 holds the fill
    // character; the erase commands below pass 0 since they have no leading parameter.
    std::optional<ScreenRectangle> area = getRectangleFromRequest(parameters, 1, rectangleFrame());
    if (!area) {
        return;
    }
    // With no parameters at all, code 0 is handed to rectangleFillCharacter.
    const char32_t character = rectangleFillCharacter(parameters.size() > 0 ? parameters[0] : 0);
    fillRectangle(*_buffer, *area, PackedCell::makeScalar(character, _curStyleID));
    // Only rows top through bottom of the area are marked for redraw.
    refresh(area->top, area->bottom);
}

void Terminal::cmdDECERA(CsiParameters parameters) {
    std::optional<ScreenRectangle> area = getRectangleFromRequest(parameters, 0, rectangleFrame());
    if (!area) {
        return;
    }
    fillRectangle(*_buffer, *area, PackedCell::makeScalar(U' ', _curStyleID));
    refresh(area->top, area->bottom);
}

void Terminal::cmdSelectiveEraseRectangularArea(CsiParameters parameters) {
    std::optional<ScreenRectangle> area = getRectangleFromRequest(parameters, 0, rectangleFrame());
    if (!area) {
        return;
    }
    // Whether protection follows ISO rules is passed as a flag taken from the current character
    // protection mode.
    selectiveEraseRectangle(*_buffer, *area,
                            _modes.characterProtectionMode == CharacterProtectionMode::iso);
    refresh(area->top, area->bottom);
}

void Terminal::csiCopyRectangularArea(CsiParameters parameters) {
    std::optional<RectangleCopyRequest> request = getCopyRequest(parameters, rectangleFrame());
    if (!request) {
        return;
    }
    // The redraw covers the rectangle copyRectangle reports as written, not the source; when it
    // returns nothing, no rows are refreshed.
    if (std::optional<ScreenRectangle> written = copyRectangle(*_buffer, *request)) {
        refresh(written->top, written->bottom);
    }
}

void Terminal::cmdSelectAttributeChangeExtent(CsiParameters parameters) {
    // An absent extent leaves the current setting untouched.
    if (std::optional<uint8_t> extent = attributeChangeExtentFromRequest(parameters)) {
        _modes.attributeChangeExtent = *extent;
    }
}

} // namespace orvik
