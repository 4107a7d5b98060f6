/*
 * Declares the prop class and writes one collection of it per prop. DefineClass comes first, once
 * per vault; AddProp then fills the layout with listener, mass and anchor strength and sets every
 * attribute that DefineClass declared, so a new attribute needs a line in both.
 */
#include "vehicle/assembly/writers/PropWriter.h"

#include "vehicle/assembly/Smackable.h"

namespace PropWriter {

void DefineClass(Attrib::VaultWriter& w) {
    const uint32_t c = Smackable::kClassKey;
    const uint32_t byte = Attrib::StringToKey("QZ::Reflection::UInt8");
    const uint32_t real = Attrib::StringToKey("QZ::Reflection::Float");
    w.AddClass(c, kLayoutSize);
    w.Define(c, Smackable::kForcedKey, byte, 1);
    // The only array here: AddProp writes two floats to it, so it needs SetArray where the others
    // use Set.
    w.Define(c, Smackable::kSinkKey, real, 4, true);
    w.Define(c, Smackable::kSimplifyAgeKey, real, 4);
    w.Define(c, Smackable::kNeverBelowGroundKey, byte, 1);
    w.Define(c, Smackable::kDisposalCostKey, Attrib::StringToKey("QZ::Reflection::Int32"), 4);
    w.Define(c, Smackable::kExplosionFactorKey, real, 4);
}

void AddProp(Attrib::VaultWriter& w, const Prop& p) {
    const uint32_t c = Smackable::kClassKey;
    // The name's hash is the collection's key, so names must differ within a vault.
    const uint32_t k = Attrib::StringToKey(p.name);
    w.AddCollection(c, k);
    w.SetLayoutText(c, k, kListenerOffset, p.listener);
    w.SetLayout(c, k, kMassOffset, p.mass);
    w.SetLayout(c, k, kAnchorOffset, p.anchorStrength);
    w.Set(c, k, Smackable::kForcedKey, p.forced);
    w.SetArray(c, k, Smackable::kSinkKey, 4, 2, p.sink);
    w.Set(c, k, Smackable::kSimplifyAgeKey, p.simplifyAge);
    w.Set(c, k, Smackable::kNeverBelowGroundKey, p.neverBelowGround);
    w.Set(c, k, Smackable::kDisposalCostKey, p.cost);
    w.Set(c, k, Smackable::kExplosionFactorKey, p.explosionFactor);
}

} // namespace PropWriter
