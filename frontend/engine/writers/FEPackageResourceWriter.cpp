#include "frontend/engine/writers/FEPackageResourceWriter.h"

#include "core/Hash.h"
#include "files/Compression.h"

namespace FEWriters {

namespace {

void Put(FileWriters::Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutText(FileWriters::Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

void PutChunk(FileWriters::Bytes& out, uint32_t id, const FileWriters::Bytes& data) {
    Put(out, id);
    Put(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

} // namespace

FileWriters::Bytes EmptyPackageImage(const std::string& name, const std::string& fileName) {
    FileWriters::Bytes header;
    for (uint32_t v : {0x00020000u, 0u, 0u, 0u, static_cast<uint32_t>(name.size() + 1), 0u})
        Put(header, v);
    PutText(header, name);
    PutText(header, fileName);
    // The object kinds the engine knows and the sizes of their data blocks.
    FileWriters::Bytes types;
    for (uint32_t v : {1u, 84u, 2u, 68u, 5u, 68u})
        Put(types, v);
    FileWriters::Bytes resources, names, requests;
    Put(requests, 0);
    PutChunk(resources, 0x6D4E7352, names);
    PutChunk(resources, 0x71527352, requests);
    FileWriters::Bytes area;
    PutChunk(area, 0x64486B50, header);
    PutChunk(area, 0x53707954, types);
    PutChunk(area, 0xCC736552, resources);
    PutChunk(area, 0xCC6A624F, {});
    FileWriters::Bytes image;
    Put(image, 0xE76E4546u);
    Put(image, static_cast<uint32_t>(area.size()));
    image.insert(image.end(), area.begin(), area.end());
    return image;
}

FileWriters::Bytes PlainPackageResource(const FileWriters::Bytes& image) {
    return image;
}

FileWriters::Bytes CompressedPackageResource(const std::string& name, const FileWriters::Bytes& image) {
    FileWriters::Bytes out;
    Put(out, FEHashUpper(name.c_str()));
    const size_t at = out.size();
    out.resize(at + CompressBound(image.size()));
    out.resize(at + CompressBlock(image.data(), image.size(), out.data() + at));
    return out;
}

} // namespace FEWriters
