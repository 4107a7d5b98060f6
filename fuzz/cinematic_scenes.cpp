// Loads a cinematic scene-data container whose payload is the input, makes
// a scene of every scene it holds, plays each 200 steps of 1/30 s (seeking,
// skipping and pausing on the way) and destroys it, then unloads the
// container. Whatever the data, a refused container keeps nothing.
#include "anim/AnimController.h"
#include "anim/cinematics/AnimScene.h"
#include "anim/cinematics/SceneData.h"
#include "anim/qzgl4/MemoryPoolManager.h"
#include "render/world/SpaceNode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Identity(Matrix4& r, Matrix4& t) {
    r = Matrix4Identity();
    t = Matrix4Identity();
}
void NoOverlay(const char*) {}

struct Library {
    Library() {
        QZGL4Anim::StartAnimationLibrary(QZGL4Anim::kAnimationPoolSize);
        CreateAnimControllerPool();
        NIS::InstallScenePlacement(Identity);
        NIS::InstallSceneOverlaySwitch(NoOverlay);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Library library;
    if (size > (1u << 20)) return 0;
    // The container's payload on a 16-byte boundary, as bundles place it.
    std::vector<uint32_t> block(4 + (size + 3) / 4, 0);
    auto* chunk = reinterpret_cast<ChunkHeader*>(block.data() + 2);
    chunk->id = NIS::kSceneDataContainer;
    chunk->size = uint32_t(size);
    if (size > 0) std::memcpy(chunk->GetData(), data, size);
    const int before = NIS::LoadedSceneDataCount();
    if (NIS::LoadSceneChunks(chunk) == 0) {
        if (NIS::LoadedSceneDataCount() != before) std::abort(); // a refused container keeps nothing
        return 0;
    }
    NIS::CAnimPlayer& player = NIS::CAnimPlayer::Get();
    std::vector<uint32_t> keys;
    for (size_t at = 0; at + 8 <= size;) {
        const auto* c = reinterpret_cast<const ChunkHeader*>(chunk->GetData() + at);
        if (c->id == NIS::kSceneHeaderChunk) {
            uint8_t* p = nullptr;
            uint32_t n = 0;
            if (AlignedPayload(const_cast<ChunkHeader*>(c), &p, &n) && n >= 4) {
                uint32_t key;
                std::memcpy(&key, p, 4);
                keys.push_back(key);
            }
        }
        if (c->size > size - at - 8) break;
        at += 8 + c->size;
    }
    for (uint32_t key : keys) {
        const uint16_t h = player.CreateAndPlay(key, 0);
        NIS::CAnimScene* s = player.FindScene(h);
        if (s == nullptr) continue;
        player.SetCurrentScene(s);
        for (int step = 0; step < 200 && player.GetCurrentScene() == s; ++step) {
            player.Update(1.0f / 30.0f);
            if (step == 50) s->Seek(0.25f);
            if (step == 100) s->Pause();
            if (step == 120) s->Play();
            if (step == 150) s->Skip();
        }
        player.Stop(h, true);
    }
    player.DestroyAll();
    render::DeletePendingSpaceNodes();
    NIS::UnloadSceneChunks(chunk);
    if (NIS::LoadedSceneDataCount() != before) std::abort();
    return 0;
}
