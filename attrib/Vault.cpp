/*
 * Loads attribute vaults: a directory of tables describes classes, collections and values that lie
 * in a separately registered data block. Registration comes first; Vault::Load then finds the
 * block through the directory's header, and a VaultLoader checks everything in a fixed order,
 * leaving behind tables that its later steps search. Build makes the allocations that can fail
 * before it patches the data in place and enters classes and collections in the database. Values
 * are not copied: nodes and layouts point into the registered block, which stays marked as used
 * until Unload.
 */
#include "attrib/Vault.h"

#include "attrib/Key.h"
#include "attrib/VaultFormat.h"
#include "core/Console.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace Attrib {
namespace {

// Describes a block the caller owns; only the pointer is kept, so the memory must stay in place
// while registered. A non-null mUser blocks both unregistering and use by a second vault.
struct Registration {
    uint32_t mKey;
    uint8_t* mData;
    uint32_t mSize;
    const Vault* mUser; // the loaded vault that uses the data
};

// The vector is created on first use and not deleted, so it stays usable while other static
// objects are destroyed at exit.
std::vector<Registration>& Registrations() {
    static std::vector<Registration>* registrations = new std::vector<Registration>();
    return *registrations;
}

// The result points into the vector, so it holds only until the next registration or
// unregistration.
Registration* FindRegistration(uint32_t key) {
    for (Registration& r : Registrations()) {
        if (r.mKey == key) return &r;
    }
    return nullptr;
}

// Head of a singly linked list through mNext, newest vault first. Build links a vault in, Unload
// takes it out.
Vault* gLoadedVaults = nullptr;

// Copies the record out, so the directory needs no particular alignment. The caller must have
// checked the table's range beforehand.
template <typename T> T ReadRecord(const uint8_t* base, uint32_t offset, uint32_t index) {
    T record;
    std::memcpy(&record, base + offset + index * sizeof(T), sizeof(T));
    return record;
}

// Bytes in [offset, offset + count * size) lie inside `limit`.
bool RangeFits(uint64_t offset, uint64_t count, uint64_t size, uint64_t limit) {
    // The order matters: once offset <= limit holds, limit - offset cannot wrap. With limit 100,
    // offset 96 and one 8-byte item, 8 <= 4 fails and the range is refused. The arguments are 64
    // bits wide so that a 32-bit count times a record size does not overflow.
    return offset <= limit && count * size <= limit - offset;
}

// Natural alignment of a value, up to 4 bytes.
uint32_t AlignmentOf(uint32_t elementSize) {
    // Sizes 1, 2 and 4 give themselves; a 3-byte value needs 2 and a 12-byte reference needs 4.
    return elementSize >= 4 ? 4 : elementSize >= 2 ? 2 : 1;
}

// Rounds up to a multiple of 16: 20 becomes 32, 16 stays 16, and 0 stays 0, so an empty table
// takes no room in a block.
inline uint32_t Align16(uint32_t n) {
    return (n + 15u) & ~15u;
}

} // namespace

// The address must be a multiple of 4 because the loader checks alignment on offsets from the
// block's start; those checks say nothing about real addresses unless the start is aligned too. A
// null or empty name gives key 0 and is refused, as is a name already registered.
bool RegisterVaultData(const char* name, void* data, uint32_t size) {
    uint32_t key = StringToKey(name);
    if (key == 0 || data == nullptr || size == 0 || (reinterpret_cast<uintptr_t>(data) & 3) != 0)
        return false;
    if (FindRegistration(key) != nullptr) return false;
    Registrations().push_back(Registration{key, static_cast<uint8_t*>(data), size, nullptr});
    return true;
}

// Returns false both for an unknown name and for data a loaded vault still uses, since that
// vault's nodes and layouts point into it.
bool UnregisterVaultData(const char* name) {
    uint32_t key = StringToKey(name);
    std::vector<Registration>& list = Registrations();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].mKey != key) continue;
        if (list[i].mUser != nullptr) return false;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }
    return false;
}

// A null or empty name hashes to 0, which is not accepted at registration, so the answer is false.
bool IsVaultDataRegistered(const char* name) {
    return FindRegistration(StringToKey(name)) != nullptr;
}

// Checks a directory against its data, then builds and enters everything in
// one step; until that step nothing outside the loader is touched.
class VaultLoader {
public:
    // Borrows the directory for the length of one Load; nothing built from it keeps a pointer into
    // it.
    VaultLoader(const uint8_t* dir, uint32_t size) : mDir(dir), mSize(size) {}

    Vault* Load(uint32_t key);

private:
    // Returns false so that a check can report and leave in one statement.
    bool Fail(const char* what) {
        ConsolePrintf("Attrib: vault refused: %s\n", what);
        return false;
    }
    bool CheckHeader();
    bool CheckClasses();
    bool CheckDefinitions(uint32_t c, const VaultClassRecord& cls);
    bool CheckNodeRange(uint32_t first, uint32_t count, const VaultClassRecord* cls, const Class* existing);
    bool CheckData(const VaultDefinitionRecord& def, uint32_t offset);
    bool CheckCollections();
    bool CheckLayout(uint32_t offset, const VaultClassRecord* cls, const Class* existing);
    bool CheckParents();
    bool CheckFixups();
    bool TouchesHeader(uint32_t offset, uint32_t size) const;
    void NoteRefSpecs(const VaultDefinitionRecord& def, uint32_t dataOffset);
    void NoteLayoutRefSpecs(uint32_t layoutOffset, const VaultClassRecord* cls, const Class* existing);

    // Definition of `key` for a class of this vault or an existing one.
    bool FindDefinitionRecord(const VaultClassRecord* cls, const Class* existing, uint32_t key,
                              VaultDefinitionRecord* out) const;
    int32_t FindVaultClass(uint32_t key) const;
    int32_t FindVaultCollection(uint32_t classKey, uint32_t key) const;

