// The sample's records for the data layer, read back as the program reads
// them: the default preset car's price and mode, its preset ride, and the
// sample car's camera views.
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "car/FEBlueprintRide.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FECarDataSource.h"
#include "tools/mkdata/DataAccessSample.h"

#include <gtest/gtest.h>

namespace {

TEST(SampleRecords, TheDefaultPresetCarAndTheCameraSet) {
    Attrib::VaultWriter w("dalsample");
    w.AddClass(Attrib::StringToKey("frontend"), SampleData::kFrontEndLayoutSize);
    SampleData::AddDataAccessRecords(w);
    Attrib::Test::LoadedVault vault("dalsample", w.Build());
    ASSERT_NE(vault.Get(), nullptr);

    CarConfigDataSource source;
    int price = 0, mode = -1;
    bool stock = true;
    ASSERT_TRUE(source.GetFrontendPrice(DALCarAttributes::kDefaultPreset, &price));
    EXPECT_EQ(price, 25000);
    ASSERT_TRUE(source.GetFrontendMode(DALCarAttributes::kDefaultPreset, &mode));
    EXPECT_EQ(mode, 0);
    ASSERT_TRUE(source.GetFrontendStock(DALCarAttributes::kDefaultPreset, &stock));
    EXPECT_FALSE(stock);
    EXPECT_FALSE(source.GetFrontendPrice(0x1234, &price)) << "no such car";

    EXPECT_NE(Attrib::FindCollection(FEBlueprintRide::kPresetRideClassKey, DALCarAttributes::kDefaultPreset),
              nullptr);
    // Nine view records and the set's own, each with its availability byte.
    const Attrib::Collection* set = Attrib::FindCollection(0xA5B543B7, Attrib::HashString("SAMPLE_CAR"));
    ASSERT_NE(set, nullptr);
    EXPECT_NE(Attrib::FindCollection(0x82DB3963, Attrib::HashString("SAMPLE_CAR")), nullptr);
    const Attrib::Instance instance(set);
    for (uint32_t key : {0x7EC95311u, 0x7C16918Bu, 0xFF75EFD9u, 0xF882A69Bu, 0xF8E4CDD5u, 0x0EFD238Fu,
                         0xFBAB2C4Cu, 0xF02EC178u, 0x85B50860u}) {
        const uint32_t* record = static_cast<const uint32_t*>(instance.GetAttributePointer(key, 0));
        ASSERT_NE(record, nullptr) << key;
        EXPECT_NE(Attrib::FindCollection(0x82DB3963, *record), nullptr) << key;
    }
}

} // namespace
