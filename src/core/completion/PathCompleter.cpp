#include "core/completion/PathCompleter.h"

#include "base/Utf8.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string_view>
#include <system_error>

namespace quarn {
namespace {

// One collator per thread: ICU collators may not be used from two threads at once, and making
// one costs far more than a listing. Secondary strength ignores case but not accents.
icu::Collator* caseInsensitiveCollator() {
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        // The C and POSIX locales (en_US_POSIX to ICU) order ASCII by code point, upper case
        // first, whatever the strength: the root order keeps the sort case-insensitive there.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getVariant()) == "POSIX") {
            locale = icu::Locale::getRoot();
        }
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status)) {
            return std::unique_ptr<icu::Collator>();
        }
        made->setStrength(icu::Collator::SECONDARY);
        return made;
    }();
    return collator.get();
}

std::string sortKey(icu::Collator& collator, const std::string& name) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    std::string key(64, '\0');
    int32_t length = collator.getSortKey(text, reinterpret_cast<uint8_t*>(key.data()),
                                         static_cast<int32_t>(key.size()));
    if (length > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<size_t>(length));
        length = collator.getSortKey(text, reinterpret_cast<uint8_t*>(key.data()),
                                     static_cast<int32_t>(key.size()));
    }
    key.resize(static_cast<size_t>(std::max(length, 0)));
    return key;
}

struct Entry {
    std::string name;
    bool folder = false;
};

// In the user's locale ignoring case; names equal that way keep a fixed order (byte order), so
// that the same folder always lists the same way.
void sortIgnoringCase(std::vector<Entry>& entries) {
    icu::Collator* collator = caseInsensitiveCollator();
    if (collator == nullptr) {
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });
        return;
    }
    // One sort key per name: comparing keys is a byte compare, so a large folder costs one
    // collation per name rather than one per comparison.
    std::vector<std::string> keys;
    keys.reserve(entries.size());
    for (const auto& entry : entries) {
        keys.push_back(sortKey(*collator, entry.name));
    }
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (keys[a] != keys[b]) {
            return keys[a] < keys[b];
        }
        return entries[a].name < entries[b].name;
    });
    std::vector<Entry> sorted;
    sorted.reserve(entries.size());
    for (size_t i : order) {
        sorted.push_back(std::move(entries[i]));
    }
    entries = std::move(sorted);
}

} // namespace

std::vector<Completion> PathCompleter::complete(std::string_view word, std::string_view cwd,
                                                std::string_view home) {
    const size_t slash = word.rfind('/');
    const std::string_view typedFolder =
        slash == std::string_view::npos ? std::string_view() : word.substr(0, slash + 1);
    const std::string_view prefix = slash == std::string_view::npos ? word : word.substr(slash + 1);

    std::filesystem::path folder;
    if (typedFolder.empty()) {
        folder = std::filesystem::path(std::string(cwd));
    } else if (typedFolder.starts_with("~/")) {
        folder = std::filesystem::path(std::string(home) + std::string(typedFolder.substr(1)));
    } else if (typedFolder.front() == '/') {
        folder = std::filesystem::path(std::string(typedFolder));
    } else {
        folder = std::filesystem::path(std::string(cwd)) / std::string(typedFolder);
    }

    const bool showHidden = prefix.starts_with('.');
    std::vector<Entry> entries;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || (name.starts_with('.') && !showHidden)) {
            continue;
        }
        // A name that is not UTF-8 cannot be typed into the editor and read back as the same
        // bytes: offering a repaired spelling would name a file that does not exist.
        if (!base::isValidUtf8(name)) {
            continue;
        }
        std::error_code ignored;
        const bool folder = it->is_directory(ignored); // a link to a folder counts as one
        entries.push_back(Entry{std::move(name), folder});
        if (entries.size() == kMaxCandidates) {
            break;
        }
    }

    sortIgnoringCase(entries);
    std::vector<Completion> completions;
    completions.reserve(entries.size());
    for (const auto& entry : entries) {
        std::string candidate = std::string(typedFolder) + entry.name;
        if (entry.folder) {
            candidate += '/';
        }
        completions.push_back(Completion{std::move(candidate), std::nullopt});
    }
    return completions;
}

} // namespace quarn
