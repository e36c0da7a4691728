/*
 * Gives the mode tests compact ways to drive a Terminal and compare what happened. Params turns
 * text into parser parameters, and decset and decrst wrap a mode list into a DEC private set or
 * reset sequence and feed it through run. EventHost turns each callback it overrides into one
 * string, so a test can compare the order of calls. bufferDump renders buffer state as prefixed
 * lines, and dumpWithout drops lines by prefix so two dumps can be compared while ignoring what a
 * test expects to change.
 */
#pragma once
// Helpers for the mode tests: parameters written as text, a host that writes down every call
// the mode code makes, in order, and a dump of everything a buffer keeps besides its cells.

#include "TerminalTestSupport.h"

#include "orvik/terminal/CursorStyle.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvik::testing {

// "1;4:3" as the parser would hand it over; "" is one omitted parameter.
struct Params {
    CsiParameterStorage storage;

    // Traced for "1;4:3": the values become 1, 4 and 3, and colonMask gets bit 1, the index of the
    // parameter before the colon.
    Params(std::string_view text) { // NOLINT: converts like a literal
        // Digits go into values[count - 1] before any separator is seen, so this relies on clear()
        // leaving one zeroed parameter, which also gives the empty-text case.
        storage.clear();
        for (char c : text) {
            if (c == ';' || c == ':') {
                // At the limit the test is marked failed and the rest of the text is not read.
                if (storage.count == kMaximumCsiParameters) {
                    ADD_FAILURE() << "more parameters than a sequence holds: " << text;
                    break;
                }
                if (c == ':') {
                    storage.colonMask |= uint64_t(1) << (storage.count - 1);
                }
                storage.values[storage.count++] = 0;
            } else {
                storage.values[storage.count - 1] =
                    storage.values[storage.count - 1] * 10 + (c - '0');
            }
        }
    }
    operator CsiParameters() const { return CsiParameters(storage); }
};

// The modes text goes in verbatim, so a list such as "1;25" sets several modes in one sequence; h
// sets and l resets.
inline void decset(Terminal& t, std::string_view modes) {
    run(t, "\x1b[?" + std::string(modes) + "h");
}
inline void decrst(Terminal& t, std::string_view modes) {
    run(t, "\x1b[?" + std::string(modes) + "l");
}

class EventHost : public RecordingHost {
public:
    std::vector<std::string> events;

    void showCursor(Terminal&) override { events.push_back("showCursor"); }
    void hideCursor(Terminal&) override { events.push_back("hideCursor"); }
    void sizeChanged(Terminal& t) override {
        // Records columns before rows, as in "sizeChanged 80x24", using the size the terminal
        // holds when the callback arrives.
        events.push_back("sizeChanged " + std::to_string(t.cols()) + "x" +
                         std::to_string(t.rows()));
    }
    void bufferActivated(Terminal& t) override {
        // The base handler still runs first; the alt or normal tag shows which buffer is active at
        // the time of the callback.
        RecordingHost::bufferActivated(t);
        events.push_back(t.isAltBufferActive() ? "bufferActivated alt" : "bufferActivated normal");
    }
    void synchronizedOutputChanged(Terminal&, bool active) override {
        events.push_back(active ? "sync on" : "sync off");
    }
    void mouseModeChanged(Terminal&) override { events.push_back("mouseModeChanged"); }
    void mousePointerShapeChanged(Terminal&) override { events.push_back("pointerShapeChanged"); }
    void cursorStyleChanged(Terminal&, CursorStyle style) override {
        events.push_back("cursorStyle " + std::string(tagName(style)));
    }
    void colorChanged(Terminal&, std::optional<int> index) override {
        events.push_back(index ? "colorChanged " + std::to_string(*index) : "colorChanged all");
    }

    // Both take functions hand back what was collected and leave it empty, so each check sees only
    // what happened since the previous take.
    std::vector<std::string> take() { return std::exchange(events, {}); }
    std::string takeSent() { return std::exchange(sent, {}); }
};

// What a buffer keeps besides its cells, one item a line (cursor, region, margins, tabs, saved,
// modes, bidi, shapes), then every line with its wrap cause and render mode.
inline std::string bufferDump(Buffer& buffer) {
    // Flags are appended only when set, so a missing word means false; a cursor at column 3 of row
    // 0 with a pending wrap reads "cursor 3,0 pending base 0".
    std::string out =
        "cursor " + std::to_string(buffer.x()) + "," + std::to_string(buffer.y()) +
        (buffer.pendingWrap() ? " pending" : "") + " base " + std::to_string(buffer.yBase()) +
        "\nregion " + std::to_string(buffer.scrollTop()) + "-" +
        std::to_string(buffer.scrollBottom()) + "\nmargins " + std::to_string(buffer.marginLeft()) +
        "-" + std::to_string(buffer.marginRight()) + "\ntabs";
    for (int col = 0; col < buffer.cols(); ++col) {
        if (buffer.isTabStop(col)) {
            out += " " + std::to_string(col);
        }
    }
    const SavedCursor& saved = buffer.saved;
    out += "\nsaved " + std::to_string(saved.x) + "," + std::to_string(saved.y) +
           (saved.pendingWrap ? " pending" : "") + (saved.originMode ? " origin" : "") +
           (saved.marginMode ? " margins" : "") + (saved.characterProtection ? " protect" : "") +
           (saved.charset ? " charset" : "") + " sgr " + saved.attribute.sgrParameters();
    const BufferModes& modes = buffer.modes;
    out += std::string("\nmodes") + (modes.insertMode ? " insert" : "") +
           (modes.characterProtection ? " protect" : "") + (modes.marginMode ? " margins" : "") +
           (modes.wraparound ? " wrap" : "");
    out += "\nbidi " + std::to_string(buffer.defaultBidiState().packed()) + "\nshapes " +
           std::to_string(buffer.mousePointerShapes.size()) + "\n";
    static const char marks[] = {' ', '~', '>'};
    for (int i = 0; i < buffer.lineCount(); ++i) {
        const BufferLine& line = buffer.lines().peek(i);
        // The wrap cause's integer value indexes marks, so it must stay within 0 to 2; a line that
        // is not materialized shows only its mark and render mode.
        out += marks[int(line.wrapCause())];
        out += std::to_string(int(line.renderMode()));
        out += line.isMaterialized() ? cellDump(line) : std::string();
        out += '\n';
    }
    return out;
}

// A dump without the lines that begin with any of `prefixes`.
inline std::string dumpWithout(const std::string& dump,
                               std::initializer_list<std::string_view> prefixes) {
    std::string out;
    size_t start = 0;
    while (start < dump.size()) {
        size_t end = dump.find('\n', start);
        // The newline stays with its line, and a last line without one still runs to the end of
        // the dump.
        end = end == std::string::npos ? dump.size() : end + 1;
        std::string_view line(dump.data() + start, end - start);
        bool drop = false;
        for (std::string_view prefix : prefixes) {
            // Prefixes match the start of a line, not a whole word: "s" would drop both the saved
            // and the shapes lines.
            drop = drop || line.substr(0, prefix.size()) == prefix;
        }
        if (!drop) {
            out += line;
        }
        start = end;
    }
    return out;
}

} // namespace orvik::testing
