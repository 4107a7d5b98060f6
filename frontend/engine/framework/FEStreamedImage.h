#pragma once
// Streamed screen images: an FE image bound to one of 19 slots (numbered
// 1-19) shows a texture that is not resident. Setting a texture on the slot
// asks the renderer's texture streaming for it, keeps the image hidden
// meanwhile and shows it with the texture once the load completes. A later
// request replaces the wanted hash; a load that completes for a texture no
// longer wanted is released and the wanted one requested; a slot freed while
// its load is in flight releases the texture when the load completes. Game
// thread only.
#include "core/Service.h"

#include <cstdint>

class FEObject;

// The texture streaming the slots use: one texture loaded (completion with
// the slot number) and one released. Until another is installed the
// renderer's streaming serves.
class FEStreamedImageTextures {
public:
    virtual ~FEStreamedImageTextures() = default;
    virtual void Load(uint32_t hash, int slot);
    virtual void Release(uint32_t hash);
};
using FEStreamedImageTexturesService = Service<FEStreamedImageTextures, FEStreamedImageTextures>;

namespace FEStreamedImage {

inline constexpr int kSlots = 19;

// One bound image.
struct Record {
    uint32_t wanted;  // texture hash wanted, 0 none
    int32_t slot;     // 1-19
    FEObject* object; // the image
    uint8_t hiddenUntilLoaded;
    uint8_t pad[3];
};
static_assert(sizeof(Record) == 16);

enum SlotState { kFree = 0, kInUse = 1, kClosing = 2 };

// The slot number of a new record for the image (which is hidden), or 0 for
// a null object or when all 19 slots are in use.
int Alloc(FEObject* image);
// Asks for the texture; nothing for a null record or object, or hash 0.
void SetTexture(Record* record, uint32_t hash);
// The record wants nothing (its texture released unless a load is in
// flight) and its image is hidden.
void Clear(int slot, Record* record);
// Frees the slot (slots outside 1-19 or without a record are ignored).
void Free(int slot);
// The slot's record, null outside 1-19.
Record* GetRecord(int slot);
// The texture streaming's completion for the slot.
void OnLoaded(int slot);
// The slot's state and pending hash (tests).
int GetState(int slot);
uint32_t GetPending(int slot);
// Every slot freed without releasing anything (tests and shut-down).
void Reset();

} // namespace FEStreamedImage

// The engine's names for the same operations.
int FEngRegisterImageSlot(FEObject* image);
FEStreamedImage::Record* FEngGetImageSlot(int handle);
void FEngSetImageSlotTexture(FEStreamedImage::Record* slot, uint32_t hash);
void FEngReleaseImageSlot(int handle);
