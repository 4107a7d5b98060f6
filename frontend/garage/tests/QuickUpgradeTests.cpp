// Quick-upgrade packages: one per performance level, holding each slot's
// first part of that level, priced at what their parts cost, bought into
// the blueprint in one step.
#include "frontend/garage/FECustomizePartList.h"
#include "frontend/garage/QuickUpgrades.h"
#include "frontend/garage/tests/GarageFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace Garage;
using GarageTest::kHoods;

class QuickUpgrade : public GarageTest::GarageCar {
protected:
    void SetUp() override {
        GarageCar::SetUp();
        CustomizeSession::Get().Begin(handle, 0);
        // Engines: level 1 (400) and level 2 (above the signed range);
        // drivetrain: level 1 (450) and a stock part.
        engines.Append(new StandardSelectablePart(124, Part(kHoods, 1)));
        engines.Append(new StandardSelectablePart(124, Part(kHoods, 2)));
        drivetrains.Append(new StandardSelectablePart(123, Part(kHoods, 0)));
        drivetrains.Append(new StandardSelectablePart(123, Part(kHoods, 3)));
    }
    SelectablePartList engines, drivetrains;
};

TEST_F(QuickUpgrade, PackagesCostTheirPartsAndBuyThemIntoTheBlueprint) {
    SelectablePartList* lists[4] = {&engines, &drivetrains, nullptr, nullptr};
    SelectablePartList packages;
    MakeUpgradePackages(&packages, 0, lists, 4);
    ASSERT_EQ(packages.Count(), 2) << "levels 1 and 2; the stock part makes none";
    const auto* first = static_cast<const UpgradePackagePart*>(packages.At(0));
    const auto* second = static_cast<const UpgradePackagePart*>(packages.At(1));
    EXPECT_EQ(first->GetLevel(), 1);
    EXPECT_EQ(first->Members().size(), 2u);
    EXPECT_EQ(first->GetPrice(), 850u) << "never free";
    EXPECT_EQ(first->GetNameKey(), kPowerPackageName);
    EXPECT_EQ(second->Members().size(), 1u);
    EXPECT_FALSE(CanAffordAmount(second->GetPrice()));
    EXPECT_EQ(PriceMarkOf(*first), PartPriceMark::kPrice);
}

// A package is bought whole: written into the blueprint and charged once,
// or, when one of its parts cannot go into the blueprint, not at all.
TEST_F(QuickUpgrade, APackageIsWrittenAndChargedWholeOrNotAtAll) {
    uint32_t type = 0, number = 0;
    ASSERT_TRUE(Record().GetBodyKit(0, &type, &number));
    const MorphsmithSelectablePart kit3(kCarSlotBody, Part(GarageTest::kKits, 3, 2));
    const StandardSelectablePart hood(kCarSlotHood, Part(kHoods, 3));
    UpgradePackagePart refused(1, 1);
    refused.AddOrReplace(&kit3);
    refused.AddOrReplace(&hood);
    EXPECT_EQ(refused.GetPrice(), 1150u);
    Buy(refused);
    const CommitResult none = ShoppingCart::Get().Commit();
    EXPECT_EQ(none.mRefused, 1);
    EXPECT_EQ(Cash(), 10000);
    uint32_t type2 = 0, number2 = 0;
    Record().GetBodyKit(0, &type2, &number2);
    EXPECT_EQ(type2, type) << "the kit did not go in for nothing";
    EXPECT_EQ(number2, number);

    UpgradePackagePart kit(1, 1);
    kit.AddOrReplace(&kit3);
    Buy(kit);
    EXPECT_EQ(ShoppingCart::Get().GetTotalPrice(), 700);
    const CommitResult bought = ShoppingCart::Get().Commit();
    EXPECT_EQ(bought.mCharged, 700);
    EXPECT_EQ(Cash(), 9300);
    EXPECT_TRUE(Record().IsBodyKit(0, 2, 3));
    // Bought: the package is installed and costs nothing more.
    EXPECT_EQ(kit.GetPrice(), 0u);
    EXPECT_EQ(PriceMarkOf(kit), PartPriceMark::kInstalled);
}

} // namespace
