#pragma once
// Writes screen package resources (the data of a kind-0x30203 or 0x30210
// resource record; the layout is in frontend/engine/framework/PackageManager.h)
// around a package image (FEPackageWriter.h builds images with objects).
#include "files/writers/BundleWriter.h"

#include <string>

namespace FEWriters {

// A package image without objects, resources or libraries: the header
// (version 0x20000, the name at byte 40, the file name) and the type table.
FileWriters::Bytes EmptyPackageImage(const std::string& name, const std::string& fileName);
// The plain record's data: the image itself.
FileWriters::Bytes PlainPackageResource(const FileWriters::Bytes& image);
// The compressed record's data: the name's upper-case hash, then the image
// packed into one compressed block.
FileWriters::Bytes CompressedPackageResource(const std::string& name, const FileWriters::Bytes& image);

} // namespace FEWriters
