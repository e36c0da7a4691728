#pragma once
// The terminal's own terminfo description, as programs query it with XTGETTCAP: every
// capability with its value, and the complete reply for each, keyed by the uppercase
// hexadecimal of the capability name. Built once on first use; read-only afterwards, so any
// thread may read it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvik {

enum class TerminfoKind : uint8_t { boolean, number, string };

struct TerminfoCapability {
    std::string_view name;
    TerminfoKind kind;
    // Empty for a boolean; decimal text for a number. A fixed string holds its actual bytes; a
    // parameterised one holds its terminfo source text, escapes kept literally ("\E[%i...").
    std::string_view value;
};

// Capability key (uppercase hex of the name) to the complete 7-bit reply:
// ESC P 1+r <key> [= <uppercase hex of the value>] ESC backslash.
class XtgettcapReplies {
public:
    explicit XtgettcapReplies(std::span<const TerminfoCapability> capabilities);

    // The stored reply for a normalised key, or null when the capability does not exist.
    const std::string* find(std::string_view key) const noexcept;
    size_t size() const noexcept { return _entries.size(); }

private:
    // Sorted by key: 271 entries, looked up by binary search without allocating.
    std::vector<std::pair<std::string, std::string>> _entries;
};

struct OrvikTerminfo {
    static std::span<const TerminfoCapability> capabilities() noexcept;
    static const XtgettcapReplies& xtgettcapReplies();
};

// Appends the uppercase hexadecimal of each byte.
void appendUpperHex(std::string& out, std::string_view bytes);

} // namespace orvik
