#pragma once
// A data folder for a fuzz target's run, under the temporary folder, that
// becomes the file layer's data root on first use and is removed with its
// contents when the process ends.
#include "files/FileSys.h"
#include "platform/fs/Root.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz {

class RunFolder {
public:
    explicit RunFolder(const char* prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        mPath = pattern;
        mRoot = new platform::fs::Root(mPath); // kept: the file layer may use it until the end
        xj::core::filesys::SetDataRoot(mRoot);
    }
    ~RunFolder() {
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
    platform::fs::Root* mRoot;
};

} // namespace fuzz
