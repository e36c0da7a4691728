#pragma once
// SGR (CSI ... m) as a pure function: the parameters of one sequence, semicolon and colon forms
// alike, change a working attribute. The terminal interns the result and logs the codes it did
// not know; nothing here touches terminal state. The work is done on the attribute's two-word
// key, which the terminal interns without converting it.

#include "orvik/cells/Attribute.h"
#include "orvik/parser/CsiParameters.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace orvik {

// The codes of one sequence that no rendition answers to, in order, for the caller's log.
struct SgrUnknownCodes {
    // Only the first `count` are written: SGR runs for every cell of a busy screen.
    std::array<uint16_t, kMaximumCsiParameters> codes;
    uint8_t count = 0;

    void add(int32_t code) noexcept {
        if (count < codes.size()) {
            codes[count++] = uint16_t(code);
        }
    }
};

class SgrDecoder {
public:
    struct ExtendedColor {
        // Absent: the group named no colour; the target stays as it was.
        std::optional<Attribute::Color> color;
        // Parameters taken, counted from `start`; at least 1 whenever one remains.
        size_t consumed = 0;
    };

    // Walks every parameter left to right. A lone 0 (or no parameter at all) resets at once.
    static void apply(InternedAttributeKey& key, CsiParameters parameters,
                      SgrUnknownCodes* unknown = nullptr) noexcept;
    static void apply(Attribute& attribute, CsiParameters parameters,
                      SgrUnknownCodes* unknown = nullptr) noexcept {
        InternedAttributeKey key = InternedAttributeKey::from(attribute);
        apply(key, parameters, unknown);
        attribute = key.attribute();
    }

    // The colour that follows 38, 48 or 58; `start` is the index just after that code.
    // Colon form (38:5:n, 38:2:r:g:b, 38:2:cs:r:g:b) takes the whole colon group; semicolon form
    // takes 5;n or 2;r;g;b when complete, else only the selector, so what follows is read as
    // ordinary codes. Components and palette indexes are limited to 255.
    static ExtendedColor parseExtendedColor(CsiParameters parameters, size_t start) noexcept;
};

} // namespace orvik
