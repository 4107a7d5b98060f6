/*
 * Keeps settings in a text file of "[key path]" lines, each followed by "name=dword:hex" or
 * "name=sz:text" lines. Load parses the file into keys_, where a line that is no value stays as a
 * raw item, so that Serialise can write comments and faulty lines back. Persist writes the whole
 * text to a second file and renames it over the first, so a failed write leaves the old settings
 * in place. A file that exists but cannot be read sets unreadable_, and Persist then refuses,
 * since it would replace content that was never loaded.
 */
#include "platform/settings/FileSettingsStore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::settings {

namespace {

constexpr size_t kMaxFileBytes = 1 << 20; // far above any real settings file
constexpr const char* kFileName = "settings.ini";

// Reads errno, so it has to run before close or another call that may change it.
std::string SystemError(const char* what, const std::string& path) {
    return std::string(what) + ": " + path + " (" + std::strerror(errno) + ")";
}

// The flush comes before the caller's rename; otherwise a crash could leave the final name on a
// file whose bytes never reached the disk.
bool WriteAndFlush(const std::string& path, const std::string& bytes, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        error = SystemError("cannot create settings file", path);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write may take only part of the bytes, hence the loop. Zero counts as failure too, so
        // that it cannot spin without progress.
        if (n <= 0) {
            error = SystemError("cannot write settings file", path);
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        error = SystemError("cannot flush settings file", path);
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        error = SystemError("cannot close settings file", path);
        return false;
    }
    return true;
}

bool RenameAndFlushFolder(const std::string& from, const std::string& to, std::string& error) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        error = SystemError("cannot replace settings file", to);
        return false;
    }
    // Make the new name itself lasting; a failure here leaves a good file.
    const size_t cut = to.find_last_of('/');
    // "a/settings.ini" gives "a", "/settings.ini" gives "/", and a bare "settings.ini" gives the
    // current folder.
    const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : to.substr(0, cut);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

SettingsFileIo SettingsFileIo::Default() {
    return SettingsFileIo{WriteAndFlush, RenameAndFlushFolder};
}

// An empty function in io falls back to the default, so a caller may replace just one step. Load's
// result is dropped here; problems_ and unreadable_ keep the outcome.
FileSettingsStore::FileSettingsStore(std::string path, SettingsFileIo io)
    : path_(std::move(path)), io_(std::move(io)) {
    if (!io_.writeFile) io_.writeFile = WriteAndFlush;
    if (!io_.rename) io_.rename = RenameAndFlushFolder;
    Load();
}

// On failure out keeps its former content.
fs::Status FileSettingsStore::DefaultPath(const fs::Folders& folders, std::string& out) {
    std::string folder;
    fs::Status st = folders.Get(fs::FolderKind::Config, true, folder);
    if (!st) return st;
    out = folder + "/" + kFileName;
    return fs::Status::Success();
}

// The old content is dropped first, so a failed load leaves no settings behind. False has two
// meanings: the file was unreadable, which also blocks Persist, or some lines were faulty, which
// does not.
bool FileSettingsStore::Load() {
    std::lock_guard<std::mutex> lock(mutex_);
    ResetLocked();
    problems_.clear();
    unreadable_ = false;

    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No file yet is an empty store, and unreadable_ stays false so that Persist may create
        // it.
        if (errno == ENOENT) return true;
        unreadable_ = true;
        problems_.push_back(SystemError("cannot open settings file", path_));
        return false;
    }
    std::string bytes;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) {
        problems_.push_back("settings file is not a plain file: " + path_);
    } else if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
        ok = false;
        problems_.push_back("settings file is too large (" + std::to_string(st.st_size) +
                            " bytes): " + path_);
    } else {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ok = false;
                problems_.push_back(SystemError("cannot read settings file", path_));
                break;
            }
            if (n == 0) break;
            bytes.append(buffer, static_cast<size_t>(n));
            // Checked again while reading, because the file can grow after fstat.
            if (bytes.size() > kMaxFileBytes) {
                ok = false;
                problems_.push_back("settings file is too large: " + path_);
                break;
            }
        }
    }
    ::close(fd);
    if (!ok) {
        unreadable_ = true;
        return false;
    }

    keys_.push_back(KeyData{}); // lines before the first key
    KeyData* current = nullptr;
    size_t pos = 0, number = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) end = bytes.size();
        std::string_view line(bytes.data() + pos, end - pos);
        // Accepts CR LF files; Serialise ends its lines with LF alone.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ParseLine(line, ++number, current);
        // Without a final newline end is the size, so pos passes it and the loop stops; with one,
        // no extra empty line is produced.
        pos = end + 1;
    }
    // Only now, since ParseLine puts lines found before the first key into keys_.front().
    if (keys_.front().items.empty()) keys_.erase(keys_.begin());
    return problems_.empty();
}

