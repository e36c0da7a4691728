// Feeding bytes: the parser turns them into the receiver calls below. The print path and the
// C0/C1 and ESC controls live in their own files; APC commands arrive here, CSI in
// TerminalCsi.cpp, OSC in TerminalOsc.cpp and DCS in TerminalDcs.cpp.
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
    if (_parseDepth == 0) {
        _synchronizedOutput.flushWatchdog();
    }
}

void Terminal::setFastPathsEnabledForTesting(bool enabled) {
    _fastPathsEnabled = enabled;
    _parser->setFastPathsEnabled(enabled);
}

void Terminal::dispatchApc(uint8_t command, std::string_view content) noexcept {
    flushPendingUtf8();
    (void)command;
    (void)content;
}

void Terminal::parseError(const ParsingState& error) noexcept {
    if (!silentLog) {
        logInfo("Orvik: parse error " + describe(error));
    }
}

} // namespace orvik
