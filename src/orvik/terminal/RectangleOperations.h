#pragma once
// The rectangular-area commands (DECFRA, DECERA, DECSERA, DECCRA, DECSACE) as operations on a
// buffer's screen, and the reading of their rectangles from CSI parameters. None of them moves
// the cursor; none leaves half of a wide character behind at the edges it cuts.
//
// Touched only under the terminal lock.

#include "orvik/buffer/Buffer.h"
#include "orvik/cells/PackedCell.h"
#include "orvik/parser/CsiParameters.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace orvik {

// Screen cells, 0-based and inclusive; never empty.
struct ScreenRectangle {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;

    constexpr int width() const { return right - left + 1; }
    constexpr int height() const { return bottom - top + 1; }
    constexpr bool operator==(const ScreenRectangle&) const = default;
};

// What a request's 1-based numbers are measured against.
struct RectangleFrame {
    int rows = 1;
    int cols = 1;
    // Rows count from the top of the scroll region and columns from the left margin.
    bool originMode = false;
    int scrollTop = 0;
    int marginLeft = 0;
};

// Reads top, left, bottom, right from parameters[first...]. Top and left default to 1 (and
// count as 1 below it); a bottom or right that is absent or 0 means the last row or column.
// Nothing when the rectangle is empty.
std::optional<ScreenRectangle> getRectangleFromRequest(CsiParameters parameters, size_t first,
                                                       const RectangleFrame& frame);

// DECCRA: source rectangle, source page, destination top and left, destination page.
struct RectangleCopyRequest {
    ScreenRectangle source;
    // Screen row and column, 0-based; the row may lie below the screen.
    int destinationTop = 0;
    int destinationLeft = 0;
};

// Nothing for an empty source or a page other than 1 (there is only one page).
std::optional<RectangleCopyRequest> getCopyRequest(CsiParameters parameters,
                                                   const RectangleFrame& frame);

// The character DECFRA fills with: the scalar the parameter names; a value that is not a
// scalar, or a control character (which could reach a shell through a copy), is a space.
char32_t rectangleFillCharacter(int32_t parameter);

// DECFRA, DECERA: every cell becomes `cell`, protected or not.
void fillRectangle(Buffer& buffer, const ScreenRectangle& area, PackedCell cell);

// DECSERA: characters in unprotected cells (every cell with `eraseProtected`) become spaces;
// attributes, payloads and flags stay. Cells without a character are already erased and stay.
void selectiveEraseRectangle(Buffer& buffer, const ScreenRectangle& area, bool eraseProtected);

// DECCRA: copies the packed cells (attributes, payloads, protection) of the source to the
// destination. The source is read whole first, so overlapping areas copy correctly. Returns
// the area written, clipped to the screen; nothing when none of it is on screen.
std::optional<ScreenRectangle> copyRectangle(Buffer& buffer, const RectangleCopyRequest& request);

// DECSACE: the attribute-change extent 0, 1 or 2; nothing for larger values.
std::optional<uint8_t> attributeChangeExtentFromRequest(CsiParameters parameters);

} // namespace orvik
