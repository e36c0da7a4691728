// The escape-sequence parser on arbitrary bytes: fed whole, cut at arbitrary points and byte by
// byte it must make exactly the calls of a slow reference that walks the transition table one
// byte at a time without any fast path, and its buffers must stay within their caps.
//
// The first input byte picks the OSC and APC caps, so that small caps (and their overflow
// paths) are reached by short inputs.
#include "orvik/parser/EscapeSequenceParser.h"

#include "../../tests/orvik/parser/RecordingReceiver.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace orvik;
using orvik::test::RecordingReceiver;

// One byte at a time, every decision from the table, strings appended byte by byte.
class ReferenceParser {
public:
    // The caps are stored as given; for the two strict OSC kinds, oscCap narrows them further once
    // the payload's first five bytes are known.
    ReferenceParser(size_t oscCap, size_t apcCap) : _oscCap(oscCap), _apcCap(apcCap) {}

    // Every byte goes through step on its own, so each printable ground byte produces its own
    // one-byte print call.
    void feed(std::string_view bytes, RecordingReceiver& r) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            step(uint8_t(bytes[i]), r);
        }
    }

private:
    // Handles the cases the table does not decide before consulting it: printable bytes in ground,
    // the byte after ESC in a paused strict OSC, C1 bytes inside OSC and APC strings, and DCS
    // passthrough bytes. Every other byte follows the table's action and next state.
    void step(uint8_t b, RecordingReceiver& r) {
        using S = ParserState;
        const bool c1 = b >= 0x80 && b <= 0x9F;
        // In ground, every byte from 0x20 up prints directly, including 0x7F and high bytes. That
        // makes the table's print action unreachable, which is why that case aborts.
        if (_state == S::ground && b >= 0x20) {
            const char c = char(b);
            r.handlePrintBorrowed(std::string_view(&c, 1));
            return;
        }
        // A strict OSC paused on ESC: a backslash completes ST and dispatches with the esc
        // terminator. Any other byte drops the OSC and the sequence, moves to escape and runs
        // again there, so ESC [ still starts a CSI.
        if (_state == S::strictOscEscape) {
            if (b == '\\') {
                dispatchOsc(OscTerminator::esc, r);
                _state = S::ground;
                return;
            }
            _osc.clear();
            clearSequence();
            _state = S::escape;
            step(b, r);
            return;
        }
        // A C1 byte in an OSC: an ordinary OSC that already overflowed drops it. A UTF-8
        // continuation, or any C1 but 0x9C in a strict OSC, is kept as data. 0x9C ends the string,
        // and the remaining C1 bytes fall through to the table.
        if (_state == S::oscString && c1) {
            const bool overflowedOrdinary = _oscOverflow && _strict == StrictOscKind::none;
            if (overflowedOrdinary) {
                return;
            }
            const bool utf8 = stringExpectsUtf8Continuation(_osc);
            if (utf8 || (b != 0x9C && _strict != StrictOscKind::none)) {
                putOsc(b);
                return;
            }
            if (b == 0x9C) {
                dispatchOsc(OscTerminator::st, r);
                _state = S::ground;
                return;
            }
        }
        // In an APC, 0x9C, any C1 after overflow, or a C1 that continues UTF-8 is handed to putApc
        // rather than the table, so none of these ends the string here.
        if (_state == S::apcString && c1) {
            if (b == 0x9C || _apcOverflow || stringExpectsUtf8Continuation(_apc)) {
                putApc(b);
                return;
            }
        }
        // DCS passthrough: bytes from 0xA0 bypass the table. CAN, SUB and any C1 but ST drop the
        // handler before the table acts, so the later unhook finds none to call.
        if (_state == S::dcsPassthrough) {
            if (b >= 0xA0) {
                putDcs(b);
                return;
            }
            if (b == 0x18 || b == 0x1A || (c1 && b != 0x9C)) {
                _handler.reset();
            }
        }

        // One table entry packs both the action and the next state for this state and byte.
        const uint8_t entry = kTransitionTable.entry(_state, b);
        const S next = TransitionTable::nextOf(entry);
        switch (TransitionTable::actionOf(entry)) {
        case ParserAction::ignore:
            // Bytes the table ignores inside an OSC are kept as data for a strict OSC. Otherwise
            // they are only marked, and the mark later blocks 7501 and 7577 dispatch and the
            // strict ESC pause.
            if (_state == S::oscString) {
                if (_strict != StrictOscKind::none) {
                    putOsc(b);
                } else {
                    _oscIgnoredPrefix = true;
                }
            }
            _state = next;
            return;
        case ParserAction::error:
            // Bytes from 0xA0 in csiIgnore or dcsIgnore are swallowed silently. Any other error
            // reports the byte and current state, then returns to ground.
            if (b >= 0xA0 && (_state == S::csiIgnore || _state == S::dcsIgnore)) {
                return;
            }
            {
                ParsingState e;
                e.code = b;
                e.currentState = _state;
                r.parseError(e);
            }
            _state = S::ground;
            return;
        case ParserAction::print:
            std::abort(); // ground is handled above
        case ParserAction::execute:
            // LF, VT and FF (0x0A to 0x0C) all become the same line-feed call; other controls go
            // to dispatchExecute.
            if (b >= 0x0A && b <= 0x0C) {
                r.cmdLineFeedBasic();
            } else {
                r.dispatchExecute(b);
            }
            _state = next;
            return;
        case ParserAction::stringStart:
            // Starting an OSC resets its buffer and flags and records whether the 8-bit introducer
            // 0x9D began it, which later blocks 7577. Any other string start is treated as APC.
            if (next == S::oscString) {
                _osc.clear();
                _oscOverflow = _oscIgnoredPrefix = false;
                _strict = StrictOscKind::none;
                _oscC1 = b == 0x9D;
            } else {
                _apc.clear();
                _apcOverflow = false;
            }
            _state = next;
            return;
        case ParserAction::stringPut:
            _state == S::oscString ? putOsc(b) : putApc(b);
            return;
        case ParserAction::stringEnd:
            endString(b, r);
            return;
        case ParserAction::csiDispatch:
            // A sequence that hit the parameter or intermediate limit is dropped without any call.
            if (!_parLimit && !_collectLimit) {
                r.dispatchCsi(b, CsiParameters(_pars), _collect);
            }
            _state = next;
            return;
        case ParserAction::param:
            // Digits saturate at 65535: a value of 7000 followed by 0 becomes min(70000, 65535).
            // The int cannot overflow, since 65535 * 10 + 9 fits.
            if (b >= '0' && b <= '9') {
                if (!_parLimit) {
                    int32_t& v = _pars.values[_pars.count - 1];
                    v = std::min(v * 10 + (b - '0'), 65535);
                }
            } else if (_pars.count == 24) {
                _parLimit = true;
            } else {
                if (b == ':') {
                    _pars.colonMask |= uint64_t(1) << (_pars.count - 1);
                }
                _pars.values[_pars.count++] = 0;
            }
            _state = next;
            return;
        case ParserAction::collect:
            // Intermediates beyond kMaximumCollectBytes are not truncated; the flag drops the
            // whole ESC, CSI or DCS instead.
            if (_collect.size() < kMaximumCollectBytes) {
                _collect += char(b);
            } else {
                _collectLimit = true;
            }
            _state = next;
            return;
        case ParserAction::escDispatch:
            if (!_collectLimit) {
                r.dispatchEsc(_collect, b);
            }
            _state = next;
            return;
        case ParserAction::clear:
            // Entering a new sequence resets parameters, intermediates and both string buffers
            // along with their flags.
            clearSequence();
            _osc.clear();
            _oscOverflow = _oscIgnoredPrefix = _oscC1 = false;
            _strict = StrictOscKind::none;
            _apc.clear();
            _apcOverflow = false;
            _state = next;
            return;
        case ParserAction::dcsHook: {
            // Any earlier handler is dropped first. An over-limit sequence or an unknown kind gets
            // no handler, so putDcs discards its payload.
            _handler.reset();
            _state = next;
            if (_parLimit || _collectLimit) {
                return;
            }
            const DcsKind kind = builtinDcsKind(_collect, b);
            if (kind != DcsKind::none) {
                _handler = r.dispatchDcs(kind, _collect, b, CsiParameters(_pars));
                _handler->hook(_collect, CsiParameters(_pars), b);
            }
            return;
        }
        case ParserAction::dcsPut:
            putDcs(b);
            return;
        case ParserAction::dcsUnhook:
            clearSequence();
            if (_handler) {
                _handler->unhook();
                _handler.reset();
            }
            // ESC leads to escape so that it can begin ST or a new sequence; any other terminator
            // returns to ground.
            _state = b == 0x1B ? S::escape : S::ground;
            return;
        }
    }

    void clearSequence() {
        _pars.clear();
        _parLimit = false;
        _collect.clear();
        _collectLimit = false;
    }

    // A strict OSC kind is capped at the smaller of the configured cap and its own limit.
    size_t oscCap() const {
        switch (_strict) {
        case StrictOscKind::programStatus:
            return std::min(_oscCap, EscapeSequenceParser::kProgramStatusOscLimit);
        case StrictOscKind::programResume:
            return std::min(_oscCap, EscapeSequenceParser::kProgramResumeOscLimit);
        default:
            return _oscCap;
        }
    }

    // Overflow is sticky. After it, an ordinary OSC drops bytes, while a strict one keeps its
    // five-byte prefix plus the last four bytes: 7501;abcd followed by e becomes 7501;bcde. The
    // strict kind is fixed when the fifth byte arrives, and only 7501; or 7577; set it.
    void putOsc(uint8_t b) {
        if (!_oscOverflow && _osc.size() >= oscCap()) {
            _oscOverflow = true;
        }
        if (_oscOverflow) {
            if (_strict != StrictOscKind::none) {
                std::string tail = _osc.substr(5) + char(b);
                _osc = _osc.substr(0, 5) + tail.substr(tail.size() > 4 ? tail.size() - 4 : 0);
            }
            return;
        }
        _osc += char(b);
        if (_osc.size() == 5) {
            _strict = _osc == "7501;"   ? StrictOscKind::programStatus
                      : _osc == "7577;" ? StrictOscKind::programResume
                                        : StrictOscKind::none;
        }
    }

    // APC overflow is sticky as well, and endString never dispatches an overflowed APC.
    void putApc(uint8_t b) {
        if (_apc.size() >= _apcCap) {
            _apcOverflow = true;
        }
        if (!_apcOverflow) {
            _apc += char(b);
        }
    }

    // Each byte is a separate one-byte put; without a handler, the byte is lost.
    void putDcs(uint8_t b) {
        if (_handler) {
            const char c = char(b);
            _handler->put(std::string_view(&c, 1));
        }
    }

    // CAN and SUB abandon the string without dispatch. ESC in a clean, unoverflowed strict OSC
    // (for 7577, one not begun by 0x9D) pauses for the backslash. Any other ESC clears the
    // sequence and dispatches at once, leaving the parser in escape. Every terminator but BEL is
    // reported as esc. An APC sends its first byte as the command and the rest as data.
    void endString(uint8_t b, RecordingReceiver& r) {
        using S = ParserState;
        const bool osc = _state == S::oscString;
        if (b == 0x18 || b == 0x1A) {
            (osc ? _osc : _apc).clear();
            _state = S::ground;
            return;
        }
        if (b == 0x1B && osc && _strict != StrictOscKind::none && !_oscIgnoredPrefix &&
            !_oscOverflow && !(_strict == StrictOscKind::programResume && _oscC1)) {
            _state = S::strictOscEscape;
            return;
        }
        if (b == 0x1B) {
            clearSequence();
        }
        if (osc) {
            dispatchOsc(b == 0x07 ? OscTerminator::bel : OscTerminator::esc, r);
        } else if (!_apcOverflow && !_apc.empty()) {
            r.dispatchApc(uint8_t(_apc[0]), std::string_view(_apc).substr(1));
        }
        (osc ? _osc : _apc).clear();
        _state = b == 0x1B ? S::escape : S::ground;
    }

    // Drops an overflowed or empty payload, and any payload whose text before the first semicolon
    // is not all digits or overflows int64. 7577 passes only as a clean strict OSC not begun by
    // 0x9D and not ended by 0x9C; 7501 passes only as a clean strict OSC. Data is everything after
    // the first semicolon, or empty when there is none.
    void dispatchOsc(OscTerminator terminator, RecordingReceiver& r) {
        const std::string payload = _osc;
        _osc.clear();
        if (_oscOverflow || payload.empty()) {
            return;
        }
        const size_t semicolon = payload.find(';');
        const std::string number = payload.substr(0, semicolon);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
            return;
        }
        int64_t n = 0;
        for (const char c : number) {
            if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, c - '0', &n)) {
                return;
            }
        }
        const bool clean = !_oscIgnoredPrefix;
        if (n == 7577 && !(_strict == StrictOscKind::programResume && clean && !_oscC1 &&
                           terminator != OscTerminator::st)) {
            return;
        }
        if (n == 7501 && !(_strict == StrictOscKind::programStatus && clean)) {
            return;
        }
        const std::string data =
            semicolon == std::string::npos ? std::string() : payload.substr(semicolon + 1);
        r.dispatchOsc(n, data, terminator);
    }

    ParserState _state = ParserState::ground;
    std::string _osc;
    bool _oscOverflow = false;
    // Set when the table ignored a byte inside an ordinary OSC; it makes 7501 and 7577 ineligible.
    bool _oscIgnoredPrefix = false;
    // True when the OSC began with the 8-bit introducer 0x9D.
    bool _oscC1 = false;
    StrictOscKind _strict = StrictOscKind::none;
    std::string _apc;
    bool _apcOverflow = false;
    CsiParameterStorage _pars;
    bool _parLimit = false;
    std::string _collect;
    bool _collectLimit = false;
    // Handler of the current DCS. It is empty for unknown kinds, over-limit sequences and
    // cancelled strings.
    std::unique_ptr<DcsHandler> _handler;
    size_t _oscCap;
    size_t _apcCap;
};

