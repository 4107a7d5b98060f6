// Links the input as an animation bank image, then creates every animation
// and evaluates it at several times into a 64-bone pose (whole and masked),
// fires its events and samples its states, and unloads the bank. Whatever
// the data, a refused image links nothing and nothing reads or writes
// outside the image and the pose.
#include "anim/AnimBank.h"
#include "anim/qzgl4/Channels.h"
#include "anim/qzgl4/MemoryPoolManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Count final : QZGL4Anim::EventHandler {
    int n = 0;
    void OnEvent(float, const void*, void*) override { ++n; }
};
struct Any final : QZGL4Anim::StatePredicate {
    bool Accept(const void*) override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace QZGL4Anim;
    if (size > (1u << 20)) return 0;
    StartAnimationLibrary(kAnimationPoolSize);
    // The chunk in 16-byte aligned memory: its image starts right after it.
    const size_t room = (size + 16 + 15) & ~size_t(15);
    auto* block = static_cast<uint8_t*>(std::aligned_alloc(16, room + 16));
    std::memset(block, 0, room + 16);
    auto* chunk = reinterpret_cast<ChunkHeader*>(block + 8);
    chunk->id = kAnimBankChunk;
    chunk->size = static_cast<uint32_t>(size);
    if (size != 0) std::memcpy(block + 16, data, size);
    if (LoadBankChunk(chunk) != 0) {
        std::vector<float> pose(64 * 12, 0.0f);
        const Out out{pose.data(), static_cast<uint32_t>(pose.size())};
        const uint32_t mask[2] = {0x5555AAAAu, 0xFFFF0000u};
        Count count;
        EventHandler* table[4] = {&count, nullptr, &count, &count};
        const Handlers handlers{table, 4};
        uint8_t state[64];
        Any any;
        for (CQRVAnimBank* bank = FirstLoadedBank(); bank != nullptr;
             bank = static_cast<CQRVAnimBank*>(bank->next)) {
            if (bank->chunk != chunk) continue;
            for (uint32_t i = 0; i < bank->table->GetCount(); ++i) {
                FnAnim* a = CreateAnimation(bank, static_cast<int>(i));
                if (a == nullptr) continue;
                float length = 0, found = 0, previous = 0;
                a->GetLength(&length);
                for (float t : {0.0f, 0.5f, 3.0f, 2.0f, 7.25f, -0.5f, -3.0f, 1000.0f, length, length - 1}) {
                    a->Evaluate(t, out, nullptr);
                    a->Evaluate(t, out, mask);
                    a->Update(previous, t, out);
                    a->Update(previous, t, Out{reinterpret_cast<float*>(table), 4, true});
                    a->FireEvents(previous, t, handlers, nullptr);
                    a->SampleValue(t, out);
                    a->SampleState(t, state, sizeof(state));
                    a->FindStateTime(&any, t, &found);
                    previous = t;
                }
                a->SetUseFrameRate(true);
                a->Evaluate(1.5f, out, nullptr);
                Pool()->DestroyObject(a);
            }
        }
        UnloadBankChunk(chunk);
    }
    // Every object went back: the next input starts from an empty pool.
    Pool()->Reset();
    std::free(block);
    return 0;
}
