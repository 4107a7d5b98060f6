// A sound-object event module and what links to it, both whole files as the
// game reads them: an event module ("SOUND\evt_sys\fx_events.bin", or the
// speech's "MODULE.BIN") registered with the sound-object runtime, then either
// a sound module ("FX_SCRAPE.abk") loaded and linked against it, whose class
// constructors subscribe to its class entries, or a speech event database
// ("EVENTS.BIN") bound to its channels. Then the module's events are fired and
// instances of its classes made (no module code is ever run), and everything
// goes again in the game's order.
//
// Input: a mode byte (bit 0: the second file is a speech event database, else
// a sound module; bit 1: instances are made; bit 2: events are fired), a u16
// little-endian size of the event module, the event module, and the second
// file (the rest). Each file sits in a block of exactly its size, so a read or
// a link past it is caught.
#include "audio/engine/core/System.h"
#include "audio/engine/modules/Ulma.h"
#include "audio/engine/modules/Vrisk.h"
#include "audio/speech/SpeechScheduler.h"
#include "fuzz/AlignedHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void* SpeechAlloc(uint32_t bytes) {
    return std::malloc(bytes);
}
void SpeechFree(void* block) {
    std::free(block);
}
void Sample(const PhraseOut&) {}

// Sound modules are placed where they were read.
void* InPlace(void* image, uint32_t bytes, uint32_t) {
    return bytes <= (1u << 20) ? image : nullptr;
}

// A 4-byte aligned block of exactly `size` bytes' worth (the tail word's
// padding is never read by the checks, which bound every read by the size).
struct Block {
    std::vector<uint32_t> words;
    uint32_t size = 0;
    void Assign(const uint8_t* data, size_t n) {
        words.assign((n + 3) / 4, 0);
        if (n != 0) std::memcpy(words.data(), data, n);
        size = uint32_t(n);
    }
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 20)) return 0;
    static fuzz::AlignedHeap allocator;
    static bool ready = false;
    static xj::audio::core::System* system = nullptr;
    if (!ready) {
        Vrisk::SetAllocator(&allocator);
        Vrisk::Init();
        system = xj::audio::core::System::CreateInstance(&allocator, 0x20000);
        if (system == nullptr) std::abort();
        ready = true;
    }
    const uint8_t mode = data[0];
    const size_t first = size_t(data[1]) | size_t(data[2]) << 8;
    if (first > size - 3) return 0;
    Block events, second;
    events.Assign(data + 3, first);
    second.Assign(data + 3 + first, size - 3 - first);

    const bool registered =
        events.size != 0 && Vrisk::RegisterModule(events.Bytes(), events.size) == VRISK_OK;
    auto* header = reinterpret_cast<VriskModuleHeader*>(events.Bytes());

    int32_t module = -1;
    bool bound = false;
    std::vector<uint8_t> registry;
    if ((mode & 1) == 0) {
        if (second.size != 0) module = UlmaLoadModule(second.Bytes(), second.size, nullptr, 0, InPlace);
    } else {
        SpeechSched_SetAllocator(SpeechAlloc, SpeechFree);
        if (SpeechSched_Init(Sample, 7, 4410) != 1) std::abort();
        registry.resize(SpeechSched_BankRegistryBytes(2));
        SpeechSched_InitBankRegistry(2, registry.data());
        bound = second.size != 0 && SpeechSched_RegisterDatabase(second.Bytes(), second.size, 0) == 1;
    }

    // The runtime's own view of what was registered: every event reaches its
    // subscribers, every class makes (and lets go of) an instance.
    std::vector<VriskInstance*> instances;
    if (registered) {
        // As long as any event or parameter input can copy (255 words).
        uint32_t payload[256] = {};
        for (uint32_t i = 0; (mode & 4) != 0 && i < header->symbolCount; ++i) {
            VriskHandle handle{&header->symbols[i], int32_t(uint32_t(header->symbols[i].entryId) |
                                                            uint32_t(header->symbols[i].generation) << 16)};
            Vrisk::FireEventLocked(&handle, payload);
        }
        for (uint32_t i = 0; (mode & 2) != 0 && i < header->classCount && i < 8; ++i) {
            VriskHandle handle{&header->classes[i], int32_t(uint32_t(header->classes[i].entryId) |
                                                            uint32_t(header->classes[i].generation) << 16)};
            VriskInstance* instance = nullptr;
            if (Vrisk::CreateInstance(&handle, payload, &instance) == VRISK_OK && instance != nullptr)
                instances.push_back(instance);
        }
    }

    // The game's order: the linked module and its instances go first (the
    // unlink runs on the next audio frame), then the bindings, then the
    // instances' last references and the event module.
    if (module > 0) {
        if (UlmaUnloadModule(module) != 0) std::abort();
        system->Lock();
        system->ExecuteCommands();
        system->Unlock();
        if (!UlmaIsModuleUnloaded(module)) std::abort();
    }
    if (bound) SpeechSched_UnbindDatabase(second.Bytes());
    if ((mode & 1) != 0) {
        SpeechSched_Init(Sample, 1, 4410);
        SpeechSched_InitBankRegistry(0, nullptr);
    }
    for (VriskInstance* instance : instances)
        Vrisk::Instance::Release(instance);
    if (registered && Vrisk::UnregisterModule(events.Bytes()) != VRISK_OK) std::abort();
    return 0;
}
