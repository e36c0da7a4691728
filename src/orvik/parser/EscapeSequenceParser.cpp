/*
 * Holds the non-template parts of the parser that the hot loop in the header calls: bounded
 * buffering of OSC and APC payloads, folding CSI digits and separators into the parameter slots,
 * checking an OSC before it is dispatched, the DCS handler's put, unhook and drop steps, and text
 * forms of states and errors for diagnostics. appendOsc sorts an OSC into strict or ordinary
 * framing once its fifth byte arrives, and that choice sets the cap for the rest of the payload.
 * The DCS steps move the handler out of _activeDcsHandler for each call, then compare
 * _dcsGeneration and _currentState to decide whether to put it back.
 */
#include "orvik/parser/EscapeSequenceParser.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace orvik {

namespace {

// Grows a payload buffer geometrically but never past its cap, so a capped payload never holds
// more memory than the cap itself.
void appendBounded(std::vector<char>& buffer, const uint8_t* from, size_t count, size_t cap) {
    // Example: size 100, capacity 128, count 50 gives need 150, and max(150, 256, 64) = 256, cut
    // to the cap when the cap is smaller.
    const size_t need = buffer.size() + count;
    if (need > buffer.capacity()) {
        buffer.reserve(std::min(std::max({need, buffer.capacity() * 2, size_t(64)}), cap));
    }
    buffer.insert(buffer.end(), reinterpret_cast<const char*>(from),
                  reinterpret_cast<const char*>(from + count));
}

StrictOscKind classifyStrict(const std::vector<char>& payload) noexcept {
    // appendOsc calls this when the buffer reaches exactly five bytes, so a shorter payload can
    // never be strict.
    if (payload.size() < 5) {
        return StrictOscKind::none;
    }
    if (std::memcmp(payload.data(), "7501;", 5) == 0) {
        return StrictOscKind::programStatus;
    }
    if (std::memcmp(payload.data(), "7577;", 5) == 0) {
        return StrictOscKind::programResume;
    }
    return StrictOscKind::none;
}

} // namespace

// With a cap of 0 the first OSC byte already meets appendOsc's limit, so every OSC overflows and
// none is dispatched.
EscapeSequenceParser::EscapeSequenceParser(int64_t maximumOscBytes, size_t maximumApcBytes) noexcept
    : _maximumOscBytes(maximumOscBytes < 0 ? 0 : size_t(maximumOscBytes)),
      _maximumApcBytes(maximumApcBytes) {}

void EscapeSequenceParser::reset() noexcept {
    _currentState = ParserState::ground;
    clearSequence();
    clearOsc();
    clearApc();
    dropDcsHandler();
    // A reset from inside a receiver call bumps the serial, which tells finishOsc and finishApc
    // not to put their moved-out payload buffer back over the fresh state.
    if (_parseDepth > 0) {
        _didResetDuringParse = true;
        ++_resetSerial;
    }
}

const EscapeSequenceParser::OscHandler*
EscapeSequenceParser::findOscHandler(int64_t number) const noexcept {
    const auto it = oscHandlers.find(number);
    // A map entry holding an empty std::function is treated as no handler.
    return it == oscHandlers.end() || !it->second ? nullptr : &it->second;
}

const uint8_t* EscapeSequenceParser::foldDigits(const uint8_t* p, const uint8_t* end) noexcept {
    // Once a 25th parameter was refused, the sequence will be dropped at dispatch, so its digits
    // are only skipped.
    if (_parameterLimitExceeded) {
        while (p < end && *p >= '0' && *p <= '9') {
            ++p;
        }
        return p;
    }
    // count is at least 1 after clear(), so the last slot always exists. Example: "70000" folds to
    // 7000 and then clamps to 65535; any further digits keep it there.
    int32_t value = _pars.values[_pars.count - 1];
    while (p < end && *p >= '0' && *p <= '9') {
        const int32_t digit = *p - '0';
        value = std::min(value * 10 + digit, kMaximumCsiParameterValue);
        ++p;
    }
    _pars.values[_pars.count - 1] = value;
    return p;
}

