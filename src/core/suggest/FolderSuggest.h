#pragma once
// Folder suggestions while typing: notices when the word at the end of the line is a folder
// or path argument ("cd Do", "vim ./sr", "git -C ~/pro") and lists the matching folders, then
// files, from disk, on local volumes only. The listing runs off the main thread (see
// FolderListingService); everything else is plain logic for the main thread.

#include "base/Executor.h"
#include "core/completion/Completion.h"
#include "core/editor/CurrentWord.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct FolderSuggest {
    // Programs whose arguments are usually folders or files.
    static constexpr std::array<std::string_view, 11> folderCommands = {
        "cd", "pushd", "ls", "rmdir", "open", "code", "cp", "mv", "find", "du", "tree"};
    // Programs that take only folders.
    static constexpr std::array<std::string_view, 3> foldersOnlyCommands = {"cd", "pushd", "rmdir"};
    // Candidates a listing yields at most, folders first.
    static constexpr size_t kLimit = 50;

    struct Context {
        CurrentWord word; // the word being typed, at the end of the line
        bool foldersOnly = false;
        bool operator==(const Context&) const = default;
    };

    // Where a change of the editor text came from.
    enum class EditSource : uint8_t { typing, accepted, historyRecall };

    // Silences suggestions for the word the user dismissed them on, while they keep typing it.
    struct Suppression {
        std::optional<std::u16string> text;
        size_t wordStart = 0; // UTF-16 start of the word at the end of `text`

        void suppress(std::u16string_view current);
        // `current` grew from the stored text and its last word is still the same one.
        bool applies(std::u16string_view current) const;
    };

    // The folder argument being typed when `cursor` is at the end of `text`; absent otherwise.
    static std::optional<Context> context(std::u16string_view text, size_t cursor);

    // Folders (with "/" after them) and then files in the folder the word names that begin
    // with its last component, at most `limit` of each kind together. "~/" means `home`; a
    // relative folder is read from `cwd`. Empty when the folder is on a volume that is not
    // known to be local, or cannot be read, and when `home` or `cwd` is needed but empty.
    static std::vector<Completion> candidates(const Context& context, std::string_view cwd,
                                              std::string_view home, size_t limit);
    // The same, given up (absent) as soon as `now()` passes `deadline`: a slow or hung folder
    // must not hold the listing queue.
    static std::optional<std::vector<Completion>>
    candidates(const Context& context, std::string_view cwd, std::string_view home, size_t limit,
               base::Clock::time_point deadline,
               const std::function<base::Clock::time_point()>& now);

    // Recalled history lines are complete already: suggesting folders for them would only get
    // in the way.
    static bool triggers(EditSource source) { return source != EditSource::historyRecall; }
};

} // namespace quarn
