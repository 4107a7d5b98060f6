#include "audio/engine/modules/Ulma.h"

#include "audio/engine/core/System.h"
#include "core/Console.h"

#include <cstring>

namespace {

using xj::audio::core::CommandBuffer;
using xj::audio::core::System;

constexpr int kMaxModules = 64;

struct LoadedModule {
    int32_t id;
    uint8_t* base;
};

// The loaded-module list; changed under the audio-core lock (removals on the
// audio thread).
struct ModuleList {
    LoadedModule modules[kMaxModules] = {};
    int count = 0;
    int32_t lastId = 0;
};

ModuleList& List() {
    static ModuleList list;
    return list;
}

uint32_t Read32(const uint8_t* image, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, image + offset, 4);
    return value;
}

void Write32(uint8_t* image, uint32_t offset, uint32_t value) {
    std::memcpy(image + offset, &value, 4);
}

int Find(int32_t id) {
    ModuleList& l = List();
    for (int i = 0; i < l.count; ++i)
        if (l.modules[i].id == id) return i;
    return -1;
}

class Locked {
public:
    explicit Locked(System* s) : mSystem(s) { mSystem->Lock(); }
    ~Locked() { mSystem->Unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    System* mSystem;
};

// The unlink command: {handler, module id}, run on the audio thread.
struct UnlinkCommand {
    xj::audio::core::CommandHandler handler;
    int32_t id;
};

uint32_t RunUnlink(void* record) {
    const int32_t id = static_cast<UnlinkCommand*>(record)->id;
    ModuleList& l = List();
    const int i = Find(id);
    if (i >= 0) {
        for (int k = i; k + 1 < l.count; ++k)
            l.modules[k] = l.modules[k + 1];
        --l.count;
    }
    return sizeof(UnlinkCommand);
}

} // namespace

int32_t UlmaLoadModule(void* image, uint32_t imageBytes, const char* streamPath, uint32_t streamOffset,
                       UlmaPlacement placement) {
    System* system = GetAudioSystem();
    if (system == nullptr) return kUlmaNotInitialised;
    if (image == nullptr || placement == nullptr || imageBytes < kUlmaHeaderBytes) return kUlmaBadImage;
    auto* bytes = static_cast<uint8_t*>(image);
    const uint32_t alignment = Read32(bytes, kUlmaAlignmentOffset);
    const uint32_t moduleSize = Read32(bytes, kUlmaModuleSizeOffset);
    const uint32_t bankOffset = Read32(bytes, kUlmaBankOffsetOffset);
    const uint32_t bankSize = bankOffset != 0 ? Read32(bytes, kUlmaBankSizeOffset) : 0;
    // The kept module holds the whole header (the loader writes into it) and
    // lies inside the image, and so does the sample bank.
    if (moduleSize < kUlmaHeaderBytes || moduleSize > imageBytes) return kUlmaBadImage;
    if (bankOffset != 0 && (bankOffset > imageBytes || bankSize > imageBytes - bankOffset))
        return kUlmaBadImage;
    if (moduleSize + bankSize < moduleSize) return kUlmaBadImage;
    if (alignment != 0 && (alignment & (alignment - 1)) != 0) return kUlmaBadImage;

    Locked lock(system);
    ModuleList& l = List();
    if (l.count == kMaxModules) {
        ConsolePrintf("UlmaLoadModule: %d modules are loaded already\n", kMaxModules);
        return kUlmaNoBlock;
    }
    int32_t id = l.lastId + 1;
    if (id <= 0) id = 1;
    l.lastId = id;
    Write32(bytes, kUlmaModuleIdOffset, uint32_t(id));

    auto* block = static_cast<uint8_t*>(placement(image, moduleSize + bankSize, alignment));
    if (block == nullptr) return kUlmaNoBlock;
    if (block != bytes) {
        std::memmove(block, bytes, moduleSize);
        if (bankSize != 0) std::memmove(block + moduleSize, bytes + bankOffset, bankSize);
    }
    const uint32_t bankAddress =
        bankSize != 0 ? uint32_t(reinterpret_cast<uintptr_t>(block + bankOffset)) : 0;
    Write32(block, kUlmaBankAddressOffset, bankAddress);
    Write32(block, kUlmaUnloadedOffset, 0);
    Write32(block, kUlmaStreamPathOffset, 0);
    Write32(block, kUlmaStreamOffsetOffset, streamPath != nullptr ? streamOffset : 0);
    l.modules[l.count++] = LoadedModule{id, block};
    return id;
}

int32_t UlmaUnloadModule(int32_t id) {
    System* system = GetAudioSystem();
    if (system == nullptr) return kUlmaUnloadNotInitialised;
    Locked lock(system);
    const int i = Find(id);
    if (i < 0) return kUlmaNoSuchModule;
    LoadedModule& m = List().modules[i];
    if (Read32(m.base, kUlmaUnloadedOffset) != 0) return 0; // its removal is queued already
    Write32(m.base, kUlmaUnloadedOffset, 1);
    auto* command = static_cast<UnlinkCommand*>(CommandBuffer::Reserve(system, sizeof(UnlinkCommand)));
    if (command == nullptr) {
        // No room before the next frame: nothing of the module runs on the
        // audio thread in this form, so it may leave the list at once.
        UnlinkCommand now{RunUnlink, id};
        RunUnlink(&now);
        return 0;
    }
    command->handler = RunUnlink;
    command->id = id;
    return 0;
}

bool UlmaIsModuleUnloaded(int32_t id) {
    System* system = GetAudioSystem();
    if (system == nullptr) return true;
    Locked lock(system);
    return Find(id) < 0;
}

void* UlmaFindModule(int32_t id) {
    System* system = GetAudioSystem();
    if (system == nullptr) return nullptr;
    Locked lock(system);
    const int i = Find(id);
    return i >= 0 ? List().modules[i].base : nullptr;
}

namespace {
void* gReverbDestination = nullptr;
}

void UlmaSetReverbDestination(void* subMix) {
    gReverbDestination = subMix;
}

void* UlmaGetReverbDestination() {
    return gReverbDestination;
}

void UlmaResetForTesting() {
    List() = ModuleList{};
    gReverbDestination = nullptr;
}
