#pragma once
#include "platform/fs/Status.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform::fs {

// A game path taken apart: the drive letter ("D:\..."; 0 for none) and the
// components below the root, with "." dropped and ".." already applied.
struct GamePath {
    char drive = 0; // upper-case letter or 0
    std::vector<std::string> parts;
};

// Splits a path in Windows or POSIX form ("GLOBAL\GAMEPLAY.BIN",
// "memcard/LOCALE_%s.loc", "D:\MOVIES\x.vp6"); "\" and "/" both separate
// components and repeated separators count as one. Refused, with the reason:
// an empty path, a NUL byte, a path starting with a separator (absolute), and
// a ".." that would climb above the root. Purely textual: no file is touched.
Status ParseGamePath(std::string_view text, GamePath& out);

// Case-insensitive comparison of file names. Only ASCII letters fold: the
// game's names are ASCII, and other bytes are compared as they are.
char FoldChar(char c);
bool FoldEqual(std::string_view a, std::string_view b);
// Orders names without regard to case, then by their bytes (a total order).
bool FoldLess(std::string_view a, std::string_view b);

// Matches a name against a search pattern: "*" any run of characters, "?"
// exactly one, other characters without regard to case. "*.*" matches every
// name, as on Windows.
bool MatchPattern(std::string_view pattern, std::string_view name);

} // namespace platform::fs
