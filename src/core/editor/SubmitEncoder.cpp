/*
 * Turns editor text into the bytes sent to the shell. `sanitize` decodes UTF-8 scalar by scalar
 * and rebuilds the text without control characters. `encode` then surrounds the result with the
 * clear-buffer sequence, optional bracketed-paste markers and a final CR.
 */
#include "core/editor/SubmitEncoder.h"

#include "base/Utf8.h"

namespace quarn {

std::string SubmitEncoder::sanitize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // This flag makes CRLF count as one line end. "a\r\nb" gives "a\nb", while "a\r\rb" gives two
    // LFs.
    bool afterCarriageReturn = false;
    while (!text.empty()) {
        const base::Utf8Decoded decoded = base::decodeUtf8(text);
        text.remove_prefix(decoded.length);
        const char32_t c =
            decoded.status == base::Utf8Status::ok ? decoded.scalar : base::kReplacementCharacter;
        const bool wasAfterCarriageReturn = afterCarriageReturn;
        afterCarriageReturn = c == U'\r';
        if (c == U'\r') {
            out += '\n';
        } else if (c == U'\n') {
            if (!wasAfterCarriageReturn) {
                out += '\n';
            }
        } else if (c == U'\t' || (c >= 32 && !(c >= 127 && c <= 159))) {
            base::appendUtf8(out, c);
        }
    }
    return out;
}

std::string SubmitEncoder::encode(std::string_view text) {
    const std::string line = sanitize(text);
    std::string bytes(clearBufferSequence);
    // The checks run on the sanitized line, because a CR in the input has already become LF there.
    if (line.find_first_of("\n\t") == std::string::npos) {
        bytes += line;
    } else {
        bytes += "\x1b[200~";
        bytes += line;
        bytes += "\x1b[201~";
    }
    bytes += '\r';
    return bytes;
}

} // namespace quarn