    bool Build(uint32_t key, Vault** out);
    Class* BuildClass(const VaultClassRecord& rec);
    Collection* BuildCollection(const VaultCollectionRecord& rec, Class* cls, IAttribAllocator* allocator);
    void FillNodes(NodeTable& table, uint32_t first, uint32_t count, const Class* cls);
    void Discard(Vault* vault, std::vector<Class*>& classes, std::vector<Collection*>& collections);

    const uint8_t* mDir;
    uint32_t mSize;
    VaultHeader mHeader{};
    // Points into the registration list. It stays good from CheckHeader to the end of Build
    // because the loader neither adds nor removes registrations.
    Registration* mData = nullptr;
    uint8_t* mBin = nullptr;
    // The size the directory states, which may be smaller than the registered block; value, layout
    // and fix-up bounds are tested against this one.
    uint32_t mBinSize = 0;
    // Set in Load before the checks, since CheckDefinitions and NoteRefSpecs compare type keys
    // with it.
    uint32_t mRefSpecKey = 0;

    std::vector<uint64_t> mClassKeys;                    // key << 32 | record index, sorted
    std::vector<uint64_t> mCollectionKeys;               // collection key << 32 | record index, sorted
    // Lets FindVaultCollection tell apart collections that share a key but belong to different
    // classes.
    std::vector<uint32_t> mCollectionClass;              // class key per collection record
    // Gathered while values and layouts are checked, then sorted in CheckFixups, where a write
    // over one would change counts that have already been checked.
    std::vector<std::pair<uint32_t, uint32_t>> mHeaders; // array header ranges [start, end)
    std::vector<std::pair<uint32_t, uint32_t>> mTexts;   // text ranges [start, terminator]
    std::vector<uint32_t> mRefSpecWords;                 // cached-collection words to clear
};

// Settles what the later steps rely on: a copied header, a data block no other vault uses, and
// five tables that lie inside the directory. Later range checks can therefore compare record
// numbers with the header's counts alone.
bool VaultLoader::CheckHeader() {
    if (mDir == nullptr || mSize < sizeof(VaultHeader)) return Fail("truncated header");
    std::memcpy(&mHeader, mDir, sizeof(mHeader));
    if (mHeader.mMagic != kVaultMagic) return Fail("bad magic");
    if (mHeader.mVersion != kVaultVersion) return Fail("unknown version");
    mData = FindRegistration(mHeader.mBinNameKey);
    if (mData == nullptr) return Fail("its data is not registered");
    if (mData->mUser != nullptr) return Fail("its data is in use by another vault");
    // A larger registered block is accepted; its surplus bytes are out of bounds for this vault.
    if (mHeader.mBinSize > mData->mSize) return Fail("data smaller than the directory says");
    mBin = mData->mData;
    mBinSize = mHeader.mBinSize;
    if (!RangeFits(mHeader.mClassOffset, mHeader.mClassCount, sizeof(VaultClassRecord), mSize) ||
        !RangeFits(mHeader.mDefinitionOffset, mHeader.mDefinitionCount, sizeof(VaultDefinitionRecord),
                   mSize) ||
        !RangeFits(mHeader.mCollectionOffset, mHeader.mCollectionCount, sizeof(VaultCollectionRecord),
                   mSize) ||
        !RangeFits(mHeader.mNodeOffset, mHeader.mNodeCount, sizeof(VaultNodeRecord), mSize) ||
        !RangeFits(mHeader.mFixupOffset, mHeader.mFixupCount, sizeof(VaultFixupRecord), mSize)) {
        return Fail("table outside the directory");
    }
    return true;
}

// Binary search on the upper 32 bits. Record 3 with key 7 is stored as 0x700000003; the search
// starts at 0x700000000, the smallest entry key 7 can have. Returns the record index, or -1 when
// the vault does not define the class. Needs mClassKeys sorted.
int32_t VaultLoader::FindVaultClass(uint32_t key) const {
    auto it = std::lower_bound(mClassKeys.begin(), mClassKeys.end(), uint64_t(key) << 32);
    if (it == mClassKeys.end() || uint32_t(*it >> 32) != key) return -1;
    return int32_t(*it & 0xFFFFFFFFu);
}

// Entries with the same collection key lie side by side in record order, so the scan returns the
// lowest record that also has the right class. CheckCollections uses this to spot duplicates.
int32_t VaultLoader::FindVaultCollection(uint32_t classKey, uint32_t key) const {
    auto it = std::lower_bound(mCollectionKeys.begin(), mCollectionKeys.end(), uint64_t(key) << 32);
    for (; it != mCollectionKeys.end() && uint32_t(*it >> 32) == key; ++it) {
        uint32_t index = uint32_t(*it & 0xFFFFFFFFu);
        if (mCollectionClass[index] == classKey) return int32_t(index);
    }
    return -1;
}

// Gives both sources the same record form, so that callers need not care where the class lives. A
// non-null existing class wins and cls is then ignored; on failure the output is left unwritten.
bool VaultLoader::FindDefinitionRecord(const VaultClassRecord* cls, const Class* existing, uint32_t key,
                                       VaultDefinitionRecord* out) const {
    if (existing != nullptr) {
        const Definition* d = existing->FindDefinition(key);
        if (d == nullptr) return false;
        *out = VaultDefinitionRecord{d->mKey, d->mTypeKey, d->mElementSize, d->mFlags, 0, d->mLayoutOffset};
        return true;
    }
    // Definition ranges were checked; classes hold few definitions, and the
    // records are read in place.
    for (uint32_t i = 0; i < cls->mDefinitionCount; ++i) {
        VaultDefinitionRecord d =
            ReadRecord<VaultDefinitionRecord>(mDir, mHeader.mDefinitionOffset, cls->mFirstDefinition + i);
        if (d.mKey == key) {
            *out = d;
            return true;
        }
    }
    return false;
}

