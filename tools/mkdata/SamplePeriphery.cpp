#include "tools/mkdata/SamplePeriphery.h"

#include "vehicle/assembly/writers/ExplosionWriter.h"

namespace SampleData {

void AddPeripheryRecords(Attrib::VaultWriter& w) {
    ExplosionWriter::AddDefault(w);
    const uint32_t world = Attrib::StringToKey("world");
    w.AddClass(world, 0);
    w.AddCollection(world, Attrib::StringToKey("default"));
}

} // namespace SampleData
