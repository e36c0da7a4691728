// OSC commands: every OSC is first published to the observers, then handled by a handler the
// host registered for its number, or by the table below. Payloads are the program's bytes:
// anything malformed is ignored piece by piece, and nothing here fails.
#include "orvik/terminal/Terminal.h"

#include "orvik/parser/EscapeSequenceParser.h"
#include "orvik/protocols/OscPayloads.h"
#include "orvik/protocols/ProgressReport.h"
#include "orvik/protocols/TerminalReplies.h"

#include <string>
#include <utility>

namespace orvik {

namespace {

// A palette index: decimal digits only, at most 255.
std::optional<int> parsePaletteIndex(std::string_view text) {
    // Four or more digits are refused before parsing, so "0255" fails, while leading zeros within
    // three digits pass, as "007" gives 7.
    if (text.empty() || text.size() > 3) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Three digits keep this at most 999, so it cannot overflow.
        value = value * 10 + (c - '0');
    }
    // "256" through "999" are rejected here.
    if (value > 255) {
        return std::nullopt;
    }
    return value;
}

// Calls `f(piece)` for each ';'-separated piece, empty ones included; stops when f is false.
template <class F>
void forEachPiece(std::string_view text, F&& f) {
    while (true) {
        const size_t semicolon = text.find(';');
        // substr(0, npos) yields the whole rest, so the last piece still reaches f before the npos
        // check ends the loop. "1;;2" gives "1", "" and "2", and empty text gives one empty piece.
        if (!f(text.substr(0, semicolon)) || semicolon == std::string_view::npos) {
            return;
        }
        // Drops the piece and its ';' so the next find starts after it.
        text.remove_prefix(semicolon + 1);
    }
}

} // namespace

void Terminal::dispatchOsc(int64_t number, std::string_view data,
                           OscTerminator terminator) noexcept {
    (void)terminator;
    // Pending UTF-8 is flushed first, so the position published next follows any text printed
    // before this OSC.
    flushPendingUtf8();
    // Observers see every OSC, including numbers a registered handler takes over and numbers the
    // table below does not know.
    _reports.oscEventDispatcher.publish(number, data, Position{_buffer->x(), _buffer->y()});
    // A registered handler replaces the built-in case completely, even for titles and colours.
    if (const auto* registered = _parser->findOscHandler(number)) {
        // A copy: the handler may register another one and move the map's entries.
        const EscapeSequenceParser::OscHandler handler = *registered;
        handler(data);
        return;
    }
    switch (number) {
    // OSC 0 sets only the window title here, as 2 does. A payload that is not text sets an empty
    // title.
    case 0:
    case 2:
        setTitle(oscPayloadText(data).value_or(std::string_view()));
        return;
    case 1:
        setIconTitle(oscPayloadText(data).value_or(std::string_view()));
        return;
    case 4:
        oscChangeOrQueryColorIndex(data);
        return;
    case 6:
    case 7:
        oscSetHostLocation(data, number == 7);
        return;
    case 8:
        // Each OSC 8 replaces the active hyperlink. The enable option is handed to fromOsc8 rather
        // than checked here.
        _reports.activeHyperlink = ActiveHyperlink::fromOsc8(data, _options.enableOsc8Hyperlinks);
        return;
    case 9:
        oscNotificationITerm2(data);
        return;
    case 10:
    case 11:
    case 12:
        // Maps 10, 11 and 12 to the first slot (0 foreground, 1 background, 2 cursor). Further
        // pieces move on to the following slots.
        oscSetColors(data, int(number - 10));
        return;
    case 52:
        oscClipboard(data);
        return;
    case 104:
        oscResetColor(data);
        return;
    case 110:
    case 111:
        // 110 restores the foreground and 111 the background.
        oscResetDynamicColor(number == 110);
        return;
    case 112:
        setCursorColor(std::nullopt);
        return;
    case 777:
        // Each stage that yields nothing drops the notification silently.
        if (auto text = oscPayloadText(data)) {
            if (auto notification = parseNotification777(*text)) {
                if (auto host = delegate()) {
                    host->notify(*this, notification->title, notification->body);
                }
            }
        }
        return;
    case 1337:
        oscITerm(data);
        return;
    case 22:   // pointer shapes
    case 133:  // semantic prompts
    case 5522: // Kitty clipboard
    case 7501: // program status
        // Their protocols take these over; until then they are accepted without effect.
        return;
    // Accepted without the log line that the default case writes.
    case 7577:
        return;
    default:
        // Unknown numbers have still reached the observers above.
        logInfo("Orvik: Unknown OSC code: " + std::to_string(number));
        return;
    }
}

void Terminal::registerOscHandler(int64_t code, std::function<void(std::string_view)> handler) {
    // Replaces any handler already registered for the code.
    _parser->oscHandlers[code] = std::move(handler);
}

TerminalOscObservation Terminal::observeOscEvents(std::optional<std::set<int64_t>> codes,
                                                  TerminalOscEventDispatcher::Handler handler) {
    return _reports.oscEventDispatcher.observe(std::move(codes), std::move(handler));
}

