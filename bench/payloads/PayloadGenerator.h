#pragma once
// The byte streams the engine benchmarks feed: six kinds of terminal output, generated from a
// fixed seed so that every run and every machine measures the same bytes. Each payload is a
// whole number of lines or frames and leaves the terminal in a state from which it can be fed
// again (the throughput runs feed it many times).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvik::bench {

enum class PayloadKind : uint8_t {
    // Log lines that scroll, as `cat` of a log file prints them.
    plainText,
    // A full-screen repaint where every cell changes its 256-colour foreground, background and
    // style, the screen homed each frame: a heavy full-screen program.
    denseSgr,
    // CJK wide characters, emoji with ZWJ sequences and flags, combining marks, box drawing.
    unicodeText,
    // CUP to each cell of the screen border, one character each.
    cursorMotion,
    // Lines scrolling inside a DECSTBM region that leaves the top and bottom rows alone.
    regionScroll,
    // Full-width lines where every cell has its own 24-bit foreground and background.
    trueColor,
};

inline constexpr std::array<PayloadKind, 6> kAllPayloadKinds = {
    PayloadKind::plainText,    PayloadKind::denseSgr,     PayloadKind::unicodeText,
    PayloadKind::cursorMotion, PayloadKind::regionScroll, PayloadKind::trueColor,
};

inline constexpr uint64_t kDefaultPayloadSeed = 0x5175'6172'6E00'0016; // fixed: runs compare
inline constexpr size_t kDefaultPayloadBytes = size_t(4) << 20;

std::string_view payloadName(PayloadKind kind);
std::optional<PayloadKind> payloadKindNamed(std::string_view name);

struct PayloadRequest {
    PayloadKind kind = PayloadKind::plainText;
    int cols = 80;
    int rows = 24;
    // The payload stops at the first line or frame boundary at or past this size.
    size_t bytes = kDefaultPayloadBytes;
    uint64_t seed = kDefaultPayloadSeed;
};

// The same request always gives the same bytes. Text streams (plain and Unicode text) do not
// depend on the screen size, like a file being printed; the other kinds are drawn for it.
std::string generatePayload(const PayloadRequest& request);

} // namespace orvik::bench
