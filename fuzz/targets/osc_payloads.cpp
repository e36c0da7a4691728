// The payloads of OSC 52, 9, 9;4, 777 and 1337 and of XTGETTCAP come from the child: every
// reader takes any bytes, and what it accepts keeps its promises (clipboard data survives a
// Base64 round trip, progress stays within 0-100, replies are well framed). Then the terminal
// takes the same bytes as the data of an OSC command, straight into its dispatch and framed
// through the whole feed path: its invariants hold and its replies are OSC strings.
//
// The first byte also picks the OSC number and the terminator of the terminal's part.
#include "FuzzHost.h"
#include "base/Base64.h"
#include "orvik/protocols/OscPayloads.h"
#include "orvik/protocols/ProgressReport.h"
#include "orvik/protocols/XtgettcapRequest.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr int64_t kNumbers[] = {0,   1,    2,    4,    5,    6,    7,   8,     9,   10,  11,
                                12,  17,   19,   22,   52,   104,  105, 110,   111, 112, 133,
                                777, 1337, 5522, 7501, 7577, 3008, 99,  10000, 4,   52};

void fail(const char* what, std::string_view replies) {
    std::fprintf(stderr, "osc_payloads: %s in %zu reply bytes\n", what, replies.size());
    std::abort();
}

// Replies are OSC strings ended by ST or BEL, with no escape inside.
void checkReplies(std::string_view replies) {
    while (!replies.empty()) {
        size_t body;
        if (replies.starts_with("\x1b]")) {
            body = 2;
        } else if (uint8_t(replies[0]) == 0x9D) {
            body = 1;
        } else {
            fail("a reply that is not an OSC string", replies);
            return;
        }
        // 0x9C ends only an 8-bit reply: in a 7-bit one it is part of a UTF-8 character.
        const size_t end = replies.find_first_of(body == 1 ? "\x07\x1b\x9c" : "\x07\x1b", body);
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

void feedTerminal(uint8_t selector, std::string_view data) {
    using namespace orvik;
    const int64_t number = kNumbers[selector % std::size(kNumbers)];
    const auto terminator = OscTerminator((selector >> 5) % 3);
    auto host = std::make_shared<fuzzing::FuzzHost>();
    TerminalOptions options;
    options.cols = 20;
    options.rows = 5;
    Terminal terminal(host, options);
    fuzzing::Hold hold(terminal);
    terminal.feed(std::string_view("text\r\n"));

    // The parser never hands over a C0 control inside an ordinary OSC: it drops them.
    std::string delivered(data);
    if (number != 7501 && number != 7577) {
        std::erase_if(delivered, [](char c) { return uint8_t(c) < 0x20; });
    }
    terminal.dispatchOsc(number, delivered, terminator);
    fuzzing::check(terminal, "an OSC command");
    terminal.feed(std::string_view("more text"));
    fuzzing::check(terminal, "text after an OSC command");
    checkReplies(host->replies);
    host->replies.clear();

    // Framed as a program sends it. A control byte in the data ends the string early and
    // lets the rest run as ordinary output, whose replies need not be OSC strings.
    bool endsEarly = false;
    for (char c : data) {
        endsEarly = endsEarly || uint8_t(c) < 0x20 || (uint8_t(c) >= 0x80 && uint8_t(c) <= 0x9F);
    }
    std::string framed = "\x1b]" + std::to_string(number) + ";";
    framed += data;
    framed += terminator == OscTerminator::bel ? "\x07" : "\x1b\\";
    terminal.feed(framed);
    fuzzing::check(terminal, "a framed OSC command");
    if (!endsEarly) {
        checkReplies(host->replies);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace orvik;

    if (auto request = parseClipboardRequest(bytes)) {
        if (auto* copied = std::get_if<std::string>(&request->action)) {
            if (base::base64Decode(base::base64Encode(*copied)) != *copied) {
                std::abort();
            }
        }
    }
    if (auto report = parseProgressReport(bytes)) {
        if (report->progress && *report->progress > 100) {
            std::abort();
        }
    }
    if (auto text = oscPayloadText(bytes)) {
        (void)parseNotification777(*text);
        (void)classifyOsc9(*text);
    }
    (void)capabilitiesReplyBody(bytes, std::string("T3"));
    answerXtgettcap(bytes, "xterm-256color", [](std::string_view reply) {
        if (!reply.starts_with("\x1bP1+r") || !reply.ends_with("\x1b\\")) {
            std::abort();
        }
    });
    if (size > 0) {
        feedTerminal(data[0], bytes.substr(1));
    }
    return 0;
}
