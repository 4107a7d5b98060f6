/*
 * Binds FE image objects to textures that are streamed in on demand, through a fixed table of
 * slots. An image takes a slot, textures are then set or cleared on its record, and the slot is
 * freed at the end. Each slot has at most one load in flight, so a request made meanwhile only
 * changes the wanted hash. The load completion compares what arrived with what is wanted, then
 * shows it, or releases it and loads the newer one.
 */
#include "frontend/engine/framework/FEStreamedImage.h"

#include "frontend/engine/framework/FEngUtil.h"

#include "core/MemoryPool.h"
#include "render/resources/StreamingPacks.h"

#include <cstdint>

namespace FEStreamedImage {
namespace {

struct Slot {
    Record* record = nullptr;
    uint32_t pending = 0; // 0: no load in flight
    int state = kFree;
};
// Slot 0 stays out of use because Alloc returns 0 for failure.
Slot gSlots[kSlots + 1]; // index 0 unused

bool InRange(int slot) {
    return slot >= 1 && slot <= kSlots;
}

FEStreamedImageTextures& Textures() {
    return FEStreamedImageTexturesService::Get();
}

void Request(int slot, uint32_t hash) {
    gSlots[slot].pending = hash;
    Textures().Load(hash, slot);
}

// The slot number itself travels in the callback's pointer argument; it is never dereferenced.
void Completed(void* argument) {
    OnLoaded(int(reinterpret_cast<intptr_t>(argument)));
}

} // namespace

// Returns 0 for a null image or when no slot is free. The image stays hidden until a texture
// arrives.
int Alloc(FEObject* image) {
    if (image == nullptr) return 0;
    for (int s = 1; s <= kSlots; ++s) {
        if (gSlots[s].state != kFree) continue;
        auto* record = new Record{0, s, image, 1, {}};
        FEngHide(image);
        gSlots[s] = {record, 0, kInUse};
        return s;
    }
    return 0;
}

void SetTexture(Record* record, uint32_t hash) {
    if (record == nullptr || record->object == nullptr || hash == 0 || !InRange(record->slot)) return;
    Slot& slot = gSlots[record->slot];
    if (record->wanted != 0) {
        FEngHide(record->object);
        // With a load in flight the old wanted texture is not held yet, so there is nothing to
        // release here; OnLoaded deals with the one that arrives.
        if (slot.pending == 0) Textures().Release(record->wanted);
    }
    if (slot.pending == 0) Request(record->slot, hash);
    record->wanted = hash;
    record->hiddenUntilLoaded = 0;
}

// Keeps the slot and its record. A load still in flight then finds wanted at 0 and OnLoaded
// releases its texture.
void Clear(int slot, Record* record) {
    if (record == nullptr || record->object == nullptr) return;
    if (record->wanted != 0 && InRange(slot) && gSlots[slot].pending == 0) Textures().Release(record->wanted);
    record->wanted = 0;
    record->hiddenUntilLoaded = 1;
    FEngHide(record->object);
}

void Free(int slot) {
    if (!InRange(slot) || gSlots[slot].record == nullptr) return;
    Slot& s = gSlots[slot];
    // The completion will still come back with this slot number, so the slot stays closing, and
    // Alloc passes over it, until OnLoaded resets it.
    if (s.pending != 0) {
        delete s.record;
        s.record = nullptr;
        s.state = kClosing;
        return;
    }
    if (s.record->wanted != 0) Textures().Release(s.record->wanted);
    delete s.record;
    s = {};
}

// Null for an out-of-range, free or closing slot. Free and Reset delete the record, so the pointer
// must not be kept beyond them.
Record* GetRecord(int slot) {
    return InRange(slot) ? gSlots[slot].record : nullptr;
}

void OnLoaded(int slot) {
    if (!InRange(slot)) return;
    Slot& s = gSlots[slot];
    const uint32_t done = s.pending;
    s.pending = 0;
    switch (s.state) {
    case kFree:
        if (done != 0) Textures().Release(done);
        return;
    case kInUse: {
        Record* record = s.record;
        if (record == nullptr) return;
        if (done == record->wanted) {
            if (record->hiddenUntilLoaded == 0) {
                FEngShow(record->object);
                FEngSetTextureHash(record->object, done);
            }
            return;
        }
        // A was loading when B was set: A arrives, is released, and B is requested. Had A been set
        // again before arriving, it would match and be shown.
        if (done != 0) Textures().Release(done);
        if (record->wanted != 0) Request(slot, record->wanted);
        return;
    }
    case kClosing:
        if (done != 0) Textures().Release(done);
        s = {};
        return;
    default:
        return;
    }
}

int GetState(int slot) {
    return InRange(slot) ? gSlots[slot].state : kFree;
}

uint32_t GetPending(int slot) {
    return InRange(slot) ? gSlots[slot].pending : 0;
}

void Reset() {
    for (Slot& s : gSlots) {
        delete s.record;
        s = {};
    }
}

} // namespace FEStreamedImage

void FEStreamedImageTextures::Load(uint32_t hash, int slot) {
    render::eLoadStreamingTextures(&hash, 1, &FEStreamedImage::Completed,
                                   reinterpret_cast<void*>(intptr_t(slot)), kMainPool, -1);
}

void FEStreamedImageTextures::Release(uint32_t hash) {
    render::eUnloadStreamingTextures(&hash, 1);
}

int FEngRegisterImageSlot(FEObject* image) {
    return FEStreamedImage::Alloc(image);
}
FEStreamedImage::Record* FEngGetImageSlot(int handle) {
    return FEStreamedImage::GetRecord(handle);
}
void FEngSetImageSlotTexture(FEStreamedImage::Record* slot, uint32_t hash) {
    FEStreamedImage::SetTexture(slot, hash);
}
void FEngReleaseImageSlot(int handle) {
    FEStreamedImage::Free(handle);
}