void FileSettingsStore::ParseLine(std::string_view line, size_t number, KeyData*& current) {
    // Keeps the line's text under the current key, or in the leading entry before the first key. A
    // reason also records a problem, which makes Load return false; comments and blank lines pass
    // null.
    const auto keepRaw = [&](const char* why) {
        if (why) problems_.push_back(path_ + " line " + std::to_string(number) + ": " + why);
        KeyData& into = current ? *current : keys_.front();
        Item item;
        item.raw = true;
        item.line = std::string(line);
        into.items.push_back(std::move(item));
    };
    if (line.empty() || line[0] == ';' || line[0] == '#') {
        keepRaw(nullptr);
        return;
    }
    if (line.find('\0') != line.npos) {
        keepRaw("NUL byte in line");
        return;
    }
    if (line[0] == '[') {
        if (line.size() < 2 || line.back() != ']') {
            keepRaw("key line without closing \"]\"");
            return;
        }
        const std::string path = NormaliseKeyPath(line.substr(1, line.size() - 2));
        if (path.empty()) {
            keepRaw("empty key name");
            return;
        }
        // A key that appears twice continues its first entry, so the next write merges the two
        // sections.
        current = FindKeyLocked(path);
        if (!current) {
            keys_.push_back(KeyData{path, {}});
            current = &keys_.back();
        }
        return;
    }
    // The first "=" splits the line, so text may hold more of them: "a=sz:x=y" is name "a" with
    // text "x=y".
    const size_t eq = line.find('=');
    if (eq == line.npos) {
        keepRaw("no \"=\" in value line");
        return;
    }
    if (!current) {
        keepRaw("value outside any key");
        return;
    }
    const std::string_view name = line.substr(0, eq);
    const std::string_view data = line.substr(eq + 1);
    Value value;
    if (data.starts_with("dword:")) {
        const std::string_view digits = data.substr(6);
        // Eight hexadecimal digits are 32 bits, so the sum below cannot overflow.
        if (digits.empty() || digits.size() > 8) {
            keepRaw("dword value needs 1 to 8 hexadecimal digits");
            return;
        }
        uint32_t v = 0;
        for (char c : digits) {
            if (!IsHexDigit(c)) {
                keepRaw("dword value needs 1 to 8 hexadecimal digits");
                return;
            }
            // Setting bit 0x20 turns an upper-case letter into lower case. "1F" gives 1, then 1 *
            // 16 + 15 = 31.
            v = v * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        value.type = ValueType::Dword;
        value.dword = v;
    } else if (data.starts_with("sz:")) {
        value.type = ValueType::String;
        value.text = std::string(data.substr(3));
    } else {
        keepRaw("unknown value type (expected dword: or sz:)");
        return;
    }
    PutValue(*current, name, value);
}

std::string FileSettingsStore::Serialise() const {
    std::string out;
    for (const KeyData& key : keys_) {
        // The leading entry has no path and gets no key line, so its lines return to the top of
        // the file.
        if (!key.path.empty()) {
            out += '[';
            out += key.path;
            out += "]\n";
        }
        for (const Item& item : key.items) {
            if (item.raw) {
                out += item.line;
            } else if (item.value.type == ValueType::Dword) {
                // Eight digits and the terminating zero: 31 is written as 0000001f.
                char hex[9];
                std::snprintf(hex, sizeof hex, "%08x", item.value.dword);
                out += item.name + "=dword:" + hex;
            } else {
                out += item.name + "=sz:" + item.value.text;
            }
            out += '\n';
        }
    }
    return out;
}

bool FileSettingsStore::Persist(std::string& error) {
    if (unreadable_) {
        error = "settings file could not be read, so it is not replaced: " + path_;
        return false;
    }
    // The temporary file lies in the same folder, because rename cannot cross file systems. On
    // either failure below it is removed again.
    const std::string temp = path_ + ".new";
    if (!io_.writeFile(temp, Serialise(), error)) {
        ::unlink(temp.c_str());
        return false;
    }
    if (!io_.rename(temp, path_, error)) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace platform::settings
