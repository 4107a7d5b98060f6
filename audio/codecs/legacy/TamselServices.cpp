/*
 * Gives the library its random numbers, sine values, memory blocks, result translation and default
 * stream record. TamselGrowArray builds on TamselAllocate and TamselFree, which agree through a
 * word stored in front of each block. The random generator keeps its state in one shared array, so
 * seeding it affects all callers.
 */
#include "audio/codecs/legacy/TamselServices.h"

#include "audio/codecs/legacy/TamselSystem.h"
#include "audio/engine/core/AudioCoreLock.h"
#include "audio/engine/core/System.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kSeedConstants[6] = {0xF22D0E56u, 0x883126E9u, 0xC624DD2Fu,
                                        0x0702C49Cu, 0x9E353F7Du, 0x6FDF3B64u};
uint32_t gRandom[6] = {};

struct SineTable {
    uint16_t entries[257];
    SineTable() {
        const double pi = 3.14159265358979323846;
        for (int i = 0; i <= 256; ++i) {
            // At i = 256 the value is 65536, which would wrap to 0 in 16 bits, hence the cap at
            // 65535. At i = 128 it is 46340.
            const double v = std::trunc(65536.0 * std::sin(double(i) * pi / 512.0));
            entries[i] = uint16_t(v > 65535.0 ? 65535.0 : v);
        }
    }
};

// Computed once before main, like the processor word below.
uint32_t gStartupFeatures = TamselProbeCpu();

// Every block carries a word in front saying where it came from, so a block
// taken while there was no audio core is not handed to one made later.
constexpr uint32_t kFromHeap = 0x48454150u;   // "HEAP"
constexpr uint32_t kFromSystem = 0x53595354u; // "SYST"
// The origin word needs 4 bytes, but a full 16 keep the caller's pointer 16-byte aligned.
constexpr uint32_t kHead = 16;

} // namespace

const uint16_t* TamselSineTable() {
    static const SineTable table;
    return table.entries;
}

void TamselSeedRandom(uint32_t seed) {
    for (int k = 0; k < 6; ++k)
        gRandom[k] = seed + kSeedConstants[k];
}

uint32_t TamselRandom() {
    // The words are treated as one long number with w[0] on top: going upwards, each word adds its
    // lower neighbour's new value and a carry, and then the whole number is increased by one.
    uint32_t* w = gRandom;
    const uint32_t t = w[4] + w[5];
    uint32_t c = (t < w[4] || t < w[5]) ? 1u : 0u;
    w[4] = t;
    for (int k = 3; k >= 0; --k) {
        const uint32_t old = w[k];
        w[k] = w[k] + c + w[k + 1];
        c = w[k] < old ? 1u : 0u;
    }
    for (int k = 5; k >= 0; --k)
        if (++w[k] != 0) break;
    return w[0];
}

uint32_t TamselRandomWord(int k) {
    return k >= 0 && k < 6 ? gRandom[k] : 0;
}

int32_t TamselSine(uint32_t phase) {
    const uint16_t* table = TamselSineTable();
    const uint32_t i = phase & 0xFFu;
    // The odd quadrants read the table backwards, which is why it has 257 entries: phase 256 reads
    // entry 256 and gives 65535, and phase 640 gives -46340.
    switch ((phase >> 8) & 3u) {
    case 0:
        return table[i];
    case 1:
        return table[256 - i];
    case 2:
        return -int32_t(table[i]);
    default:
        return -int32_t(table[256 - i]);
    }
}

void* TamselAllocate(uint32_t bytes, const char* name) {
    if (bytes > 0xFFFFFFFFu - kHead) return nullptr;
    uint8_t* block = nullptr;
    uint32_t from = kFromSystem;
    if (xj::audio::core::System* system = GetAudioSystem()) {
        LockAudioCoreSystem();
        block = static_cast<uint8_t*>(system->Allocate(bytes + kHead, name, 16));
        UnlockAudioCoreSystem();
    } else {
        from = kFromHeap;
        block = static_cast<uint8_t*>(::operator new(bytes + kHead, std::align_val_t(16), std::nothrow));
    }
    if (block == nullptr) return nullptr;
    std::memcpy(block, &from, 4);
    return block + kHead;
}

void TamselFree(void* p) {
    if (p == nullptr) return;
    uint8_t* block = static_cast<uint8_t*>(p) - kHead;
    uint32_t from = 0;
    std::memcpy(&from, block, 4);
    // The stored word decides, not whether an audio core exists now. A block from the audio core
    // is released only while there is one.
    if (from == kFromHeap) {
        ::operator delete(block, std::align_val_t(16));
    } else if (xj::audio::core::System* system = GetAudioSystem()) {
        LockAudioCoreSystem();
        system->Free(block);
        UnlockAudioCoreSystem();
    }
}

int TamselGrowArray(void** array, uint32_t* capacity, uint32_t required, uint32_t elementSize) {
    if (array == nullptr || capacity == nullptr) return -1;
    if (*capacity >= required) return 0;
    // Capacity 8 with 20 required doubles to 16, then to 32. The count has 64 bits so that
    // doubling cannot wrap before the range check.
    uint64_t grown = *capacity == 0 ? required : *capacity;
    while (grown < required)
        grown *= 2;
    const uint64_t bytes = grown * uint64_t(elementSize);
    if (grown > 0xFFFFFFFFu || bytes > 0xFFFFFFFFu - kHead) return -1;
    void* block = TamselAllocate(uint32_t(bytes), "Tamsel Array");
    if (block == nullptr) return -1;
    if (*array != nullptr) {
        // This is a plain byte copy, so elements must be trivially copyable; those past the old
        // capacity are not set here.
        std::memcpy(block, *array, size_t(*capacity) * elementSize);
        TamselFree(*array);
    }
    *array = block;
    *capacity = uint32_t(grown);
    return 0;
}

int TamselTranslateResult(int code) {
    switch (code) {
    case 0:
        return 0;
    case -19:
        return -1;
    case -18:
        return -7;
    case -15:
        return -8;
    case -14:
        return -4;
    case -10:
        return -9;
    // Two internal codes share -2, so a public code cannot be turned back into the internal one.
    case -9:
    case -6:
        return -2;
    case -8:
        return -10;
    case -7:
        return -11;
    default:
        return -6;
    }
}

int TamselDefaultStartRecord(TamselStartRecord* r) {
    if (r == nullptr) return 0;
    std::memset(r, 0, sizeof *r);
    r->volume = 127;
    r->unused1 = 60;
    r->unused2 = 127;
    r->subVolume = 127;
    r->sendLevel = 0;
    r->azimuth = 0;
    r->pitchScale = 4096;
    r->stretch = 4096;
    r->lowpass = -1;
    r->highpassHz = 0;
    return 0;
}

uint32_t TamselStartupFeatures() {
    return gStartupFeatures;
}
