/*
 * Splits the helper's output into records that start with RS and end with LF, and turns them into
 * events. `feed` keeps a partial record across calls and hands each whole record to
 * `finishRecord`, which decodes the type field. READY and BEGIN close any open frame, C adds a
 * candidate through `addCandidate` while a frame is open, and END emits the frame and closes it.
 * The open frame, the set of seen words and the frame's byte count are always cleared together by
 * `closeFrame`.
 */
#include "core/completion/CompletionFrameParser.h"

#include "base/Utf8.h"

#include <cstring>

namespace quarn {
namespace {

constexpr char kRecordSeparator = '\x1e';
constexpr char kUnitSeparator = '\x1f';

// Returns -1 for any character that is not a hex digit, which makes percentDecode keep the "%"
// literally.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "%XX" gives that byte; a "%" without two hex digits after it is kept as it stands.
std::string percentDecode(std::string_view field) {
    std::string bytes;
    bytes.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // The check i + 2 < size ensures both digits are in range: "a%41" decodes to "aA", while a
        // trailing "%4" stays as it is.
        if (field[i] == '%' && i + 2 < field.size()) {
            const int high = hexValue(field[i + 1]);
            const int low = hexValue(field[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(field[i]);
    }
    // Decoded bytes need not form valid UTF-8, so they pass through repairUtf8.
    return base::repairUtf8(bytes);
}

// Always returns at least one field, so finishRecord can read fields[0] without a check; an empty
// record gives one empty field, and "a\x1f" gives "a" and "".
std::vector<std::string_view> splitFields(std::string_view record) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t end = record.find(kUnitSeparator, start);
        fields.push_back(record.substr(start, end - start));
        if (end == std::string_view::npos) {
            return fields;
        }
        start = end + 1;
    }
}

} // namespace

std::vector<CompletionFrameEvent> CompletionFrameParser::feed(std::string_view bytes) {
    std::vector<CompletionFrameEvent> events;
    while (!bytes.empty()) {
        // Outside a record, everything up to and including the next RS is skipped; when no RS
        // follows, the rest of the chunk is dropped.
        if (!_inRecord) {
            const void* rs = std::memchr(bytes.data(), kRecordSeparator, bytes.size());
            if (rs == nullptr) {
                break;
            }
            bytes.remove_prefix(static_cast<const char*>(rs) - bytes.data() + 1);
            _inRecord = true;
            _record.clear();
            continue;
        }
        // Inside a record: up to the next RS (a restart) or LF (the end), whichever comes first.
        size_t stop = 0;
        while (stop < bytes.size() && bytes[stop] != kRecordSeparator && bytes[stop] != '\n') {
            ++stop;
        }
        // Overflow ends both the record and the open frame; with _inRecord false, the rest of the
        // oversize record is skipped until the next RS.
        if (_record.size() + stop > kMaxRecordBytes) {
            // Whatever the frame held can no longer be trusted to be whole.
            _inRecord = false;
            _record.clear();
            _record.shrink_to_fit();
            closeFrame();
            bytes.remove_prefix(stop);
            continue;
        }
        _record.append(bytes.data(), stop);
        // No terminator in this chunk, so the partial record waits in _record for the next feed.
        if (stop == bytes.size()) {
            break;
        }
        // An RS inside a record starts a new record and discards the partial one.
        if (bytes[stop] == kRecordSeparator) {
            _record.clear();
            bytes.remove_prefix(stop + 1);
            continue;
        }
        bytes.remove_prefix(stop + 1);
        _inRecord = false;
        finishRecord(events);
    }
    return events;
}

void CompletionFrameParser::finishRecord(std::vector<CompletionFrameEvent>& events) {
    std::string_view record = _record;
    // A CR before the LF is dropped, so CRLF line endings parse the same as LF.
    if (!record.empty() && record.back() == '\r') {
        record.remove_suffix(1);
    }
    const std::vector<std::string_view> fields = splitFields(record);
    const std::string type = percentDecode(fields[0]);
    if (type == "READY") {
        closeFrame();
        events.push_back(CompletionFrameEvent::ready());
    } else if (type == "BEGIN") {
        closeFrame();
        _frame.emplace();
    } else if (type == "C" && _frame && fields.size() > 1) {
        std::optional<std::string> description;
        if (fields.size() > 2 && !fields[2].empty()) {
            description = percentDecode(fields[2]);
        }
        addCandidate(percentDecode(fields[1]), std::move(description));
    } else if (type == "END" && _frame) {
        events.push_back(CompletionFrameEvent::candidates(std::move(*_frame)));
        closeFrame();
    }
    // The buffer is kept for the next record unless it has grown past 4096 bytes.
    _record.clear();
    if (_record.capacity() > 4096) {
        _record.shrink_to_fit();
    }
}

void CompletionFrameParser::addCandidate(std::string word, std::optional<std::string> description) {
    // Drops empty words, candidates beyond kMaxCandidates, candidates that would exceed
    // kMaxFrameBytes, and repeated words; among duplicates, the first one keeps its description.
    if (word.empty() || _frame->size() >= kMaxCandidates) {
        return;
    }
    const size_t bytes = word.size() + (description ? description->size() : 0);
    if (_frameBytes + bytes > kMaxFrameBytes || !_seen.insert(word).second) {
        return;
    }
    _frameBytes += bytes;
    _frame->push_back(Completion{std::move(word), std::move(description)});
}

void CompletionFrameParser::closeFrame() {
    _frame.reset();
    _seen = {};
    _frameBytes = 0;
}

// Events are either Ready or Candidates, so anything not Ready is read as Candidates; each
// description follows its word after " -- ".
std::string describe(const CompletionFrameEvent& event) {
    if (event.is<CompletionFrameEvent::Ready>()) {
        return "ready";
    }
    std::string text = "candidates(";
    const auto& completions = std::get<CompletionFrameEvent::Candidates>(event.value).completions;
    for (size_t i = 0; i < completions.size(); ++i) {
        text += (i == 0 ? "" : ", ") + completions[i].word;
        if (completions[i].description) {
            text += " -- " + *completions[i].description;
        }
    }
    return text + ")";
}

} // namespace quarn
