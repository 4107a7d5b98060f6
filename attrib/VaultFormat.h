#pragma once
// Records of a vault's ".vlt" directory (see attrib/FORMATS.md). All words
// are little-endian; the directory is read with copies, so it needs no
// alignment, and nothing points into it once the vault is loaded.
#include <cstdint>

namespace Attrib {

inline constexpr uint32_t kVaultMagic = 0x544C5641u; // "AVLT"
inline constexpr uint32_t kVaultVersion = 1;
inline constexpr uint32_t kVaultNone = 0xFFFFFFFFu;

struct VaultHeader {
    uint32_t mMagic;
    uint32_t mVersion;
    uint32_t mBinNameKey; // key of the ".bin" name the data is registered under
    uint32_t mBinSize;    // bytes of the ".bin" data the directory describes
    uint32_t mClassCount;
    uint32_t mClassOffset;
    uint32_t mDefinitionCount;
    uint32_t mDefinitionOffset;
    uint32_t mCollectionCount;
    uint32_t mCollectionOffset;
    uint32_t mNodeCount;
    uint32_t mNodeOffset;
    uint32_t mFixupCount;
    uint32_t mFixupOffset;
};
static_assert(sizeof(VaultHeader) == 56);

struct VaultClassRecord {
    uint32_t mKey;
    uint32_t mLayoutSize;
    uint32_t mFirstDefinition;
    uint32_t mDefinitionCount;
    uint32_t mFirstDefault; // class defaults: a range of node records
    uint32_t mDefaultCount;
};
static_assert(sizeof(VaultClassRecord) == 24);

struct VaultDefinitionRecord {
    uint32_t mKey;
    uint32_t mTypeKey;
    uint16_t mElementSize;
    uint8_t mFlags; // bit 0: array
    uint8_t mReserved;
    uint32_t mLayoutOffset; // kVaultNone for a keyed attribute
};
static_assert(sizeof(VaultDefinitionRecord) == 16);

struct VaultCollectionRecord {
    uint32_t mClassKey;
    uint32_t mKey;
    uint32_t mParentKey;    // 0: no parent
    uint32_t mLayoutOffset; // in the ".bin" data; kVaultNone when the class has no layout
    uint32_t mFirstNode;
    uint32_t mNodeCount;
};
static_assert(sizeof(VaultCollectionRecord) == 24);

struct VaultNodeRecord {
    uint32_t mKey;
    uint32_t mDataOffset; // in the ".bin" data: the value, or the inline array block
};
static_assert(sizeof(VaultNodeRecord) == 8);

struct VaultFixupRecord {
    enum : uint32_t { kData = 0, kText = 1 };
    uint32_t mSlotOffset; // a 32-bit slot in the ".bin" data holding an offset into it
    uint32_t mKind;
};
static_assert(sizeof(VaultFixupRecord) == 8);

} // namespace Attrib
