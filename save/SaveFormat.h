#pragma once
// The stored layout of saved files: the envelope in front of every file, the
// headers of the three file kinds and the heads of the save container. All
// fields are little-endian, as the target stores them.
#include <cstdint>

namespace QZ::Memcard {

// Sizes of the file kinds.
constexpr uint32_t kProfileHeaderSize = 64;
constexpr uint32_t kProfileDataSize = 20480;
constexpr uint32_t kCareerHeaderSize = 28;
constexpr uint32_t kCareerDataSize = 747520;
constexpr uint32_t kShadowHeaderSize = 92;
constexpr uint32_t kShadowDataSize = 149772;

// File kinds of the registered-record lists.
constexpr int kFileKindProfile = 0;
constexpr int kFileKindCareer = 1;

constexpr uint32_t kHeaderVersion = 1;
constexpr int32_t kGameVersion = 1;

// Save container layout inside a data block.
constexpr uint32_t kSignatureSize = 16;
constexpr uint32_t kRecordCountOffset = 16;
constexpr uint32_t kRootChunkOffset = 448;
constexpr uint32_t kFirstChunkOffset = 460;
constexpr uint32_t kRootChunkId = 0x59F2D89B; // StringHash("MEMCARD_ROOT")
constexpr uint32_t kValueAlign = 16;

struct SaveChunkHeader {
    uint32_t id;
    uint32_t length; // bytes after this head that belong to it
    uint8_t status;  // 1 root and record chunks, 0 value records
    uint8_t reserved[3];
};
static_assert(sizeof(SaveChunkHeader) == 12);

struct SaveContainerHeader {
    uint8_t signature[16];
    uint32_t recordCount;
    uint8_t reserved[428];
    SaveChunkHeader root;
};
static_assert(sizeof(SaveContainerHeader) == 460);

struct MemcardProfileHeader {
    uint32_t reserved;
    uint32_t savedLength;
    uint32_t headerVersion;
    int32_t gameVersion;
    uint32_t zero;
    char profileName[36];
    float value50; // 50.0
    float value25; // 25.0
};
static_assert(sizeof(MemcardProfileHeader) == 64);

struct MemcardCareerHeader {
    uint32_t reserved;
    uint32_t savedLength;
    uint32_t headerVersion;
    int32_t gameVersion;
    uint32_t zero;
    int32_t careerProgression;
    uint32_t hubKey;
};
static_assert(sizeof(MemcardCareerHeader) == 28);

struct MemcardShadowHeader {
    uint32_t reserved;
    uint32_t savedLength;
    uint32_t headerVersion;
    int32_t gameVersion;
    uint32_t zero[2];
    int32_t opponentValue;
    char carText[64];
};
static_assert(sizeof(MemcardShadowHeader) == 92);

} // namespace QZ::Memcard

namespace Ostrel {

constexpr uint32_t kEnvelopeMagic = 0x4D433032; // the bytes "20CM"
constexpr uint32_t kEnvelopeSize = 28;

struct SaveFileEnvelope {
    uint32_t magic;
    uint32_t totalLength; // 28 + header length + data length
    uint32_t headerLength;
    uint32_t dataLength;
    uint32_t headerCrc;
    uint32_t dataCrc;
    uint32_t envelopeCrc; // of bytes 0 to 23
};
static_assert(sizeof(SaveFileEnvelope) == 28);

} // namespace Ostrel
