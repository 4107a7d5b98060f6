#pragma once
// Records the renderer reads in place from loaded pack data: the texture
// record, the texture's platform record and the solid header. Their layouts
// are fixed by the files they come from (little-endian, 32-bit pointers);
// fields marked runtime are written into the loaded copy.
#include "platform/gfx/GfxDevice.h"

#include <cstddef>
#include <cstdint>

struct TexturePack;

// The device side of one texture: 24 bytes per texture in a pack's header.
struct PlatformTexture {
    // The device texture drawn for this texture (an animation may point it at
    // another frame's texture).
    platform::gfx::IBaseTexture* texture;
    // The device texture made for this texture and released with it.
    platform::gfx::IBaseTexture* ownTexture;
    // The texture render-state word (blend, alpha, addressing bits).
    uint32_t flags;
    uint32_t reserved;
    // Links of the live platform-texture list.
    PlatformTexture* next;
    PlatformTexture* prev;
};
static_assert(sizeof(void*) == 4, "the records hold 32-bit pointers");
static_assert(sizeof(PlatformTexture) == 24);
static_assert(offsetof(PlatformTexture, texture) == 0);
static_assert(offsetof(PlatformTexture, flags) == 8);

// Bits of the render-state word that texture creation touches.
constexpr uint32_t kTextureFlagOpaque = 0x2;
constexpr uint32_t kTextureFlagBit23 = 0x800000;

// Texture format codes.
enum TextureFormatCode : uint8_t {
    kTextureFormatPaletted8 = 0x08,
    kTextureFormatArgb32 = 0x20,
    kTextureFormatDxt1 = 0x22,
    kTextureFormatDxt3 = 0x24,
    kTextureFormatDxt5 = 0x26,
};

// A texture as the rest of the renderer sees it. The name runs on in place
// after the fixed part (nameLength bytes, terminator and padding included).
struct TextureInfo {
    PlatformTexture* platform; // set at registration
    uint32_t reserved4[2];
    uint32_t nameHash;
    uint32_t classHash;
    uint32_t imageOffset;  // in the pack's data
    int32_t paletteOffset; // in the pack's data, -1: none
    uint32_t imageSize;    // bytes of image data, 0: none of its own
    uint32_t paletteSize;  // bytes of palette, 0: none
    uint32_t reserved36;
    int16_t width;
    int16_t height;
    uint16_t reserved44;
    uint8_t formatCode; // TextureFormatCode
    uint8_t reserved47[3];
    uint8_t mipCount;
    uint8_t addressingFlags;
    uint8_t filter;
    uint8_t reserved53;
    uint8_t scrollType; // 0 none, 1 smooth, 2 stepped
    uint8_t usedMark;
    uint8_t alphaUsage;
    uint8_t alphaKind;
    int8_t blendType;
    uint8_t flags;
    uint16_t reserved60;
    int16_t scrollStep;   // seconds x 256
    int16_t scrollSpeedU; // widths per second x 4096
    int16_t scrollSpeedV; // heights per second x 4096
    uint32_t reserved68[2];
    TexturePack* pack; // runtime: the owning pack
    void* imageData;   // runtime: null while not resident
    void* extraData;   // runtime: palette or extension record
    int8_t nameLength;
    char name[3];

    // The palette or the extension record attached to the texture.
    void* GetExtraData() const { return extraData; }
    // The texture-coordinate offsets of its scrolling at a time in seconds,
    // and its platform record's flag 2 (render/resources/Textures.cpp).
    float GetScrollU(float time) const;
    float GetScrollV(float time) const;
    static void SetPlatformFlag(TextureInfo* texture, int on);
};
constexpr size_t kTextureInfoFixedSize = 89;
static_assert(offsetof(TextureInfo, platform) == 0);
static_assert(offsetof(TextureInfo, nameHash) == 12);
static_assert(offsetof(TextureInfo, classHash) == 16);
static_assert(offsetof(TextureInfo, imageOffset) == 20);
static_assert(offsetof(TextureInfo, paletteOffset) == 24);
static_assert(offsetof(TextureInfo, imageSize) == 28);
static_assert(offsetof(TextureInfo, paletteSize) == 32);
static_assert(offsetof(TextureInfo, width) == 40);
static_assert(offsetof(TextureInfo, height) == 42);
static_assert(offsetof(TextureInfo, formatCode) == 46);
static_assert(offsetof(TextureInfo, mipCount) == 50);
static_assert(offsetof(TextureInfo, addressingFlags) == 51);
static_assert(offsetof(TextureInfo, filter) == 52);
static_assert(offsetof(TextureInfo, scrollType) == 54);
static_assert(offsetof(TextureInfo, usedMark) == 55);
static_assert(offsetof(TextureInfo, alphaUsage) == 56);
static_assert(offsetof(TextureInfo, alphaKind) == 57);
static_assert(offsetof(TextureInfo, blendType) == 58);
static_assert(offsetof(TextureInfo, flags) == 59);
static_assert(offsetof(TextureInfo, scrollStep) == 62);
static_assert(offsetof(TextureInfo, scrollSpeedU) == 64);
static_assert(offsetof(TextureInfo, scrollSpeedV) == 66);
static_assert(offsetof(TextureInfo, pack) == 76);
static_assert(offsetof(TextureInfo, imageData) == 80);
static_assert(offsetof(TextureInfo, extraData) == 84);
static_assert(offsetof(TextureInfo, nameLength) == 88);
static_assert(offsetof(TextureInfo, name) == kTextureInfoFixedSize);

