#pragma once
// Writes the relocatable images of animation banks and skeletons: a 32-bit
// little-endian ELF object with one data section, its symbols and string
// tables, and one relocation (type 2, against the data section's symbol) for
// every pointer slot. Sections, in order: null, ".data", ".symtab",
// ".strtab", ".rel.data", ".shstrtab".
//
// The block writers lay data blocks out in the library's formats from
// values already quantised by the caller; they do no compression of their
// own. Every block starts on a 4-byte boundary; in-place blocks get their
// object's bytes in front of them.
#include <cstdint>
#include <string>
#include <vector>

namespace AnimWriters {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kNull = 0xFFFFFFFFu;
// Where the sections sit in the image, for tools that edit one.
constexpr uint32_t kRelocationSection = 4;
// The bundle chunks that carry one image each.
constexpr uint32_t kBankChunkId = 0x00E34010;
constexpr uint32_t kSkeletonChunkId = 0x00E34009;

class ImageWriter {
public:
    uint32_t Here() const { return static_cast<uint32_t>(mData.size()); }
    void Align(uint32_t to);
    uint32_t U8(uint8_t v);
    uint32_t U16(uint16_t v);
    uint32_t U32(uint32_t v);
    uint32_t F32(float v);
    uint32_t Raw(const void* p, uint32_t n);
    uint32_t Zeros(uint32_t n);
    uint32_t Text(const std::string& s); // with its zero
    // A 32-bit slot pointing at the data offset target (kNull: 0, no link).
    uint32_t Pointer(uint32_t target);
    void PatchU32(uint32_t at, uint32_t v);
    void PatchPointer(uint32_t slot, uint32_t target);
    // A symbol at a data offset; a non-empty type is written "__T:::N".
    void Symbol(const std::string& name, const std::string& type, uint32_t offset);
    // An undefined symbol (an import) and a type-2 relocation of a slot to it.
    void Import(const std::string& name, uint32_t slot);
    Bytes Finish() const;

private:
    struct Sym {
        std::string name;
        uint32_t value;
        uint16_t section;
    };
    struct Rel {
        uint32_t offset;
        uint32_t symbol;
    };
    Bytes mData;
    std::vector<Sym> mSymbols;
    std::vector<Rel> mRelocations;
};

// ---- data blocks -------------------------------------------------------------------

struct Attribute {
    uint16_t key;
    uint32_t value;
};
uint32_t WriteAttributes(ImageWriter& w, const std::vector<Attribute>& attributes);
// Start times of frames 1 .. (kNull for none when the list is empty).
uint32_t WriteTimes(ImageWriter& w, const std::vector<uint16_t>& times);
uint32_t WriteU16s(ImageWriter& w, const std::vector<uint16_t>& values);
uint32_t WriteU8s(ImageWriter& w, const std::vector<uint8_t>& values);

// The raw bytes of each frame of a block-delta channel: key bytes for frames
// at a block's start, step bytes for the others.
using FrameBytes = std::vector<Bytes>;

struct DeltaFBlock {
    bool f3 = false;
    uint16_t tag = 0;
    std::vector<uint16_t> indices; // one per item
    std::vector<uint16_t> times;   // empty: none
    uint8_t shift = 2;
    Bytes params; // 12 bytes per float (F3: 36 per item)
    FrameBytes frames;
    std::vector<uint16_t> constIndices;
    std::vector<float> constValues; // F3: three per constant
};
uint32_t WriteDeltaF(ImageWriter& w, const DeltaFBlock& b);

struct DeltaQBlock {
    uint16_t type = 17; // 17 FnDeltaQ, 18 FnDeltaQFast, 19 FnDeltaSingleQ
    uint16_t tag = 0;
    std::vector<uint16_t> times;
    std::vector<uint8_t> bones;
    uint8_t shift = 2;
    Bytes params; // 12 / 16 / 14 bytes per bone
    FrameBytes frames;
    std::vector<uint8_t> constBones; // not for 19
    Bytes constKeys;                 // 6 bytes per constant bone
};
uint32_t WriteDeltaQ(ImageWriter& w, const DeltaQBlock& b);

struct DeltaStreamValue {
    float base, scale, start;
};
uint32_t WriteDeltaStream(ImageWriter& w, uint8_t bits, const std::vector<DeltaStreamValue>& values,
                          const std::vector<std::vector<uint16_t>>& rows);
// FnDeltaLerpChan (10) / FnDeltaQuatChan (11).
uint32_t WriteDeltaChan(ImageWriter& w, uint16_t type, uint16_t tag, uint32_t stream, uint16_t frames,
                        const std::vector<uint16_t>& indices);
// FnKeyLerpChan (12) / FnKeyQuatChan (13).
uint32_t WriteKeyChan(ImageWriter& w, uint16_t type, uint16_t tag, uint32_t stream,
                      const std::vector<uint16_t>& keyTimes, uint16_t keys,
                      const std::vector<uint16_t>& indices);

struct StatelessF3Block {
    uint16_t tag = 0;
    std::vector<Attribute> attributes; // none: no table
    std::vector<uint16_t> times;
    std::vector<uint16_t> indices; // animated, then constant vectors
    uint16_t frames = 1;
    std::vector<float> scales;    // 3 per animated vector
    std::vector<int16_t> values;  // frames x n x 3
    std::vector<float> constants; // 3 per constant vector
};
uint32_t WriteStatelessF3(ImageWriter& w, const StatelessF3Block& b);

struct StatelessQBlock {
    uint16_t tag = 0;
    std::vector<Attribute> attributes;
    std::vector<uint16_t> times;
    std::vector<uint8_t> bones;   // animated, then constant bones
    uint32_t translation = kNull; // a StatelessF3 block
    uint16_t frames = 1;
    uint8_t animated = 0;
    std::vector<uint16_t> values;    // frames x n x 4
    std::vector<uint16_t> constants; // c x 4
};
uint32_t WriteStatelessQ(ImageWriter& w, const StatelessQBlock& b);

// Per bone, its signature codes (0 quaternion, 1 Euler degrees, 2 translation).
uint32_t WriteRawPose(ImageWriter& w, uint16_t tag, const std::vector<std::vector<uint32_t>>& bones,
                      uint32_t stride, const std::vector<float>& frames);
uint32_t WriteRawLinear(ImageWriter& w, uint16_t tag, const std::vector<uint16_t>& indices,
                        const std::vector<float>& frames);
// Keys: time, then the packed field bytes (keySize - 4 of them).
uint32_t WriteRawState(ImageWriter& w, uint16_t tag, uint16_t length,
                       const std::vector<uint16_t>& descriptors, uint8_t keySize,
                       const std::vector<float>& times, const std::vector<Bytes>& fields);
uint32_t WritePhase(ImageWriter& w, uint16_t tag, uint16_t frames, uint8_t flags, uint8_t h,
                    const Bytes& samples);
struct RawEvent {
    uint32_t type;
    float time;
    uint8_t payload[8];
};
uint32_t WriteRawEvents(ImageWriter& w, uint16_t tag, const std::vector<RawEvent>& events);
struct VriskDescriptor {
    uint32_t type;
    uint16_t count;
    uint16_t flags;
    uint32_t first;
};
struct VriskEvent {
    uint16_t descriptor;
    uint16_t parameter;
    float time;
};
uint32_t WriteVrisk(ImageWriter& w, uint16_t tag, const std::vector<VriskDescriptor>& descriptors,
                    const std::vector<uint32_t>& baseValues, const Bytes& widths,
                    const std::vector<uint16_t>& offsets, const Bytes& bits,
                    const std::vector<VriskEvent>& events);
uint32_t WriteCompound(ImageWriter& w, uint16_t tag, const std::vector<Attribute>& attributes,
                       uint16_t length, const std::vector<uint32_t>& children);
struct PoseAnimBlock {
    uint16_t tag = 0;
    uint16_t signature = 0;
    std::vector<uint16_t> keyTimes;
    Bytes keyPoses;
    uint16_t poses = 1;
    uint16_t slots = 1;
    std::vector<float> slotValues; // poses x slots x 4
};
uint32_t WritePoseAnim(ImageWriter& w, const PoseAnimBlock& b);

struct BankEntry {
    std::string name;
    uint32_t block;
};
// The AnimationBank object (its names sorted by strcmp), symbol
// "__AnimationBank:::<name>".
uint32_t WriteBank(ImageWriter& w, const std::string& name, std::vector<BankEntry> entries, uint32_t info);

struct BoneRecord {
    float restScale[3] = {1, 1, 1};
    int32_t parent = -1;
    float restRotation[4] = {0, 0, 0, 1};
    float restTranslation[3] = {0, 0, 0};
    int32_t mirror = -1;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
// The Skeleton object, symbol "__Skeleton:::<name>".
uint32_t WriteSkeleton(ImageWriter& w, const std::string& name, const std::vector<BoneRecord>& bones,
                       const std::vector<float>& columnFactors);

// The sample's bank: "SampleWalk", a compound of delta-compressed rotations
// (FnDeltaQ) and a translation track (FnDeltaF3) over the skeleton's bones;
// "SampleIdle", a stateless rotation track with its translation; and
// "SampleWave", a compound that sways bones 2 to 7 with one channel of every
// other pose kind (FnDeltaQFast, FnDeltaSingleQ, FnKeyQuatChan,
// FnDeltaQuatChan, FnRawPoseChannel, FnDeltaLerpChan, FnDeltaF1,
// FnKeyLerpChan, FnStatelessQ).
Bytes SampleBankImage();
// The sample's skeleton, "ROOT" (the skeleton of characters that name none).
Bytes SampleSkeletonImage();
constexpr int kSampleBones = 8;

} // namespace AnimWriters
