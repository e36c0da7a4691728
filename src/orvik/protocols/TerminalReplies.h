#pragma once
// Pieces of the terminal's replies that need no terminal: the control introducers in their
// 7-bit and 8-bit forms, and the setting report DECRQSS answers from a few values.

#include <optional>
#include <string>
#include <string_view>

namespace orvik {

struct ReplyIntroducers {
    std::string_view csi;
    std::string_view osc;
    std::string_view dcs;
    std::string_view st;
};

// ESC [ / ESC ] / ESC P / ESC backslash, or the C1 bytes 0x9B / 0x9D / 0x90 / 0x9C.
const ReplyIntroducers& replyIntroducers(bool eightBit) noexcept;

// The values DECRQSS reports, read from the terminal when a request arrives. Rows and
// columns count from 0 as the terminal keeps them.
struct SettingReportState {
    bool characterProtection = false;
    int scrollTop = 0;
    int scrollBottom = 0;
    int marginLeft = 0;
    int marginRight = 0;
    // The current attribute as SGR parameters, starting with "0".
    std::string sgrParameters = "0";
    int cursorStyleNumber = 1; // 1-6, as DECSCUSR sets it
    int attributeChangeExtent = 0;
    int rows = 0;
};

// The body of a DCS 1$r reply for a request of at most two bytes ("m" -> "0;1m"), or nothing
// when the request names no setting the terminal reports (answered DCS 0$r).
std::optional<std::string> settingReportBody(std::string_view request,
                                             const SettingReportState& state);

} // namespace orvik
