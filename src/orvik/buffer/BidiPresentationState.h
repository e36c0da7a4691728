#pragma once
// The bidirectional presentation settings a line is drawn with. The modes that set them and the
// reordering itself live elsewhere; the buffer only stamps the state on each line it creates or
// recycles. Kept to one byte on a line.

#include <cstdint>

namespace orvik {

enum class BidiSupportMode : uint8_t { implicit, explicit_ };
enum class BidiDirection : uint8_t { leftToRight, rightToLeft };

struct BidiPresentationState {
    BidiSupportMode supportMode = BidiSupportMode::implicit;
    bool autodetectDirection = true;
    BidiDirection fallbackDirection = BidiDirection::leftToRight;
    bool boxMirroring = false;

    constexpr bool operator==(const BidiPresentationState&) const = default;

    constexpr uint8_t packed() const {
        return uint8_t(
            (supportMode == BidiSupportMode::explicit_ ? 1 : 0) | (autodetectDirection ? 2 : 0) |
            (fallbackDirection == BidiDirection::rightToLeft ? 4 : 0) | (boxMirroring ? 8 : 0));
    }
    static constexpr BidiPresentationState fromPacked(uint8_t bits) {
        BidiPresentationState state;
        state.supportMode = (bits & 1) ? BidiSupportMode::explicit_ : BidiSupportMode::implicit;
        state.autodetectDirection = (bits & 2) != 0;
        state.fallbackDirection =
            (bits & 4) ? BidiDirection::rightToLeft : BidiDirection::leftToRight;
        state.boxMirroring = (bits & 8) != 0;
        return state;
    }
};

} // namespace orvik
