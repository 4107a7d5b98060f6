#pragma once
#include "platform/fs/Folders.h"
#include "platform/settings/SettingsTree.h"

#include <functional>
#include <string>
#include <vector>

namespace platform::settings {

// How the file store puts bytes on disk; a test replaces either step to
// simulate a failure. Each returns false with a reason in `error`.
struct SettingsFileIo {
    // Writes the whole file and flushes it to the disk.
    std::function<bool(const std::string& path, const std::string& bytes, std::string& error)> writeFile;
    // Moves the new file over the old one in one step.
    std::function<bool(const std::string& from, const std::string& to, std::string& error)> rename;

    static SettingsFileIo Default();
};

// Settings kept in one text file:
//
//   [Software\Company\Game]
//   g_Width=dword:00000400
//   Install Dir=sz:/opt/game/
//
// Every change rewrites the file atomically: the new contents go to a
// temporary file beside it, which is flushed and renamed over the old one, so
// a failure or a crash at any moment leaves either the old file or the new
// one, never a mixture. A change that cannot be written is undone in memory
// and reported. Lines that cannot be read are reported, skipped and kept as
// they are when the file is written back; a file that exists but cannot be
// read at all is never overwritten.
class FileSettingsStore : public SettingsTree {
public:
    // Reads the file at once (see Load).
    explicit FileSettingsStore(std::string path, SettingsFileIo io = SettingsFileIo::Default());

    // Reads the file again, closing every open key. A missing file is an
    // empty store (true). False when the file could not be read or held lines
    // that could not be read; Problems() then says what and where.
    bool Load();
    const std::vector<std::string>& Problems() const { return problems_; }
    const std::string& Path() const { return path_; }

    // The store's file in the user's config folder (the folder is created).
    static fs::Status DefaultPath(const fs::Folders& folders, std::string& out);

protected:
    bool Persist(std::string& error) override;

private:
    std::string Serialise() const;
    void ParseLine(std::string_view line, size_t number, KeyData*& current);

    std::string path_;
    SettingsFileIo io_;
    std::vector<std::string> problems_;
    bool unreadable_ = false; // the file exists but could not be read: never replace it
};

} // namespace platform::settings
