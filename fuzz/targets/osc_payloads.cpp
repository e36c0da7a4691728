// The payloads of OSC 52, 9, 9;4, 777 and 1337 and of XTGETTCAP come from the child: every
// reader takes any bytes, and what it accepts keeps its promises (clipboard data survives a
// Base64 round trip, progress stays within 0-100, replies are well framed).
#include "base/Base64.h"
#include "orvik/protocols/OscPayloads.h"
#include "orvik/protocols/ProgressReport.h"
#include "orvik/protocols/XtgettcapRequest.h"

#include <cstdlib>
#include <string>
#include <string_view>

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
    return 0;
}