bool VaultLoader::CheckDefinitions(uint32_t, const VaultClassRecord& cls) {
    // An item size of 1 makes this a check on record numbers: first + count may not pass the
    // table's count.
    if (!RangeFits(cls.mFirstDefinition, cls.mDefinitionCount, 1, mHeader.mDefinitionCount)) {
        return Fail("definition range out of bounds");
    }
    // Positions go into 16-bit index slots, so the count must stay within the node table's limit.
    if (cls.mDefinitionCount > NodeTable::kMaxNodes) return Fail("too many definitions");
    std::vector<uint32_t> keys;
    keys.reserve(cls.mDefinitionCount);
    for (uint32_t i = 0; i < cls.mDefinitionCount; ++i) {
        VaultDefinitionRecord d =
            ReadRecord<VaultDefinitionRecord>(mDir, mHeader.mDefinitionOffset, cls.mFirstDefinition + i);
        if (d.mKey == 0) return Fail("definition with key 0");
        if (d.mElementSize == 0) return Fail("definition with element size 0");
        if ((d.mFlags & ~Definition::kArray) != 0) return Fail("unknown definition flags");
        // NoteRefSpecs finds the cached pointer at byte 8 of each reference and steps through
        // arrays by 12 bytes, which holds only for this size.
        if (d.mTypeKey == mRefSpecKey && d.mElementSize != sizeof(RefSpec))
            return Fail("reference of wrong size");
        if (d.mLayoutOffset != kVaultNone) {
            // An array field is judged by its 8-byte header here; its elements depend on each
            // stored layout, so CheckLayout tests them per collection.
            bool array = (d.mFlags & Definition::kArray) != 0;
            uint32_t align = array ? 4 : AlignmentOf(d.mElementSize);
            uint32_t size = array ? 8 : d.mElementSize;
            if (d.mLayoutOffset % align != 0 || !RangeFits(d.mLayoutOffset, 1, size, cls.mLayoutSize)) {
                return Fail("layout field outside the layout");
            }
        }
        keys.push_back(d.mKey);
    }
    // Sorting brings equal keys together, so one pass over neighbours finds a duplicate.
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return Fail("duplicate definition key");
    return true;
}

// Tells whether the bytes [offset, offset + size) overlap a noted array header. For a header at 40
// to 48, a 4-byte write at 44 overlaps and one at 48 does not. mHeaders must be sorted first,
// which CheckFixups does.
bool VaultLoader::TouchesHeader(uint32_t offset, uint32_t size) const {
    // Headers are sorted by start; any that starts before offset + size and
    // ends after offset overlaps.
    auto it = std::lower_bound(mHeaders.begin(), mHeaders.end(), std::make_pair(offset + size, 0u));
    while (it != mHeaders.begin()) {
        --it;
        if (it->second > offset) return true;
        if (it->first + 8 <= offset) break; // headers are 8 bytes: nothing earlier reaches
    }
    return false;
}

// Records where the cached collection pointer of each stored reference lies, for Build to clear.
// Other types are ignored. The array header must already be checked, because its count drives the
// loop.
void VaultLoader::NoteRefSpecs(const VaultDefinitionRecord& def, uint32_t dataOffset) {
    if (def.mTypeKey != mRefSpecKey) return;
    if ((def.mFlags & Definition::kArray) == 0) {
        mRefSpecWords.push_back(dataOffset + 8);
        return;
    }
    Array header;
    std::memcpy(&header, mBin + dataOffset, sizeof(header));
    // An array at 100 with two references has elements at 108 and 120, so the words noted are 116
    // and 128. Only elements in use are noted, not spare room.
    for (uint32_t i = 0; i < header.mCount; ++i)
        mRefSpecWords.push_back(dataOffset + 8 + i * 12 + 8);
}

// Checks one keyed value and notes what later steps need from it. A scalar must be aligned and lie
// within the data; an array needs its header in bounds before the header can be read, and then its
// whole allocated room in bounds.
bool VaultLoader::CheckData(const VaultDefinitionRecord& def, uint32_t offset) {
    if ((def.mFlags & Definition::kArray) == 0) {
        if (offset % AlignmentOf(def.mElementSize) != 0 ||
            !RangeFits(offset, 1, def.mElementSize, mBinSize)) {
            return Fail("value outside the data");
        }
        NoteRefSpecs(def, offset);
        return true;
    }
    if (offset % 4 != 0 || !RangeFits(offset, 1, 8, mBinSize)) return Fail("array outside the data");
    Array header;
    std::memcpy(&header, mBin + offset, sizeof(header));
    // An array without room may carry a different element size, as it has no elements to measure.
    if (header.mAllocated != 0 && header.mElementSize != def.mElementSize)
        return Fail("array element size differs from its definition");
    if (header.mCount > header.mAllocated) return Fail("array count above its room");
    // The room is tested, not just the count, so elements between mCount and mAllocated lie inside
    // the data too. Widening the offset first keeps the + 8 from wrapping.
    if (!RangeFits(uint64_t(offset) + 8, header.mAllocated, header.mElementSize, mBinSize)) {
        return Fail("array elements outside the data");
    }
    mHeaders.emplace_back(offset, offset + 8);
    NoteRefSpecs(def, offset);
    return true;
}