void checkCaps(const EscapeSequenceParser& parser) {
    // Runs after every span, so the caps hold at each chunk boundary and not just at the end.
    const CsiParameters pars = parser.parameters();
    // A strict OSC that overflowed keeps its prefix and last four bytes, a few bytes over a
    // tiny cap; everything else stays within the cap itself.
    bool ok = parser.oscBufferCapacity() <= std::max<size_t>(parser.maximumOscBytes(), 64) &&
              parser.apcBufferCapacity() <= parser.maximumApcBytes() &&
              parser.collectLength() <= kMaximumCollectBytes && pars.size() >= 1 &&
              pars.size() <= kMaximumCsiParameters;
    // Every parameter must stay between 0 and kMaximumCsiParameterValue, which the saturation in
    // param keeps.
    for (const int32_t v : pars) {
        ok = ok && v >= 0 && v <= kMaximumCsiParameterValue;
    }
    if (!ok) {
        std::fprintf(stderr, "cap exceeded: osc %zu/%zu apc %zu/%zu collect %zu params %zu\n",
                     parser.oscBufferCapacity(), parser.maximumOscBytes(),
                     parser.apcBufferCapacity(), parser.maximumApcBytes(), parser.collectLength(),
                     pars.size());
        std::abort();
    }
}

void expectSame(const std::vector<std::string>& expected, const std::vector<std::string>& got,
                const char* what) {
    // On a mismatch, both event lists are printed side by side. Differing rows are marked with
    // '!', the shorter list is padded with '-', and each entry is cut to 200 characters.
    if (expected == got) {
        return;
    }
    std::fprintf(stderr, "%s differs from the reference\n", what);
    const size_t n = std::max(expected.size(), got.size());
    for (size_t i = 0; i < n; ++i) {
        const char* e = i < expected.size() ? expected[i].c_str() : "-";
        const char* g = i < got.size() ? got[i].c_str() : "-";
        std::fprintf(stderr, "%c %-50.200s | %.200s\n", std::string(e) == g ? ' ' : '!', e, g);
    }
    std::abort();
}

