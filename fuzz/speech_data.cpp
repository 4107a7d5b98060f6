// Fuzz target: the speech-event scheduler on an event database and phrase
// banks it is given, with requests posted and sentences built and spoken.
// Input: a seed byte, then three length-prefixed blocks (u16 little-endian
// sizes: the database, two bank headers), then posts, each a count byte n
// (0..15) followed by an event key and n argument words (u32). Every block
// sits in a buffer of exactly its size, so a read past it is caught.
#include "audio/speech/SpeechScheduler.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void* Alloc(uint32_t bytes) {
    return std::malloc(bytes);
}
void Release(void* block) {
    std::free(block);
}
void Sample(const PhraseOut&) {}

uint32_t gNow = 0;
uint32_t Clock() {
    return gNow;
}

struct Reader {
    const uint8_t* at;
    size_t left;
    bool Take(size_t n, const uint8_t*& out) {
        if (n > left) return false;
        out = at;
        at += n;
        left -= n;
        return true;
    }
    bool Block(std::vector<uint8_t>& out) {
        const uint8_t* p;
        if (!Take(2, p)) return false;
        const size_t n = size_t(p[0]) | size_t(p[1]) << 8;
        if (!Take(n, p)) return false;
        out.assign(p, p + n);
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader r{data, size};
    const uint8_t* seed;
    if (!r.Take(1, seed)) return 0;
    std::vector<uint8_t> database, banks[2];
    if (!r.Block(database)) return 0;
    for (auto& b : banks)
        if (!r.Block(b)) return 0;

    SpeechSched_SetAllocator(Alloc, Release);
    if (SpeechSched_Init(Sample, int32_t(*seed) + 1, 4410) != 1) return 0;
    SpeechSched_GetHostCallbacks()->clock = Clock;
    gNow = 1000;
    std::vector<uint8_t> registry(SpeechSched_BankRegistryBytes(4));
    SpeechSched_InitBankRegistry(4, registry.data());
    for (auto& b : banks)
        if (!b.empty()) SpeechSched_RegisterBank(b.data(), uint32_t(b.size()));
    const bool registered =
        !database.empty() && SpeechSched_RegisterDatabase(database.data(), uint32_t(database.size()), 0) == 1;

    const uint8_t* p;
    while (r.Take(1, p)) {
        const uint32_t count = *p & 15u;
        if (!r.Take(4 * (count + 1), p)) break;
        auto* block = static_cast<uint32_t*>(Alloc(64));
        std::memset(block, 0, 64);
        std::memcpy(block, p, 4 * (count + 1));
        if (SpeechSched_Post(block) == 0) Release(block);
        gNow += 250;
        for (uint32_t channel = 0; channel < 8; ++channel) {
            SpeechSched_ServiceChannel(channel);
            SpeechSched_SpeakChannel(channel);
        }
    }
    for (uint32_t channel = 0; channel < 8; ++channel)
        SpeechSched_SpeakChannel(channel);

    // Everything goes before the blocks do.
    if (registered) SpeechSched_UnbindDatabase(database.data());
    SpeechSched_Init(Sample, 1, 4410);
    SpeechSched_InitBankRegistry(0, nullptr);
    return 0;
}
