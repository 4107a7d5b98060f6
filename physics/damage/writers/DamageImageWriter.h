#pragma once
// The damage image writer: the rig's own traversal run with a writing
// transfer, so that an image holds a rig's records exactly as the loader
// reads them back. Pointer fields are stored as zeros and the relocation
// list gives each pointer as 0 (null) or its offset in the data section + 1;
// a pointer to storage the image does not hold (an empty array's spare room)
// is stored as null.
//
// Header words: 0 the damage image chunk id (the file is one chunk of that
// id to the resource files, which hand it to its loader), 1 the bytes after
// the first 8 (the chunk's size), 2 the format version (1), 3 the data
// section's size, 4 the relocation words.
#include "physics/damage/AttachSystem.h"

#include <cstdint>
#include <string>
#include <vector>

namespace DamageRig {

constexpr uint32_t kDamageImageTag = 0x3460Du;
constexpr uint32_t kDamageImageVersion = 1;

// The image of a rig that holds records (built or loaded); empty with the
// reason in `error` when the traversal fails.
std::vector<uint8_t> WriteDamageImage(AttachSystemInPhysics& rig, std::string* error = nullptr);

// The image of the project's small car, as the sample data holds it for each
// car type.
std::vector<uint8_t> SmallCarDamageImage();

} // namespace DamageRig
