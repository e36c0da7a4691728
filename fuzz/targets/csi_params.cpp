// Every CSI command with parameters a program may send, extremes and sub-parameters included,
// straight into the terminal's dispatch (the parser's framing is covered elsewhere), between
// bits of text that give the commands wide characters, clusters and margins to work on. The
// engine's invariants must hold after each command.
//
// Input: one byte for the size, then steps. A step byte from 0xF0 feeds one of the texts
// below; any other picks the final byte, and is followed by the intermediates (an index), the
// parameter count and colon shift, a colon mask byte when the shift is not 0, and the
// parameters (see parameterValue).
#include "FuzzHost.h"
#include "orvik/parser/CsiParameters.h"

#include <array>
#include <memory>
#include <string_view>

namespace {

using namespace orvik;

constexpr std::string_view kCollects[] = {"",  "?", ">", "<", "=", " ", "!",  "\"",
                                          "$", "'", "*", "#", "+", "%", "?$", " !"};

constexpr std::string_view kTexts[] = {
    "hello world\r\n",
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e wide", // CJK, two columns each
    "e\xcc\x81 a\xcc\x81\xcc\x82 \xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x9a\x80", // clusters
    "\t|\t|\x08\x08x",
    "\x1b#8", // DECALN fills the screen
    "\x1b"
    "7\x1b[5;5H\x1b"
    "8",           // save, move, restore
    "\x1b[?6h",    // origin mode
    "\x1b[?69h",   // left and right margin mode
    "\x1b[?1049h", // alternate screen
    "\x1b[?1049l",
    "\x1b[?7l", // no autowrap
    "\x1b[4h",  // insert mode
    "\x1b"
    "D\x1b"
    "M\x1b"
    "E",
    "\x1b[1;31;48;2;1;2;3m",
    "\x1b[0m\x1b[!p",
    "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xcc\x88\xe2\x80\x8b", // flag, mark, zero width
};

constexpr int32_t kEdges[] = {65535, 65534, 32768, 32767, 10000, 9999, 1000, 999,
                              257,   256,   255,   128,   100,   80,   25,   24};

// A byte below 0xC0 is its value; 0xC0-0xEF and the next byte give values up to 12,287 (mode
// numbers such as 1049 or 2026); 0xF0-0xFF pick an edge value.
template <class Next>
int32_t parameterValue(uint8_t byte, Next&& next) {
    if (byte < 0xC0) {
        return byte;
    }
    if (byte < 0xF0) {
        return int32_t(byte - 0xC0) << 8 | next();
    }
    return kEdges[byte - 0xF0];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    TerminalOptions options;
    options.cols = 2 + data[0] % 30;
    options.rows = 1 + (data[0] >> 4) % 12;
    options.scrollback = 20;
    options.enableRectangularAreaChecksum = true;
    auto host = std::make_shared<fuzzing::FuzzHost>();
    Terminal terminal(host, options);
    fuzzing::Hold hold(terminal);
    terminal.feed(std::string_view("ab\xe6\x97\xa5"
                                   "cd\r\n\xe2\x9d\xa4\xef\xb8\x8f x"));

    size_t at = 1;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    CsiParameterStorage storage;
    while (at < size) {
        const uint8_t step = next();
        if (step >= 0xF0) {
            terminal.feed(kTexts[step - 0xF0]);
            fuzzing::check(terminal, "a text");
            continue;
        }
        const uint8_t final = uint8_t(0x40 + step % 63);
        const std::string_view collect = kCollects[next() % std::size(kCollects)];
        const uint8_t shape = next();
        storage.count = uint8_t(1 + shape % kMaximumCsiParameters);
        // Colons join some parameters, as in SGR 38:2:r:g:b; bit i joins parameter i + 1.
        const uint64_t colons = (shape >> 5) == 0 ? 0 : uint64_t(next()) << ((shape >> 5) - 1);
        storage.colonMask = colons & ((uint64_t(1) << (storage.count - 1)) - 1);
        for (size_t i = 0; i < storage.count; ++i) {
            storage.values[i] = parameterValue(next(), next);
        }
        terminal.dispatchCsi(final, CsiParameters(storage), collect);
        fuzzing::check(terminal, "a CSI command");
        if (auto requested = std::exchange(host->requestedSize, std::nullopt)) {
            terminal.resize(std::clamp(requested->first, 2, 300),
                            std::clamp(requested->second, 1, 100));
            fuzzing::check(terminal, "a requested resize");
        }
        host->replies.clear();
    }
    return 0;
}
