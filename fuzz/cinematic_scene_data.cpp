// Loads a cinematic scene-tables container whose payload is the input, asks
// every query of the scene list, the start-location table and the
// cinematic camera engine's scene manager for every listed scene and a few
// others, and unloads it. Whatever the data, a refused container keeps
// nothing and nothing reads past it.
#include "anim/cinematics/NISSceneList.h"
#include "anim/cinematics/NISSceneManager.h"
#include "core/Hash.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Ask(NIS::User_ICESceneManager& scenes, uint32_t hash) {
    char name[20];
    scenes.GetSceneName(hash, name);
    if (std::memchr(name, 0, sizeof name) == nullptr) std::abort();
    char longer[64];
    NIS::GetSceneNameByHash(hash, longer, sizeof longer);
    if (std::memchr(longer, 0, sizeof longer) == nullptr) std::abort();
    const int kind = scenes.GetMarkerKind(hash);
    (void)scenes.GetMarkerKindName(kind);
    (void)NIS::IsKnownSceneHash(hash);
    (void)scenes.GetContextOfScene(hash);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // A copy with room for the container's header, 4-byte aligned as bundles are.
    std::vector<uint32_t> block(2 + (size + 3) / 4, 0);
    auto* chunk = reinterpret_cast<ChunkHeader*>(block.data());
    chunk->id = NIS::kSceneTablesContainer;
    chunk->size = uint32_t(size);
    if (size > 0) std::memcpy(chunk->GetData(), data, size);
    if (NIS::LoadSceneTables(chunk) == 0) {
        if (NIS::HasSceneList()) std::abort(); // a refused container keeps nothing
        return 0;
    }
    NIS::User_ICESceneManager scenes;
    const uint32_t n = scenes.GetSceneCount();
    for (uint32_t i = 0; i <= n; ++i) {
        const NIS::SceneEntry* e = NIS::GetScene(i);
        if ((e == nullptr) != (i == n)) std::abort();
        Ask(scenes, scenes.GetSceneKey(i));
        if (e != nullptr)
            for (uint32_t b = 0; b < uint32_t(e->groupACount) + e->groupBCount; ++b)
                if (NIS::GetBankName((b < e->groupACount ? e->groupAFirst + b
                                                         : e->groupBFirst + b - e->groupACount)) == nullptr)
                    std::abort(); // every bank an entry names is in the table
    }
    for (const char* other : {"Intro01", "", "HubTalk"})
        Ask(scenes, StringHash(other));
    for (int kind = -2; kind < 32; ++kind)
        (void)scenes.GetMarkerKindName(kind);
    NIS::UnloadSceneTables(chunk);
    if (NIS::HasSceneList()) std::abort();
    return 0;
}
