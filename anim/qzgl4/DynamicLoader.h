#pragma once
// The bank loader: links a relocatable 32-bit little-endian ELF image in place
// where it was loaded. Typed names ("__T:::N") are rewritten in place to N
// with type T, symbols are hashed into 256 ELF-hash buckets, imports are
// resolved against the images loaded before (newest first), the owner's
// resolver and the global symbols, relocations 2, 4, 5 and 6 are applied, and
// the constructor registered for a symbol's type runs for every symbol
// defined here (never for "RenderMethod").
//
// An image is outside data: the headers, every section's offset and size,
// symbol and string indices and every relocation's target (inside its
// section) are checked before anything is changed, and a constructor may
// refuse its object. A refused image changes nothing and links nothing.
//
// Game thread only: the list of loaded images and the pools take no lock.
#include <cstdint>

namespace QZGL4 {

class DynamicLoader;

// {value, name}: the named-symbol registries. Open addressing over a table
// that doubles when full; lookups that miss go to the fallbacks in order.
struct SymbolEntry {
    uintptr_t value;
    char name[1];
};
class SymbolPool {
public:
    using Fallback = uintptr_t (*)(const char* name, int* found);
    SymbolPool() = default;
    ~SymbolPool();
    SymbolPool(const SymbolPool&) = delete;
    SymbolPool& operator=(const SymbolPool&) = delete;
    // Stores a copy of the name with the value; the stored name.
    const char* Add(const char* name, uintptr_t value);
    uintptr_t Find(const char* name, int* found) const;
    void AddFallback(Fallback lookup);
    // Frees every entry and fallback; the capacity is kept.
    void Clear();
    uint32_t Count() const { return mCount; }
    uint32_t Capacity() const { return mCapacity; }
    static uint32_t Hash(const char* name);

private:
    void Insert(SymbolEntry* entry);
    struct FallbackNode {
        Fallback lookup;
        FallbackNode* next;
    };
    uint32_t mCount = 0;
    uint32_t mCapacity = 0;
    SymbolEntry** mTable = nullptr;
    FallbackNode* mFallbacks = nullptr;
};

SymbolPool& TypeConstructors();
SymbolPool& TypeDestructors();
SymbolPool& GlobalSymbols();
SymbolPool& RuntimeAllocators();
SymbolPool& RuntimeFrees();
void ClearSymbolPools();

// A type's constructor: false refuses the object (and so the image).
using TypeConstructor = bool (*)(void* address, DynamicLoader* loader, const char* name);
using TypeDestructor = void (*)(void* address);
// A runtime allocator: (name after the prefix, loader, size out, done out,
// whole name) → pointer; its free function (pointer, size).
using RuntimeAllocator = void* (*)(const char*, DynamicLoader*, uint32_t*, int*, const char*);
using RuntimeFree = void (*)(void*, uint32_t);
using Resolver = uintptr_t (*)(const char* name, int* found);

struct SymbolInfo {
    const char* name = nullptr;
    const char* type = nullptr;
    uintptr_t address = 0;
    bool definedHere = false;
};

struct DynamicSymbolTable;

class DynamicLoader {
public:
    DynamicLoader() = default;
    ~DynamicLoader();
    DynamicLoader(const DynamicLoader&) = delete;
    DynamicLoader& operator=(const DynamicLoader&) = delete;

    // Links the image at base and runs its constructors. False when the
    // image is refused: then nothing of it was changed or linked, and the
    // reason is in Error().
    bool Load(void* base, uint32_t size, Resolver resolver);
    void Unload();
    uint32_t GetSymbolCount() const;
    SymbolInfo GetSymbolInfo(uint32_t index) const;
    bool FindSymbolByType(const char* type, uint32_t* index, SymbolInfo* info) const;
    bool FindSymbolAddressByType(const char* type, uint32_t* index, uintptr_t* address) const;
    bool IsLinked() const { return mLinked; }
    uint8_t* Base() const { return mBase; }
    uint32_t Size() const { return mSize; }
    uint32_t ConstructorCalls() const { return mConstructorCalls; }
    const char* Error() const { return mError; }

private:
    bool Check();
    void RewriteTypedNames();
    void BuildHash();
    void Relocate();
    bool RunConstructors();
    void Forget();
    uint8_t* SectionData(uint32_t index) const;
    bool Refuse(const char* why);

    struct Destructor {
        TypeDestructor destructor;
        void* object;
    };
    struct RuntimeAllocation {
        RuntimeFree free;
        void* pointer;
        uint32_t size;
        RuntimeAllocation* next;
    };

    DynamicSymbolTable* mTable = nullptr;
    uint32_t mConstructorCalls = 0;
    Destructor* mDestructors = nullptr;
    uint32_t mDestructorCapacity = 0;
    RuntimeAllocation* mRuntime = nullptr;
    uint8_t* mBase = nullptr;
    uint32_t mSize = 0;
    Resolver mResolver = nullptr;
    bool mLinked = false;
    const char* mError = "";
    // Checked section layout, filled by Check.
    uint32_t mSectionCount = 0;
    uint8_t* mSections = nullptr;
    uint32_t mSymtab = 0, mStrtab = 0, mShstrtab = 0;
};

// ELF hash of a name.
uint32_t ElfHash(const char* name);
// The images loaded now, newest first (tests).
int LoadedImageCount();

} // namespace QZGL4
