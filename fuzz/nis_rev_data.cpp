// Loads the input as a cinematic engine-rev file: every list the manager
// keeps must lie inside the loaded block, whatever the counts claim.
#include "audio/game/NISRevManager.h"
#include "files/bFile.h"
#include "fuzz/RunFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::string& Folder() {
    static fuzz::RunFolder folder("fuzz-nis-rev-data");
    return folder.Path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = Folder();
    std::error_code ec;
    std::filesystem::create_directories(folder + "/sound/NISRevData", ec);
    {
        std::ofstream out(folder + "/sound/NISRevData/scene.bin", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    bSetDataFolder(folder.c_str());
    NIS_RevManager* manager = new ("NISRevMan") NIS_RevManager();
    manager->LoadScene("scene");
    if (size > 0 && !manager->IsLoaded()) std::abort();
    uint64_t claimed = 0;
    for (int a = 0; a < NIS_RevManager::kActors; ++a) {
        const NIS_RevManager::ActorList& l = manager->List(a);
        if (l.count < 0 || (l.count == 0) != (l.records == nullptr)) std::abort();
        claimed += 4 + uint64_t(l.count) * NIS_RevManager::kRecordBytes;
        // Touch every record: out-of-block reads show under the sanitizers.
        volatile uint8_t sum = 0;
        for (int32_t i = 0; i < l.count * int32_t(NIS_RevManager::kRecordBytes); ++i)
            sum = uint8_t(sum + l.records[i]);
    }
    if (claimed > size + 4u * NIS_RevManager::kActors) std::abort();
    manager->EndScene();
    delete manager;
    bSetDataFolder("");
    return 0;
}
