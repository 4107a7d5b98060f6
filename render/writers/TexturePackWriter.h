#pragma once
// Writes texture packs: the header container (pack info, hash table sorted by
// name hash, texture records in the same order, platform records, animated
// textures) and the data container whose payload starts 128-byte aligned.
//
//   render::TexturePackWriter pack("CARS", "CARS\\TEXTURES.BIN", 0x1234);
//   pack.Add({"DEFAULTALPHA", 4, 4, 0x20, image});
//   pack.WritePack(bundle); // a FileWriters::BundleWriter
#include "files/writers/BundleWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace render {

struct TextureSpec {
    std::string name;
    int16_t width = 4;
    int16_t height = 4;
    uint8_t format = 0x20;
    FileWriters::Bytes image;
    FileWriters::Bytes palette;
    uint8_t scrollType = 0;
    int16_t scrollStep = 0;
    int16_t scrollSpeedU = 0;
    int16_t scrollSpeedV = 0;
    int8_t blendType = 0;   // 0 opaque, 1 blended by its alpha (see the texture record)
    uint8_t addressing = 0; // bit 0 wraps u, bit 1 wraps v (clamped otherwise)
    uint8_t alphaKind = 0;  // 1: alpha-tested, and drawn from both sides
    uint32_t nameHash = 0;  // the key it is found by; 0: the name's string hash
};

struct AnimationSpec {
    std::vector<std::string> frames;
    int8_t framesPerSecond = 10;
    uint8_t clockSelector = 0;
};

class TexturePackWriter {
public:
    TexturePackWriter(std::string packName, std::string fileName, uint32_t dataKey);
    TexturePackWriter& Add(TextureSpec texture);
    TexturePackWriter& Animate(AnimationSpec animation);

    // The header container (0xB3310000) and the data container (0xB3320000).
    // A streaming pack's header holds no texture or platform records: each
    // texture's arrive with its entry.
    // Given a streaming pack's entry table, the header holds it and starts
    // its payload 8 bytes in (the header is read on its own).
    void WriteHeader(FileWriters::BundleWriter& bundle, bool withRecords = true,
                     const FileWriters::Bytes* streamEntries = nullptr) const;
    void WriteData(FileWriters::BundleWriter& bundle) const;
    // The pack container holding both.
    void WritePack(FileWriters::BundleWriter& bundle) const;

    // The textures in hash-table order, and where each one's data sits in
    // the data block.
    struct Placed {
        TextureSpec spec;
        uint32_t nameHash;
        uint32_t imageOffset;
        int32_t paletteOffset;
    };
    std::vector<Placed> Layout() const;
    // One texture record (89 bytes, name and padding) as the pack stores it.
    static FileWriters::Bytes Record(const Placed& texture);
    FileWriters::Bytes DataBlock() const;
    // A texture as a streaming entry: its image (and palette) from the start,
    // then its record (124 bytes) and platform record (24 bytes).
    static FileWriters::Bytes StreamedEntry(const Placed& texture);

private:
    std::string mPackName;
    std::string mFileName;
    uint32_t mDataKey;
    std::vector<TextureSpec> mTextures;
    std::vector<AnimationSpec> mAnimations;
};

} // namespace render
