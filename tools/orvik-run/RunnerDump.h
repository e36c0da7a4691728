#pragma once
// The texts orvik-run prints when the command has ended: the screen or every line as UTF-8, or
// the non-blank cells one per line with their SGR, and the cursor.

#include "RunnerArguments.h"
#include "orvik/headless/TerminalSnapshots.h"

#include <string>

namespace orvik::run {

// `rows` lines (trailing blanks removed), or for cells "ROW COL WIDTH SGR TEXT" per non-blank
// cell of `rows`, counted from its first row. Every line ends with '\n'.
std::string formatRows(const TerminalContentSnapshot& rows, DumpFormat format);

// "cursor ROW COL\n", 0-based on the screen.
std::string formatCursor(const TerminalContentSnapshot& screen);

} // namespace orvik::run