// Each span is copied to an exact-size buffer so that a read past its end is caught.
void feed(EscapeSequenceParser& parser, RecordingReceiver& sink, std::string_view span) {
    const std::vector<char> copy(span.begin(), span.end());
    parser.parseBorrowed(std::string_view(copy.data(), copy.size()), sink);
    checkCaps(parser);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // Cap 0 overflows on the first byte. Cap 7 admits a five-byte strict prefix and then overflows
    // two bytes later, which reaches the tail-keeping path.
    static constexpr int64_t kOscCaps[] = {EscapeSequenceParser::kDefaultMaximumOscBytes, 0, 7, 64,
                                           5000};
    static constexpr size_t kApcCaps[] = {EscapeSequenceParser::kMaximumApcBytes, 16};
    const int64_t oscCap = kOscCaps[data[0] % 5];
    // The two picks are independent: first byte 12 gives OSC index 2 (cap 7) and APC index 0.
    const size_t apcCap = kApcCaps[(data[0] / 5) % 2];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    RecordingReceiver reference;
    {
        // Each parser lives in its own block, so it is destroyed together with any handler it
        // holds before the events are compared.
        ReferenceParser slow(size_t(oscCap), apcCap);
        slow.feed(input, reference);
    }

    RecordingReceiver whole;
    {
        EscapeSequenceParser parser(oscCap, apcCap);
        feed(parser, whole, input);
    }
    expectSame(reference.events, whole.events, "whole feed");

    // Cuts from a simple generator seeded by the input, so a crash replays exactly.
    RecordingReceiver cut;
    {
        EscapeSequenceParser parser(oscCap, apcCap);
        // FNV-1a over the whole input, first byte included, seeds a linear congruential generator.
        // That generator then picks chunk lengths from 1 to 40.
        uint32_t seed = 2166136261u;
        for (size_t i = 0; i < size; ++i) {
            seed = (seed ^ data[i]) * 16777619u;
        }
        size_t at = 0;
        while (at < input.size()) {
            seed = seed * 1103515245u + 12345u;
            const size_t length = std::min<size_t>(input.size() - at, 1 + (seed >> 16) % 40);
            feed(parser, cut, input.substr(at, length));
            at += length;
        }
    }
    expectSame(reference.events, cut.events, "cut feed");

    // Inputs longer than 4096 bytes skip the byte-by-byte pass.
    if (input.size() <= 4096) {
        RecordingReceiver single;
        {
            EscapeSequenceParser parser(oscCap, apcCap);
            for (size_t i = 0; i < input.size(); ++i) {
                feed(parser, single, input.substr(i, 1));
            }
        }
        expectSame(reference.events, single.events, "byte-by-byte feed");
    }
    return 0;
}
