#pragma once
// Texture packs: the chunked format that brings textures in resource bundles
// (header and data chunks handed over by the chunk-loader registry) and in
// streaming packs (header read at open, each texture a streamed entry). The
// pack object, registration of the texture records, attaching and releasing
// their data (device textures made and released through PlatformTexture.h),
// animated textures, texture page tables and texture extension records.
//
// Every chunk is checked whole before anything of it is registered: sizes,
// counts, the hash table against the records and platform records, name
// lengths, frame tables and, when data is attached, every image and palette
// range against the data. A failing chunk is refused and nothing of it
// stays registered. Game thread only.
#include "core/Chunk.h"
#include "render/device/TextureRecords.h"
#include "render/resources/Textures.h"

#include <cstdint>

namespace render {

constexpr uint32_t kTexturePackChunk = 0xB3300000;
constexpr uint32_t kTexturePackHeaderChunk = 0xB3310000;
constexpr uint32_t kTexturePackInfoChunk = 0x33310001;
constexpr uint32_t kTextureHashTableChunk = 0x33310002;
constexpr uint32_t kTextureStreamEntryChunk = 0x33310003;
constexpr uint32_t kTextureInfoChunk = 0x33310004;
constexpr uint32_t kTexturePlatformChunk = 0x33310005;
constexpr uint32_t kAnimatedTexturesChunk = 0xB3312000;
constexpr uint32_t kAnimatedTextureChunk = 0xB3312004;
constexpr uint32_t kTextureDataChunk = 0xB3320000;
constexpr uint32_t kTextureIgnoredChunk = 0xB0300100;
constexpr uint32_t kTextureExtensionChunk = 0xB0300300;
constexpr uint32_t kTextureExtensionRecordChunk = 0x30300301;
constexpr uint32_t kTextureExtensionBlock1Chunk = 0x30300302;
constexpr uint32_t kTextureExtensionBlock2Chunk = 0x30300303;
constexpr uint32_t kTexturePageTableChunk = 0x3BD00;

// The pack info record (payload of kTexturePackInfoChunk).
struct TexturePackInfo {
    uint32_t reserved0;
    char packName[28]; // zero-terminated
    char fileName[64]; // zero-terminated
    uint32_t dataKey;  // matches the data chunk's key
    uint32_t reserved100[2];
    uint32_t parsed;                 // 1 once parsed
    TexturePack* pack;               // runtime
    struct TextureHashEntry* hashes; // runtime
    void* streamEntries;             // runtime: the streaming entry table
};
static_assert(sizeof(TexturePackInfo) == 124);
static_assert(offsetof(TexturePackInfo, fileName) == 32);
static_assert(offsetof(TexturePackInfo, dataKey) == 96);
static_assert(offsetof(TexturePackInfo, parsed) == 108);
static_assert(offsetof(TexturePackInfo, pack) == 112);
static_assert(offsetof(TexturePackInfo, streamEntries) == 120);

// One entry of a pack's hash table, sorted by unsigned hash.
struct TextureHashEntry {
    uint32_t nameHash;
    TextureInfo* texture; // runtime: set while registered
};
static_assert(sizeof(TextureHashEntry) == 8);

// An animated texture record (kAnimatedTextureChunk, from its header on).
struct AnimatedTextureFrame {
    uint32_t nameHash;
    TextureInfo* texture;         // runtime
    struct TextureHandle* handle; // runtime
};
static_assert(sizeof(AnimatedTextureFrame) == 12);
struct AnimatedTexture {
    uint32_t chunkId; // the chunk header
    uint32_t chunkSize;
    uint32_t reserved8;
    uint32_t frameTableOffset; // from offset 24
    AnimatedTexture* next;     // runtime links
    AnimatedTexture* prev;
    uint8_t reserved24[20];
    int8_t frameCount;
    int8_t framesPerSecond;
    uint8_t clockSelector; // 0 simulation clock, else real time
    uint8_t reserved47;
    uint8_t enabled;
    uint8_t resolved;     // runtime
    uint8_t currentFrame; // runtime
    uint8_t reserved51;
    TexturePack* pack;            // runtime
    AnimatedTextureFrame* frames; // runtime
};
static_assert(sizeof(AnimatedTexture) == 60);
static_assert(offsetof(AnimatedTexture, frameTableOffset) == 12);
static_assert(offsetof(AnimatedTexture, next) == 16);
static_assert(offsetof(AnimatedTexture, frameCount) == 44);
static_assert(offsetof(AnimatedTexture, enabled) == 48);
static_assert(offsetof(AnimatedTexture, pack) == 52);
static_assert(offsetof(AnimatedTexture, frames) == 56);

// A texture page record (32 bytes, key at 20).
struct TexturePageRecord {
    uint8_t reserved0[20];
    uint32_t key;
    uint8_t reserved24[8];
};
static_assert(sizeof(TexturePageRecord) == 32);
constexpr int kMaxTexturePageTables = 4;

} // namespace render

