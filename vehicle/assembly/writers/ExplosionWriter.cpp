/*
 * Adds the explosion class, with no layout or attributes, and its empty collection.
 */
#include "vehicle/assembly/writers/ExplosionWriter.h"

namespace ExplosionWriter {

void AddDefault(Attrib::VaultWriter& w) {
    w.AddClass(kClassKey, 0);
    w.AddCollection(kClassKey, kDefaultCollection);
}

} // namespace ExplosionWriter
