#include "render/writers/SolidPackWriter.h"

#include "core/Hash.h"
#include "render/resources/Solids.h"

#include <algorithm>
#include <cstring>

namespace render {
namespace {

using FileWriters::Bytes;

template <class T> void PutT(Bytes& out, size_t at, T v) {
    if (out.size() < at + sizeof v) out.resize(at + sizeof v);
    std::memcpy(out.data() + at, &v, sizeof v);
}

} // namespace

SolidPackWriter& SolidPackWriter::Add(SolidSpec solid) {
    mSolids.push_back(std::move(solid));
    return *this;
}

void SolidPackWriter::WriteSolid(FileWriters::BundleWriter& bundle, const SolidSpec& s, uint32_t align) {
    Bytes header(sizeof(eSolid), 0);
    PutT<uint16_t>(header, 14, s.flags);
    PutT<uint32_t>(header, 16, StringHash(s.name.c_str()));
    header[25] = uint8_t(s.textures.size());
    header[26] = uint8_t(s.lightMaterials.size());
    header[27] = uint8_t(s.markers.size());
    for (int i = 0; i < 3; ++i) {
        PutT<float>(header, 32 + 4 * size_t(i), s.boxMin[i]);
        PutT<float>(header, 48 + 4 * size_t(i), s.boxMax[i]);
    }
    PutT<float>(header, 64, 1.0f);
    PutT<float>(header, 84, 1.0f);
    PutT<float>(header, 104, 1.0f);
    PutT<float>(header, 124, 1.0f);
    std::memcpy(header.data() + 184, s.name.c_str(), std::min<size_t>(s.name.size(), 59));
    Bytes textures, lights, markers;
    for (const std::string& t : s.textures) {
        PutT<uint32_t>(textures, textures.size(), StringHash(t.c_str()));
        PutT<uint32_t>(textures, textures.size(), 0);
    }
    for (uint32_t m : s.lightMaterials) {
        PutT<uint32_t>(lights, lights.size(), m);
        PutT<uint32_t>(lights, lights.size(), 0);
    }
    for (size_t i = 0; i < s.markers.size(); ++i) {
        Bytes m(80, 0);
        PutT<uint32_t>(m, 0, StringHash(s.markers[i].c_str()));
        PutT<float>(m, 16 + 48, float(i)); // row 3: the position
        markers.insert(markers.end(), m.begin(), m.end());
    }
    bundle.Begin(kSolidChunk, align);
    bundle.Chunk(kSolidHeaderChunk, header);
    if (!textures.empty()) bundle.Chunk(kSolidTextureTableChunk, textures);
    if (!lights.empty()) bundle.Chunk(kSolidLightTableChunk, lights);
    if (!markers.empty()) bundle.Chunk(kSolidMarkerChunk, markers);
    bundle.End();
}

void SolidPackWriter::ListRecordAndTable(Bytes* record, Bytes* table) const {
    record->assign(sizeof(SolidList), 0);
    PutT<uint32_t>(*record, 12, uint32_t(mSolids.size()));
    std::memcpy(record->data() + 16, mListName.c_str(), std::min<size_t>(mListName.size(), 87));
    std::vector<uint32_t> hashes;
    for (const SolidSpec& s : mSolids)
        hashes.push_back(StringHash(s.name.c_str()));
    std::sort(hashes.begin(), hashes.end());
    for (uint32_t h : hashes) {
        PutT<uint32_t>(*table, table->size(), h);
        PutT<uint32_t>(*table, table->size(), 0);
    }
}

void SolidPackWriter::WriteListHeader(FileWriters::BundleWriter& bundle, const Bytes& streamEntries) const {
    Bytes record, table;
    ListRecordAndTable(&record, &table);
    bundle.Begin(kSolidListHeaderChunk, 8);
    bundle.Chunk(kSolidListRecordChunk, record);
    bundle.Chunk(kSolidHashTableChunk, table);
    bundle.Chunk(kSolidStreamEntryChunk, streamEntries);
    bundle.End();
}

void SolidPackWriter::WritePack(FileWriters::BundleWriter& bundle) const {
    Bytes record, table;
    ListRecordAndTable(&record, &table);
    bundle.Begin(kSolidPackChunk);
    bundle.Begin(kSolidListHeaderChunk);
    bundle.Chunk(kSolidListRecordChunk, record);
    bundle.Chunk(kSolidHashTableChunk, table);
    bundle.End();
    for (const SolidSpec& s : mSolids)
        WriteSolid(bundle, s);
    bundle.End();
}

} // namespace render
