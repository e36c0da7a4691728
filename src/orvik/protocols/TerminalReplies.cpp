/*
 * replyIntroducers picks one of two constant tables. settingReportBody maps a DECRQSS request to
 * its reply body, using the values in SettingReportState.
 */
#include "orvik/protocols/TerminalReplies.h"

namespace orvik {

const ReplyIntroducers& replyIntroducers(bool eightBit) noexcept {
    // Static storage keeps the returned reference valid for the whole program.
    static constexpr ReplyIntroducers kSevenBit{"\x1b[", "\x1b]", "\x1bP", "\x1b\\"};
    static constexpr ReplyIntroducers kEightBit{"\x9b", "\x9d", "\x90", "\x9c"};
    return eightBit ? kEightBit : kSevenBit;
}

std::optional<std::string> settingReportBody(std::string_view request,
                                             const SettingReportState& state) {
    // Builds "first;second" followed by the final bytes.
    auto pair = [](int first, int second, std::string_view final) {
        return std::to_string(first) + ";" + std::to_string(second) + std::string(final);
    };
    if (request == "\"q") { // DECSCA
        return std::string(state.characterProtection ? "1" : "0") + "\"q";
    }
    if (request == "\"p") { // DECSCL: always the VT500 level with 7-bit controls
        return "65;1\"p";
    }
    if (request == "r") { // DECSTBM
        // The stored rows count from 0, so scrollTop 0 and scrollBottom 23 give "1;24r".
        return pair(state.scrollTop + 1, state.scrollBottom + 1, "r");
    }
    if (request == "s") { // DECSLRM
        return pair(state.marginLeft + 1, state.marginRight + 1, "s");
    }
    if (request == "m") {
        // sgrParameters already starts with "0", so "0;1" becomes "0;1m".
        return state.sgrParameters + "m";
    }
    if (request == " q") { // DECSCUSR
        return std::to_string(state.cursorStyleNumber) + " q";
    }
    if (request == "*x") { // DECSACE
        return std::to_string(state.attributeChangeExtent) + "*x";
    }
    if (request == "t") { // DECSLPP
        // DECSLPP and DECSNLS both report the row count.
        return std::to_string(state.rows) + "t";
    }
    if (request == "*|") { // DECSNLS
        return std::to_string(state.rows) + "*|";
    }
    if (request == "$~") { // DECSSDT
        // These two replies are fixed and read nothing from state.
        return "0$~";
    }
    if (request == "$}") { // DECSASD
        return "0$}";
    }
    // Any other request, empty or longer ones included, gets nothing.
    return std::nullopt;
}

} // namespace orvik
