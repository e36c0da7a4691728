/*
 * Runs a byte-at-a-time state machine over shell output that skips plain text, collects OSC
 * payloads and CSI parameters into one shared buffer, and turns completed ones into ShellEvents.
 * scanWithOffsets feeds bytes to step, which dispatches on _state and hands finished sequences to
 * finishOsc or finishCsi; these reset the buffer and state before emitting. parseOsc checks the
 * OSC code and nonce and builds prompt, command, folder or history events with the help of
 * parseFileURL and the local decoders. Because _state and _buffer persist across calls, chunks
 * must be fed in stream order.
 */
#include "core/shell/ShellEventScanner.h"

#include "base/Utf8.h"

#include <cstring>
#include <limits>

namespace quarn {

namespace {

constexpr uint8_t kBel = 0x07;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kSub = 0x1A;
constexpr uint8_t kEsc = 0x1B;

constexpr std::string_view kNoncePrefix = "quarn=";

// A decimal integer with an optional sign and nothing else; absent when it does not fit.
std::optional<int> parseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        // Digits accumulate in a long long and stop as soon as the magnitude passes INT_MAX + 1,
        // the largest a negative int needs, so a long run of digits cannot overflow; "-2147483648"
        // passes, while "2147483648" fails the range check below.
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// -1 marks a non-hex character so that the caller rejects the escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Decodes every %XX into one byte, e.g. "/a%20b" becomes "/a b"; a bad escape or a result that is
// not valid UTF-8 makes the whole text absent rather than partly decoded.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Needs text[i + 2] to exist, so "%4" at the end of the text is rejected.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        // A path never holds NUL; decoding one would cut the path short wherever it is used.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    if (!base::isValidUtf8(out)) {
        return std::nullopt;
    }
    return out;
}

} // namespace

ShellEventScanner::ShellEventScanner(std::optional<std::string> nonce) : _nonce(std::move(nonce)) {}

std::vector<ShellEventScanner::MarkedEvent>
ShellEventScanner::scanWithOffsets(std::span<const uint8_t> bytes) {
    std::vector<MarkedEvent> out;
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    size_t i = 0;
    while (i < size) {
        if (_state == State::ground) {
            // Plain output is almost all of the stream: jump to the next ESC. CAN and SUB only
            // return to ground, where we already are.
            const void* esc = std::memchr(data + i, kEsc, size - i);
            if (esc == nullptr) {
                break;
            }
            // i now points at the ESC, which step then handles like any other byte.
            i = static_cast<size_t>(static_cast<const uint8_t*>(esc) - data);
        }
        // The offset just past this byte is recorded with any event this byte completes.
        step(data[i], i + 1, out);
        ++i;
    }
    return out;
}

std::vector<ShellEvent> ShellEventScanner::scan(std::span<const uint8_t> bytes) {
    std::vector<ShellEvent> events;
    // Only the offsets are dropped; events keep their stream order.
    for (auto& marked : scanWithOffsets(bytes)) {
        events.push_back(std::move(marked.event));
    }
    return events;
}

