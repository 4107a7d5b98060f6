#include "tools/mkdata/SamplePeriphery.h"

#include "core/Hash.h"
#include "files/writers/BundleWriter.h"
#include "vehicle/assembly/Tractor.h"
#include "vehicle/assembly/writers/ExplosionWriter.h"
#include "vehicle/behavior/Behavior.h"
#include "vehicle/geometry/CollisionGeometry.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "world/writers/TrackWriter.h"

#include <cstring>
#include <vector>

namespace SampleData {

namespace {

using Bytes = std::vector<uint8_t>;

const uint32_t kTestCar = Attrib::StringToKey("TESTCAR");
const uint32_t kTractorModel = Attrib::StringToKey("TESTTRACTOR.model");
const uint32_t kTrailerModel = Attrib::StringToKey("TESTTRAILER.model");

// One of the two: a child of the test car with its own model and body.
void AddCoupledCar(Attrib::VaultWriter& w, uint32_t car, uint32_t model, const char* body) {
    const uint32_t p = Physics::kPVehicleClassKey;
    w.AddCollection(p, car, kTestCar);
    // The layout is the collection's own: model key, car type, vehicle name
    // (drawn as the test car).
    w.SetLayout(p, car, 0, model);
    w.SetLayoutText(p, car, 4, "TESTCAR");
    w.SetLayoutText(p, car, 24, "TESTCAR");
    const uint32_t behaviour = UCrc32(body).GetValue();
    w.SetArray(p, car, BEHAVIOR_MECHANIC_RIGIDBODY.GetValue(), 4, 1, &behaviour);
}

// A box of `half` millimetres about the model's origin with one child, the
// "5THWHEEL" mount, `mountZ` millimetres along the car's length.
Bytes MountedBox(uint32_t model, const int16_t (&half)[3], int16_t mountZ) {
    CollisionGeometry::Bounds records[2];
    std::memset(records, 0, sizeof records);
    for (CollisionGeometry::Bounds& b : records) {
        b.orientation[3] = 32767;
        b.cloudIndex = -1;
        b.firstChild = -1;
    }
    std::memcpy(records[0].halfExtents, half, sizeof half);
    records[0].childCount = 1;
    records[0].firstChild = 1;
    records[0].nameKey = UCrc32("ROOT").GetValue();
    records[1].position[2] = mountZ;
    records[1].halfExtents[0] = records[1].halfExtents[1] = records[1].halfExtents[2] = 100;
    records[1].nameKey = UCrc32("5THWHEEL").GetValue();
    // The collection's header {model, records}, the records and a block
    // counting no point clouds.
    Bytes out(16 + sizeof records + 16, 0);
    const uint32_t header[2] = {model, 2};
    std::memcpy(out.data(), header, sizeof header);
    std::memcpy(out.data() + 16, records, sizeof records);
    return out;
}

} // namespace

void AddPeripheryRecords(Attrib::VaultWriter& w) {
    ExplosionWriter::AddDefault(w);
    const uint32_t world = Attrib::StringToKey("world");
    w.AddClass(world, 0);
    w.AddCollection(world, Attrib::StringToKey("default"));

    // The tractor names its trailer's collection; the trailer is driven by
    // no one (the tractor spawns it) and follows the tractor's brakes.
    w.Define(Physics::kPVehicleClassKey, RBTractor::kTrailerKey,
             Attrib::StringToKey("EA::Reflection::UInt32"), 4);
    AddCoupledCar(w, kTestTractor, kTractorModel, "RBTractor");
    w.Set(Physics::kPVehicleClassKey, kTestTractor, RBTractor::kTrailerKey, kTestTrailer);
    AddCoupledCar(w, kTestTrailer, kTrailerModel, "RBTrailer");
}

void AddPeripheryBounds(FileWriters::BundleWriter& bundle) {
    // The tractor: the test car's box with the fifth wheel 1.5 m behind its
    // centre; the trailer: a 12 m box whose mount sits 5 m ahead of its
    // centre, so coupled it stands 6.5 m behind the tractor.
    TrackWriters::ChunkBuilder b;
    b.Begin(CollisionGeometry::kBoundsPackChunkId);
    b.AlignedChunk(0x3B901u, MountedBox(kTractorModel, {900, 700, 2200}, -1500));
    b.AlignedChunk(0x3B901u, MountedBox(kTrailerModel, {1200, 1400, 6000}, 5000));
    b.End();
    // Aligned from the pack's start, which starts on a 16-byte boundary.
    bundle.Chunk(0, {}, 16).Raw(b.Finish());
}

} // namespace SampleData
