// DCS requests with any payload, cut into any slices: handed to the terminal's handlers
// directly (hook, put, then unhook or a cancel), and framed as a program would send them
// through the whole feed path. Every reply must be complete DCS strings, and the engine's
// invariants must hold.
//
// Input: a byte that picks the intermediates and final byte (and the reply form), a byte that
// seeds the slicing, then the payload.
#include "FuzzHost.h"
#include "orvik/parser/DcsHandler.h"

#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace orvik;

struct Introducer {
    std::string_view collect;
    uint8_t final;
};

constexpr Introducer kIntroducers[] = {
    {"$", 'q'}, {"+", 'q'}, {"", 'q'}, {"", 'x'}, {"$", 'p'}, {"+", 'p'}, {"=", 's'}, {"!", '|'},
};

void fail(const char* what, std::string_view replies) {
    std::fprintf(stderr, "dcs_payloads: %s in %zu reply bytes\n", what, replies.size());
    std::abort();
}

// Replies are DCS ... ST strings, one after another, in 7- or 8-bit form, with no escape or
// string terminator inside.
void checkReplies(std::string_view replies) {
    while (!replies.empty()) {
        size_t body;
        if (replies.starts_with("\x1bP")) {
            body = 2;
        } else if (uint8_t(replies[0]) == 0x90) {
            body = 1;
        } else {
            fail("a reply that is not a DCS string", replies);
            return;
        }
        const size_t end = replies.find_first_of("\x1b\x9c", body);
        if (end == std::string_view::npos) {
            fail("an unterminated reply", replies);
            return;
        }
        const size_t terminator = replies[end] == '\x1b' ? 2 : 1;
        if (terminator == 2 && replies.substr(end, 2) != "\x1b\\") {
            fail("an escape inside a reply", replies);
        }
        replies.remove_prefix(end + terminator);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const Introducer introducer = kIntroducers[data[0] % std::size(kIntroducers)];
    const bool eightBit = (data[0] & 0x80) != 0;
    uint32_t seed = data[1];
    const std::string_view payload(reinterpret_cast<const char*>(data + 2), size - 2);

    auto host = std::make_shared<fuzzing::FuzzHost>();
    TerminalOptions options;
    options.cols = 20;
    options.rows = 5;
    Terminal terminal(host, options);
    fuzzing::Hold hold(terminal);
    if (eightBit) {
        terminal.feed(std::string_view("\x1b G")); // S8C1T: 8-bit replies
    }

    // Straight to the handler, in slices; bit 6 of the first byte cancels instead of ending.
    const int32_t parameter = 1;
    const CsiParameters parameters(&parameter, 1, 0);
    if (auto handler = terminal.dispatchDcs(builtinDcsKind(introducer.collect, introducer.final),
                                            introducer.collect, introducer.final, parameters)) {
        handler->hook(introducer.collect, parameters, introducer.final);
        for (size_t at = 0; at < payload.size();) {
            seed = seed * 1103515245u + 12345u;
            const size_t length = std::min<size_t>(payload.size() - at, 1 + (seed >> 16) % 64);
            handler->put(payload.substr(at, length));
            at += length;
        }
        if ((data[0] & 0x40) == 0) {
            handler->unhook();
        }
    }
    fuzzing::check(terminal, "a DCS handler");
    checkReplies(host->replies);
    host->replies.clear();

    // The same request as a program sends it. A payload byte that ends the string lets the
    // rest run as ordinary output, whose replies need not be DCS strings.
    bool endsEarly = false;
    for (char c : payload) {
        const auto byte = uint8_t(c);
        endsEarly = endsEarly || byte == 0x18 || byte == 0x1A || byte == 0x1B ||
                    (byte >= 0x80 && byte <= 0x9F);
    }
    std::string framed = "\x1bP1";
    framed += introducer.collect;
    framed += char(introducer.final);
    framed += payload;
    framed += "\x1b\\";
    terminal.feed(framed);
    fuzzing::check(terminal, "a framed DCS");
    if (!endsEarly) {
        checkReplies(host->replies);
    }
    return 0;
}
