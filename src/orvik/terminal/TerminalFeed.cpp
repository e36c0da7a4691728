// Feeding bytes: the parser turns them into the receiver calls below. The print path and the
// C0/C1 and ESC controls live in their own files; CSI, OSC, APC and DCS commands arrive here.
#include "orvik/terminal/Terminal.h"

#include "orvik/parser/EscapeSequenceParser.h"

namespace orvik {

void Terminal::feed(std::span<const uint8_t> bytes) noexcept {
    parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void Terminal::feed(std::string_view text) noexcept {
    parse(text);
}

void Terminal::parse(std::string_view bytes) noexcept {
    if (_parseDepth == 0) {
        noteFedBytes(bytes.size());
    }
    ++_parseDepth;
    _parser->parseBorrowed(bytes, *this);
    --_parseDepth;
    if (_parseDepth == 0 && _hasPendingScrollNotification) {
        _hasPendingScrollNotification = false;
        notifyScrolled();
    }
}

// Any sequence ends a UTF-8 sequence that a print run left incomplete.
void Terminal::dispatchCsi(uint8_t final, CsiParameters parameters,
                           std::string_view collect) noexcept {
    flushPendingUtf8();
    (void) final;
    (void)parameters;
    (void)collect;
}

void Terminal::dispatchOsc(int64_t number, std::string_view data,
                           OscTerminator terminator) noexcept {
    flushPendingUtf8();
    (void)number;
    (void)data;
    (void)terminator;
}

void Terminal::dispatchApc(uint8_t command, std::string_view content) noexcept {
    flushPendingUtf8();
    (void)command;
    (void)content;
}

std::unique_ptr<DcsHandler> Terminal::dispatchDcs(DcsKind kind, std::string_view collect,
                                                  uint8_t final,
                                                  CsiParameters parameters) noexcept {
    flushPendingUtf8();
    (void)kind;
    (void)collect;
    (void) final;
    (void)parameters;
    return nullptr;
}

void Terminal::parseError(const ParsingState& error) noexcept {
    if (!silentLog) {
        logInfo("Orvik: parse error " + describe(error));
    }
}

} // namespace orvik
