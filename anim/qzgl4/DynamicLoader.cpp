/*
 * Links a 32-bit little-endian ELF object in place, inside the caller's buffer, and keeps the name
 * pools that the link draws on. Load validates the whole image in Check, splits type prefixes off
 * the names, hashes the symbols, joins the image to the gImages list, applies relocations and then
 * runs per-type constructors. Imports are searched for in the other loaded images, then the
 * resolver, the global pool and the runtime allocators. Unload undoes the link by leaving the
 * list, destroying the objects and freeing runtime allocations. The pools and gImages are shared
 * by all loaders, so types and globals must be registered before an image that needs them is
 * loaded.
 */
#include "anim/qzgl4/DynamicLoader.h"

#include "anim/qzgl4/MemoryPoolManager.h"
#include "core/CheckedData.h"

#include <cstring>
#include <new>

namespace QZGL4 {

using QZGL4Anim::LibAlloc;
using QZGL4Anim::LibFree;

// ---- symbol pools ------------------------------------------------------------

uint32_t SymbolPool::Hash(const char* name) {
    // Each step computes h ^ c ^ (h << 5), with c sign-extended, so bytes from 0x80 up also flip
    // the upper 24 bits. For "ab": 97 after the first letter, then 97 ^ 98 ^ 3104 = 3107.
    uint32_t h = 0;
    for (const signed char* p = reinterpret_cast<const signed char*>(name); *p != 0; ++p)
        h = h ^ static_cast<uint32_t>(static_cast<int32_t>(*p)) ^ (h << 5);
    return h;
}

SymbolPool::~SymbolPool() {
    Clear();
    LibFree(mTable, mCapacity * sizeof(SymbolEntry*));
}

// Linear probing with no bound of its own: the table must have a free slot or the loop would not
// end. Add ensures this by growing first. The name is not compared, so adding the same name twice
// stores two entries.
void SymbolPool::Insert(SymbolEntry* entry) {
    uint32_t slot = Hash(entry->name) % mCapacity;
    while (mTable[slot] != nullptr)
        slot = (slot + 1) % mCapacity;
    mTable[slot] = entry;
}

// Copies the name and returns the copy. Growth moves entry pointers and not the entries
// themselves, so the returned pointer stays valid until Clear.
const char* SymbolPool::Add(const char* name, uintptr_t value) {
    if (mCapacity == 0) {
        mCapacity = static_cast<uint32_t>(QZGL4Anim::gSymbolPoolInitialCapacity);
        // A capacity of 0 would make the modulo in Insert divide by zero, and doubling it would
        // never grow the table.
        if (mCapacity == 0) mCapacity = 1;
        mTable = static_cast<SymbolEntry**>(
            LibAlloc(mCapacity * sizeof(SymbolEntry*), "QZGL4::SymbolPool::mpSymbolTable"));
        std::memset(mTable, 0, mCapacity * sizeof(SymbolEntry*));
    }
    // Growth waits until the table is completely full, which is why Find has to bound its probe by
    // a count and cannot rely on meeting an empty slot.
    if (mCount >= mCapacity) {
        SymbolEntry** old = mTable;
        const uint32_t oldCapacity = mCapacity;
        mCapacity *= 2;
        mTable = static_cast<SymbolEntry**>(
            LibAlloc(mCapacity * sizeof(SymbolEntry*), "QZGL4::SymbolPool::mpSymbolTable"));
        std::memset(mTable, 0, mCapacity * sizeof(SymbolEntry*));
        // Slots depend on the capacity, so each entry is hashed again for the new table. Insert
        // leaves mCount alone, and the entries were counted when first added.
        for (uint32_t i = 0; i < oldCapacity; ++i)
            if (old[i] != nullptr) Insert(old[i]);
        LibFree(old, oldCapacity * sizeof(SymbolEntry*));
    }
    const uint32_t length = static_cast<uint32_t>(std::strlen(name));
    // One block holds the value followed by the name and its terminator. Clear works out the same
    // size from the stored name, so the name's length must not change after this.
    auto* entry = static_cast<SymbolEntry*>(LibAlloc(sizeof(uintptr_t) + length + 1, "QZGL4::SymbolEntry"));
    entry->value = value;
    std::memcpy(entry->name, name, length + 1);
    Insert(entry);
    ++mCount;
    return entry->name;
}

// A stored value may itself be 0, so callers that must tell a hit from a miss need found; it may
// be null. The pool's own entries win over the fallbacks.
uintptr_t SymbolPool::Find(const char* name, int* found) const {
    if (mCapacity != 0) {
        uint32_t slot = Hash(name) % mCapacity;
        for (uint32_t n = 0; n <= mCapacity; ++n, slot = (slot + 1) % mCapacity) {
            const SymbolEntry* e = mTable[slot];
            // Entries are never removed singly, so an empty slot proves that the name is not
            // further along the probe.
            if (e == nullptr) break;
            if (std::strcmp(e->name, name) == 0) {
                if (found) *found = 1;
                return e->value;
            }
        }
    }
    // Fallbacks are asked in the order they were added, and the first one that sets ok ends the
    // search, even if its value is 0.
    for (const FallbackNode* f = mFallbacks; f != nullptr; f = f->next) {
        int ok = 0;
        const uintptr_t v = f->lookup(name, &ok);
        if (ok) {
            if (found) *found = 1;
            return v;
        }
    }
    if (found) *found = 0;
    return 0;
}

void SymbolPool::AddFallback(Fallback lookup) {
    auto* node = static_cast<FallbackNode*>(LibAlloc(sizeof(FallbackNode), "QZGL4::SymbolPool fallback"));
    node->lookup = lookup;
    node->next = nullptr;
    // Walks the links themselves rather than the nodes, so an empty list and a filled one are
    // appended to in the same way.
    FallbackNode** tail = &mFallbacks;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = node;
}

// Drops entries and fallbacks but keeps the table and its capacity, with the slots set to null, so
// the pool can be filled again without a new allocation.
void SymbolPool::Clear() {
    for (uint32_t i = 0; i < mCapacity; ++i) {
        if (mTable[i] != nullptr) {
            LibFree(mTable[i], static_cast<uint32_t>(sizeof(uintptr_t) + std::strlen(mTable[i]->name) + 1));
            mTable[i] = nullptr;
        }
    }
    mCount = 0;
    while (mFallbacks != nullptr) {
        FallbackNode* next = mFallbacks->next;
        LibFree(mFallbacks, sizeof(FallbackNode));
        mFallbacks = next;
    }
}

namespace {
SymbolPool gPools[5];
} // namespace

// The constructor, destructor, allocator and free pools are looked up by type name; the global
// pool is looked up by symbol name.
SymbolPool& TypeConstructors() {
    return gPools[0];
}
SymbolPool& TypeDestructors() {
    return gPools[1];
}
SymbolPool& GlobalSymbols() {
    return gPools[2];
}
SymbolPool& RuntimeAllocators() {
    return gPools[3];
}
SymbolPool& RuntimeFrees() {
    return gPools[4];
}
void ClearSymbolPools() {
    for (SymbolPool& p : gPools)
        p.Clear();
}

// ---- images ---------------------------------------------------------------------

uint32_t ElfHash(const char* name) {
    // Folding the top four bits back in keeps h below 2^28. For "ab": 0x61, then 0x610 + 0x62 =
    // 0x672, which falls in bucket 0x72 once the callers mask it with 0xFF.
    uint32_t h = 0;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(name); *p != 0; ++p) {
        h = (h << 4) + *p;
        const uint32_t g = h & 0xF0000000u;
        if (g != 0) h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

namespace {

// Sizes of the ELF32 section header, symbol and REL relocation records, which are read by byte
// offset and not through structs.
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kSymbolSize = 16;
constexpr uint32_t kRelocationSize = 8;
// Ends a hash chain. Zero cannot do so, because it is a valid symbol index.
constexpr uint32_t kEmpty = 0xFFFFFFFFu;
constexpr uint32_t kMaxCheckedSections = 256;

// Copying the bytes allows any alignment, which matters because neither the buffer nor the offsets
// in it are checked for alignment. The value is read in host byte order.
uint32_t Rd32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t Rd16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void Wr32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
void Wr16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}

} // namespace

// Per-image link state, owned by the loader that made it. The strings, symbols and sections
// pointers lead into the caller's buffer, while chain and definedHere are separate allocations.
// Each bucket holds the index of its newest symbol and chain[i] gives the next one.
struct DynamicSymbolTable {
    DynamicSymbolTable* next;
    DynamicSymbolTable* prev;
    const char* strings;
    uint32_t stringSize;
    uint8_t relocated;
    uint32_t symbolCount;
    uint8_t* symbols;
    uint8_t* sections;
    uint32_t sectionCount;
    uint8_t* image;
    uint32_t buckets[256];
    uint32_t* chain;
    // Records which symbols the image defined before linking. Relocate rewrites the section index
    // of resolved imports to 1, so after that the symbol record can no longer tell the two apart.
    uint8_t* definedHere;
    DynamicLoader* owner;
    Resolver resolver;
};

namespace {

// Head of a doubly linked list with the newest image first, which is also the order in which
// imports are searched.
DynamicSymbolTable* gImages = nullptr;

uint8_t* SymbolAt(const DynamicSymbolTable* t, uint32_t i) {
    return t->symbols + i * kSymbolSize;
}
const char* SymbolName(const DynamicSymbolTable* t, uint32_t i) {
    return t->strings + Rd32(SymbolAt(t, i));
}
uint8_t* SectionAddress(const DynamicSymbolTable* t, uint32_t index) {
    return t->image + Rd32(t->sections + index * kSectionHeaderSize + 16);
}
// A defined symbol of an image by name (ELF-hash buckets).
bool LookupDefined(const DynamicSymbolTable* t, const char* name, uintptr_t* address) {
    for (uint32_t i = t->buckets[ElfHash(name) & 0xFF]; i != kEmpty; i = t->chain[i]) {
        // Resolved imports sit in the same chains and must be passed over, or an image would
        // export symbols that belong to another.
        if (!t->definedHere[i] || std::strcmp(SymbolName(t, i), name) != 0) continue;
        const uint8_t* s = SymbolAt(t, i);
        *address = reinterpret_cast<uintptr_t>(SectionAddress(t, Rd16(s + 14))) + Rd32(s + 4);
        return true;
    }
    return false;
}

} // namespace

int LoadedImageCount() {
    int n = 0;
    for (DynamicSymbolTable* t = gImages; t != nullptr; t = t->next)
        ++n;
    return n;
}

DynamicLoader::~DynamicLoader() {
    if (mLinked) Unload();
}

// Keeps the pointer and does not copy the text, so it needs a string that outlives the loader's
// use of it, such as a literal.
bool DynamicLoader::Refuse(const char* why) {
    mError = why;
    return false;
}

uint8_t* DynamicLoader::SectionData(uint32_t index) const {
    return mBase + Rd32(mSections + index * kSectionHeaderSize + 16);
}

// Later steps read offsets, indices and strings without testing them again, so a new use of an
// image field needs its check here. Nothing in the image is changed before this returns true.
bool DynamicLoader::Check() {
    using CheckedData::ArrayInside;
    using CheckedData::RangeInside;
    if (mSize < 52) return Refuse("the image is shorter than its header");
    if (std::memcmp(mBase,
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        mBase[4] != 1 || mBase[5] != 1)
        return Refuse("the image is not a 32-bit little-endian object");
    const uint32_t shoff = Rd32(mBase + 32);
    mSectionCount = Rd16(mBase + 48);
    mShstrtab = Rd16(mBase + 50);
    if (mSectionCount == 0 || !ArrayInside(mSize, shoff, mSectionCount, kSectionHeaderSize))
        return Refuse("the section headers leave the image");
    mSections = mBase + shoff;
    for (uint32_t i = 0; i < mSectionCount; ++i) {
        const uint8_t* h = mSections + i * kSectionHeaderSize;
        const uint32_t type = Rd32(h + 4);
        if (type == 0 || type == 8) continue; // no bytes in the image
        if (!RangeInside(mSize, Rd32(h + 16), Rd32(h + 20))) return Refuse("a section leaves the image");
    }
    // Sections, the header and the section table never share bytes: linking
    // rewrites names and applies relocations in place, and nothing it writes
    // may change what was checked.
    {
        struct Span {
            uint32_t begin, end;
        };
        Span spans[kMaxCheckedSections + 2];
        uint32_t n = 0;
        // Must come before the loop below, since it is what keeps spans within its fixed size: 256
        // sections plus the header and the section table.
        if (mSectionCount > kMaxCheckedSections) return Refuse("the image has too many sections");
        spans[n++] = {0, 52};
        spans[n++] = {shoff, shoff + mSectionCount * kSectionHeaderSize};
        for (uint32_t i = 0; i < mSectionCount; ++i) {
            const uint8_t* h = mSections + i * kSectionHeaderSize;
            const uint32_t type = Rd32(h + 4), size = Rd32(h + 20);
            if (type == 0 || type == 8 || size == 0) continue;
            spans[n++] = {Rd32(h + 16), Rd32(h + 16) + size};
        }
        // Ranges are half open, so neighbours may touch: 0 to 52 and 52 to 80 pass, while 0 to 52
        // and 48 to 80 are refused. Empty sections were left out above.
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = i + 1; j < n; ++j)
                if (spans[i].begin < spans[j].end && spans[j].begin < spans[i].end)
                    return Refuse("two sections of the image overlap");
    }
    if (mShstrtab >= mSectionCount) return Refuse("the section-name table is missing");
    const uint8_t* names = mSections + mShstrtab * kSectionHeaderSize;
    const uint32_t namesSize = Rd32(names + 20);
    // The type is tested before the last byte is read, because sections of type 0 or 8 skipped the
    // range check. A zero last byte means that a name starting anywhere in the table also ends
    // inside it.
    if (Rd32(names + 4) != 3 || namesSize == 0 || SectionData(mShstrtab)[namesSize - 1] != 0)
        return Refuse("the section-name table is damaged");
    const char* nameBase = reinterpret_cast<const char*>(SectionData(mShstrtab));
    // Index 0 stands for "not present". Where several sections match, the first one is used.
    mSymtab = mStrtab = 0;
    for (uint32_t i = 0; i < mSectionCount; ++i) {
        const uint8_t* h = mSections + i * kSectionHeaderSize;
        const uint32_t nameOffset = Rd32(h);
        if (nameOffset >= namesSize) return Refuse("a section name leaves its table");
        const char* name = nameBase + nameOffset;
        const uint32_t type = Rd32(h + 4);
        if (type == 2 && std::strcmp(name, ".symtab") == 0 && mSymtab == 0) mSymtab = i;
        if (type == 3 && std::strcmp(name, ".strtab") == 0 && mStrtab == 0) mStrtab = i;
    }
    uint32_t symbolCount = 0;
    uint32_t stringSize = 0;
    if (mSymtab != 0) {
        // A partial record at the end is dropped by the division, here and in Load, so both see
        // the same count.
        symbolCount = Rd32(mSections + mSymtab * kSectionHeaderSize + 20) / kSymbolSize;
        if (symbolCount != 0) {
            if (mStrtab == 0) return Refuse("the image has symbols but no .strtab");
        }
    }
    if (mStrtab != 0) {
        stringSize = Rd32(mSections + mStrtab * kSectionHeaderSize + 20);
        if (stringSize == 0 || SectionData(mStrtab)[stringSize - 1] != 0)
            return Refuse("the string table is not terminated");
    }
    for (uint32_t i = 0; i < symbolCount; ++i) {
        const uint8_t* s = SectionData(mSymtab) + i * kSymbolSize;
        if (Rd32(s) >= stringSize) return Refuse("a symbol name leaves the string table");
        // A section index of 0, or one at or past the section count, marks the symbol as an
        // import; BuildHash applies the same test.
        const uint16_t shndx = Rd16(s + 14);
        if (shndx != 0 && shndx < mSectionCount) {
            const uint8_t* h = mSections + shndx * kSectionHeaderSize;
            const uint32_t type = Rd32(h + 4);
            if (type == 0 || type == 8) return Refuse("a symbol is defined in a section without bytes");
            // A value equal to the section size is allowed, so a symbol may mark the end of its
            // section.
            if (Rd32(s + 4) > Rd32(h + 20)) return Refuse("a symbol lies outside its section");
        }
    }
    for (uint32_t i = 0; i < mSectionCount; ++i) {
        const uint8_t* h = mSections + i * kSectionHeaderSize;
        if (Rd32(h + 4) != 9) continue;
        const uint32_t size = Rd32(h + 20);
        const uint32_t target = Rd32(h + 28);
        if (size % kRelocationSize != 0) return Refuse("a relocation table has a partial entry");
        if (size == 0) continue;
        // The symbol table the relocations name: ".symtab" normally, but any
        // symbol table section will do (its symbols are then seen by these
        // relocations only).
        const uint32_t link = Rd32(h + 24);
        if (link == 0 || link >= mSectionCount || Rd32(mSections + link * kSectionHeaderSize + 4) != 2)
            return Refuse("a relocation table names no symbol table");
        const uint32_t linkCount = Rd32(mSections + link * kSectionHeaderSize + 20) / kSymbolSize;
        if (target == 0 || target >= mSectionCount) return Refuse("a relocation names no target section");
        const uint8_t* th = mSections + target * kSectionHeaderSize;
        const uint32_t targetType = Rd32(th + 4);
        if (targetType == 0 || targetType == 8) return Refuse("a relocation's section has no bytes");
        // Relocations change data, never the tables the link reads.
        if (targetType == 2 || targetType == 3 || targetType == 9)
            return Refuse("a relocation would change the image's own tables");
        const uint32_t targetSize = Rd32(th + 20);
        const uint8_t* r = SectionData(i);
        for (uint32_t k = 0; k < size / kRelocationSize; ++k, r += kRelocationSize) {
            // Four bytes are required for each relocation type, although two of the types write
            // just two, because Relocate reads a full word before it looks at the type.
            if (!RangeInside(targetSize, Rd32(r), 4))
                return Refuse("a relocation's offset leaves its section");
            // The upper 24 bits are the symbol index and the low byte is the type: 0x00000502
            // means symbol 5, type 2.
            const uint32_t si = Rd32(r + 4) >> 8;
            if (si >= linkCount) return Refuse("a relocation names no symbol");
            if (link == mSymtab) continue; // checked with the symbol table above
            const uint8_t* sym = SectionData(link) + si * kSymbolSize;
            const uint16_t shndx = Rd16(sym + 14);
            if (shndx != 0 && shndx < mSectionCount) {
                const uint8_t* sh = mSections + shndx * kSectionHeaderSize;
                if (Rd32(sh + 4) == 0 || Rd32(sh + 4) == 8)
                    return Refuse("a symbol is defined in a section without bytes");
                if (Rd32(sym + 4) > Rd32(sh + 20)) return Refuse("a symbol lies outside its section");
            } else if (Rd32(sym) >= stringSize) {
                // An import is found by its name, read from ".strtab".
                return Refuse("a symbol name leaves the string table");
            }
        }
    }
    return true;
}

// Must run before BuildHash, which hashes the shortened names. Each entry keeps its start offset,
// so the symbol records need no change.
void DynamicLoader::RewriteTypedNames() {
    if (mStrtab == 0) return;
    char* strings = reinterpret_cast<char*>(SectionData(mStrtab));
    const uint32_t size = Rd32(mSections + mStrtab * kSectionHeaderSize + 20);
    uint32_t at = 0;
    while (at < size) {
        char* entry = strings + at;
        const uint32_t length = static_cast<uint32_t>(std::strlen(entry));
        if (length > 2 && entry[0] == '_' && entry[1] == '_') {
            char* mark = std::strstr(entry + 2, ":::");
            if (mark != nullptr) {
                // "__T:::N" becomes "N\0\x7fT\0" over the same bytes.
                const uint32_t typeLength = static_cast<uint32_t>(mark - (entry + 2));
                // Takes off two underscores and three colons. "__Tex:::wood" has length 12 and
                // type length 3, which leaves 4 for "wood".
                const uint32_t nameLength = length - typeLength - 5;
                char type[256];
                const uint32_t keep = typeLength < sizeof(type) - 1 ? typeLength : sizeof(type) - 1;
                // The type is saved first because moving the name to the front overwrites it. The
                // new form needs name + type + 3 bytes and the old one had name + type + 6, so it
                // fits. Types longer than 255 characters are cut.
                std::memcpy(type, entry + 2, keep);
                std::memmove(entry, mark + 3, nameLength);
                entry[nameLength] = 0;
                entry[nameLength + 1] = 0x7F;
                std::memcpy(entry + nameLength + 2, type, keep);
                entry[nameLength + 2 + keep] = 0;
            }
        }
        // Uses the length from before the rewrite, so the scan steps over leftover bytes of the
        // old name and lands on the next entry.
        at += length + 1;
    }
}

void DynamicLoader::BuildHash() {
    DynamicSymbolTable* t = mTable;
    for (uint32_t& b : t->buckets)
        b = kEmpty;
    for (uint32_t i = 0; i < t->symbolCount; ++i) {
        const uint32_t bucket = ElfHash(SymbolName(t, i)) & 0xFF;
        // Pushes at the front of the chain, so of two defined symbols with the same name the one
        // with the higher index is found first.
        t->chain[i] = t->buckets[bucket];
        t->buckets[bucket] = i;
        const uint16_t shndx = Rd16(SymbolAt(t, i) + 14);
        t->definedHere[i] = shndx != 0 && shndx < t->sectionCount;
    }
}

void DynamicLoader::Relocate() {
    DynamicSymbolTable* t = mTable;
    if (t->relocated) return;
    // The patches add to what is already in the image, so a second pass would add each address
    // twice.
    t->relocated = 1;
    for (uint32_t sec = 0; sec < mSectionCount; ++sec) {
        const uint8_t* h = mSections + sec * kSectionHeaderSize;
        if (Rd32(h + 4) != 9) continue;
        if (Rd32(h + 20) == 0) continue;
        uint8_t* target = SectionData(Rd32(h + 28));
        const uint32_t link = Rd32(h + 24);
        uint8_t* symbols = SectionData(link);
        const uint8_t* r = SectionData(sec);
        for (uint32_t k = 0; k < Rd32(h + 20) / kRelocationSize; ++k, r += kRelocationSize) {
            uint8_t* P = target + Rd32(r);
            const uint32_t info = Rd32(r + 4);
            const uint32_t si = info >> 8;
            uint8_t* sym = symbols + si * kSymbolSize;
            uint32_t S = Rd32(sym + 4);
            if ((sym[12] & 15) >= 4) S = 0;
            const uint8_t other = sym[13];
            const uint16_t shndx = Rd16(sym + 14);
            // For .symtab the saved flag is used, since the section index may have been rewritten.
            // In other tables a resolved import reads as defined in section 1, which yields the
            // same address.
            const bool definedHere =
                link == mSymtab ? t->definedHere[si] != 0 : shndx != 0 && shndx < mSectionCount;
            if (definedHere) {
                S = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(SectionAddress(t, Rd16(sym + 14)))) +
                    Rd32(sym + 4);
            } else if (other >= 2 && other <= 5) {
                // Resolved by an earlier relocation: the rewritten value.
                S = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(SectionAddress(t, 1))) + Rd32(sym + 4);
            } else {
                const char* name = t->strings + Rd32(sym);
                uintptr_t found = 0;
                // Names the source that resolved the import and hides the loop counter k inside
                // this block: 2 is another image, 3 the resolver, 4 the global pool, 5 a runtime
                // allocation. While it is 0 the next source is tried; if it stays 0, S keeps the
                // value set above and the relocation is still applied.
                uint8_t k = 0;
                for (DynamicSymbolTable* o = gImages; o != nullptr && k == 0; o = o->next)
                    if (o != t && LookupDefined(o, name, &found)) k = 2;
                int ok = 0;
                if (k == 0 && mResolver != nullptr) {
                    found = mResolver(name, &ok);
                    if (ok) k = 3;
                }
                if (k == 0) {
                    found = GlobalSymbols().Find(name, &ok);
                    if (ok) k = 4;
                }
                static const char kRuntime[] = "RUNTIME_ALLOC::";
                // The object is created on demand. "__Tex:::RUNTIME_ALLOC::shadow" has become
                // "RUNTIME_ALLOC::shadow" with type "Tex", so the "Tex" allocator is called with
                // "shadow".
                if (k == 0 && std::strncmp(name, kRuntime, sizeof(kRuntime) - 1) == 0) {
                    const char* type = "";
                    const char* end = name + std::strlen(name);
                    // The bound is tested first, because the name may be the last one in the
                    // table, with nothing after its terminator.
                    if (static_cast<uint32_t>(end + 2 - t->strings) < t->stringSize && end[1] == 0x7F)
                        type = end + 2;
                    const uintptr_t allocator = RuntimeAllocators().Find(type, &ok);
                    if (ok && allocator != 0) {
                        uint32_t size = 0;
                        int done = 0;
                        void* p = reinterpret_cast<RuntimeAllocator>(allocator)(name + sizeof(kRuntime) - 1,
                                                                                this, &size, &done, name);
                        if (done && p != nullptr) {
                            auto* node = static_cast<RuntimeAllocation*>(
                                LibAlloc(sizeof(RuntimeAllocation), "QZGL4::runtime allocation"));
                            int hasFree = 0;
                            const uintptr_t f = RuntimeFrees().Find(type, &hasFree);
                            node->free = hasFree ? reinterpret_cast<RuntimeFree>(f) : nullptr;
                            node->pointer = p;
                            node->size = size;
                            // Added at the front, so Unload frees the newest allocation first.
                            node->next = mRuntime;
                            mRuntime = node;
                            found = reinterpret_cast<uintptr_t>(p);
                            k = 5;
                        }
                    }
                }
                if (k != 0) {
                    // Stores the result in the symbol so that later relocations reuse it, and a
                    // runtime object is not allocated again. The value is relative to section 1
                    // and wraps modulo 2^32: with the section at 0x1000 and found at 0x800 it
                    // becomes 0xFFFFF800, and adding 0x1000 gives 0x800 again.
                    if (mSectionCount > 1) {
                        Wr16(sym + 14, 1);
                        Wr32(sym + 4, static_cast<uint32_t>(
                                          found - reinterpret_cast<uintptr_t>(SectionAddress(t, 1))));
                        sym[13] = k;
                    }
                    S = static_cast<uint32_t>(found);
                }
            }
            const uint32_t word = Rd32(P);
            switch (info & 0xFF) {
            case 2:
                Wr32(P, word + S);
                break;
            case 4:
                // Keeps the top 6 bits and adds the address in units of four to the low 26. Word
                // 0x0C000010 with S 0x00400000 becomes 0x0C100010.
                Wr32(P, (word & 0xFC000000u) | ((word + (S >> 2)) & 0x03FFFFFFu));
                break;
            case 5:
                // Types 5 and 6 patch a 16-bit field with the upper and lower half of S: for
                // 0x12345678 they add 0x1234 and 0x5678. A carry out of the field is dropped, and
                // the two bytes after it stay as they were.
                Wr16(P, static_cast<uint16_t>(Rd16(P) + (S >> 16)));
                break;
            case 6:
                Wr16(P, static_cast<uint16_t>(Rd16(P) + S));
                break;
            default:
                break;
            }
        }
    }
}

