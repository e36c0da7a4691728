// DCS requests the terminal answers itself: DECRQSS (a setting) and XTGETTCAP (terminfo
// capabilities). Both are collected whole and answered when the string ends; a cancelled
// string is never answered.
#include "orvik/terminal/Terminal.h"

#include "orvik/protocols/CollectingDcsHandler.h"
#include "orvik/protocols/TerminalReplies.h"
#include "orvik/protocols/XtgettcapRequest.h"

#include <string>

namespace orvik {

std::unique_ptr<DcsHandler> Terminal::dispatchDcs(DcsKind kind, std::string_view collect,
                                                  uint8_t final,
                                                  CsiParameters parameters) noexcept {
    (void)collect;
    (void) final;
    (void)parameters;
    flushPendingUtf8();
    switch (kind) {
    case DcsKind::decrqss:
        return std::make_unique<CollectingDcsHandler>(
            kDecrqssPayloadLimit, [this](std::string_view request, bool tooLong) {
                answerSettingRequest(request, tooLong);
            });
    case DcsKind::xtgettcap:
        return std::make_unique<CollectingDcsHandler>(
            kXtgettcapPayloadLimit, [this](std::string_view request, bool tooLong) {
                answerCapabilityRequest(request, tooLong);
            });
    case DcsKind::sixel: // the image support takes Sixel over
    case DcsKind::none:
        return nullptr;
    }
    return nullptr;
}

void Terminal::answerSettingRequest(std::string_view request, bool tooLong) {
    const ReplyIntroducers& c = replyIntroducers(_modes.send8bit);
    const std::string unknown = std::string(c.dcs) + "0$r" + std::string(c.st);
    if (tooLong) {
        logInfo("DECRQSS request is more than " + std::to_string(kDecrqssPayloadLimit) + " bytes");
        sendResponse(unknown);
        return;
    }
    const Buffer& buffer = *_buffer;
    SettingReportState state;
    state.characterProtection = _modes.characterProtection;
    state.scrollTop = buffer.scrollTop();
    state.scrollBottom = buffer.scrollBottom();
    state.marginLeft = buffer.marginLeft();
    state.marginRight = buffer.marginRight();
    state.sgrParameters = currentAttribute().sgrParameters();
    state.cursorStyleNumber = int(_options.cursorStyle) + 1;
    state.attributeChangeExtent = _modes.attributeChangeExtent;
    state.rows = _rows;
    if (auto body = settingReportBody(request, state)) {
        sendResponse(std::string(c.dcs) + "1$r" + *body + std::string(c.st));
        return;
    }
    // Only ASCII can name a setting; other bytes are not echoed into the log.
    bool ascii = true;
    for (char byte : request) {
        ascii = ascii && uint8_t(byte) < 0x80;
    }
    logInfo("Unknown DCS + " + (ascii ? std::string(request) : std::string("?")));
    sendResponse(unknown);
}

void Terminal::answerCapabilityRequest(std::string_view request, bool tooLong) {
    if (tooLong) {
        // The last key was cut off: it could read as another capability.
        const size_t last = request.rfind(';');
        request = last == std::string_view::npos ? std::string_view() : request.substr(0, last);
    }
    auto host = delegate();
    if (!host) {
        return;
    }
    // Always 7-bit: programs match these replies byte for byte.
    answerXtgettcap(request, _options.termName, [&](std::string_view reply) {
        host->send(*this, std::span(reinterpret_cast<const uint8_t*>(reply.data()), reply.size()));
    });
}

} // namespace orvik