// Serves both a class's defaults and a collection's own attributes. Each node must have a
// definition in the class, since that definition gives the size and kind by which its data is
// checked.
bool VaultLoader::CheckNodeRange(uint32_t first, uint32_t count, const VaultClassRecord* cls,
                                 const Class* existing) {
    if (!RangeFits(first, count, 1, mHeader.mNodeCount)) return Fail("node range out of bounds");
    if (count > NodeTable::kMaxNodes) return Fail("too many attributes");
    std::vector<uint32_t> keys;
    keys.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        VaultNodeRecord n = ReadRecord<VaultNodeRecord>(mDir, mHeader.mNodeOffset, first + i);
        VaultDefinitionRecord def;
        if (!FindDefinitionRecord(cls, existing, n.mKey, &def)) return Fail("attribute without a definition");
        // Fields with a layout offset are stored in the layout block, so a keyed copy would give
        // the attribute two places.
        if (def.mLayoutOffset != kVaultNone) return Fail("layout field stored as a keyed attribute");
        if (!CheckData(def, n.mDataOffset)) return false;
        keys.push_back(n.mKey);
    }
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return Fail("duplicate attribute key");
    return true;
}

// The first pass gathers and sorts the class keys, refusing zero, duplicates and classes the
// database already has; the second checks definitions and defaults. Within a class, definitions
// come first because the defaults are looked up in them.
bool VaultLoader::CheckClasses() {
    for (uint32_t c = 0; c < mHeader.mClassCount; ++c) {
        VaultClassRecord rec = ReadRecord<VaultClassRecord>(mDir, mHeader.mClassOffset, c);
        if (rec.mKey == 0) return Fail("class with key 0");
        if (Database::Get().GetClass(rec.mKey) != nullptr) return Fail("class already defined");
        // An unbound instance reads the zero block as its layout, so a layout may not reach past
        // that block.
        if (rec.mLayoutSize > kDefaultDataAreaSize) return Fail("layout larger than the zero block");
        mClassKeys.push_back(uint64_t(rec.mKey) << 32 | c);
    }
    std::sort(mClassKeys.begin(), mClassKeys.end());
    for (size_t i = 1; i < mClassKeys.size(); ++i) {
        if ((mClassKeys[i] >> 32) == (mClassKeys[i - 1] >> 32)) return Fail("duplicate class key");
    }
    for (uint32_t c = 0; c < mHeader.mClassCount; ++c) {
        VaultClassRecord rec = ReadRecord<VaultClassRecord>(mDir, mHeader.mClassOffset, c);
        if (!CheckDefinitions(c, rec)) return false;
        if (!CheckNodeRange(rec.mFirstDefault, rec.mDefaultCount, &rec, nullptr)) return false;
    }
    return true;
}

// Checks one collection's layout block against the fields of its class, taken from the live class
// or from the directory. A class with layout size 0 requires kVaultNone, and a class with a layout
// requires a real, 4-aligned offset.
bool VaultLoader::CheckLayout(uint32_t offset, const VaultClassRecord* cls, const Class* existing) {
    uint32_t layoutSize = existing != nullptr ? existing->GetLayoutSize() : cls->mLayoutSize;
    if (layoutSize == 0) {
        if (offset != kVaultNone) return Fail("layout for a class without one");
        return true;
    }
    if (offset == kVaultNone || offset % 4 != 0 || !RangeFits(offset, 1, layoutSize, mBinSize)) {
        return Fail("layout outside the data");
    }
    uint32_t count = existing != nullptr ? existing->GetDefinitionCount() : cls->mDefinitionCount;
    for (uint32_t i = 0; i < count; ++i) {
        VaultDefinitionRecord def;
        if (existing != nullptr) {
            const Definition* d = existing->GetDefinition(i);
            def =
                VaultDefinitionRecord{d->mKey, d->mTypeKey, d->mElementSize, d->mFlags, 0, d->mLayoutOffset};
        } else {
            def =
                ReadRecord<VaultDefinitionRecord>(mDir, mHeader.mDefinitionOffset, cls->mFirstDefinition + i);
        }
        // Attributes without a layout offset are keyed ones, which CheckNodeRange handles.
        if (def.mLayoutOffset == kVaultNone) continue;
        uint32_t at = offset + def.mLayoutOffset;
        if ((def.mFlags & Definition::kArray) != 0) {
            Array header;
            std::memcpy(&header, mBin + at, sizeof(header));
            // Elements must end inside the layout, not merely inside the data. In a 64-byte
            // layout, an array at 40 has its elements from 48 on, which leaves room for four of 4
            // bytes; a fifth is refused.
            if ((header.mAllocated != 0 && header.mElementSize != def.mElementSize) ||
                header.mCount > header.mAllocated ||
                !RangeFits(uint64_t(def.mLayoutOffset) + 8, header.mAllocated, header.mElementSize,
                           layoutSize)) {
                return Fail("layout array outside the layout");
            }
            mHeaders.emplace_back(at, at + 8);
        }
        NoteRefSpecs(def, at);
    }
    return true;
}