void EscapeSequenceParser::applyParam(uint8_t byte) noexcept {
    if (byte >= '0' && byte <= '9') {
        foldDigits(&byte, &byte + 1);
        return;
    }
    // The separator that would open a 25th slot is dropped and the flag makes csiDispatch and
    // hookDcs discard the sequence.
    if (_pars.count == kMaximumCsiParameters) {
        _parameterLimitExceeded = true;
        return;
    }
    if (byte == ':') {
        // Bit count - 1 marks the slot about to open. For "38:2" the bit is 0, and
        // isSubParameter(1) reads that same bit.
        _pars.colonMask |= uint64_t(1) << (_pars.count - 1);
    }
    // A new parameter starts at 0, so an empty one such as the middle of "1;;3" reads 0.
    _pars.values[_pars.count++] = 0;
}

void EscapeSequenceParser::collectByte(uint8_t byte) noexcept {
    // Real sequences carry a private marker and one or two intermediates; more than a few bytes
    // is garbage, and the sequence is dropped when it ends.
    if (_collectLength < kMaximumCollectBytes) {
        _collect[_collectLength++] = byte;
    } else {
        _collectLimitExceeded = true;
    }
}

void EscapeSequenceParser::appendOsc(const uint8_t* from, const uint8_t* to) {
    while (from < to) {
        // An overflowed ordinary OSC keeps nothing; a strict one keeps only its prefix and tail
        // for the UTF-8 test.
        if (_oscLimitExceeded) {
            if (_oscStrict != StrictOscKind::none) {
                keepStrictOscTail(from, to);
            }
            return;
        }
        size_t cap = _maximumOscBytes;
        if (_oscStrict == StrictOscKind::programStatus) {
            cap = std::min(cap, kProgramStatusOscLimit);
        } else if (_oscStrict == StrictOscKind::programResume) {
            cap = std::min(cap, kProgramResumeOscLimit);
        }
        // The first five bytes go in on their own: they decide strict framing, and with it the
        // cap for the rest.
        const size_t limit = _osc.size() < 5 ? std::min<size_t>(cap, 5) : cap;
        // Reaching the limit with input left sets the flag, and the next pass of the loop sends
        // the rest to the overflow branch.
        if (_osc.size() >= limit) {
            _oscLimitExceeded = true;
            continue;
        }
        const size_t take = std::min(limit - _osc.size(), size_t(to - from));
        appendBounded(_osc, from, take, cap);
        from += take;
        // Runs once: the size is exactly five only right after the prefix pass.
        if (_osc.size() == 5) {
            _oscStrict = classifyStrict(_osc);
        }
    }
}

// After a strict OSC overflows it keeps its five-byte prefix and the last four payload bytes
// seen: enough to keep telling a UTF-8 continuation from a real 0x9C terminator.
void EscapeSequenceParser::keepStrictOscTail(const uint8_t* from, const uint8_t* to) {
    std::array<char, 4> tail;
    size_t count = 0;
    const size_t incoming = size_t(to - from);
    if (incoming < tail.size()) {
        // Bytes already held past the five-byte prefix fill in front of a short incoming slice.
        // Example: one incoming byte takes the last three held bytes, so four are kept.
        const size_t kept = _osc.size() - 5;
        const size_t fromKept = std::min(kept, tail.size() - incoming);
        for (size_t i = _osc.size() - fromKept; i < _osc.size(); ++i) {
            tail[count++] = _osc[i];
        }
    }
    for (const uint8_t* q = to - std::min(incoming, tail.size()); q < to; ++q) {
        tail[count++] = char(*q);
    }
    // A strict OSC always holds its five-byte prefix here, so this only drops the bytes after it.
    _osc.resize(5);
    _osc.insert(_osc.end(), tail.begin(), tail.begin() + count);
}

void EscapeSequenceParser::appendApc(const uint8_t* from, const uint8_t* to) {
    if (_apcLimitExceeded) {
        return;
    }
    size_t count = size_t(to - from);
    // Example: cap 10, size 8, five incoming bytes: two are kept and the flag is set, and
    // finishApc later discards the whole APC.
    const size_t room = _maximumApcBytes - _apc.size();
    if (count > room) {
        count = room;
        _apcLimitExceeded = true;
    }
    if (count > 0) {
        appendBounded(_apc, from, count, _maximumApcBytes);
    }
}

