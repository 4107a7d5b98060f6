#pragma once
// The one-line reasons given when a data file cannot be used. Each names the
// file as the game names it ("GLOBAL\GAMEPLAY.BIN"), so that a refusal always
// names the file that was read, and tells a missing file from one that is
// there but cannot be read, is empty or is damaged.
#include <string>

// "missing data file: X"
std::string MissingDataFileMessage(const char* gamePath);
// "cannot read X: <the system's reason>"
std::string UnreadableDataFileMessage(const char* gamePath, const std::string& reason);
// "cannot load X: the file is damaged"
std::string DamagedDataFileMessage(const char* gamePath);
// "cannot load X: the file is empty"
std::string EmptyDataFileMessage(const char* gamePath);

namespace platform::fs {
class Root;
}

enum class DataFileState { Readable, Missing, Unreadable };
// Whether a file below a root can be opened for reading; with the missing or
// the unreadable message in `message` when it cannot.
DataFileState CheckDataFile(platform::fs::Root& root, const char* gamePath, std::string& message);
// The same for a file of the file layer's data folder (or a registered memory
// file): false, with the message, when it cannot be read.
bool CheckDataFileReadable(const char* gamePath, std::string& message);