// The texture pack object, from the slot pool "TexturePackSlotPool" (128 at
// first, growing by 33).
struct TexturePack {
    TexturePack* next;
    TexturePack* prev;
    const char* packName; // shared strings, "<null>" when absent
    const char* fileName;
    uint32_t nameHash;
    render::TexturePackInfo* info;
    uint32_t textureCount;
    uint32_t dataLength; // bytes of attached bundle data
    render::TextureRefList referrers;
    ChunkHeader* attachedData; // the bundle data chunk attached, if any
    uint8_t* dataStart;        // its aligned start
};

namespace render {

constexpr int kTexturePackPoolCount = 128;
constexpr const char* kTexturePackPoolName = "TexturePackSlotPool";

// Parses a header container chunk; the pack info, or null when refused.
TexturePackInfo* eCreateTexturePack(ChunkHeader* header);
// Drops a parsed header: animated textures, data, registrations, the pack.
void eDestroyTexturePackHeader(ChunkHeader* header);

// Bundle chunk functions (registered for their ids).
int eLoadTexturePackChunk(ChunkHeader* chunk);
int eUnloadTexturePackChunk(ChunkHeader* chunk);
int eLoadTextureExtensionChunk(ChunkHeader* chunk);
int eUnloadTextureExtensionChunk(ChunkHeader* chunk);
int eLoadTexturePageTable(ChunkHeader* chunk);
int eUnloadTexturePageTables(ChunkHeader* chunk);

// Data attach and release over [base, base + length) of the pack's data.
void AttachTexturePackData(TexturePack* pack, uint32_t base, uint8_t* data, uint32_t length);
void ReleaseTexturePackData(TexturePack* pack, uint32_t base, uint32_t length);

// Streaming packs: the header parsed at open, an entry's texture arriving
// and leaving. The entry data ends with the texture's record (124 bytes)
// and its platform record (24 bytes). False when the data is refused.
struct StreamingHeaderResult {
    void* entryTable = nullptr;
    uint32_t entryCount = 0;
    TexturePackInfo* info = nullptr;
};
bool eTexturePackHeaderParsed(ChunkHeader* header, uint32_t headerSize, StreamingHeaderResult* out);
bool eStreamedTextureLoaded(TexturePack* pack, uint8_t* data, uint32_t unpackedSize, int32_t relocation);
void eStreamedTextureUnloading(TexturePack* pack, uint8_t* data, uint32_t unpackedSize, int32_t relocation);
void eTexturePackClosed(TexturePackInfo* info);
constexpr uint32_t kStreamedTextureTrailer = 124 + 24;

// The texture pack of a texture's owner name hash (0 without a pack).
uint32_t TexturePackNameHash(const TexturePack* pack);
// Once per frame: frame-flipping of the resolved animated textures.
void UpdateAnimatedTextures();
// Counts every frame an animated texture has switched to: a picture drawn
// with it is new whenever the count has moved.
uint32_t AnimatedTextureChanges();
AnimatedTexture* FirstAnimatedTexture();
// The first page record with the key, else the first record of the first
// table (null without tables).
TexturePageRecord* eFindTexturePage(uint32_t key);
// Parked data chunks (waiting for their header).
bool IsTextureDataParked(const ChunkHeader* dataChunk);
uint32_t LiveTexturePackCount();

// At exit and in tests: every remaining pack destroyed, the lists emptied.
// The pack records' slot pool, made once (at the renderer start, else on
// first use).
void CreateTexturePackPool();
void ShutdownTexturePacks();

} // namespace render
