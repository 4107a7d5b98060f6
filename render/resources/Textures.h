#pragma once
// Texture records as the rest of the renderer sees them: the look-up by name
// hash over the texture packs (most recently used first, behind a presence
// filter), the default texture, TextureRef handles that follow a texture as
// its pack data comes and goes, per-model texture replacement tables and
// scrolling texture offsets. Game thread only.
#include "render/device/TextureRecords.h"

#include <cstdint>

struct TexturePack;

namespace render {

// The first entry with the hash in a table of {hash, ...} records sorted by
// unsigned hash (packs' texture tables, solid lists' tables), or null.
template <class Entry> Entry* FindFirstByHash(Entry* table, uint32_t count, uint32_t hash) {
    if (!table) return nullptr;
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (table[mid].nameHash < hash)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < count && table[lo].nameHash == hash ? &table[lo] : nullptr;
}

// The name of the texture every look-up with default falls back on.
constexpr const char* kDefaultTextureName = "DEFAULTALPHA";
constexpr uint32_t kPresenceFilterSize = 8192;

// The resident texture of a name hash, searched over the packs from the
// front of the pack list; a hit moves its pack to the front and sets the
// texture's used mark. Hash 0 never matches. Not found: the default texture
// when wantDefault is set (null while the default texture is missing), else
// null.
TextureInfo* GetTextureInfo(uint32_t nameHash, int wantDefault);
// The same search inside one pack, leaving the pack order alone.
TextureInfo* FindTextureInPack(TexturePack* pack, uint32_t nameHash);
TextureInfo* GetDefaultTexture();
bool IsTextureResident(const TextureInfo& texture);

// The device texture of a texture record: null for a null record or one
// without a platform record.
inline platform::gfx::IBaseTexture* DeviceTextureOf(const TextureInfo* t) {
    return t && t->platform ? t->platform->texture : nullptr;
}

// Scroll offsets: type 0 none, 1 smooth, 2 stepped (time in whole steps).
float eGetTextureScrollOffset(float time, float speed, int type, float step);
float GetScrollU(const TextureInfo& texture, float time);
float GetScrollV(const TextureInfo& texture, float time);
// Clears (on) or sets (off) flag 2 of the platform record's flag word of any
// texture other than null and the default texture.
void SetPlatformFlag(TextureInfo* texture, int on);

// A handle on a texture by name hash. With a hash it sits on exactly one list:
// unresolved (not resident anywhere), no pack (resolved to a texture without
// a pack) or the referrer list of the resolved texture's pack.
struct TextureRef {
    TextureRef* next = nullptr;
    TextureRef* prev = nullptr;
    uint32_t hash = 0;
    TextureInfo* texture = nullptr;

    TextureRef() = default;
    explicit TextureRef(uint32_t nameHash) { SetTexture(nameHash, nullptr); }
    explicit TextureRef(TextureInfo* info) { SetTexture(info ? info->nameHash : 0, info); }
    ~TextureRef() { Clear(); }
    TextureRef(const TextureRef&) = delete;
    TextureRef& operator=(const TextureRef&) = delete;

    // Nothing when the hash is the current one (even with another texture);
    // else re-links the handle, looking the texture up when none is given.
    void SetTexture(uint32_t nameHash, TextureInfo* info);
    void Assign(TextureInfo* info);
    void Clear();
};

struct TextureRefList {
    TextureRef* head = nullptr;
    TextureRef* tail = nullptr;
    void Append(TextureRef* ref);
    void Remove(TextureRef* ref);
};

// Which list a handle is on (tests and diagnostics).
bool IsOnUnresolvedList(const TextureRef* ref);
bool IsOnNoPackList(const TextureRef* ref);

// Re-pointing of handles for one pack: after textures of the pack became
// resident, and before textures of the pack are dropped. `single` is the one
// texture concerned when exactly one changed, else null.
void RepointHandlesAfterLoad(TexturePack* pack, TextureInfo* single);
void RepointHandlesBeforeUnload(TexturePack* pack, TextureInfo* single);

// A table of texture substitutions owned by a model user.
struct eReplacementTextureTable {
    struct Entry {
        uint32_t replacedHash;
        uint32_t replacementHash;
        TextureInfo* resolved;
    };
    static_assert(sizeof(Entry) == 12);

    eReplacementTextureTable* next = nullptr;
    eReplacementTextureTable* prev = nullptr;
    Entry* entries = nullptr;
    int32_t count = 0;
    void* savedTable = nullptr; // the solid's own table while applied

    // Zeroes the entries and puts the table on the global list.
    void Init(Entry* array, int32_t entryCount);
    // Takes the table off the global list.
    void Release();
    // Every unresolved entry gets its replacement (the default texture when
    // missing).
    void Resolve();
    // Swaps the substituted table (one shared scratch array) into the solid's
    // table slot; Restore puts the solid's own table back.
    void Apply(void** solidTextureTable, int32_t textureCount);
    void Restore(void** solidTextureTable);

    // Entry handle operations.
    uint32_t GetReplacedHash(int32_t i) const { return entries[i].replacedHash; }
    uint32_t GetReplacementHash(int32_t i) const { return entries[i].replacementHash; }
    void SetReplacedHash(int32_t i, uint32_t hash) { entries[i].replacedHash = hash; }
    void SetReplacementHash(int32_t i, uint32_t hash);
    void ClearResolved(int32_t i) { entries[i].resolved = nullptr; }
};

// The shared scratch table holds this many entries; a solid with more
// textures is drawn with its own table.
constexpr int32_t kReplacementScratchEntries = 128;

// A drawn model's replacements: with a solid and a table, optionally
// resolve the table, then apply it to the solid's texture table when it has
// entries; Restore puts the solid's own table back.
void eApplyModelReplacements(eSolid* solid, eReplacementTextureTable* table, bool resolveFirst);
void eRestoreModelReplacements(eSolid* solid, eReplacementTextureTable* table);

// Clears every resolved pointer to the texture (before it is unloaded).
void eForgetReplacedTexture(const TextureInfo* texture);
// After blocks moved: every resolved pointer inside a moved range moves with
// it. The map gives the new address of a pointer (itself when not moved).
void eRelocateReplacementTables(void* (*relocate)(void* pointer, void* context), void* context);

// Special textures: looked up again when textures or solids changed.
extern bool TexturesChanged;
extern bool SolidsChanged;
void eRefreshSpecialTextures();

// The texture pack list (most recently used first) and the registered count.
TexturePack* FirstTexturePack();
uint32_t RegisteredTextureCount();
void AppendTexturePack(TexturePack* pack);
void RemoveTexturePack(TexturePack* pack);
// Registration bookkeeping of the packs: the presence filter, the count and
// the default texture.
void NoteTextureRegistered(TextureInfo& texture);
void NoteTextureUnregistered(TextureInfo& texture);
// A registered record copied elsewhere whole (its block moved): the index
// and the default texture follow it.
void NoteTextureMoved(const TextureInfo* old, TextureInfo& now);
uint32_t PresenceCount(uint32_t nameHash);

// Tests: handles, tables and lists back to their load-time state (the packs
// must be gone).
void ResetTextureState();

} // namespace render
