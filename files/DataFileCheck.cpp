/*
 * Builds the messages for unusable data files and probes whether a file can be opened. The probe
 * tries a real open for reading and sorts a failure into missing or unreadable by its error. The
 * message is written only on failure; on success the caller's string keeps its old contents.
 */
#include "files/DataFileCheck.h"

#include "files/MemoryFile.h"
#include "files/bFile.h"
#include "platform/fs/Root.h"

#include <cstring>

std::string MissingDataFileMessage(const char* gamePath) {
    return std::string("missing data file: ") + gamePath;
}

std::string UnreadableDataFileMessage(const char* gamePath, const std::string& reason) {
    return std::string("cannot read ") + gamePath + ": " + reason;
}

std::string DamagedDataFileMessage(const char* gamePath) {
    return std::string("cannot load ") + gamePath + ": the file is damaged";
}

std::string EmptyDataFileMessage(const char* gamePath) {
    return std::string("cannot load ") + gamePath + ": the file is empty";
}

DataFileState CheckDataFile(platform::fs::Root& root, const char* gamePath, std::string& message) {
    if (gamePath == nullptr || gamePath[0] == '\0') {
        // The name may be null here, which a std::string cannot be built from or joined with.
        message = MissingDataFileMessage("");
        return DataFileState::Missing;
    }
    platform::fs::Status status;
    if (root.Open(gamePath, platform::fs::OpenMode::Read, &status).IsOpen()) return DataFileState::Readable;
    if (status.error == platform::fs::Error::NotFound) {
        message = MissingDataFileMessage(gamePath);
        return DataFileState::Missing;
    }
    // The system's own text is preferred; without a system error code the layer's error name
    // stands in.
    message =
        UnreadableDataFileMessage(gamePath, status.systemError != 0 ? std::strerror(status.systemError)
                                                                    : platform::fs::ErrorName(status.error));
    return DataFileState::Unreadable;
}

bool CheckDataFileReadable(const char* gamePath, std::string& message) {
    // A registered memory file answers first, so the name need not exist on disk.
    if (gamePath != nullptr && gamePath[0] != '\0' && FindMemoryFile(MemoryFileNameHash(gamePath), nullptr))
        return true;
    return CheckDataFile(*bGetDataRoot(), gamePath, message) == DataFileState::Readable;
}
