#include "core/suggest/FolderSuggest.h"

#include "base/UniqueFd.h"
#include "base/Utf8.h"
#include "core/editor/ShellWords.h"
#include "core/history/NextCommandRules.h"
#include "core/suggest/LocalVolume.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace quarn {
namespace {

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::ranges::find(list, word) != list.end();
}

// One collator per thread: ICU collators may not be shared between threads, and making one
// costs more than a listing. Secondary strength ignores case but not accents.
icu::Collator* caseInsensitiveCollator() {
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(
            icu::Collator::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status)) {
            return std::unique_ptr<icu::Collator>();
        }
        made->setStrength(icu::Collator::SECONDARY);
        return made;
    }();
    return collator.get();
}

// Case is folded before collating: in the C and POSIX locales the collator ranks every
// capital before every small letter, and the order must ignore case in every locale.
std::string sortKey(icu::Collator* collator, const std::string& name) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    text.foldCase();
    if (collator == nullptr) {
        std::string folded;
        text.toUTF8String(folded);
        return folded;
    }
    std::string key(64, '\0');
    int32_t length = collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()),
                                          static_cast<int32_t>(key.size()));
    if (length > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<size_t>(length));
        length = collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()),
                                      static_cast<int32_t>(key.size()));
    }
    key.resize(static_cast<size_t>(std::max(length, 0)));
    return key;
}

// The first `limit` names in the user's locale ignoring case, kept while the folder is read so
// that a folder of a million entries costs `limit` names of memory. Names equal ignoring case
// keep byte order, so a folder always lists the same way.
class FirstNames {
public:
    explicit FirstNames(size_t limit) : _limit(limit) {}

    void add(icu::Collator* collator, const std::string& name) {
        if (_limit == 0) {
            return;
        }
        Ranked ranked{sortKey(collator, name), name};
        if (_heap.size() == _limit) {
            if (!(ranked < _heap.front())) {
                return;
            }
            std::pop_heap(_heap.begin(), _heap.end());
            _heap.back() = std::move(ranked);
        } else {
            _heap.push_back(std::move(ranked));
        }
        std::push_heap(_heap.begin(), _heap.end());
    }

    std::vector<std::string> sorted() && {
        std::sort_heap(_heap.begin(), _heap.end());
        std::vector<std::string> names;
        names.reserve(_heap.size());
        for (auto& ranked : _heap) {
            names.push_back(std::move(ranked.name));
        }
        return names;
    }

private:
    struct Ranked {
        std::string key;
        std::string name;
        bool operator<(const Ranked& other) const {
            return key != other.key ? key < other.key : name < other.name;
        }
    };
    size_t _limit;
    std::vector<Ranked> _heap; // a max-heap: the last name kept is at the front
};

bool isFolder(int folderFd, const dirent& entry) {
    if (entry.d_type == DT_DIR) {
        return true;
    }
    if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK) {
        return false;
    }
    struct stat info {};
    return ::fstatat(folderFd, entry.d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

void FolderSuggest::Suppression::suppress(std::u16string_view current) {
    text = std::u16string(current);
    wordStart = CurrentWord::at(current, current.size()).start;
}

bool FolderSuggest::Suppression::applies(std::u16string_view current) const {
    return text && current.starts_with(*text) &&
           CurrentWord::at(current, current.size()).start == wordStart;
}

std::optional<FolderSuggest::Context> FolderSuggest::context(std::u16string_view text,
                                                             size_t cursor) {
    if (cursor != text.size()) {
        return std::nullopt;
    }
    CurrentWord word = CurrentWord::at(text, cursor);
    if (word.unescaped.empty()) {
        return std::nullopt;
    }
    const std::string before = base::utf16ToUtf8(text.substr(0, word.start));
    const auto words = NextCommandRules::rest(ShellWords::split(ShellWords::lastSegment(before)));
    if (words.empty()) {
        return std::nullopt;
    }
    const std::string& program = words.front();
    const bool pathLike = word.unescaped.find(u'/') != std::u16string::npos ||
                          word.unescaped.front() == u'~' || word.unescaped.front() == u'.';
    const bool gitFolder = program == "git" && words.back() == "-C";
    if (!pathLike && !gitFolder && !contains(folderCommands, program)) {
        return std::nullopt;
    }
    const bool foldersOnly = gitFolder || contains(foldersOnlyCommands, program);
    return Context{std::move(word), foldersOnly};
}

std::vector<Completion> FolderSuggest::candidates(const Context& context, std::string_view cwd,
                                                  std::string_view home, size_t limit) {
    auto found = candidates(context, cwd, home, limit, base::Clock::time_point::max(),
                            [] { return base::Clock::time_point::min(); });
    return found ? std::move(*found) : std::vector<Completion>();
}

std::optional<std::vector<Completion>>
FolderSuggest::candidates(const Context& context, std::string_view cwd, std::string_view home,
                          size_t limit, base::Clock::time_point deadline,
                          const std::function<base::Clock::time_point()>& now) {
    const std::string word = base::utf16ToUtf8(context.word.unescaped);
    const size_t slash = word.rfind('/');
    const std::string typedFolder = slash == std::string::npos ? "" : word.substr(0, slash + 1);
    const std::string prefix = slash == std::string::npos ? word : word.substr(slash + 1);

    std::vector<Completion> result;
    std::string folder;
    if (typedFolder.empty()) {
        folder = ".";
    } else if (typedFolder.starts_with("~/")) {
        if (home.empty()) {
            return result; // not the root folder
        }
        folder = std::string(home) + typedFolder.substr(1);
    } else {
        folder = typedFolder;
    }
    if (!folder.starts_with('/')) {
        if (cwd.empty()) {
            return result; // not the root folder, nor whatever folder this process is in
        }
        folder = std::string(cwd) + (cwd.ends_with('/') ? "" : "/") + folder;
    }

    if (limit == 0 || !LocalVolume::isLocal(folder)) {
        return result;
    }
    base::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return result;
    }
    const int folderFd = fd.get();
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(folderFd), ::closedir);
    if (!listing) {
        return result;
    }
    fd.release(); // closedir closes it

    icu::Collator* collator = caseInsensitiveCollator();
    const bool showHidden = prefix.starts_with('.');
    FirstNames folders(limit);
    FirstNames files(context.foldersOnly ? 0 : limit);
    while (const dirent* entry = ::readdir(listing.get())) {
        if (now() > deadline) {
            return std::nullopt;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !name.starts_with(prefix) ||
            (name.starts_with('.') && !showHidden)) {
            continue;
        }
        // A name that is not UTF-8 cannot be typed into the editor and read back as the same
        // bytes: a repaired spelling would name a file that does not exist.
        if (!base::isValidUtf8(name)) {
            continue;
        }
        if (isFolder(folderFd, *entry)) {
            folders.add(collator, std::string(name));
        } else if (!context.foldersOnly) {
            files.add(collator, std::string(name));
        }
    }
    if (now() > deadline) {
        return std::nullopt;
    }

    for (auto& name : std::move(folders).sorted()) {
        result.push_back(Completion{typedFolder + name + "/", std::nullopt});
    }
    for (auto& name : std::move(files).sorted()) {
        if (result.size() == limit) {
            break;
        }
        result.push_back(Completion{typedFolder + name, std::nullopt});
    }
    return result;
}

} // namespace quarn
