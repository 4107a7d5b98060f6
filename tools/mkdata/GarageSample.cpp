#include "tools/mkdata/GarageSample.h"

#include "attrib/Key.h"
#include "frontend/garage/CustomizeSession.h"
#include "tools/mkdata/GarageScreensSample.h"

namespace SampleData {

void AddGarageRecords(Attrib::VaultWriter& w) {
    const uint32_t cls = Garage::kCustomizationClassKey;
    const uint32_t key = Attrib::StringToKey("customization");
    w.AddClass(cls, 0);
    w.Define(cls, Garage::CustomizeSession::kLayerPriceKey, Attrib::StringToKey("QZ::Reflection::Int32"), 4);
    w.AddCollection(cls, key);
    w.Set(cls, key, Garage::CustomizeSession::kLayerPriceKey, kVinylLayerPrice);
    AddGarageScreenTunables(w);
}

} // namespace SampleData
