/*
 * Writes a texture pack as two halves that must agree: a header of names, hashes and records, and
 * the image data those records point into. Layout fixes the order and the offsets, and the header
 * and the data block each call it afresh, so textures must not be added between writing the two.
 * StreamedEntry instead bundles one texture's data and its record for loading alone.
 */
#include "render/writers/TexturePackWriter.h"

#include "core/Hash.h"
#include "render/resources/TexturePacks.h"

#include <algorithm>
#include <cstring>

namespace render {
namespace {

using FileWriters::Bytes;

// Extends the buffer with zeros when needed, so the gaps between aligned images come out as zeros.
void Put(Bytes& out, size_t at, const void* p, size_t n) {
    if (out.size() < at + n) out.resize(at + n);
    std::memcpy(out.data() + at, p, n);
}
template <class T> void PutT(Bytes& out, size_t at, T v) {
    Put(out, at, &v, sizeof v);
}

} // namespace

TexturePackWriter::TexturePackWriter(std::string packName, std::string fileName, uint32_t dataKey)
    : mPackName(std::move(packName)), mFileName(std::move(fileName)), mDataKey(dataKey) {}

TexturePackWriter& TexturePackWriter::Add(TextureSpec texture) {
    mTextures.push_back(std::move(texture));
    return *this;
}

TexturePackWriter& TexturePackWriter::Animate(AnimationSpec animation) {
    mAnimations.push_back(std::move(animation));
    return *this;
}

// Sorts by hash first and then hands out offsets, so data order follows hash order and not the
// order of Add. Images and palettes each start on a multiple of 128: a 100-byte image with a
// 64-byte palette puts the palette at 128 and the next image at 256. A texture without a palette
// keeps the offset -1.
std::vector<TexturePackWriter::Placed> TexturePackWriter::Layout() const {
    std::vector<Placed> placed;
    for (const TextureSpec& t : mTextures)
        placed.push_back({t, t.nameHash != 0 ? t.nameHash : StringHash(t.name.c_str()), 0, -1});
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.nameHash < b.nameHash; });
    uint32_t at = 0;
    for (Placed& p : placed) {
        p.imageOffset = at;
        at = (at + uint32_t(p.spec.image.size()) + 127) & ~127u;
        if (!p.spec.palette.empty()) {
            p.paletteOffset = int32_t(at);
            at = (at + uint32_t(p.spec.palette.size()) + 127) & ~127u;
        }
    }
    return placed;
}

Bytes TexturePackWriter::Record(const Placed& p) {
    // The name length keeps the next record 4-byte aligned.
    uint32_t nameLength = uint32_t(p.spec.name.size()) + 1;
    // The length starts with room for the terminating zero and grows by the padding, so the stored
    // length covers both. A total of 94 bytes becomes 96.
    while ((kTextureInfoFixedSize + nameLength) % 4 != 0)
        ++nameLength;
    Bytes r(kTextureInfoFixedSize + nameLength, 0);
    PutT<uint32_t>(r, 12, p.nameHash);
    PutT<uint32_t>(r, 20, p.imageOffset);
    PutT<int32_t>(r, 24, p.paletteOffset);
    // Sizes are those of the data itself, without the padding up to the next offset.
    PutT<uint32_t>(r, 28, uint32_t(p.spec.image.size()));
    PutT<uint32_t>(r, 32, uint32_t(p.spec.palette.size()));
    PutT<int16_t>(r, 40, p.spec.width);
    PutT<int16_t>(r, 42, p.spec.height);
    r[46] = p.spec.format;
    r[50] = 1;
    r[51] = p.spec.addressing;
    r[54] = p.spec.scrollType;
    r[57] = p.spec.alphaKind;
    r[58] = uint8_t(p.spec.blendType);
    PutT<int16_t>(r, 62, p.spec.scrollStep);
    PutT<int16_t>(r, 64, p.spec.scrollSpeedU);
    PutT<int16_t>(r, 66, p.spec.scrollSpeedV);
    r[88] = uint8_t(nameLength);
    Put(r, 89, p.spec.name.c_str(), p.spec.name.size());
    return r;
}

