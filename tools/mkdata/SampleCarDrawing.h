#pragma once
// The sample cars' drawing attributes: where the four wheels of the test car
// sit and how large they are, in the car render attributes.
#include "files/writers/BundleWriter.h"

namespace Attrib {
class VaultWriter;
}

namespace SampleCarDrawing {

// Adds the wheel records to the car render class (which the data-access
// records define: they must come first) for the test car.
void AddCarRenderAttributes(Attrib::VaultWriter& vault);

// The test car's exhaust in its vehicle attributes (the car's collection of
// the vehicle class must exist): the burner's emitter group from its tips at
// full throttle, the burst's once on a gear change.
void AddExhaustEffects(Attrib::VaultWriter& vault);

// The textures the car drawing and the frame's batches look up by name:
// the drop shadow "CARSHADOW" (a dark blob fading out to its edges), the
// headlight pool "2PLAYERHEADLIGHT1", the sparks' "MAIN", the skid and
// scrape decals and the garage's zone selection "MZ_SELECT_ANIM001".
void WriteTextures(FileWriters::BundleWriter& bundle);

} // namespace SampleCarDrawing