// Runs after Relocate so that constructors see patched pointers. The first pass counts the symbols
// to size the destructor list; the second calls constructors in symbol order.
bool DynamicLoader::RunConstructors() {
    uint32_t count = 0;
    for (uint32_t i = 0; i < GetSymbolCount(); ++i) {
        const SymbolInfo info = GetSymbolInfo(i);
        int ok = 0;
        if (mTable->definedHere[i]) TypeConstructors().Find(info.type, &ok);
        if (ok) ++count;
    }
    mDestructorCapacity = count;
    mDestructors =
        count
            ? static_cast<Destructor*>(LibAlloc(count * sizeof(Destructor), "QZGL4::dynamic destructor list"))
            : nullptr;
    mConstructorCalls = 0;
    for (uint32_t i = 0; i < GetSymbolCount(); ++i) {
        if (!mTable->definedHere[i]) continue;
        const SymbolInfo info = GetSymbolInfo(i);
        int ok = 0;
        const uintptr_t ctor = TypeConstructors().Find(info.type, &ok);
        // The first pass counted these objects too, so the list may have spare room but cannot
        // overflow.
        if (!ok || std::strcmp(info.type, "RenderMethod") == 0) continue;
        // A type registered with a constructor of 0 is not called but still gets its destructor
        // recorded. An object whose constructor fails is not recorded, so Unload does not destroy
        // it.
        if (ctor != 0 && !reinterpret_cast<TypeConstructor>(ctor)(reinterpret_cast<void*>(info.address), this,
                                                                  info.name)) {
            return Refuse("an object of the image is damaged");
        }
        int hasDtor = 0;
        const uintptr_t dtor = TypeDestructors().Find(info.type, &hasDtor);
        mDestructors[mConstructorCalls++] = {hasDtor ? reinterpret_cast<TypeDestructor>(dtor) : nullptr,
                                             reinterpret_cast<void*>(info.address)};
    }
    return true;
}

