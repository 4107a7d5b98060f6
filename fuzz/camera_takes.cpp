// Loads a take bundle chunk whose payload is the input, then plays every
// take of every group at 0, 0.5 and 1, forced and not, and unloads it.
// Whatever the data, a refused chunk links nothing and nothing reads past
// the chunk.
#include "camera/ice/ICETake.h"
#include "camera/ice/ICETakes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint32_t GroupCount() {
    uint32_t n = 0;
    for (ICE::ICEContext* c = ICE::FirstContext(); c != nullptr; c = c->next)
        n += c->groupCount;
    return n;
}

void Play(ICE::ICETake& player, ICE::ICETakeData* take) {
    player.Attach(take, false);
    for (float t : {0.0f, 0.5f, 1.0f}) {
        player.SetTime(t, true);
        player.SetTime(t, false);
        player.SetTime(1.0f - t, false);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // A copy with room for the chunk header, 4-byte aligned as bundles are.
    std::vector<uint32_t> block(2 + (size + 3) / 4, 0);
    auto* chunk = reinterpret_cast<ChunkHeader*>(block.data());
    chunk->id = ICE::kTakeBundleChunk;
    chunk->size = uint32_t(size);
    if (size > 0) std::memcpy(chunk->GetData(), data, size);
    const uint32_t before = GroupCount();
    if (ICE::LoadTakes(chunk) == 0) {
        if (GroupCount() != before) std::abort(); // a refused chunk links nothing
        return 0;
    }
    {
        ICE::ICETake player;
        for (ICE::ICEContext* c = ICE::FirstContext(); c != nullptr; c = c->next) {
            for (ICE::ICEGroup* g = c->groups; g != nullptr; g = g->next) {
                for (ICE::ICETakeData* t = g->assembly.head; t != nullptr; t = t->next)
                    Play(player, t);
                for (ICE::ICETakeData* t = g->plain.head; t != nullptr; t = t->next)
                    Play(player, t);
            }
        }
        player.Attach(nullptr, false);
    }
    ICE::UnloadTakes(chunk);
    return 0;
}
