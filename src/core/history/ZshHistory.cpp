#include "core/history/ZshHistory.h"

#include "base/Utf8.h"

#include <cstring>

namespace quarn {
namespace {

// zsh stores bytes that mean something to its lexer as this marker followed by the byte
// XOR 0x20.
constexpr char kMeta = '\x83';

// Appends `piece` to `out` with the metafication undone; a marker with nothing after it is
// dropped.
void appendUnmetafied(std::string& out, std::string_view piece) {
    while (!piece.empty()) {
        const void* found = std::memchr(piece.data(), kMeta, piece.size());
        if (found == nullptr) {
            out.append(piece);
            return;
        }
        const size_t at = static_cast<size_t>(static_cast<const char*>(found) - piece.data());
        out.append(piece.substr(0, at));
        if (at + 1 < piece.size()) {
            out += static_cast<char>(piece[at + 1] ^ 0x20);
        }
        piece.remove_prefix(std::min(at + 2, piece.size()));
    }
}

} // namespace

std::vector<std::string> ZshHistory::parse(std::string_view data) {
    std::vector<std::string> entries;
    std::string pending;
    size_t start = 0;
    while (start <= data.size()) {
        size_t end = data.find('\n', start);
        if (end == std::string_view::npos) {
            end = data.size();
        }
        const size_t before = pending.size();
        appendUnmetafied(pending, data.substr(start, end - start));
        start = end + 1;
        // zsh writes the line breaks of a multi-line command as a backslash ending the line.
        if (pending.size() > before && pending.back() == '\\') {
            pending.back() = '\n';
            continue;
        }
        if (!pending.empty() && base::isValidUtf8(pending)) {
            entries.emplace_back(stripExtendedPrefix(pending));
        }
        pending.clear();
    }
    return entries;
}

std::string_view ZshHistory::stripExtendedPrefix(std::string_view line) {
    if (!line.starts_with(": ")) {
        return line;
    }
    const size_t semicolon = line.find(';');
    if (semicolon == std::string_view::npos || semicolon <= 2) {
        return line;
    }
    for (size_t i = 2; i < semicolon; ++i) {
        const char c = line[i];
        if (!((c >= '0' && c <= '9') || c == ':')) {
            return line;
        }
    }
    return line.substr(semicolon + 1);
}

} // namespace quarn
