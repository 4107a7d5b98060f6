#pragma once
// Animation banks and skeletons: bundle chunks 0x00E34010 (one bank image)
// and 0x00E34009 (one skeleton image), each a relocatable image linked in
// place by the bank loader. Banks are listed in load order and searched by
// the StringHash of their animations' names; skeletons likewise by the hash
// of their symbol's name.
//
// A damaged image (its headers, sections, relocations, the bank's tables or
// any animation's data, the skeleton's bones) is refused: the chunk is not
// taken, so the bundle that holds it is refused, and nothing of it is linked.
//
// Game thread only.
#include "anim/qzgl4/DynamicLoader.h"
#include "anim/qzgl4/FnAnim.h"
#include "anim/qzgl4/PoseMath.h"
#include "core/Chunk.h"

#include <cstdint>

constexpr uint32_t kAnimBankChunk = 0x00E34010;
constexpr uint32_t kAnimSkeletonChunk = 0x00E34009;

namespace QZGL4Anim {

// The bank's table, read through the library's bank interface.
class FnAnimBank {
public:
    virtual void SetData(const uint8_t* bank) = 0;
    virtual uint32_t GetCount() const = 0;
    virtual uint8_t* FindByName(const char* name) const = 0;
    virtual uint8_t* GetAnimation(uint32_t i) const = 0;
    virtual const char* GetName(uint32_t i) const = 0;
    virtual int IndexOfName(const char* name) const = 0;
    virtual uint32_t GetBankInfo() const = 0;
    virtual ~FnAnimBank() = default;
};

class FnDefaultAnimBank final : public FnAnimBank {
public:
    void SetData(const uint8_t* bank) override { mBank = bank; }
    uint32_t GetCount() const override { return mBank ? RdU32(mBank + 4) : 0; }
    uint8_t* FindByName(const char* name) const override;
    uint8_t* GetAnimation(uint32_t i) const override;
    const char* GetName(uint32_t i) const override;
    int IndexOfName(const char* name) const override;
    uint32_t GetBankInfo() const override { return mBank ? RdU32(mBank + 8) : 0; }

private:
    const uint8_t* mBank = nullptr;
};

} // namespace QZGL4Anim

class CAnimBank {
public:
    virtual ~CAnimBank() = default;
    CAnimBank* next = nullptr;
    CAnimBank* prev = nullptr;
};

class CQRVAnimBank final : public CAnimBank {
public:
    ~CQRVAnimBank() override = default;
    uint8_t loaded = 0;
    QZGL4Anim::FnDefaultAnimBank* table = nullptr;
    uint8_t* bank = nullptr; // the AnimationBank object, or null
    QZGL4::DynamicLoader* loader = nullptr;
    uint32_t imageSize = 0;
    ChunkHeader* chunk = nullptr;
};

struct CAnimSkeleton {
    CAnimSkeleton* next;
    CAnimSkeleton* prev;
    uint8_t found;
    ChunkHeader* chunk;
    const char* name;
    uint32_t nameKey;
    uint8_t hasImage;
    QZGL4::DynamicLoader* loader;
    uint32_t imageSize;
    const QZGL4Anim::Skeleton* skeleton; // null when the image had none
};

int LoadBankChunk(ChunkHeader* chunk);
int UnloadBankChunk(ChunkHeader* chunk);
int LoadSkeletonChunk(ChunkHeader* chunk);
int UnloadSkeletonChunk(ChunkHeader* chunk);

bool FindAnimation(uint32_t nameKey, CQRVAnimBank** bank, int* index);
// The bound animation object of a bank entry (compound from the pool, or the
// in-place object); null for other types.
QZGL4Anim::FnAnim* CreateAnimation(CQRVAnimBank* bank, int index);
CAnimSkeleton* FindSkeleton(uint32_t nameKey);
// The first skeleton record made from a chunk, or null.
CAnimSkeleton* SkeletonOfChunk(const ChunkHeader* chunk);
// Whether a skeleton object lies whole inside its image, with parents before
// children and mirror bones inside the skeleton.
bool CheckSkeleton(const uint8_t* base, uint32_t size, const uint8_t* skeleton);

// The first loaded bank (follow next for the others), or null.
CQRVAnimBank* FirstLoadedBank();
// Loaded banks and skeletons (tests).
int LoadedBankCount();
int LoadedSkeletonCount();
bool BankSlotPoolExists();
bool SkeletonSlotPoolExists();
// At process exit: every skeleton still listed is returned to its pool.
void ReleaseSkeletonsAtExit();