// The caller keeps ownership of the buffer and must leave it in place while the image is linked.
// Names, symbols and data are edited there, so loading again needs a fresh copy of the image, not
// bytes that were linked before.
bool DynamicLoader::Load(void* base, uint32_t size, Resolver resolver) {
    if (mLinked) Unload();
    mBase = static_cast<uint8_t*>(base);
    mSize = size;
    mResolver = resolver;
    mError = "";
    mTable = nullptr;
    mDestructors = nullptr;
    mRuntime = nullptr;
    mConstructorCalls = 0;
    if (mBase == nullptr || !Check()) return false;
    RewriteTypedNames();
    auto* t =
        static_cast<DynamicSymbolTable*>(LibAlloc(sizeof(DynamicSymbolTable), "QZGL4::DynamicSymbolTable"));
    std::memset(t, 0, sizeof(*t));
    t->sections = mSections;
    t->sectionCount = mSectionCount;
    t->image = mBase;
    t->owner = this;
    t->resolver = resolver;
    if (mSymtab != 0) {
        t->symbols = SectionData(mSymtab);
        t->symbolCount = Rd32(mSections + mSymtab * kSectionHeaderSize + 20) / kSymbolSize;
    }
    if (mStrtab != 0) {
        t->strings = reinterpret_cast<const char*>(SectionData(mStrtab));
        t->stringSize = Rd32(mSections + mStrtab * kSectionHeaderSize + 20);
    }
    // At least one element is allocated even without symbols. Forget repeats this calculation to
    // pass the same sizes to LibFree.
    const uint32_t n = t->symbolCount ? t->symbolCount : 1;
    t->chain = static_cast<uint32_t*>(LibAlloc(n * 4, "QZGL4::dynamic symbols"));
    t->definedHere = static_cast<uint8_t*>(LibAlloc(n, "QZGL4::dynamic symbols 2"));
    mTable = t;
    BuildHash();
    t->next = gImages;
    if (gImages) gImages->prev = t;
    gImages = t;
    Relocate();
    // Unload destroys the objects already built and takes the image off the list. The reason is
    // put back afterwards so that the caller sees why the load failed.
    if (!RunConstructors()) {
        const char* why = mError;
        mLinked = true;
        Unload();
        mError = why;
        return false;
    }
    mLinked = true;
    return true;
}

