#pragma once
// The keys the input editor gives special meaning and the actions they turn into. The editor
// view maps its key events to `EditorKey`; `InputKeyRouter` picks the `EditorAction`.

#include <cstdint>

namespace quarn {

enum class EditorKey : uint8_t {
    enter,
    shiftEnter,
    up,
    down,
    ctrlC,
    ctrlD,
    tab,
    escape,
    right,
    optionRight, // Right arrow with Alt alone
    other,
};

enum class EditorAction : uint8_t {
    submit,
    insertNewline,
    historyPrevious,
    historyNext,
    clearLine,
    sendEOF,
    passToTextView, // the text view's own handling: typing, caret movement, deletion
    complete,
    menuUp,
    menuDown,
    menuAccept,
    menuDismiss,
    cardAccept,
    cardUp,
    cardDown,
    cardDismiss,
    ghostAccept,
    ghostAcceptWord,
    ghostDismiss,
};

} // namespace quarn