void Terminal::sendOscReply(std::string_view body) {
    // Picks the 7-bit or 8-bit C1 OSC and ST forms according to send8bit.
    const ReplyIntroducers& c = replyIntroducers(_modes.send8bit);
    std::string reply(c.osc);
    reply += body;
    reply += c.st;
    sendResponse(reply);
}

// ---- Titles.

namespace {

// An OSC may carry tens of megabytes, and each title stack keeps 64 entries: without a cap a
// program could pin gigabytes in titles nobody can display. Cut on a character boundary.
constexpr size_t kMaximumTitleBytes = 4096;

std::string_view boundedTitle(std::string_view title) {
    if (title.size() <= kMaximumTitleBytes) {
        return title;
    }
    size_t end = kMaximumTitleBytes;
    // Index 4096 is the first byte cut off. Stepping back while it is a UTF-8 continuation byte
    // makes the cut land before a lead byte. If a 3-byte character starts at 4095, end becomes
    // 4095.
    while (end > 0 && (uint8_t(title[end]) & 0xC0) == 0x80) {
        --end;
    }
    return title.substr(0, end);
}

} // namespace

void Terminal::setTitle(std::string_view title) {
    // The bounded copy is stored before the delegate is told, so the host sees the stored value.
    _reports.terminalTitle = std::string(boundedTitle(title));
    if (auto host = delegate()) {
        host->setTerminalTitle(*this, _reports.terminalTitle);
    }
}

void Terminal::setIconTitle(std::string_view title) {
    _reports.iconTitle = std::string(boundedTitle(title));
    if (auto host = delegate()) {
        host->setTerminalIconTitle(*this, _reports.iconTitle);
    }
}

// ---- Palette and dynamic colours.

void Terminal::oscChangeOrQueryColorIndex(std::string_view data) {
    auto text = oscPayloadText(data);
    if (!text) {
        return;
    }
    // The index waiting for its colour, -1 while none: a plain int, as GCC 12 took an optional
    // here for a read of an uninitialised value.
    int index = -1;
    // Pieces alternate index and colour spec: "1;?;2;#ff0000" answers for entry 1 and then sets
    // entry 2. The exchange resets index so the next piece is read as an index.
    forEachPiece(*text, [&](std::string_view piece) {
        if (index < 0) {
            index = parsePaletteIndex(piece).value_or(-1);
            // A trailing index with no spec after it does nothing.
            return index >= 0; // a bad index ends the request
        }
        const int entry = std::exchange(index, -1);
        if (piece.starts_with('?')) {
            // The entry was checked by parsePaletteIndex, so it is at most 255.
            sendOscReply("4;" + std::to_string(entry) + ";" +
                         _reports.colors.ansiColors[size_t(entry)].formatAsXcolor());
        } else if (auto color = Color::parseColor(piece)) {
            _reports.colors.ansiColors[size_t(entry)] = *color;
            if (auto host = delegate()) {
                host->colorChanged(*this, entry);
            }
        }
        return true;
    });
}

void Terminal::oscResetColor(std::string_view data) {
    // The raw payload is tested, so only a bare OSC 104 resets every colour.
    if (data.empty()) {
        resetAllColors();
        return;
    }
    forEachPiece(data, [&](std::string_view piece) {
        // Unlike OSC 4, bad or empty pieces are skipped rather than ending the request: "1;;x;3"
        // resets entries 1 and 3.
        if (auto index = parsePaletteIndex(piece)) {
            auto& colors = _reports.colors;
            colors.ansiColors[size_t(*index)] = colors.defaultAnsiColors[size_t(*index)];
            if (auto host = delegate()) {
                host->colorChanged(*this, *index);
            }
        }
        return true;
    });
}

void Terminal::oscSetColors(std::string_view data, int startAt) {
    auto text = oscPayloadText(data);
    if (!text) {
        return;
    }
    int target = startAt;
    forEachPiece(*text, [&](std::string_view piece) {
        // The slot advances for every piece, skipped ones too, so OSC 10 "red;?" sets the
        // foreground and then queries the background.
        const int which = target++;
        // Nothing follows the cursor slot, so extra pieces end the request.
        if (which > 2) {
            return false;
        }
        if (piece.starts_with('?')) {
            auto host = delegate();
            // A query prefers the colours the host reports. The cursor colour falls back to the
            // foreground when none is set.
            const auto reported = host ? host->getColors(*this) : std::nullopt;
            const TerminalColors colors = reported.value_or(
                TerminalColors{_reports.colors.foregroundColor, _reports.colors.backgroundColor});
            const Color color = which == 0 ? colors.foreground
                                : which == 1
                                    ? colors.background
                                    : _reports.colors.cursorColor.value_or(colors.foreground);
            sendOscReply(std::to_string(10 + which) + ";" + color.formatAsXcolor());
            return true;
        }
        auto color = Color::parseColor(piece);
        if (!color) {
            return true;
        }
        auto& colors = _reports.colors;
        if (which == 0) {
            // recordOscColor runs before setForegroundColor, so it still sees the foreground in
            // force before this change.
            colors.foregroundOverride =
                recordOscColor(colors.foregroundOverride, colors.foregroundColor, *color);
            setForegroundColor(*color);
            if (auto host = delegate()) {
                host->setForegroundColor(*this, *color);
            }
        } else if (which == 1) {
            colors.backgroundOverride =
                recordOscColor(colors.backgroundOverride, colors.backgroundColor, *color);
            setBackgroundColor(*color);
            if (auto host = delegate()) {
                host->setBackgroundColor(*this, *color);
            }
        } else {
            setCursorColor(*color);
        }
        return true;
    });
}

