/*
 * Loads, measures and unloads the attribute vaults of gameplay packs and hands out their runtime
 * memory. A pack's data part is registered before its vault loads and unregistered once the vault
 * is released. A race pack first loads through a pool allocator, whose byte total becomes the size
 * of the attribute block used when the pack later loads into a race buffer. That buffer holds the
 * data part, the attribute block and the runtime block, in that order. Unloading swaps the pack's
 * own allocator back in while its attribute memory is given up.
 */
#include "gameplay/GameplayPack.h"

#include "attrib/Database.h"
#include "attrib/Key.h"
#include "attrib/Vault.h"
#include "core/Console.h"
#include "core/MemoryPool.h"
#include "core/Timer.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRuntimeInstance.h"
#include "gameplay/GameplayClass.h"
#include "world/collision/WTrigger.h"

#include <cstdio>
#include <cstring>
#include <vector>

void* PreloadingAttribAllocator::Allocate(uint32_t size) {
    void* block = PoolMallocImpl(static_cast<int>(Attrib::RoundAttribSize(size)), "GManager Temp",
                                 static_cast<unsigned>(mPool));
    // A failed request is not counted, because Preload turns this total into the size of the race
    // pack's attribute block.
    if (block) CountAllocation(size);
    return block;
}

void PreloadingAttribAllocator::Free(void* block, uint32_t size) {
    if (!block) return;
    PoolFree(block);
    CountFree(size);
}

uint32_t PreloadingAttribAllocator::GetFreeBytes() {
    const int free = GetPoolTotalFree(mPool);
    // A negative pool answer becomes 0; the cast alone would turn it into a huge size.
    return free > 0 ? static_cast<uint32_t>(free) : 0;
}

BlockLoadingAttribAllocator::BlockLoadingAttribAllocator(void* block, uint32_t size)
    : mBlock(static_cast<uint8_t*>(block)), mSize(size), mRemaining(size) {}

void* BlockLoadingAttribAllocator::Allocate(uint32_t size) {
    const uint32_t rounded = Attrib::RoundAttribSize(size);
    // The cursor test is needed because Free raises mRemaining without moving the cursor. With a
    // 64-byte block, a 20-byte request takes 32; after it is freed mRemaining is 64 again, yet a
    // 40-byte request (48 rounded) is refused since only 32 bytes lie past the cursor.
    if (size > mSize || rounded > mRemaining || rounded > mSize - mCursor) return nullptr;
    void* piece = mBlock + mCursor;
    mCursor += rounded;
    mRemaining -= rounded;
    CountAllocation(size);
    return piece;
}

void BlockLoadingAttribAllocator::Free(void* block, uint32_t size) {
    if (!block) return;
    const uint32_t rounded = Attrib::RoundAttribSize(size);
    // The count is capped at mSize, so surplus frees cannot push it past the block.
    mRemaining = rounded > mSize - mRemaining ? mSize : mRemaining + rounded;
    CountFree(size);
}

namespace {

struct PartNames {
    char bin[80];
    char vlt[80];
    // Names of up to 75 characters fit with their four-character suffix; snprintf cuts a longer
    // one but still terminates it.
    explicit PartNames(const char* name) {
        std::snprintf(bin, sizeof(bin), "%s.bin", name);
        std::snprintf(vlt, sizeof(vlt), "%s.vlt", name);
    }
};

// Unloading writes 0 to loadTick, so a clock reading of 0 is returned as 1 to keep the two apart.
uint32_t LoadTick() {
    const uint32_t t = GetTicks();
    return t ? t : 1;
}

} // namespace

bool GameplayPack::LoadResident(const uint8_t* image, uint32_t imageSize) {
    // The sums are made in 64 bits so that a large offset plus size cannot wrap and pass the test.
    if (vault || uint64_t(binOffset) + binSize > imageSize || uint64_t(vltOffset) + vltSize > imageSize)
        return false;
    const PartNames names(name);
    // An empty data part still gets a 16-byte block, so null can only mean that the pool had no
    // memory.
    void* copy = PoolMallocImpl(static_cast<int>(binSize ? binSize : 16), "GameplayPack bin", 0);
    if (!copy) {
        ConsolePrintf("GameplayPack: no memory for the %u-byte data part of \"%s\"\n", binSize, name);
        return false;
    }
    std::memcpy(copy, image + binOffset, binSize);
    if (!Attrib::RegisterVaultData(names.bin, copy, binSize)) {
        ConsolePrintf("GameplayPack: cannot register \"%s\"\n", names.bin);
        PoolFree(copy);
        return false;
    }
    Attrib::Vault* loaded = Attrib::Vault::Load(names.vlt, image + vltOffset, vltSize);
    if (!loaded) {
        ConsolePrintf("GameplayPack: the vault \"%s\" was refused\n", names.vlt);
        // The name is unregistered before its bytes are freed, so the registry does not keep an
        // entry for released memory.
        Attrib::UnregisterVaultData(names.bin);
        PoolFree(copy);
        return false;
    }
    vault = loaded;
    residentBin = copy;
    collectionCount = loaded->GetCollectionCount();
    flags |= kResident;
    vaultKey = Attrib::StringToKey(names.vlt);
    loadTick = LoadTick();
    return true;
}