// Returns early without a table, so calling it twice does no harm. Afterwards the symbol queries
// report nothing, although objects and runtime allocations remain until Unload.
void DynamicLoader::Forget() {
    DynamicSymbolTable* t = mTable;
    if (t == nullptr) return;
    if (t->prev)
        t->prev->next = t->next;
    else
        gImages = t->next;
    if (t->next) t->next->prev = t->prev;
    const uint32_t n = t->symbolCount ? t->symbolCount : 1;
    LibFree(t->chain, n * 4);
    LibFree(t->definedHere, n);
    LibFree(t, sizeof(*t));
    mTable = nullptr;
}

// Other images that took addresses from this one are not patched again, so they should be unloaded
// first. Destructors run while the symbol queries already report an empty image.
void DynamicLoader::Unload() {
    Forget();
    // Destroys in reverse order of construction, and before the runtime allocations are freed,
    // since objects may hold relocated pointers to them.
    for (uint32_t i = mConstructorCalls; i-- > 0;)
        if (mDestructors[i].destructor != nullptr) mDestructors[i].destructor(mDestructors[i].object);
    // The size comes from the capacity counted in RunConstructors, which can exceed the number of
    // recorded calls.
    LibFree(mDestructors, mDestructorCapacity * sizeof(Destructor));
    mDestructors = nullptr;
    mConstructorCalls = 0;
    mDestructorCapacity = 0;
    while (mRuntime != nullptr) {
        RuntimeAllocation* next = mRuntime->next;
        if (mRuntime->free != nullptr) mRuntime->free(mRuntime->pointer, mRuntime->size);
        LibFree(mRuntime, sizeof(RuntimeAllocation));
        mRuntime = next;
    }
    mLinked = false;
}