bool EscapeSequenceParser::strictOscEscapeAllowed() const noexcept {
    // ESC waits for a backslash only while the strict payload is still dispatchable;
    // prepareOscDispatch rejects the same cases.
    return _oscStrict != StrictOscKind::none && !_oscIgnoredPrefixBytes && !_oscLimitExceeded &&
           !(_oscStrict == StrictOscKind::programResume && _oscStartedWithC1);
}

std::optional<EscapeSequenceParser::PreparedOsc>
EscapeSequenceParser::prepareOscDispatch(OscTerminator terminator) const noexcept {
    if (_oscLimitExceeded || _osc.empty()) {
        return std::nullopt;
    }
    const std::string_view payload(_osc.data(), _osc.size());
    // Without a ';' the whole payload is the number text.
    const size_t semicolon = payload.find(';');
    const std::string_view numberText = payload.substr(0, semicolon);
    if (numberText.empty()) {
        return std::nullopt;
    }
    int64_t number = 0;
    for (const char c : numberText) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const int digit = c - '0';
        // Equivalent to number * 10 + digit > INT64_MAX, checked without overflowing.
        if (number > (std::numeric_limits<int64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        number = number * 10 + digit;
    }
    // 7577 is dispatched only when it is strictly framed from the start, began with ESC ] rather
    // than 0x9D, fits its limit and did not end with 0x9C.
    if (number == 7577 && (_oscStrict != StrictOscKind::programResume || _oscIgnoredPrefixBytes ||
                           _oscStartedWithC1 || payload.size() > kProgramResumeOscLimit ||
                           terminator == OscTerminator::st)) {
        return std::nullopt;
    }
    if (number == 7501 && (_oscStrict != StrictOscKind::programStatus || _oscIgnoredPrefixBytes ||
                           payload.size() > kProgramStatusOscLimit)) {
        return std::nullopt;
    }
    // Example: "2;title" gives number 2 and offset 2; "52" gives offset 2, so the data is empty.
    return PreparedOsc{number,
                       semicolon == std::string_view::npos ? payload.size() : semicolon + 1};
}

bool EscapeSequenceParser::dcsStep(const uint8_t*& p, const uint8_t* end,
                                   ParserState& state) noexcept {
    const uint8_t b = *p;
    // The whole run of payload bytes up to the next stop byte goes to the handler in one put.
    if (!ByteRunScanner::scalar::isDcsStop(b)) {
        const uint8_t* const from = p;
        p = ByteRunScanner::firstDcsStop(p, end);
        putDcs(from, p, state);
        return true;
    }
    switch (b) {
    case 0x7F:
        ++p; // dropped; the payload continues
        return true;
    case 0x1B:
        ++p;
        // The string ends; the backslash of ESC backslash is then read in the escape state.
        unhookDcs(ParserState::escape, state);
        return true;
    case 0x9C:
        ++p;
        unhookDcs(ParserState::ground, state);
        return true;
    default:
        // CAN, SUB or a C1 control cancels the string: the handler goes without unhook, so it
        // acts on nothing and its memory is freed now rather than at the next DCS.
        dropDcsHandler();
        // False hands the byte to the table, which takes CAN or SUB to ground and starts a C1
        // control's own sequence.
        return false;
    }
}

void EscapeSequenceParser::putDcs(const uint8_t* from, const uint8_t* to,
                                  ParserState& state) noexcept {
    // A DCS with no handler is discarded here; an empty slice is never passed to put.
    if (!_activeDcsHandler || from == to) {
        return;
    }
    // Held here for the call, so that a reset or a nested DCS from inside put cannot destroy
    // the handler under its own feet.
    const uint64_t generation = _dcsGeneration;
    std::unique_ptr<DcsHandler> handler = std::move(_activeDcsHandler);
    _currentState = ParserState::dcsPassthrough;
    handler->put(std::string_view(reinterpret_cast<const char*>(from), size_t(to - from)));
    // When put dropped or replaced the handler, or left passthrough, the moved-out handler is
    // destroyed here without unhook.
    if (generation == _dcsGeneration && _currentState == ParserState::dcsPassthrough) {
        _activeDcsHandler = std::move(handler);
    }
    state = _currentState;
}

void EscapeSequenceParser::unhookDcs(ParserState next, ParserState& state) noexcept {
    // ESC goes straight to the escape state without escapeByteWise, so the sequence state is
    // cleared here.
    clearSequence();
    std::unique_ptr<DcsHandler> handler = std::move(_activeDcsHandler);
    // Bumped so that an outer putDcs still holding a handler for its call does not put it back
    // after this unhook.
    ++_dcsGeneration;
    // Set before unhook so that a handler feeding the terminal from unhook finds the parser
    // already past the string.
    _currentState = next;
    if (handler) {
        handler->unhook();
    }
    state = _currentState;
}

void EscapeSequenceParser::dropDcsHandler() noexcept {
    // Bumped for the same reason as in unhookDcs, so a handler held by a running put or hook is
    // not restored.
    ++_dcsGeneration;
    _activeDcsHandler.reset();
}

std::string_view toString(ParserState state) noexcept {
    switch (state) {
    case ParserState::ground:
        return "ground";
    case ParserState::escape:
        return "escape";
    case ParserState::escapeIntermediate:
        return "escapeIntermediate";
    case ParserState::csiEntry:
        return "csiEntry";
    case ParserState::csiParam:
        return "csiParam";
    case ParserState::csiIntermediate:
        return "csiIntermediate";
    case ParserState::csiIgnore:
        return "csiIgnore";
    case ParserState::sosPmApcString:
        return "sosPmApcString";
    case ParserState::oscString:
        return "oscString";
    case ParserState::apcString:
        return "apcString";
    case ParserState::dcsEntry:
        return "dcsEntry";
    case ParserState::dcsParam:
        return "dcsParam";
    case ParserState::dcsIgnore:
        return "dcsIgnore";
    case ParserState::dcsIntermediate:
        return "dcsIntermediate";
    case ParserState::dcsPassthrough:
        return "dcsPassthrough";
    case ParserState::strictOscEscape:
        return "strictOscEscape";
    }
    // Only reached for a value outside the enumerators.
    return "?";
}

std::string_view toString(ParserAction action) noexcept {
    switch (action) {
    case ParserAction::ignore:
        return "ignore";
    case ParserAction::error:
        return "error";
    case ParserAction::print:
        return "print";
    case ParserAction::execute:
        return "execute";
    case ParserAction::stringStart:
        return "stringStart";
    case ParserAction::stringPut:
        return "stringPut";
    case ParserAction::stringEnd:
        return "stringEnd";
    case ParserAction::csiDispatch:
        return "csiDispatch";
    case ParserAction::param:
        return "param";
    case ParserAction::collect:
        return "collect";
    case ParserAction::escDispatch:
        return "escDispatch";
    case ParserAction::clear:
        return "clear";
    case ParserAction::dcsHook:
        return "dcsHook";
    case ParserAction::dcsPut:
        return "dcsPut";
    case ParserAction::dcsUnhook:
        return "dcsUnhook";
    }
    return "?";
}

std::string describe(const ParsingState& state) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "position=" + std::to_string(state.position) + " code=0x";
    // The byte is written as two lowercase hex digits, for example 0x1b.
    out += kHex[state.code >> 4];
    out += kHex[state.code & 15];
    out += " state=";
    out += toString(state.currentState);
    // A trailing '+' marks a buffer whose limit was exceeded.
    out += " osc=" + std::to_string(state.oscLength) + (state.oscLimitExceeded ? "+" : "");
    out += " apc=" + std::to_string(state.apcLength) + (state.apcLimitExceeded ? "+" : "");
    out += " collect=[";
    for (size_t i = 0; i < state.collectLength; ++i) {
        if (i > 0) {
            out += ',';
        }
        out += std::to_string(state.collect[i]);
    }
    out += "] parameters=[";
    for (size_t i = 0; i < state.parameters.count; ++i) {
        if (i > 0) {
            // The separators are rebuilt from the colon mask: values 38, 2, 255 with mask 0b11
            // print as "38:2:255".
            out += state.parameters.colonMask >> (i - 1) & 1 ? ":" : ";";
        }
        out += std::to_string(state.parameters.values[i]);
    }
    out += "]";
    return out;
}

} // namespace orvik