bool GameplayPack::Preload(uint8_t* image, uint32_t imageSize, LoggingAttribAllocator* preloader, int index) {
    if (vault || !preloader || uint64_t(binOffset) + binSize > imageSize ||
        uint64_t(vltOffset) + vltSize > imageSize)
        return false;
    const PartNames names(name);
    // The registered bytes lie in the image itself, so the image has to stay in place until
    // ReleaseVault.
    if (!Attrib::RegisterVaultData(names.bin, image + binOffset, binSize)) {
        ConsolePrintf("GameplayPack: cannot register \"%s\"\n", names.bin);
        return false;
    }
    Attrib::IAttribAllocator* previous = Attrib::SetAllocator(preloader);
    Attrib::Vault* loaded = Attrib::Vault::Load(names.vlt, image + vltOffset, vltSize);
    // The former allocator returns before the result is tested, so a refused vault does not leave
    // this one installed.
    Attrib::SetAllocator(previous);
    if (!loaded) {
        ConsolePrintf("GameplayPack: the vault \"%s\" was refused\n", names.vlt);
        Attrib::UnregisterVaultData(names.bin);
        return false;
    }
    vault = loaded;
    loaded->SetPackIndex(index);
    // This is the running total with frees not subtracted, which suits LoadRace: its block
    // allocator does not reuse freed pieces either.
    attribMemory = preloader->AllocatedBytes();
    allocator = preloader;
    collectionCount = loaded->GetCollectionCount();
    return true;
}

bool GameplayPack::LoadRace(uint8_t* buffer, uint32_t bufferSize, const uint8_t* vlt) {
    if (vault || !buffer || BufferNeed() > bufferSize) return false;
    const PartNames names(name);
    if (!Attrib::RegisterVaultData(names.bin, buffer, binSize)) {
        ConsolePrintf("GameplayPack: cannot register \"%s\"\n", names.bin);
        return false;
    }
    auto* block = new BlockLoadingAttribAllocator(buffer + binSize, attribMemory);
    Attrib::IAttribAllocator* previous = Attrib::SetAllocator(block);
    Attrib::Vault* loaded = Attrib::Vault::Load(names.vlt, vlt, vltSize);
    Attrib::SetAllocator(previous);
    if (!loaded) {
        ConsolePrintf("GameplayPack: the vault \"%s\" was refused\n", names.vlt);
        Attrib::UnregisterVaultData(names.bin);
        delete block;
        return false;
    }
    vault = loaded;
    allocator = block;
    collectionCount = loaded->GetCollectionCount();
    attribStart = buffer + binSize;
    // With a binSize of 4096 and an attribMemory of 2048, attributes start at byte 4096 of the
    // buffer and the runtime block at 6144.
    runtimeBlock = attribStart + attribMemory;
    loadTick = LoadTick();
    return true;
}

void* GameplayPack::ClaimRuntime(uint32_t* cursor, uint32_t bytes) const {
    // Testing the cursor first keeps the subtraction from wrapping. With a runtimeSize of 256 and
    // a cursor of 240, 16 bytes fit; 32 give null and leave the cursor alone.
    if (!runtimeBlock || !cursor || *cursor > runtimeSize || bytes > runtimeSize - *cursor) return nullptr;
    void* at = runtimeBlock + *cursor;
    *cursor += bytes;
    return at;
}

void GameplayPack::DestroyRuntime() {
    OnRacePackUnloading(this);
    Attrib::IAttribAllocator* previous = IsResident() ? nullptr : Attrib::SetAllocator(allocator);
    if (runtimeTable) {
        GRuntimeInstanceFactory::Destroy(this);
        WTriggerManager::Clear();
    }
    runtimeTable = nullptr;
    // A resident pack's runtime block is a pool block of its own; a race pack's lies inside the
    // race buffer and is merely forgotten in ReleaseVault.
    if (IsResident() && runtimeBlock) {
        PoolFree(runtimeBlock);
        runtimeBlock = nullptr;
    }
    if (!IsResident()) Attrib::SetAllocator(previous);
    loadTick = 0;
}

void GameplayPack::ReleaseCollections() {
    if (!vault) return;
    Attrib::Class* cls = GameplayClass();
    if (!cls) return;
    // The collections are gathered first because releasing them during the key walk could break
    // the step to the next key.
    std::vector<const Attrib::Collection*> mine;
    for (uint32_t key = cls->GetFirstCollectionKey(); key; key = cls->GetNextCollectionKey(key)) {
        const Attrib::Collection* c = cls->GetCollection(key);
        if (c && c->GetVault() == vault) mine.push_back(c);
    }
    Attrib::IAttribAllocator* previous = IsResident() ? nullptr : Attrib::SetAllocator(allocator);
    for (const Attrib::Collection* c : mine) {
        vault->ReleaseCollection(c);
        Attrib::Database::Get().CollectGarbage();
    }
    if (!IsResident()) Attrib::SetAllocator(previous);
}

void GameplayPack::ReleaseVault() {
    const PartNames names(name);
    if (vault) {
        Attrib::IAttribAllocator* previous = IsResident() ? nullptr : Attrib::SetAllocator(allocator);
        // The allocator must outlive this call, which may free attribute memory through it; it is
        // deleted further down.
        Attrib::Vault::Release(vault->GetKey());
        if (!IsResident()) Attrib::SetAllocator(previous);
        vault = nullptr;
        Attrib::UnregisterVaultData(names.bin);
    }
    if (!IsResident()) {
        delete allocator;
        allocator = nullptr;
        attribStart = nullptr;
        runtimeBlock = nullptr;
    } else {
        PoolFree(residentBin);
        residentBin = nullptr;
        flags &= ~uint32_t(kResident);
    }
    loadTick = 0;
}