// The first pass completes the key tables, because a collection may name a parent that comes later
// in the directory. The second pass then checks each collection against its class.
bool VaultLoader::CheckCollections() {
    mCollectionClass.resize(mHeader.mCollectionCount);
    for (uint32_t c = 0; c < mHeader.mCollectionCount; ++c) {
        VaultCollectionRecord rec = ReadRecord<VaultCollectionRecord>(mDir, mHeader.mCollectionOffset, c);
        if (rec.mKey == 0) return Fail("collection with key 0");
        mCollectionClass[c] = rec.mClassKey;
        mCollectionKeys.push_back(uint64_t(rec.mKey) << 32 | c);
    }
    std::sort(mCollectionKeys.begin(), mCollectionKeys.end());
    for (uint32_t c = 0; c < mHeader.mCollectionCount; ++c) {
        VaultCollectionRecord rec = ReadRecord<VaultCollectionRecord>(mDir, mHeader.mCollectionOffset, c);
        // A class comes either from this vault or from the database, not both: CheckClasses has
        // refused keys that are already defined.
        int32_t vaultClass = FindVaultClass(rec.mClassKey);
        VaultClassRecord cls{};
        const Class* existing = nullptr;
        if (vaultClass >= 0) {
            cls = ReadRecord<VaultClassRecord>(mDir, mHeader.mClassOffset, uint32_t(vaultClass));
        } else {
            existing = Database::Get().GetClass(rec.mClassKey);
            if (existing == nullptr) return Fail("collection of an unknown class");
            if (existing->GetCollection(rec.mKey) != nullptr) return Fail("collection already loaded");
        }
        // The search returns the lowest record for a class and key, so if records 2 and 5 match,
        // record 5 gets 2 back and is refused. The same key in another class is allowed.
        if (FindVaultCollection(rec.mClassKey, rec.mKey) != int32_t(c))
            return Fail("duplicate collection key");
        // For an existing class the zeroed cls is passed along but not read, since the callees
        // look at existing first.
        if (!CheckLayout(rec.mLayoutOffset, &cls, existing)) return false;
        if (!CheckNodeRange(rec.mFirstNode, rec.mNodeCount, &cls, existing)) return false;
        // A parent must belong to the same class. It may come from this vault or, for an existing
        // class, be loaded already.
        if (rec.mParentKey != 0 && FindVaultCollection(rec.mClassKey, rec.mParentKey) < 0 &&
            (existing == nullptr || existing->GetCollection(rec.mParentKey) == nullptr)) {
            return Fail("parent collection not found");
        }
    }
    return CheckParents();
}

// Follows each parent chain with a stamp of its own, then marks the records it passed as done, so
// later walks stop there and no record is stamped twice.
bool VaultLoader::CheckParents() {
    // Parents already loaded end every chain; a chain inside the vault that
    // comes back to a collection it passed is a loop.
    std::vector<uint32_t> state(mHeader.mCollectionCount, 0); // 0 unseen, 1 done, else walk stamp
    for (uint32_t c = 0; c < mHeader.mCollectionCount; ++c) {
        // Starting at 2 keeps stamps clear of the states 0 and 1.
        uint32_t stamp = c + 2;
        int32_t at = int32_t(c);
        while (at >= 0 && state[uint32_t(at)] == 0) {
            state[uint32_t(at)] = stamp;
            VaultCollectionRecord rec =
                ReadRecord<VaultCollectionRecord>(mDir, mHeader.mCollectionOffset, uint32_t(at));
            at = rec.mParentKey != 0 ? FindVaultCollection(rec.mClassKey, rec.mParentKey) : -1;
        }
        // Meeting this walk's own stamp means a loop: if 0 has parent 1 and 1 has parent 0, the
        // walk stamps both with 2 and arrives back at 0. Reaching a record in state 1 is merely a
        // chain joining one already checked.
        if (at >= 0 && state[uint32_t(at)] == stamp) return Fail("parent loop");
        for (int32_t walk = int32_t(c); walk >= 0 && state[uint32_t(walk)] == stamp;) {
            state[uint32_t(walk)] = 1;
            VaultCollectionRecord rec =
                ReadRecord<VaultCollectionRecord>(mDir, mHeader.mCollectionOffset, uint32_t(walk));
            walk = rec.mParentKey != 0 ? FindVaultCollection(rec.mClassKey, rec.mParentKey) : -1;
        }
    }
    return true;
}

// Checks the places Build will write to, without writing yet. It must run after the class and
// collection checks, which gather the array headers and reference words it compares with.
bool VaultLoader::CheckFixups() {
    std::sort(mHeaders.begin(), mHeaders.end());
    std::vector<uint32_t> slots;
    slots.reserve(mHeader.mFixupCount);
    for (uint32_t i = 0; i < mHeader.mFixupCount; ++i) {
        VaultFixupRecord f = ReadRecord<VaultFixupRecord>(mDir, mHeader.mFixupOffset, i);
        if (f.mSlotOffset % 4 != 0 || !RangeFits(f.mSlotOffset, 1, 4, mBinSize))
            return Fail("fix-up outside the data");
        // Strictly rising offsets rule out patching a slot twice, which would treat an address as
        // an offset, and they keep slots sorted for the search below.
        if (!slots.empty() && f.mSlotOffset <= slots.back()) return Fail("fix-ups out of order");
        if (f.mKind != VaultFixupRecord::kData && f.mKind != VaultFixupRecord::kText)
            return Fail("unknown fix-up");
        if (TouchesHeader(f.mSlotOffset, 4)) return Fail("fix-up on an array header");
        // Until Build patches it, a slot holds the target's offset from the start of the data.
        uint32_t target;
        std::memcpy(&target, mBin + f.mSlotOffset, 4);
        if (target >= mBinSize) return Fail("fix-up target outside the data");
        if (f.mKind == VaultFixupRecord::kText) {
            // The search stops at the end of the data, so a text that would run past it is
            // refused.
            const void* end = std::memchr(mBin + target, 0, mBinSize - target);
            if (end == nullptr) return Fail("text without a terminator");
            mTexts.emplace_back(target, uint32_t(static_cast<const uint8_t*>(end) - mBin));
        }
        slots.push_back(f.mSlotOffset);
    }
    // A pointer written over a text could remove its terminator.
    for (const auto& text : mTexts) {
        // A slot covers 4 bytes, so one that starts up to 3 bytes before a text still reaches it.
        // For a text at 100 with its terminator at 105, slots from 97 to 105 are refused.
        auto it = std::lower_bound(slots.begin(), slots.end(), text.first > 3 ? text.first - 3 : 0);
        if (it != slots.end() && *it <= text.second) return Fail("fix-up inside a text");
    }
    // Build zeroes these words, which on an array header would wipe out its checked sizes or
    // counts.
    for (uint32_t word : mRefSpecWords) {
        if (TouchesHeader(word, 4)) return Fail("reference overlaps an array header");
    }
    return true;
}

// ---- Building --------------------------------------------------------------