void Terminal::oscResetDynamicColor(bool foreground) {
    auto& colors = _reports.colors;
    if (foreground) {
        // When takeRestoredColor yields nothing, the colour is left as it is.
        if (auto restored = takeRestoredColor(colors.foregroundOverride, colors.foregroundColor)) {
            setForegroundColor(*restored);
        }
    } else {
        if (auto restored = takeRestoredColor(colors.backgroundOverride, colors.backgroundColor)) {
            setBackgroundColor(*restored);
        }
    }
}

// ---- Current directory and document.

void Terminal::oscSetHostLocation(std::string_view data, bool directory) {
    auto host = delegate();
    // Without a delegate, or when the host does not trust the process, nothing is stored or
    // announced.
    if (!host || !host->isProcessTrusted(*this)) {
        return;
    }
    auto text = oscPayloadText(data);
    if (!text) {
        return;
    }
    // Stored as the program sent it: whoever uses it parses it as a file:// URL.
    if (directory) {
        _reports.hostCurrentDirectory = std::string(*text);
        host->hostCurrentDirectoryUpdated(*this);
    } else {
        _reports.hostCurrentDocument = std::string(*text);
        host->hostCurrentDocumentUpdated(*this);
    }
}

// ---- Hyperlinks.

std::optional<uint16_t> Terminal::resolveActiveHyperlink() {
    if (!_reports.activeHyperlink) {
        return std::nullopt;
    }
    // The callback lets the payload table collect the codes still present in either screen's
    // cells.
    return _reports.payloads.resolveActiveHyperlink(
        _reports.activeHyperlink, [this](AtomCodeSet& used) { markUsedPayloadCodes(used); });
}

void Terminal::markUsedPayloadCodes(AtomCodeSet& used) const {
    // Both screens are scanned, so a code that appears only on the inactive screen still counts as
    // used.
    for (const Buffer* buffer : {_normalBuffer.get(), _altBuffer.get()}) {
        const CircularBufferLineList& lines = buffer->lines();
        for (int i = 0; i < lines.count(); ++i) {
            const BufferLine& line = lines.peek(i);
            // Lines that are not materialized are skipped, and their cells are not read.
            if (!line.isMaterialized()) {
                continue;
            }
            for (PackedCell cell : line.cells()) {
                // A payload code of zero marks a cell without a payload.
                if (const uint16_t code = cell.payloadCode()) {
                    used.insert(code);
                }
            }
        }
    }
}

// ---- Clipboard, notifications, progress, capabilities.

void Terminal::oscClipboard(std::string_view data) {
    auto request = parseClipboardRequest(data);
    auto host = delegate();
    if (!request || !host) {
        return;
    }
    // A string action is a copy, and any other action is a read request.
    if (auto* bytes = std::get_if<std::string>(&request->action)) {
        host->clipboardCopy(*this, *bytes);
        return;
    }
    // True means the host replies itself, and the terminal then sends nothing.
    if (host->clipboardReadRequest(*this, request->selection)) {
        return; // the host answers by itself
    }
    // With no content from the host, no reply is sent.
    if (auto content = host->clipboardRead(*this)) {
        sendOscReply(clipboardReplyBody(request->selection, *content));
    }
}

void Terminal::oscNotificationITerm2(std::string_view data) {
    auto host = delegate();
    // A progress report is tried first on the raw payload and takes precedence over a
    // notification.
    if (auto report = parseProgressReport(data)) {
        if (host) {
            host->progressReport(*this, *report);
        }
        return;
    }
    auto text = oscPayloadText(data);
    if (!text) {
        return;
    }
    const Osc9Message message = classifyOsc9(*text);
    if (const auto* notification = std::get_if<Notification>(&message)) {
        if (host) {
            // OSC 9 carries only a body, so the title is empty.
            host->notify(*this, "", notification->body);
        }
    } else if (const auto* unknown = std::get_if<UnknownOsc9Command>(&message)) {
        logInfo("Orvik: Unknown OSC 9 command: " + std::string(unknown->digits));
    }
}

void Terminal::oscITerm(std::string_view data) {
    // A capabilities query is answered before anything is handed to the host.
    if (auto body = capabilitiesReplyBody(data, _options.featureReport)) {
        sendOscReply(*body);
        return;
    }
    // Inline files belong to the image support; any other key is the host's.
    const size_t equals = data.find('=');
    // A payload without '=' or with the key "File" goes no further.
    if (equals == std::string_view::npos || data.substr(0, equals) == "File") {
        return;
    }
    if (auto host = delegate()) {
        host->iTermContent(*this, data);
    }
}

} // namespace orvik