uint32_t DynamicLoader::GetSymbolCount() const {
    return mTable != nullptr ? mTable->symbolCount : 0;
}

// An index out of range, or a loader without a table, gives a default SymbolInfo.
SymbolInfo DynamicLoader::GetSymbolInfo(uint32_t index) const {
    SymbolInfo info;
    if (mTable == nullptr || index >= mTable->symbolCount) return info;
    const DynamicSymbolTable* t = mTable;
    const uint8_t* s = SymbolAt(t, index);
    info.name = SymbolName(t, index);
    // With the name "wood" at offset 10, end is 14, the 0x7F mark is at 15 and the type starts at
    // 16.
    const uint32_t end = Rd32(s) + static_cast<uint32_t>(std::strlen(info.name));
    info.type = "";
    if (end + 2 < t->stringSize && static_cast<uint8_t>(t->strings[end + 1]) == 0x7F)
        info.type = t->strings + end + 2;
    const uint8_t other = s[13];
    const uint16_t shndx = Rd16(s + 14);
    if (other == 1)
        info.address = Rd32(s + 4);
    else if (shndx != 0 && shndx < t->sectionCount)
        info.address = reinterpret_cast<uintptr_t>(SectionAddress(t, shndx)) + Rd32(s + 4);
    // Resolved imports have a usable address but still report false here, as their object belongs
    // elsewhere.
    info.definedHere = !(other >= 2 && other <= 5) && t->definedHere[index];
    return info;
}

// The index is a cursor: start it at 0 and pass it back to get the next match. It moves past the
// symbol found and is unchanged when nothing matches. Imports are returned as well as symbols
// defined in the image.
bool DynamicLoader::FindSymbolByType(const char* type, uint32_t* index, SymbolInfo* info) const {
    for (uint32_t i = *index; i < GetSymbolCount(); ++i) {
        const SymbolInfo s = GetSymbolInfo(i);
        if (std::strcmp(s.type, type) == 0) {
            if (info) *info = s;
            *index = i + 1;
            return true;
        }
    }
    return false;
}

bool DynamicLoader::FindSymbolAddressByType(const char* type, uint32_t* index, uintptr_t* address) const {
    SymbolInfo info;
    // On failure neither index nor address is written.
    if (!FindSymbolByType(type, index, &info)) return false;
    *address = info.address;
    return true;
}

} // namespace QZGL4