void VaultLoader::FillNodes(NodeTable& table, uint32_t first, uint32_t count, const Class* cls) {
    table.mCount = static_cast<uint16_t>(count);
    table.mCapacity = static_cast<uint16_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        VaultNodeRecord n = ReadRecord<VaultNodeRecord>(mDir, mHeader.mNodeOffset, first + i);
        table.mNodes[i] = Node{n.mKey, cls->FindDefinition(n.mKey), mBin + n.mDataOffset, 0};
    }
    // An empty table gets a null index instead of a pointer to a zero-length area.
    if (count != 0)
        table.BuildIndex(NodeTable::IndexSlotsFor(count));
    else
        table.mIndex = nullptr;
}

// Builds a class in a single allocation: the object, then definitions, layout nodes, default nodes
// and the two index tables, each starting on a multiple of 16. The offsets are added up first, so
// one size serves both the allocation and the later free. Returns null when memory is short.
Class* VaultLoader::BuildClass(const VaultClassRecord& rec) {
    uint32_t defs = rec.mDefinitionCount;
    uint32_t defSlots = NodeTable::IndexSlotsFor(defs);
    uint32_t defaultSlots = NodeTable::IndexSlotsFor(rec.mDefaultCount);
    uint32_t at = Align16(sizeof(Class));
    uint32_t defsAt = at;
    at += Align16(defs * sizeof(Definition));
    uint32_t layoutNodesAt = at;
    at += Align16(defs * sizeof(Node));
    uint32_t defaultsAt = at;
    at += Align16(rec.mDefaultCount * sizeof(Node));
    uint32_t defIndexAt = at;
    at += Align16(defSlots * sizeof(uint16_t));
    uint32_t defaultIndexAt = at;
    at += Align16(defaultSlots * sizeof(uint16_t));
    // Classes come from the default allocator, while the vault and its collections use the current
    // one; Discard frees them the same way.
    uint8_t* block = static_cast<uint8_t*>(GetDefaultAllocator()->Allocate(at));
    if (block == nullptr) return nullptr;
    Class* cls = new (block) Class();
    cls->mKey = rec.mKey;
    cls->mLayoutSize = rec.mLayoutSize;
    cls->mBlockSize = at;
    cls->mDefinitions = reinterpret_cast<Definition*>(block + defsAt);
    cls->mDefinitionCount = defs;
    cls->mLayoutNodes = reinterpret_cast<Node*>(block + layoutNodesAt);
    cls->mDefinitionIndex = reinterpret_cast<uint16_t*>(block + defIndexAt);
    cls->mDefinitionIndexMask = defSlots - 1;
    // Each slot must read as empty before the first insertion, because the probe below stops at an
    // empty slot.
    for (uint32_t s = 0; s < defSlots; ++s)
        cls->mDefinitionIndex[s] = NodeTable::kEmpty;
    for (uint32_t i = 0; i < defs; ++i) {
        VaultDefinitionRecord d =
            ReadRecord<VaultDefinitionRecord>(mDir, mHeader.mDefinitionOffset, rec.mFirstDefinition + i);
        cls->mDefinitions[i] = Definition{d.mKey, d.mTypeKey, d.mElementSize, d.mFlags, 0, d.mLayoutOffset};
        // The data pointer stays null because a layout field lies at a different address in each
        // collection.
        cls->mLayoutNodes[i] = Node{d.mKey, &cls->mDefinitions[i], nullptr, Node::kLayoutField};
        // The low bits of the key choose the slot, and a taken slot moves the search on by one,
        // wrapping at the end. With mask 7, key 0x1F starts at slot 7 and goes on to slot 0 if
        // that is taken. The slot stores the definition's position, not its key.
        uint32_t slot = d.mKey & cls->mDefinitionIndexMask;
        while (cls->mDefinitionIndex[slot] != NodeTable::kEmpty)
            slot = (slot + 1) & cls->mDefinitionIndexMask;
        cls->mDefinitionIndex[slot] = static_cast<uint16_t>(i);
    }
    if (defs == 0) cls->mDefinitionIndex = nullptr;
    cls->mDefaults.mNodes = reinterpret_cast<Node*>(block + defaultsAt);
    cls->mDefaults.mIndex = reinterpret_cast<uint16_t*>(block + defaultIndexAt);
    // Comes after the definitions are complete, since FillNodes looks each default up in this
    // class.
    FillNodes(cls->mDefaults, rec.mFirstDefault, rec.mDefaultCount, cls);
    return cls;
}

// Places the collection, its nodes and its index in one block and records the allocator and size
// needed to free it. Parent, vault and reference count are set later in Build, once nothing can
// fail.
Collection* VaultLoader::BuildCollection(const VaultCollectionRecord& rec, Class* cls,
                                         IAttribAllocator* allocator) {
    uint32_t slots = NodeTable::IndexSlotsFor(rec.mNodeCount);
    uint32_t nodesAt = Align16(sizeof(Collection));
    uint32_t indexAt = nodesAt + Align16(rec.mNodeCount * sizeof(Node));
    uint32_t size = indexAt + Align16(slots * sizeof(uint16_t));
    uint8_t* block = static_cast<uint8_t*>(allocator->Allocate(size));
    if (block == nullptr) return nullptr;
    Collection* c = new (block) Collection();
    c->mKey = rec.mKey;
    c->mClassKey = rec.mClassKey;
    c->mClass = cls;
    // The layout is used where it lies in the vault data; a null pointer marks a collection
    // without one.
    c->mLayout = rec.mLayoutOffset != kVaultNone ? mBin + rec.mLayoutOffset : nullptr;
    c->mAllocator = allocator;
    c->mBlockSize = size;
    c->mNodes.mNodes = reinterpret_cast<Node*>(block + nodesAt);
    c->mNodes.mIndex = reinterpret_cast<uint16_t*>(block + indexAt);
    FillNodes(c->mNodes, rec.mFirstNode, rec.mNodeCount, cls);
    return c;
}