std::vector<ShellEventScanner::MarkedEvent>
ShellEventScanner::scanWithOffsets(std::string_view bytes) {
    // The string_view overloads only view the same characters as bytes; nothing is copied.
    return scanWithOffsets(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::vector<ShellEvent> ShellEventScanner::scan(std::string_view bytes) {
    return scan(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// CAN and SUB cancel any sequence in progress, from every state, and drop the buffered bytes
// before any per-state handling.
void ShellEventScanner::step(uint8_t byte, size_t end, std::vector<MarkedEvent>& out) {
    if (byte == kCan || byte == kSub) {
        _state = State::ground;
        _buffer.clear();
        return;
    }
    switch (_state) {
    case State::ground:
        if (byte == kEsc) {
            _state = State::escape;
        }
        return;
    case State::escape:
        afterEscape(byte);
        return;
    case State::osc:
        if (byte == kEsc) {
            // ESC may be the start of the ST terminator (ESC followed by a backslash); oscEscape
            // decides.
            _state = State::oscEscape;
        } else if (byte == kBel) {
            finishOsc(end, out);
        } else if (_buffer.size() < kMaxOscBytes) {
            _buffer.push_back(static_cast<char>(byte));
        } else {
            _buffer.clear();
            _state = State::oscOverflow;
        }
        return;
    case State::oscEscape:
        // A backslash after the ESC ends the OSC; any other byte abandons it and is read as a new
        // escape, e.g. ESC [ begins a CSI.
        if (byte == '\\') {
            finishOsc(end, out);
        } else {
            afterEscape(byte);
        }
        return;
    case State::oscOverflow:
        if (byte == kEsc) {
            _state = State::oscOverflowEscape;
        } else if (byte == kBel) {
            _state = State::ground;
        }
        return;
    case State::oscOverflowEscape:
        if (byte == '\\') {
            _state = State::ground;
        } else {
            afterEscape(byte);
        }
        return;
    case State::csi:
        // A byte in 0x40 to 0x7E is the CSI final byte; parameter and intermediate bytes go to the
        // buffer.
        if (byte >= 0x40 && byte <= 0x7E) {
            finishCsi(byte, end, out);
        } else if (byte == kEsc) {
            _buffer.clear();
            _state = State::escape;
        } else if (_buffer.size() < kMaxCsiBytes) {
            _buffer.push_back(static_cast<char>(byte));
        } else {
            _buffer.clear();
            _state = State::ground;
        }
        return;
    }
}

// Only ESC [ (CSI) and ESC ] (OSC) are tracked; a second ESC keeps waiting for the introducer, and
// any other byte ends the escape.
void ShellEventScanner::afterEscape(uint8_t byte) {
    _buffer.clear();
    switch (byte) {
    case kEsc:
        _state = State::escape;
        break;
    case '[':
        _state = State::csi;
        break;
    case ']':
        _state = State::osc;
        break;
    default:
        _state = State::ground;
        break;
    }
}

void ShellEventScanner::finishOsc(size_t end, std::vector<MarkedEvent>& out) {
    // The payload goes through base::repairUtf8 before parsing, and state is reset whether or not
    // it yields an event.
    const std::string text = base::repairUtf8(_buffer);
    _buffer.clear();
    _state = State::ground;
    if (auto event = parseOsc(text)) {
        out.push_back({std::move(*event), end});
    }
}

void ShellEventScanner::finishCsi(uint8_t final, size_t end, std::vector<MarkedEvent>& out) {
    std::string_view params(_buffer);
    // Only private mode set or reset (CSI ? ... h or l) can switch screens; every other CSI just
    // returns to ground.
    const bool matters = (final == 'h' || final == 'l') && !params.empty() && params[0] == '?';
    bool altScreen = false;
    if (matters) {
        params.remove_prefix(1);
        // Parameters are checked one by one until an alternate-screen mode is found: "?25;1049h"
        // skips 25, matches 1049 and reports altScreen(true), and the same with 'l' reports false.
        while (!params.empty() && !altScreen) {
            const size_t semicolon = params.find(';');
            const std::string_view piece = params.substr(0, semicolon);
            altScreen = piece == "1049" || piece == "1047" || piece == "47";
            params = semicolon == std::string_view::npos ? std::string_view()
                                                         : params.substr(semicolon + 1);
        }
    }
    _buffer.clear();
    _state = State::ground;
    if (altScreen) {
        out.push_back({ShellEvent::altScreen(final == 'h'), end});
    }
}

std::optional<ShellEvent> ShellEventScanner::parseOsc(std::string_view text) const {
    // The payload is "code;field;..."; one without a semicolon, or with a code other than 133, 7
    // or 1337, is ignored.
    const size_t firstSemicolon = text.find(';');
    if (firstSemicolon == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view code = text.substr(0, firstSemicolon);
    if (code != "133" && code != "7" && code != "1337") {
        return std::nullopt;
    }
    std::string_view rest = text.substr(firstSemicolon + 1);

    // Every piece, empty ones included; the nonce pieces are taken out wherever they stand.
    std::vector<std::string_view> fields;
    std::optional<std::string_view> token;
    while (true) {
        const size_t semicolon = rest.find(';');
        const std::string_view piece = rest.substr(0, semicolon);
        // Only the first "quarn=" piece is taken as the token; later ones are dropped and are not
        // kept as fields either.
        if (piece.starts_with(kNoncePrefix)) {
            if (!token) {
                token = piece.substr(kNoncePrefix.size());
            }
        } else {
            fields.push_back(piece);
        }
        if (semicolon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(semicolon + 1);
    }
    // With a nonce set, a missing or different token drops the sequence; without one no token is
    // checked. E.g. "133;D;quarn=abc;2" yields the fields D and 2 and, when the nonce is "abc",
    // commandEnd(2).
    if (_nonce && (!token || *token != *_nonce)) {
        return std::nullopt;
    }

    if (code == "133") {
        if (fields.empty()) {
            return std::nullopt;
        }
        const std::string_view mark = fields[0];
        if (mark == "A") {
            return ShellEvent::promptStart();
        }
        if (mark == "B") {
            return ShellEvent::promptEnd();
        }
        if (mark == "C") {
            return ShellEvent::commandStart();
        }
        if (mark == "D") {
            std::optional<int> exitCode;
            // An empty or unparsable status still gives commandEnd, just with no exit code.
            if (fields.size() > 1 && !fields[1].empty()) {
                exitCode = parseDecimal(fields[1]);
            }
            return ShellEvent::commandEnd(exitCode);
        }
        // Any other 133 mark is ignored.
        return std::nullopt;
    }
    if (code == "7") {
        if (fields.empty()) {
            return std::nullopt;
        }
        if (auto path = parseFileURL(fields[0])) {
            return ShellEvent::cwd(std::move(*path));
        }
        return std::nullopt;
    }
    // 1337
    constexpr std::string_view kHistfile = "histfile=";
    // The first histfile= field decides; its path is taken as written, with no percent-decoding,
    // and an empty path gives no event.
    for (const std::string_view field : fields) {
        if (field.starts_with(kHistfile)) {
            const std::string_view path = field.substr(kHistfile.size());
            if (path.empty()) {
                return std::nullopt;
            }
            return ShellEvent::histfile(std::string(path));
        }
    }
    return std::nullopt;
}

std::optional<std::string> ShellEventScanner::parseFileURL(std::string_view text) {
    constexpr std::string_view kScheme = "file://";
    if (!text.starts_with(kScheme)) {
        return std::nullopt;
    }
    text.remove_prefix(kScheme.size());
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view path = text.substr(slash);
    if (auto decoded = percentDecode(path)) {
        return decoded;
    }
    // When decoding fails, the raw path is returned with its escapes as they were.
    return std::string(path);
}

} // namespace quarn