// A given entry table adds its chunk and opens the header with 8 instead of 16. Records and their
// platform blocks are written only on request, animations whenever there are some.
void TexturePackWriter::WriteHeader(FileWriters::BundleWriter& bundle, bool withRecords,
                                    const Bytes* streamEntries) const {
    const std::vector<Placed> placed = Layout();
    Bytes info(sizeof(TexturePackInfo), 0);
    // The cuts leave a zero at the end of each field: the pack name has bytes 4 to 31, the file
    // name 32 to 95.
    Put(info, 4, mPackName.c_str(), std::min<size_t>(mPackName.size(), 27));
    Put(info, 32, mFileName.c_str(), std::min<size_t>(mFileName.size(), 63));
    PutT<uint32_t>(info, 96, mDataKey);
    Bytes hashes, records;
    // Hashes and records are filled in one pass, so entry i of the hash table belongs to record i.
    for (const Placed& p : placed) {
        PutT<uint32_t>(hashes, hashes.size(), p.nameHash);
        PutT<uint32_t>(hashes, hashes.size(), 0);
        const Bytes r = Record(p);
        records.insert(records.end(), r.begin(), r.end());
    }
    bundle.Begin(kTexturePackHeaderChunk, streamEntries ? 8 : 16);
    bundle.Chunk(kTexturePackInfoChunk, info);
    bundle.Chunk(kTextureHashTableChunk, hashes);
    if (streamEntries) bundle.Chunk(kTextureStreamEntryChunk, *streamEntries);
    if (withRecords) {
        bundle.Chunk(kTextureInfoChunk, records);
        // One zeroed block per texture, in number equal to the records.
        bundle.Chunk(kTexturePlatformChunk, Bytes(placed.size() * sizeof(PlatformTexture), 0));
    }
    if (!mAnimations.empty()) {
        bundle.Begin(kAnimatedTexturesChunk);
        for (const AnimationSpec& a : mAnimations) {
            // The record from its header's end on; the frame table follows it.
            Bytes r(sizeof(AnimatedTexture) - 8, 0);
            PutT<uint32_t>(r, 4, uint32_t(sizeof(AnimatedTexture) - 24));
            // The offsets are the struct's own less the 8 bytes that r leaves out, so 44 becomes
            // 36.
            r[44 - 8] = uint8_t(a.frames.size());
            r[45 - 8] = uint8_t(a.framesPerSecond);
            r[46 - 8] = a.clockSelector;
            // Frames are appended in playing order, 12 bytes each, with the name's hash first and
            // the other two words zero.
            for (const std::string& f : a.frames) {
                PutT<uint32_t>(r, r.size(), StringHash(f.c_str()));
                PutT<uint32_t>(r, r.size(), 0);
                PutT<uint32_t>(r, r.size(), 0);
            }
            bundle.Chunk(kAnimatedTextureChunk, r);
        }
        bundle.End();
    }
    bundle.End();
}

// Lays out the image, the palette, the record and 24 zero bytes in a single buffer.
Bytes TexturePackWriter::StreamedEntry(const Placed& p) {
    // The entry holds the pack's data from the image's offset on.
    Bytes entry = p.spec.image;
    // Pack offsets become relative to the image. With the image at 256 and the palette at 384, the
    // palette goes to byte 128 of the entry.
    if (p.paletteOffset >= 0)
        Put(entry, uint32_t(p.paletteOffset) - p.imageOffset, p.spec.palette.data(), p.spec.palette.size());
    entry.resize((entry.size() + 3) / 4 * 4, 0);
    Bytes record = Record(p);
    // A fixed 124 bytes and the 24 below put the record's start 148 bytes before the entry's end,
    // whatever the size of the image.
    record.resize(124, 0);
    entry.insert(entry.end(), record.begin(), record.end());
    entry.resize(entry.size() + 24, 0);
    return entry;
}

// Places the data at the offsets the records hold. The last item gets no padding after it.
Bytes TexturePackWriter::DataBlock() const {
    Bytes data;
    for (const Placed& p : Layout()) {
        Put(data, p.imageOffset, p.spec.image.data(), p.spec.image.size());
        if (p.paletteOffset >= 0)
            Put(data, uint32_t(p.paletteOffset), p.spec.palette.data(), p.spec.palette.size());
    }
    return data;
}

void TexturePackWriter::WriteData(FileWriters::BundleWriter& bundle) const {
    Bytes header(24, 0);
    // The same key is in the pack info at byte 96, so the two halves carry a matching value.
    PutT<uint32_t>(header, 12, mDataKey);
    bundle.Begin(kTextureDataChunk);
    bundle.Chunk(0x33320001, header);
    bundle.Chunk(0x33320002, DataBlock(), 128);
    bundle.End();
}

void TexturePackWriter::WritePack(FileWriters::BundleWriter& bundle) const {
    bundle.Begin(kTexturePackChunk);
    WriteHeader(bundle);
    WriteData(bundle);
    bundle.End();
}

} // namespace render
