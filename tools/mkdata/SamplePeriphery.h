#pragma once
// The sample's records of the world's resource root, of explosions and of a
// tractor unit with its trailer: the "world" and "explosion" classes with
// their "default" collections, and the pvehicle collections "TESTTRACTOR"
// (body "RBTractor", naming its trailer) and "TESTTRAILER" (body
// "RBTrailer"), both children of the test car "TESTCAR" whose driving they
// share, each with a model of its own whose bounds carry the "5THWHEEL"
// mount the two couple at.
#include "attrib/writers/VaultWriter.h"

#include <cstdint>

namespace FileWriters {
class BundleWriter;
}

namespace SampleData {

inline constexpr uint32_t kTestTractor = Attrib::StringToKey("TESTTRACTOR");
inline constexpr uint32_t kTestTrailer = Attrib::StringToKey("TESTTRAILER");

// Into the global vault, after the test car's collections.
void AddPeripheryRecords(Attrib::VaultWriter& w);
// The tractor's and the trailer's bounds, into a bundle loaded at start-up.
void AddPeripheryBounds(FileWriters::BundleWriter& bundle);

} // namespace SampleData
