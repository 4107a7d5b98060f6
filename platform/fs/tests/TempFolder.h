#pragma once
// Test helpers shared by the platform libraries' tests (header only).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::fs::testing {

// A fresh folder under the system's temporary folder, removed with all its
// contents when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // Native path of a relative name inside the folder.
    std::string Sub(std::string_view relative) const;
    // Writes a file (making its parent folders) with the given bytes.
    void Write(std::string_view relative, std::string_view bytes) const;
    // The bytes of a file inside the folder ("" when it cannot be read).
    std::string Read(std::string_view relative) const;
    void MakeFolder(std::string_view relative) const;

private:
    std::string path_;
};

// Sets an environment variable for the life of the object (null: unset) and
// puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool hadOld_ = false;
};

inline TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarmac-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

inline TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

inline std::string TempFolder::Sub(std::string_view relative) const {
    return path_ + "/" + std::string(relative);
}

inline void TempFolder::Write(std::string_view relative, std::string_view bytes) const {
    const std::filesystem::path p = Sub(relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

inline std::string TempFolder::Read(std::string_view relative) const {
    std::ifstream in(Sub(relative), std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    if (size <= 0) return {};
    std::string bytes(static_cast<size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return {};
    return bytes;
}

inline void TempFolder::MakeFolder(std::string_view relative) const {
    std::filesystem::create_directories(Sub(relative));
}

inline ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        hadOld_ = true;
        old_ = old;
    }
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

inline ScopedEnv::~ScopedEnv() {
    if (hadOld_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

} // namespace platform::fs::testing