// Undoes a partly finished Build. Nothing has been entered in the database yet, so the blocks are
// freed directly without touching reference counts; null entries are those Build did not reach.
void VaultLoader::Discard(Vault* vault, std::vector<Class*>& classes, std::vector<Collection*>& collections) {
    for (Collection* c : collections) {
        if (c != nullptr) c->mAllocator->Free(c, c->mBlockSize);
    }
    for (Class* cls : classes) {
        if (cls == nullptr) continue;
        // Reserve may have given the class a table of its own, which is a separate allocation and
        // has to go before the class that points to it.
        if (cls->mTableOwned) {
            GetDefaultAllocator()->Free(cls->mTable, cls->mTableCapacity * sizeof(CollectionTableEntry));
        }
        GetDefaultAllocator()->Free(cls, cls->mBlockSize);
    }
    if (vault != nullptr)
        vault->mAllocator->Free(vault, sizeof(Vault) + mHeader.mClassCount * sizeof(Class*));
}

// Works in two halves. The first only allocates, and on failure discards its blocks with the vault
// data still unpatched; the second patches and enters everything and has no failure exit.
bool VaultLoader::Build(uint32_t key, Vault** out) {
    Database& db = Database::Get();
    IAttribAllocator* allocator = GetAllocator();
    // The class pointer array sits directly behind the Vault object in the same block. Discard and
    // Unload must compute the same size to free it.
    uint32_t vaultSize = sizeof(Vault) + mHeader.mClassCount * sizeof(Class*);
    void* vaultBlock = allocator->Allocate(vaultSize);
    if (vaultBlock == nullptr) return Fail("out of attribute memory");
    Vault* vault = new (vaultBlock) Vault();
    vault->mAllocator = allocator;
    vault->mClasses = reinterpret_cast<Class**>(vault + 1);

    std::vector<Class*> classes(mHeader.mClassCount, nullptr);
    std::vector<Collection*> collections(mHeader.mCollectionCount, nullptr);
    std::vector<uint32_t> perClass(mHeader.mClassCount, 0);
    // Counts the new collections per class of this vault, so each class can reserve its table
    // once, before any insertion.
    for (uint32_t c = 0; c < mHeader.mCollectionCount; ++c) {
        int32_t vc = FindVaultClass(mCollectionClass[c]);
        if (vc >= 0) ++perClass[uint32_t(vc)];
    }
    bool ok = db.ReserveClasses(mHeader.mClassCount);
    for (uint32_t c = 0; ok && c < mHeader.mClassCount; ++c) {
        VaultClassRecord rec = ReadRecord<VaultClassRecord>(mDir, mHeader.mClassOffset, c);
        classes[c] = BuildClass(rec);
        ok = classes[c] != nullptr && classes[c]->Reserve(perClass[c]);
    }
    // Existing classes get room for their new collections first; a larger
    // table is harmless if the load fails later.
    std::vector<uint32_t> existingKeys;
    for (uint32_t c = 0; c < mHeader.mCollectionCount; ++c) {
        if (FindVaultClass(mCollectionClass[c]) < 0) existingKeys.push_back(mCollectionClass[c]);
    }
    std::sort(existingKeys.begin(), existingKeys.end());
    // Equal keys are adjacent after sorting, so each run gives one class and its number of new
    // collections: keys 5, 5, 9 reserve two places in class 5 and one in class 9.
    for (size_t i = 0; ok && i < existingKeys.size();) {
        size_t j = i;
        while (j < existingKeys.size() && existingKeys[j] == existingKeys[i])
            ++j;
        ok = db.GetClass(existingKeys[i])->Reserve(uint32_t(j - i));
        i = j;
    }
    for (uint32_t c = 0; ok && c < mHeader.mCollectionCount; ++c) {
        VaultCollectionRecord rec = ReadRecord<VaultCollectionRecord>(mDir, mHeader.mCollectionOffset, c);
        int32_t vc = FindVaultClass(rec.mClassKey);
        Class* cls = vc >= 0 ? classes[uint32_t(vc)] : db.GetClass(rec.mClassKey);
        collections[c] = BuildCollection(rec, cls, allocator);
        ok = collections[c] != nullptr;
    }
    if (!ok) {
        Discard(vault, classes, collections);
        return Fail("out of attribute memory");
    }

    // Everything is checked and allocated: fix the data up and enter it.
    for (uint32_t i = 0; i < mHeader.mFixupCount; ++i) {
        VaultFixupRecord f = ReadRecord<VaultFixupRecord>(mDir, mHeader.mFixupOffset, i);
        uint32_t target;
        std::memcpy(&target, mBin + f.mSlotOffset, 4);
        uint8_t* pointer = mBin + target;
        std::memcpy(mBin + f.mSlotOffset, &pointer, 4);
    }
    // Whatever the file held in the cached pointer is meaningless at run time. Clearing comes
    // after the fix-ups, so the word ends up null even if one of them wrote to it.
    for (uint32_t word : mRefSpecWords)
        std::memset(mBin + word, 0, 4);

    vault->mKey = key;
    vault->mBinNameKey = mHeader.mBinNameKey;
    vault->mCollectionCount = mHeader.mCollectionCount;
    // This reference belongs to the Load call that built the vault; Release gives it back.
    vault->mRefCount = 1;
    vault->mClassCount = mHeader.mClassCount;
    for (uint32_t c = 0; c < mHeader.mClassCount; ++c) {
        Class* cls = classes[c];
        cls->mVault = vault;
        // The vault's own reference on the class, dropped at the end of Unload.
        cls->mRefCount = 1;
        vault->mClasses[c] = cls;
        db.AddClass(cls);
    }
    for (uint32_t c = 0; c < mHeader.mCollectionCount; ++c) {
        Collection* col = collections[c];
        col->mVault = vault;
        // The single reference is the vault's, and kVaultHold records that it is still held, so
        // ReleaseCollection and Unload cannot both drop it.
        col->mRefCount = 1;
        col->mFlags |= Collection::kVaultHold;
        // Each collection holds a reference on its class, so a collection that outlives the vault
        // keeps its class alive.
        col->mClass->AddRef();
        col->mClass->Insert(col);
        col->mNextInVault = vault->mCollections;
        vault->mCollections = col;
    }
    // Parents are linked only after every collection is inserted, because the look-up goes through
    // the class and a parent may come later in the directory. CheckCollections has already made
    // sure that it exists.
    for (uint32_t c = 0; c < mHeader.mCollectionCount; ++c) {
        VaultCollectionRecord rec = ReadRecord<VaultCollectionRecord>(mDir, mHeader.mCollectionOffset, c);
        if (rec.mParentKey == 0) continue;
        Collection* parent = const_cast<Collection*>(collections[c]->mClass->GetCollection(rec.mParentKey));
        collections[c]->mParent = parent;
        // The child keeps its parent alive.
        parent->AddRef();
    }
    // From here on the data can be neither unregistered nor loaded by another vault.
    mData->mUser = vault;
    vault->mNext = gLoadedVaults;
    gLoadedVaults = vault;
    *out = vault;
    return true;
}

