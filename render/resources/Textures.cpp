/*
 * Answers texture look-ups by name hash and keeps what depends on the answers in step as packs
 * come and go. Registration fills a presence filter and a hash index; a look-up asks the filter,
 * then the index, and walks the pack list only when the index cannot name a single texture.
 * Handles sit on a list chosen by their texture, so that a load can visit the unresolved ones and
 * an unload those of its pack. Replacement tables are linked globally so that cached pointers can
 * be cleared or moved, and they lend a solid one shared scratch array between Apply and Restore.
 */
#include "render/resources/Textures.h"

#include "core/Hash.h"
#include "render/handoff/ViewSetUp.h"
#include "render/resources/TexturePacks.h"

#include <cmath>
#include <vector>

namespace render {
namespace {

// Worked out at compile time; registration compares each name hash with it to spot the default
// texture.
constexpr uint32_t kDefaultTextureHash = StringHash(kDefaultTextureName);

// Registrations per low 13 bits of a name hash: a zero proves a miss. Wider
// than a byte so that many textures sharing low bits never wrap to zero.
uint16_t gPresence[kPresenceFilterSize];
uint32_t gRegisteredCount = 0;
TextureInfo* gDefaultTexture = nullptr;
TexturePack* gPackHead = nullptr;
TexturePack* gPackTail = nullptr;
// Handles that have a hash but no texture. RepointHandlesAfterLoad walks this list to fill them
// in.
TextureRefList gUnresolved;
TextureRefList gNoPack;
eReplacementTextureTable* gTablesHead = nullptr;
eReplacementTextureTable* gTablesTail = nullptr;
// One array for all tables: its contents last only until the next Apply, so a solid must be
// restored before another is applied.
TextureHashEntry gScratch[kReplacementScratchEntries];

// Keeps the list in most recently used order, which shortens later searches. Callers that are
// walking the list must stop after this, since the pack's next pointer changes.
void MoveToFront(TexturePack* pack) {
    if (pack == gPackHead) return;
    RemoveTexturePack(pack);
    pack->prev = nullptr;
    pack->next = gPackHead;
    if (gPackHead) gPackHead->prev = pack;
    gPackHead = pack;
    // A tail is missing only if the list was empty, that is, when the pack was not linked before.
    if (!gPackTail) gPackTail = pack;
}

// A pack without info gives a null table, which the search answers with null.
TextureHashEntry* SearchPack(TexturePack* pack, uint32_t hash) {
    return FindFirstByHash(pack->info ? pack->info->hashes : nullptr, pack->textureCount, hash);
}

// An index of the registered names: per name hash the number of
// registrations and, when there is exactly one, its texture, so that most
// look-ups need no pack search. Names registered in several packs are
// searched in pack order. Slots of names no longer registered stay (count
// 0) until the table is rebuilt as it grows.
struct IndexSlot {
    uint32_t hash;
    // Zero means the name was registered once but no longer is; the slot is reused if the name
    // returns.
    uint16_t count;
    // Marks the slot as taken even at count 0. Emptying it instead would cut the probe chain and
    // hide names stored beyond it.
    uint16_t used;
    // Null unless count is 1. It may also be null at count 1, and look-ups then search the packs.
    TextureInfo* only;
};
std::vector<IndexSlot> gIndex;
// Counts taken slots, those at count 0 included, because they lengthen probes just as much.
uint32_t gIndexUsed = 0;

// The size must be a power of two for the mask to work. Multiplying and dropping the low 7 bits
// spreads hashes that differ little: hash 1 in a table of 64 starts at slot 51.
uint32_t IndexStart(uint32_t hash, size_t size) {
    return uint32_t((hash * 0x9E3779B1u) >> 7) & uint32_t(size - 1);
}

IndexSlot* FindSlot(uint32_t hash) {
    if (gIndex.empty()) return nullptr;
    const size_t mask = gIndex.size() - 1;
    // Linear probing that wraps at the end. It stops because InsertSlot keeps at least half of the
    // slots free.
    for (size_t i = IndexStart(hash, gIndex.size());; i = (i + 1) & mask) {
        IndexSlot& slot = gIndex[i];
        // Tested before the hash, since a free slot holds hash 0 and would otherwise match a
        // search for 0.
        if (!slot.used) return nullptr;
        if (slot.hash == hash) return &slot;
    }
}

// Returns the slot of the hash, adding one with count 0 if needed. The reference holds only until
// the next insertion, which may rebuild the table.
IndexSlot& InsertSlot(uint32_t hash) {
    if (IndexSlot* slot = FindSlot(hash)) return *slot;
    // Rebuilds before the table gets more than half full: with 64 slots, the 33rd name triggers
    // it.
    if ((gIndexUsed + 1) * 2 > gIndex.size()) {
        // Grow, keeping the names still registered.
        std::vector<IndexSlot> old = std::move(gIndex);
        size_t live = 0;
        for (const IndexSlot& slot : old)
            live += slot.used && slot.count != 0;
        size_t size = 64;
        // Sized by live names only. With 32 live names the limit is 132, giving 256 slots; with 10
        // live it is 44, so the table stays at 64 and merely sheds dead slots. The room also means
        // that the nested InsertSlot calls below cannot trigger another rebuild.
        while (size < (live + 1) * 4)
            size *= 2;
        gIndex.assign(size, IndexSlot{});
        gIndexUsed = 0;
        for (const IndexSlot& slot : old)
            if (slot.used && slot.count != 0) InsertSlot(slot.hash) = slot;
    }
    const size_t mask = gIndex.size() - 1;
    size_t i = IndexStart(hash, gIndex.size());
    while (gIndex[i].used)
        i = (i + 1) & mask;
    gIndex[i] = IndexSlot{hash, 0, 1, nullptr};
    ++gIndexUsed;
    return gIndex[i];
}

// The list is derived from the texture, not stored in the handle. A linked handle's texture may
// therefore change only between Remove and Append; with the wrong list, Remove would leave the
// true list's head or tail pointing at the handle.
TextureRefList* ListFor(TextureInfo* texture) {
    if (!texture) return &gUnresolved;
    if (!texture->pack) return &gNoPack;
    return &texture->pack->referrers;
}

bool OnList(const TextureRefList& list, const TextureRef* ref) {
    for (TextureRef* r = list.head; r; r = r->next)
        if (r == ref) return true;
    return false;
}

} // namespace

void TextureRefList::Append(TextureRef* ref) {
    ref->next = nullptr;
    ref->prev = tail;
    if (tail)
        tail->next = ref;
    else
        head = ref;
    tail = ref;
}

// The head and tail tests make this harmless for a handle that is on no list.
void TextureRefList::Remove(TextureRef* ref) {
    if (ref->prev)
        ref->prev->next = ref->next;
    else if (head == ref)
        head = ref->next;
    if (ref->next)
        ref->next->prev = ref->prev;
    else if (tail == ref)
        tail = ref->prev;
    ref->next = ref->prev = nullptr;
}

// A paletted texture needs its palette data as well as its image; one with palette size 0 needs
// the image alone.
bool IsTextureResident(const TextureInfo& t) {
    return t.imageData != nullptr && (t.paletteSize == 0 || t.extraData != nullptr);
}

TextureInfo* FindTextureInPack(TexturePack* pack, uint32_t nameHash) {
    // The filter spares the binary search for names that are not registered. A nonzero count
    // proves nothing, as other names share the low 13 bits.
    if (nameHash == 0 || gPresence[nameHash & (kPresenceFilterSize - 1)] == 0) return nullptr;
    TextureHashEntry* entry = SearchPack(pack, nameHash);
    return entry && entry->texture && IsTextureResident(*entry->texture) ? entry->texture : nullptr;
}

// A hit changes state: the pack moves to the front and the texture is marked used. Code that must
// not disturb the order calls FindTextureInPack.
TextureInfo* GetTextureInfo(uint32_t nameHash, int wantDefault) {
    const IndexSlot* slot = nullptr;
    if (nameHash != 0 && gPresence[nameHash & (kPresenceFilterSize - 1)] != 0) slot = FindSlot(nameHash);
    // A texture without a pack fails this test, as there is no pack to move; the name then goes
    // through the pack search below.
    if (slot && slot->count == 1 && slot->only && slot->only->pack) {
        // The one registration of the name.
        TextureInfo* t = slot->only;
        if (IsTextureResident(*t)) {
            MoveToFront(t->pack);
            t->usedMark = 1;
            return t;
        }
    } else if (slot && slot->count != 0) {
        // Reached when several registrations share the name, or the index holds no usable pointer.
        // The pack nearest the front with a resident copy wins.
        for (TexturePack* pack = gPackHead; pack; pack = pack->next) {
            TextureHashEntry* entry = SearchPack(pack, nameHash);
            if (!entry || !entry->texture || !IsTextureResident(*entry->texture)) continue;
            MoveToFront(pack);
            entry->texture->usedMark = 1;
            return entry->texture;
        }
    }
    // Without a resident default texture a look-up with default answers
    // null; every caller copes with null.
    if (wantDefault && gDefaultTexture && IsTextureResident(*gDefaultTexture)) return gDefaultTexture;
    return nullptr;
}

TextureInfo* GetDefaultTexture() {
    return gDefaultTexture;
}

float eGetTextureScrollOffset(float time, float speed, int type, float step) {
    if (type == 0) return 0.0f;
    if (type == 2) time = std::trunc(time / step);
    const float x = time * speed;
    return x - std::trunc(x);
}

// Speed and step are stored as fixed point: a speed of 1024 means 0.25 per unit of time (per step
// for type 2), and a step of 128 means 0.5.
float GetScrollU(const TextureInfo& t, float time) {
    return eGetTextureScrollOffset(time, float(t.scrollSpeedU) / 4096.0f, t.scrollType,
                                   float(t.scrollStep) / 256.0f);
}

float GetScrollV(const TextureInfo& t, float time) {
    return eGetTextureScrollOffset(time, float(t.scrollSpeedV) / 4096.0f, t.scrollType,
                                   float(t.scrollStep) / 256.0f);
}

} // namespace render

