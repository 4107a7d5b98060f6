/*
 * Wraps package images as resource data, either unchanged or as a name hash followed by one
 * compressed block, and builds an image that has a type table but no objects.
 */
#include "frontend/engine/writers/FEPackageResourceWriter.h"

#include "core/Hash.h"
#include "files/Compression.h"
#include "frontend/engine/writers/FEPackageWriter.h"

namespace FEWriters {

FileWriters::Bytes EmptyPackageImage(const std::string& name, const std::string& fileName) {
    PackageSpec spec;
    spec.name = name;
    spec.fileName = fileName;
    // The object kinds the engine knows and the sizes of their data blocks.
    spec.types = {{1, 84}, {2, 68}, {5, 68}};
    return BuildPackage(spec);
}

FileWriters::Bytes PlainPackageResource(const FileWriters::Bytes& image) {
    return image;
}

FileWriters::Bytes CompressedPackageResource(const std::string& name, const FileWriters::Bytes& image) {
    FileWriters::Bytes out;
    PutU32(&out, FEHashUpper(name.c_str()));
    const size_t at = out.size();
    // Room for the worst case is reserved after the 4-byte hash; the second resize then cuts the
    // buffer to the size CompressBlock returns.
    out.resize(at + CompressBound(image.size()));
    out.resize(at + CompressBlock(image.data(), image.size(), out.data() + at));
    return out;
}

} // namespace FEWriters
