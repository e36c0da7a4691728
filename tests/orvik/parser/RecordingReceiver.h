#pragma once
// A parser receiver that writes every call as one readable line, so a test states the bytes in
// and the calls out. Adjacent print runs and DCS slices are merged: how a span was cut may
// split them, and only their bytes matter.

#include "orvik/parser/EscapeSequenceParser.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::test {

inline std::string quotedBytes(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : bytes) {
        const auto b = uint8_t(c);
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out + "\"";
}

inline std::string hexByte(uint8_t b) {
    static constexpr char kHex[] = "0123456789abcdef";
    return std::string("0x") + kHex[b >> 4] + kHex[b & 15];
}

// "collect|p1;p2:sub|final", the separators showing the colon mask.
inline std::string sequenceText(std::string_view collect, CsiParameters parameters, uint8_t final) {
    std::string out(collect);
    out += '|';
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (i > 0) {
            out += parameters.isSubParameter(i) ? ':' : ';';
        }
        out += std::to_string(parameters[i]);
    }
    out += '|';
    out += char(final);
    return out;
}

inline std::string_view kindName(DcsKind kind) {
    switch (kind) {
    case DcsKind::none:
        return "none";
    case DcsKind::decrqss:
        return "decrqss";
    case DcsKind::xtgettcap:
        return "xtgettcap";
    case DcsKind::sixel:
        return "sixel";
    }
    return "?";
}

inline std::string_view terminatorName(OscTerminator t) {
    switch (t) {
    case OscTerminator::bel:
        return "bel";
    case OscTerminator::esc:
        return "esc";
    case OscTerminator::st:
        return "st";
    }
    return "?";
}

class RecordingReceiver;

class RecordingDcsHandler final : public DcsHandler {
public:
    RecordingDcsHandler(RecordingReceiver& sink, std::string name) : _sink(sink), _name(name) {}
    ~RecordingDcsHandler() override;
    void hook(std::string_view collect, CsiParameters parameters, uint8_t final) override;
    void put(std::string_view data) override;
    void unhook() override;

private:
    RecordingReceiver& _sink;
    std::string _name;
    bool _unhooked = false;
};

class RecordingReceiver {
public:
    std::vector<std::string> events;
    // Called after each event is recorded; tests use it to reset the parser or feed again from
    // inside a handler.
    std::function<void(const std::string& event)> afterEvent;

    void record(std::string event) {
        _mergeKind.clear();
        events.push_back(std::move(event));
        if (afterEvent) {
            const std::string copy = events.back();
            afterEvent(copy);
        }
    }
    // Extends the previous event when it is of the same kind (print, dcs-put). Quoting works
    // byte by byte, so the quoted bytes are simply joined.
    void recordMerged(std::string_view kind, std::string_view bytes) {
        if (!events.empty() && _mergeKind == kind) {
            events.back().pop_back();
            events.back() += quotedBytes(bytes).substr(1);
            return;
        }
        events.push_back(std::string(kind) + " " + quotedBytes(bytes));
        _mergeKind = kind;
        if (afterEvent) {
            const std::string copy = events.back();
            afterEvent(copy);
        }
    }

    void handlePrintBorrowed(std::string_view bytes) noexcept { recordMerged("print", bytes); }
    // The one-character print after a sequence must be recorded as the print run it stands for.
    void handlePrintCharacter(uint8_t byte) noexcept {
        recordMerged("print", std::string_view(reinterpret_cast<const char*>(&byte), 1));
    }
    void cmdLineFeedBasic() noexcept { record("lf"); }
    void dispatchExecute(uint8_t code) noexcept { record("exec " + hexByte(code)); }
    void dispatchEsc(std::string_view collect, uint8_t final) noexcept {
        record("esc " + std::string(collect) + "|" + char(final));
    }
    void dispatchCsi(uint8_t final, CsiParameters parameters, std::string_view collect) noexcept {
        record("csi " + sequenceText(collect, parameters, final));
    }
    void dispatchOsc(int64_t number, std::string_view data, OscTerminator terminator) noexcept {
        record("osc " + std::to_string(number) + " " + quotedBytes(data) + " " +
               std::string(terminatorName(terminator)));
    }
    void dispatchApc(uint8_t command, std::string_view content) noexcept {
        record(std::string("apc ") + char(command) + " " + quotedBytes(content));
    }
    std::unique_ptr<DcsHandler> dispatchDcs(DcsKind kind, std::string_view, uint8_t,
                                            CsiParameters) noexcept {
        return std::make_unique<RecordingDcsHandler>(*this, std::string(kindName(kind)));
    }
    void parseError(const ParsingState& state) noexcept {
        errors.push_back(describe(state));
        record("error " + std::string(toString(state.currentState)) + " " + hexByte(state.code));
    }

    std::vector<std::string> errors; // full diagnostics, for the checks on their content

private:
    std::string _mergeKind;
};

inline RecordingDcsHandler::~RecordingDcsHandler() {
    if (!_unhooked) {
        _sink.record("dcs-drop");
    }
}
inline void RecordingDcsHandler::hook(std::string_view collect, CsiParameters parameters,
                                      uint8_t final) {
    _sink.record("dcs-hook " + _name + " " + sequenceText(collect, parameters, final));
}
inline void RecordingDcsHandler::put(std::string_view data) {
    _sink.recordMerged("dcs-put", data);
}
inline void RecordingDcsHandler::unhook() {
    _unhooked = true;
    _sink.record("dcs-unhook");
}

static_assert(EscapeSequenceReceiver<RecordingReceiver>);

} // namespace orvik::test
