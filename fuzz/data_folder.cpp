// Mutates one file of the sample data folder and runs the program's start-up
// steps on the folder (no frames). The first input byte picks the file (by
// its place in the sample, modulo the count); the other bytes replace it.
//
// Checked: start-up either succeeds or says why naming a file of the sample
// (never a bare failure); and afterwards the unchanged sample starts up
// again, so a refused file leaves nothing loaded or registered behind.
#include "files/bFile.h"
#include "game/main/GameMain.h"
#include "platform/fs/Root.h"
#include "render/handoff/DeferredCommands.h"
#include "tools/mkdata/SampleData.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Folder {
    std::string path;
    std::vector<SampleData::File> files;
    std::unique_ptr<platform::fs::Root> root;
};

std::string gRemoveAtExit;

void RemoveFolder() {
    std::error_code ec;
    if (!gRemoveAtExit.empty()) std::filesystem::remove_all(gRemoveAtExit, ec);
}

Folder& TheFolder() {
    static Folder* folder = [] {
        auto* f = new Folder;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarmac-data-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        f->path = pattern;
        gRemoveAtExit = pattern;
        std::atexit(RemoveFolder);
        std::string error;
        if (!SampleData::Write(f->path, error)) {
            std::fprintf(stderr, "data_folder: %s\n", error.c_str());
            std::abort();
        }
        f->files = SampleData::Build();
        f->root = std::make_unique<platform::fs::Root>(f->path);
        bSetDataFolder(f->path.c_str());
        return f;
    }();
    return *folder;
}

void Put(const Folder& folder, const std::string& gamePath, const uint8_t* data, size_t size) {
    const std::string path = folder.path + "/" + SampleData::NativePath(gamePath);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || (size != 0 && std::fwrite(data, 1, size, out) != size)) std::abort();
    std::fclose(out);
}

// Start-up as the program runs it; the renderer is not started, so the
// texture creations its chunk loaders queue are dropped and their slots freed,
// as its device shutdown does.
bool StartUp(Folder& folder, std::string& error) {
    GameStartup startup;
    startup.data = folder.root.get();
    const bool ok = InitGame(startup);
    render::DiscardDeferredCommands();
    render::ReleaseChunkTextures();
    error = startup.error;
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    Folder& folder = TheFolder();
    const SampleData::File& file = folder.files[data[0] % folder.files.size()];
    Put(folder, file.gamePath, data + 1, size - 1);

    std::string error;
    if (!StartUp(folder, error)) {
        bool named = false;
        for (const SampleData::File& f : folder.files)
            named = named || error.find(f.gamePath) != std::string::npos;
        if (!named) {
            std::fprintf(stderr, "data_folder: start-up failed without naming a file: \"%s\"\n",
                         error.c_str());
            std::abort();
        }
    }

    Put(folder, file.gamePath, file.bytes.data(), file.bytes.size());
    if (!StartUp(folder, error)) {
        std::fprintf(stderr, "data_folder: the unchanged sample no longer starts up: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}