// A two-word list head (first, last) inside a record.
struct eRecordList {
    void* head;
    void* tail;
};
static_assert(sizeof(eRecordList) == 8);

// The solid header: the payload of a solid's header chunk, 16-byte aligned.
struct eSolid {
    void* platformMesh; // runtime: the platform mesh header
    eSolid* next;       // runtime list links
    eSolid* prev;
    uint8_t type;     // the kind of solid (merged solids have their own)
    uint8_t prepared; // set after the first preparation
    uint16_t flags;
    uint32_t nameHash;
    uint8_t reserved20[5];
    int8_t textureCount;
    int8_t lightMaterialCount;
    int8_t markerCount;
    uint8_t reserved28[4];
    float boxMin[3];
    void* textureTable; // 8-byte entries {name hash, TextureInfo}
    float boxMax[3];
    void* lightMaterialTable;
    float referenceMatrix[4][4]; // the last row is the pivot
    void* markerTable;
    void* seamDescriptor;
    eRecordList models; // models bound to the solid
    void* morphTargetTable;
    void* indexedTable;
    uint32_t cloneWords[2]; // copied into clones
    void* offsetTable;
    void* extensionRecord;
    uint32_t reserved168;
    eSolid* parent; // clones only
    eRecordList clones;
    char name[60]; // zero-terminated at 243

    // Flag bits.
    static constexpr uint16_t kDuplicateName = 0x100;
    static constexpr uint16_t kDuplicateOutsideSection = 0x200;
    static constexpr uint16_t kMorphTargetsResolved = 0x1000;
    static constexpr uint16_t kClearedOnRemoval = 0x2000 | 0x4000;
};
static_assert(sizeof(eSolid) == 244);
static_assert(offsetof(eSolid, platformMesh) == 0);
static_assert(offsetof(eSolid, next) == 4);
static_assert(offsetof(eSolid, prev) == 8);
static_assert(offsetof(eSolid, prepared) == 13);
static_assert(offsetof(eSolid, flags) == 14);
static_assert(offsetof(eSolid, nameHash) == 16);
static_assert(offsetof(eSolid, textureCount) == 25);
static_assert(offsetof(eSolid, lightMaterialCount) == 26);
static_assert(offsetof(eSolid, markerCount) == 27);
static_assert(offsetof(eSolid, boxMin) == 32);
static_assert(offsetof(eSolid, textureTable) == 44);
static_assert(offsetof(eSolid, boxMax) == 48);
static_assert(offsetof(eSolid, lightMaterialTable) == 60);
static_assert(offsetof(eSolid, referenceMatrix) == 64);
static_assert(offsetof(eSolid, markerTable) == 128);
static_assert(offsetof(eSolid, seamDescriptor) == 132);
static_assert(offsetof(eSolid, models) == 136);
static_assert(offsetof(eSolid, morphTargetTable) == 144);
static_assert(offsetof(eSolid, indexedTable) == 148);
static_assert(offsetof(eSolid, cloneWords) == 152);
static_assert(offsetof(eSolid, offsetTable) == 160);
static_assert(offsetof(eSolid, extensionRecord) == 164);
static_assert(offsetof(eSolid, reserved168) == 168);
static_assert(offsetof(eSolid, parent) == 172);
static_assert(offsetof(eSolid, clones) == 176);
static_assert(offsetof(eSolid, name) == 184);