// The order is fixed: the class keys from CheckClasses serve CheckCollections, and both gather the
// headers and reference words that CheckFixups tests. The first failure skips the rest, so Build
// runs only on a directory that passed each check.
Vault* VaultLoader::Load(uint32_t key) {
    mRefSpecKey = RefSpecTypeKey();
    Vault* vault = nullptr;
    if (CheckHeader() && CheckClasses() && CheckCollections() && CheckFixups() && Build(key, &vault))
        return vault;
    return nullptr;
}

// ---- Vault -----------------------------------------------------------------

Vault* Vault::Find(uint32_t key) {
    for (Vault* v = gLoadedVaults; v != nullptr; v = v->mNext) {
        if (v->mKey == key) return v;
    }
    return nullptr;
}

// A name that is already loaded gains a reference and its directory argument is ignored. Otherwise
// a loader is made for this one call; null means a bad name or a refused vault.
Vault* Vault::Load(const char* name, const void* directory, uint32_t size) {
    uint32_t key = StringToKey(name);
    if (key == 0) return nullptr;
    if (Vault* loaded = Find(key)) {
        ++loaded->mRefCount;
        return loaded;
    }
    VaultLoader loader(static_cast<const uint8_t*>(directory), size);
    return loader.Load(key);
}

// Gives back one Load. The last one unloads and frees the vault, so pointers to it are dead
// afterwards. Returns false only when no vault has that key.
bool Vault::Release(uint32_t key) {
    Vault* vault = Find(key);
    if (vault == nullptr) return false;
    if (--vault->mRefCount == 0) vault->Unload();
    return true;
}

// Gives up the vault's hold on one collection ahead of the unload. A second call finds the flag
// cleared and returns false, so the reference is not dropped twice.
bool Vault::ReleaseCollection(const Collection* collection) {
    if (collection == nullptr || collection->mVault != this ||
        (collection->mFlags & Collection::kVaultHold) == 0) {
        return false;
    }
    // Cleared before the release, because the collection may be freed by it.
    const_cast<Collection*>(collection)->mFlags &= ~Collection::kVaultHold;
    collection->Release();
    return true;
}

// Takes the vault apart in dependency order: collections first, as they hold references on their
// classes, then the classes, then the registration and the vault's own block.
void Vault::Unload() {
    Database& db = Database::Get();
    // The collections leave the look-ups at once and lose the vault's hold;
    // those nothing else holds are freed now, while their allocator is
    // still the caller's. One still held stays alive, detached, until its
    // last reference goes.
    for (Collection* c = mCollections; c != nullptr;) {
        // Read first, since the link is cleared below and the release may free the collection.
        Collection* next = c->mNextInVault;
        if ((c->mFlags & Collection::kInTable) != 0) c->mClass->Remove(c->mKey);
        c->mVault = nullptr;
        c->mNextInVault = nullptr;
        // Collections already given up through ReleaseCollection are skipped here.
        if ((c->mFlags & Collection::kVaultHold) != 0) {
            c->mFlags &= ~Collection::kVaultHold;
            c->Release();
        }
        c = next;
    }
    mCollections = nullptr;
    db.CollectGarbage();
    for (uint32_t i = 0; i < mClassCount; ++i) {
        Class* cls = mClasses[i];
        db.RemoveClass(cls);
        cls->mVault = nullptr;
        // The defaults live in this vault's data.
        cls->mDefaults.mCount = 0;
        cls->mDefaults.mIndex = nullptr;
        // One reference is the vault's own; more means that something, such as a detached
        // collection, still uses the class. It is reported and the vault's reference is dropped
        // all the same.
        if (cls->mRefCount > 1) {
            ConsolePrintf("Attrib: class 0x%08X outlives the vault that defined it\n", cls->mKey);
        }
        cls->Release();
    }
    // Makes the block available again, so it can be unregistered.
    for (Registration& r : Registrations()) {
        if (r.mUser == this) r.mUser = nullptr;
    }
    // Walks the links rather than the vaults, so removing the head needs no special case.
    for (Vault** link = &gLoadedVaults; *link != nullptr; link = &(*link)->mNext) {
        if (*link == this) {
            *link = mNext;
            break;
        }
    }
    // Both values are copied out because the members cannot be read once the destructor has run.
    IAttribAllocator* allocator = mAllocator;
    uint32_t size = sizeof(Vault) + mClassCount * sizeof(Class*);
    this->~Vault();
    allocator->Free(this, size);
}

} // namespace Attrib
