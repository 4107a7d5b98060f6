// Screen package resources are outside data: a record of either kind must
// give its image (a compressed one unpacked once, or refused) and push,
// show and pop its package, or be refused, and nothing may leak.
// The input is {u8 kind selector (even: plain, odd: compressed), the
// record's data}; the packages named "FUZZ.FNG" (no screen) and
// "FeBackdrop.fng" (a plain menu screen) are pushed when the record is one
// of them.
#include "frontend/engine/framework/PackageManager.h"
#include "frontend/engine/framework/cFEng.h"

#include "core/Chunk.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    std::vector<uint32_t> words(2 + size / 4 + 1, 0);
    auto* record = reinterpret_cast<ChunkHeader*>(words.data());
    record->id = (data[0] & 1) != 0 ? kFEPackageResourceCompressed : kFEPackageResourcePlain;
    record->size = static_cast<uint32_t>(size - 1);
    std::memcpy(record->GetData(), data + 1, size - 1);

    FEPackageManager& manager = FEPackageManager::Get();
    FEPackageRecordsService::Scoped installed(manager);
    cFEng::CreateFEng();
    if (LoadFEPackageResource(record) != 1) return 0;
    FEPackageData* entry = manager.FindByResource(record);
    uint32_t imageSize = 0, again = 0;
    const unsigned char* image = entry->GetData("FUZZ.FNG", &imageSize);
    if (image != nullptr && (entry->GetData("FUZZ.FNG", &again) != image || again != imageSize))
        __builtin_trap();
    cFEng& feng = *cFEng::Get();
    for (const char* name : {"FUZZ.FNG", "FeBackdrop.fng"}) {
        feng.PushPackage(name, 0);
        feng.UpdateEngineNow();
        manager.BroadcastTick(true);
        (void)manager.HashLoadedPackageNames();
        feng.PopPackages(1);
        feng.UpdateEngineNow();
    }
    UnloadFEPackageResource(record);
    cFEng::DestroyFEng();
    return 0;
}
