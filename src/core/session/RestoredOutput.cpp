#include "core/session/RestoredOutput.h"

#include "base/Utf8.h"

namespace quarn {
namespace {

// The lines go back into a terminal: nothing in them may act as a control. C1 controls are
// dropped too, since U+009B would otherwise start a CSI.
std::string clean(std::string_view line) {
    const std::u32string scalars = base::utf8ToUtf32(line);
    std::string out;
    out.reserve(line.size());
    for (size_t i = 0; i < scalars.size(); ++i) {
        const char32_t c = scalars[i];
        if (c == U'\x1b') {
            if (i + 1 < scalars.size() && scalars[i + 1] == U'[') {
                i += 2;
                while (i < scalars.size() && !(scalars[i] >= 0x40 && scalars[i] <= 0x7E)) {
                    ++i;
                }
            } else {
                ++i;
            }
            continue;
        }
        if (c < 32 || (c >= 127 && c <= 159)) {
            continue;
        }
        base::appendUtf8(out, c);
    }
    return out;
}

bool isBlank(std::string_view line) {
    for (char c : line) {
        if (c != ' ' && c != '\t') {
            return false;
        }
    }
    return true;
}

} // namespace

std::string RestoredOutput::render(const std::vector<std::string>& lines,
                                   std::string_view closedTime) {
    // From the end: skip the blank lines there, then keep at most `maxLines`; the older lines
    // of a long scrollback are never looked at.
    std::vector<std::string> kept;
    for (auto line = lines.rbegin(); line != lines.rend() && kept.size() < maxLines; ++line) {
        std::string cleaned = clean(*line);
        if (kept.empty() && isBlank(cleaned)) {
            continue;
        }
        kept.push_back(std::move(cleaned));
    }
    if (kept.empty()) {
        return {};
    }
    std::string out;
    for (auto line = kept.rbegin(); line != kept.rend(); ++line) {
        out += "\x1b[2m";
        out += *line;
        out += "\x1b[0m\r\n";
    }
    out += "\x1b[2m── reopened · closed ";
    out += clean(closedTime);
    out += " ──\x1b[0m\r\n";
    return out;
}

} // namespace quarn