float TextureInfo::GetScrollU(float time) const {
    return render::GetScrollU(*this, time);
}

float TextureInfo::GetScrollV(float time) const {
    return render::GetScrollV(*this, time);
}

void TextureInfo::SetPlatformFlag(TextureInfo* texture, int on) {
    render::SetPlatformFlag(texture, on);
}

namespace render {

void SetPlatformFlag(TextureInfo* texture, int on) {
    if (!texture || texture == gDefaultTexture || !texture->platform) return;
    if (on)
        texture->platform->flags &= ~2u;
    else
        texture->platform->flags |= 2u;
}

void TextureRef::SetTexture(uint32_t nameHash, TextureInfo* info) {
    if (nameHash == hash) return;
    // Must come before hash and texture change, because the old texture tells which list the
    // handle is on.
    if (hash != 0) ListFor(texture)->Remove(this);
    hash = nameHash;
    if (nameHash == 0) {
        texture = nullptr;
        return;
    }
    // Asks without the default, so a miss stays null and the handle waits on the unresolved list
    // for a later load.
    if (!info) info = GetTextureInfo(nameHash, 0);
    texture = info;
    ListFor(info)->Append(this);
}

void TextureRef::Assign(TextureInfo* info) {
    if (info)
        SetTexture(info->nameHash, info);
    else
        Clear();
}

void TextureRef::Clear() {
    if (hash != 0) ListFor(texture)->Remove(this);
    hash = 0;
    texture = nullptr;
}

bool IsOnUnresolvedList(const TextureRef* ref) {
    return OnList(gUnresolved, ref);
}

bool IsOnNoPackList(const TextureRef* ref) {
    return OnList(gNoPack, ref);
}

// Touches only unresolved handles; those already resolved keep their texture even if this pack has
// the same name.
void RepointHandlesAfterLoad(TexturePack* pack, TextureInfo* single) {
    TextureRef* ref = gUnresolved.head;
    while (ref) {
        // Saved first, because Append overwrites the handle's next pointer.
        TextureRef* following = ref->next;
        TextureInfo* found = nullptr;
        if (single)
            found = ref->hash == single->nameHash && IsTextureResident(*single) ? single : nullptr;
        else
            found = FindTextureInPack(pack, ref->hash);
        if (found) {
            gUnresolved.Remove(ref);
            ref->texture = found;
            ListFor(found)->Append(ref);
        }
        ref = following;
    }
}

// The textures being dropped must already fail IsTextureResident. Otherwise the look-up would
// return the same texture and put the handle back on the very list being walked.
void RepointHandlesBeforeUnload(TexturePack* pack, TextureInfo* single) {
    TextureRef* ref = pack->referrers.head;
    while (ref) {
        TextureRef* following = ref->next;
        if (!single || ref->texture == single) {
            const uint32_t saved = ref->hash;
            pack->referrers.Remove(ref);
            // With the hash at 0, SetTexture neither returns early for an equal hash nor removes
            // the handle a second time.
            ref->hash = 0;
            ref->texture = nullptr;
            // The dropped texture is no longer resident: the look-up finds
            // the name in another pack or leaves the handle unresolved.
            ref->SetTexture(saved, nullptr);
        }
        ref = following;
    }
}

// The array stays the caller's and must outlive the table's use of it. A linked table has to be
// released before another Init, which overwrites its links.
void eReplacementTextureTable::Init(Entry* array, int32_t entryCount) {
    entries = array;
    count = entryCount;
    for (int32_t i = 0; i < entryCount; ++i)
        entries[i] = Entry{0, 0, nullptr};
    savedTable = nullptr;
    next = nullptr;
    prev = gTablesTail;
    if (gTablesTail)
        gTablesTail->next = this;
    else
        gTablesHead = this;
    gTablesTail = this;
}

void eReplacementTextureTable::Release() {
    // Every linked table but the first has a predecessor, so this recognises an unlinked one and
    // makes a second Release do nothing.
    bool linked = gTablesHead == this || prev != nullptr;
    if (!linked) return;
    if (prev)
        prev->next = next;
    else
        gTablesHead = next;
    if (next)
        next->prev = prev;
    else
        gTablesTail = prev;
    next = prev = nullptr;
}

void eReplacementTextureTable::SetReplacementHash(int32_t i, uint32_t hash) {
    // An unchanged hash keeps the resolved pointer and saves a look-up.
    if (entries[i].replacementHash == hash) return;
    entries[i].replacementHash = hash;
    entries[i].resolved = nullptr;
}

// An entry that got the default texture counts as resolved and keeps it until its pointer is
// cleared.
void eReplacementTextureTable::Resolve() {
    for (int32_t i = 0; i < count; ++i)
        if (!entries[i].resolved) entries[i].resolved = GetTextureInfo(entries[i].replacementHash, 1);
}

void eReplacementTextureTable::Apply(void** solidTextureTable, int32_t textureCount) {
    if (!solidTextureTable || !*solidTextureTable || textureCount <= 0) return;
    // The scratch table is shared and bounded; a larger solid keeps its own.
    if (textureCount > kReplacementScratchEntries) return;
    auto* own = static_cast<const TextureHashEntry*>(*solidTextureTable);
    // Copies the solid's table with its hashes and order intact, so searches by hash still work;
    // only texture pointers differ. The first entry matching a name wins, and a replacement hash
    // of 0 switches an entry off.
    for (int32_t i = 0; i < textureCount; ++i) {
        TextureInfo* chosen = own[i].texture;
        for (int32_t e = 0; e < count; ++e) {
            if (entries[e].replacementHash != 0 && entries[e].replacedHash == own[i].nameHash) {
                chosen = entries[e].resolved;
                break;
            }
        }
        gScratch[i] = TextureHashEntry{own[i].nameHash, chosen};
    }
    // Restore needs this pointer, so each Apply must be undone before the next one on the same
    // solid.
    savedTable = *solidTextureTable;
    *solidTextureTable = gScratch;
}

void eReplacementTextureTable::Restore(void** solidTextureTable) {
    // A null saved table means that Apply declined or was already undone, so there is nothing to
    // put back.
    if (count > 0 && savedTable) {
        *solidTextureTable = savedTable;
        savedTable = nullptr;
    }
}

void eApplyModelReplacements(eSolid* solid, eReplacementTextureTable* table, bool resolveFirst) {
    if (!solid || !table) return;
    if (resolveFirst) table->Resolve();
    if (table->count > 0) table->Apply(&solid->textureTable, solid->textureCount);
}

void eRestoreModelReplacements(eSolid* solid, eReplacementTextureTable* table) {
    if (solid && table) table->Restore(&solid->textureTable);
}

// The cleared entries are looked up again at the next Resolve.
void eForgetReplacedTexture(const TextureInfo* texture) {
    for (eReplacementTextureTable* t = gTablesHead; t; t = t->next)
        for (int32_t i = 0; i < t->count; ++i)
            if (t->entries[i].resolved == texture) t->entries[i].resolved = nullptr;
}

void eRelocateReplacementTables(void* (*relocate)(void*, void*), void* context) {
    for (eReplacementTextureTable* t = gTablesHead; t; t = t->next)
        for (int32_t i = 0; i < t->count; ++i)
            if (t->entries[i].resolved)
                t->entries[i].resolved = static_cast<TextureInfo*>(relocate(t->entries[i].resolved, context));
}

bool TexturesChanged = false;
bool SolidsChanged = false;

void eRefreshSpecialTextures() {
    if (!TexturesChanged && !SolidsChanged) return;
    eLookupSpecialTextures();
    TexturesChanged = false;
    SolidsChanged = false;
}

TexturePack* FirstTexturePack() {
    return gPackHead;
}

uint32_t RegisteredTextureCount() {
    return gRegisteredCount;
}

// New packs join at the back and are searched last until a hit moves them forward.
void AppendTexturePack(TexturePack* pack) {
    pack->next = nullptr;
    pack->prev = gPackTail;
    if (gPackTail)
        gPackTail->next = pack;
    else
        gPackHead = pack;
    gPackTail = pack;
}

void RemoveTexturePack(TexturePack* pack) {
    if (pack->prev)
        pack->prev->next = pack->next;
    else if (gPackHead == pack)
        gPackHead = pack->next;
    if (pack->next)
        pack->next->prev = pack->prev;
    else if (gPackTail == pack)
        gPackTail = pack->prev;
    pack->next = pack->prev = nullptr;
}

void NoteTextureRegistered(TextureInfo& texture) {
    IndexSlot& slot = InsertSlot(texture.nameHash);
    ++slot.count;
    // The second registration of a name sets this to null, which sends look-ups to the packs.
    slot.only = slot.count == 1 ? &texture : nullptr;
    ++gRegisteredCount;
    ++gPresence[texture.nameHash & (kPresenceFilterSize - 1)];
    TexturesChanged = true;
    if (texture.nameHash == kDefaultTextureHash) gDefaultTexture = &texture;
}

// Compares the old address without reading through it, so the old block may already be
// overwritten. Counts stay as they are, since the name is still registered once for this record.
void NoteTextureMoved(const TextureInfo* old, TextureInfo& now) {
    if (IndexSlot* slot = FindSlot(now.nameHash); slot && slot->only == old) slot->only = &now;
    if (gDefaultTexture == old) gDefaultTexture = &now;
    TexturesChanged = true;
}

void NoteTextureUnregistered(TextureInfo& texture) {
    if (IndexSlot* slot = FindSlot(texture.nameHash); slot && slot->count != 0) {
        --slot->count;
        slot->only = nullptr;
        // Going from two registrations to one makes the direct answer possible again, so the
        // survivor is sought.
        if (slot->count == 1) {
            // The one left: found in its pack's table.
            for (TexturePack* pack = gPackHead; pack && !slot->only; pack = pack->next) {
                TextureHashEntry* table = pack->info ? pack->info->hashes : nullptr;
                // Entries with equal hashes are neighbours in the sorted table, so the scan runs
                // from the first to the end of that run. The departing texture may still be listed
                // and is skipped.
                for (TextureHashEntry* e = SearchPack(pack, texture.nameHash);
                     e && e < table + pack->textureCount && e->nameHash == texture.nameHash; ++e)
                    if (e->texture && e->texture != &texture) slot->only = e->texture;
            }
        }
    }
    if (gRegisteredCount) --gRegisteredCount;
    uint16_t& counter = gPresence[texture.nameHash & (kPresenceFilterSize - 1)];
    if (counter) --counter;
    TexturesChanged = true;
    if (gDefaultTexture == &texture) gDefaultTexture = nullptr;
}

uint32_t PresenceCount(uint32_t nameHash) {
    return gPresence[nameHash & (kPresenceFilterSize - 1)];
}

void ResetTextureState() {
    // Clear unlinks the head, so each pass shortens the list.
    while (gUnresolved.head)
        gUnresolved.head->Clear();
    while (gNoPack.head)
        gNoPack.head->Clear();
    while (gTablesHead)
        gTablesHead->Release();
    for (uint16_t& c : gPresence)
        c = 0;
    gIndex.clear();
    gIndexUsed = 0;
    gRegisteredCount = 0;
    gDefaultTexture = nullptr;
    gPackHead = gPackTail = nullptr;
    TexturesChanged = SolidsChanged = false;
}

} // namespace render
