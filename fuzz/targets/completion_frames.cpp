// Any helper output, however it is cut into reads, gives the same events; the parser's record
// and frame stay within their limits, and the editing of every candidate it yields succeeds.
// The first byte picks the cut.
#include "core/completion/CompletionEditing.h"
#include "core/completion/CompletionFrameParser.h"

#include <cstdlib>
#include <string_view>

namespace {

using quarn::CompletionFrameEvent;
using quarn::CompletionFrameParser;

std::vector<CompletionFrameEvent> parseCut(std::string_view bytes, size_t cut) {
    CompletionFrameParser parser;
    std::vector<CompletionFrameEvent> out;
    size_t start = 0;
    for (size_t bound : {cut, bytes.size()}) {
        for (auto& event : parser.feed(bytes.substr(start, bound - start))) {
            out.push_back(std::move(event));
        }
        if (parser.record().size() > CompletionFrameParser::kMaxRecordBytes ||
            (parser.frame() && parser.frame()->size() > CompletionFrameParser::kMaxCandidates)) {
            std::abort();
        }
        start = bound;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
    const auto events = parseCut(bytes, cut);
    if (events != parseCut(bytes, bytes.size())) {
        std::abort();
    }
    // Candidates are inserted into a command line typed in several ways.
    for (const auto& event : events) {
        if (!event.is<CompletionFrameEvent::Candidates>()) {
            continue;
        }
        const auto& candidates =
            std::get<CompletionFrameEvent::Candidates>(event.value).completions;
        for (const std::u16string_view text : {u"ls ", u"cat 'a b/", u"echo \"$x/\\ "}) {
            const auto outcome = quarn::CompletionEditing::outcome(candidates, text, text.size());
            if (const auto* menu = std::get_if<quarn::CompletionOutcome::Menu>(&outcome.value)) {
                const auto edit = menu->menu.accept(menu->edit.text, menu->edit.cursor);
                if (!edit || edit->cursor > edit->text.size()) {
                    std::abort();
                }
            }
        }
    }
    return 0;
}
