// A program's output as the terminal meets it: in reads of any size, with the window resized
// and the terminal reset between them, and the replies the terminal sends coming back as
// output (a tty that echoes). After every step the engine's invariants must hold.
//
// Input: three header bytes (columns, rows, options), then steps. A step byte below 0xA0 is a
// read: its low five bits and the next byte give the length (1-8192) of the bytes that follow.
// 0xA0-0xBF resizes to the next two bytes; 0xC0-0xDF resets (by RIS in the stream when bit 0
// is set, else by a direct call) and may set user scrolling and a selection; 0xE0-0xFF flushes
// the dirty rows and feeds back what the terminal replied so far.
#include "FuzzHost.h"

#include <memory>
#include <string_view>

namespace {

using namespace orvik;

constexpr int kScrollbacks[] = {0, 7, 200, 1000};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    TerminalOptions options;
    options.cols = 2 + data[0] % 100;
    options.rows = 1 + data[1] % 40;
    const uint8_t flags = data[2];
    options.scrollback = kScrollbacks[flags & 3];
    options.regionalIndicatorWidth =
        (flags & 4) ? RegionalIndicatorWidth::narrow : RegionalIndicatorWidth::wide;
    options.convertEol = (flags & 8) != 0;
    // A small cap makes payload overflow reachable within the fuzzer's input sizes.
    options.maximumOscBytes = (flags & 16) ? 48 : options.maximumOscBytes;
    options.enableRectangularAreaChecksum = (flags & 32) != 0;
    const bool withHost = (flags & 64) == 0;
    const bool echo = (flags & 128) != 0;

    auto host = std::make_shared<fuzzing::FuzzHost>();
    Terminal terminal(withHost ? std::weak_ptr<TerminalDelegate>(host)
                               : std::weak_ptr<TerminalDelegate>(),
                      options);
    fuzzing::Hold hold(terminal);
    fuzzing::check(terminal, "construction");

    size_t at = 3;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        const uint8_t step = next();
        if (step < 0xA0) {
            const size_t length = ((size_t(step & 0x1F) << 8) | next()) + 1;
            const size_t take = std::min(length, size - at);
            terminal.feed(std::string_view(reinterpret_cast<const char*>(data + at), take));
            at += take;
            fuzzing::check(terminal, "a read");
        } else if (step < 0xC0) {
            const int cols = 2 + next() % 120;
            const int rows = 1 + next() % 50;
            terminal.resize(cols, rows);
            fuzzing::check(terminal, "a resize");
        } else if (step < 0xE0) {
            if (step & 1) {
                terminal.feed(std::string_view("\x1b"
                                               "c"));
            } else {
                terminal.resetToInitialState();
            }
            terminal.setUserScrolling((step & 2) != 0);
            terminal.setActiveSelectionCount((step & 4) ? 1 : 0);
            fuzzing::check(terminal, "a reset");
        } else {
            terminal.clearUpdateRange();
            if (echo && !host->replies.empty()) {
                const std::string replies = std::move(host->replies);
                host->replies.clear();
                terminal.feed(replies);
                fuzzing::check(terminal, "echoed replies");
            }
        }
        // A host honours a program's resize request after the feed, within a sane size.
        if (auto requested = std::exchange(host->requestedSize, std::nullopt)) {
            terminal.resize(std::clamp(requested->first, 2, 300),
                            std::clamp(requested->second, 1, 100));
            fuzzing::check(terminal, "a requested resize");
        }
    }
    return 0;
}
