// The car-list, cost, blueprint and car-change commands over a fixture car
// database: a stock car, customisable cars made from it, preset cars, body
// kits with prices and the hubs of the race data.
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "car/CarPartDatabase.h"
#include "car/FEBlueprintRide.h"
#include "car/tests/support/CarTestVault.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FECarDataSource.h"
#include "frontend/dal/tests/DALRaceData.h"
#include "frontend/dal/tests/DALWorld.h"
#include "gameplay/GHub.h"
#include "gameplay/GRaceDayRecord.h"
#include "online/play/stats/OnlineStatUpdateList.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace DALTest;
using namespace DALVehicleCommands;

constexpr uint32_t kCarTypeKey = 0x1234;
// The one key that PricedSource has a car price for. Cars stored with a frontend key of 0, such as
// the presets, therefore come out with a price of 0.
constexpr uint32_t kFrontend = 0x100;
constexpr uint32_t kVehicleKey = 77;
const uint32_t kPresetGrip = Attrib::StringToKey(kHubPresetName);
const uint32_t kPresetDrift = Attrib::StringToKey("DAL.DRIFT");

// Prices and rides without a part database: a part costs group x 100 +
// part x 10 + element; group 9 is not for sale.
class PricedSource final : public FECarDataSource {
public:
    // An unknown key returns false and leaves the price alone, so a caller has to supply its own
    // fallback.
    bool GetFrontendPrice(uint32_t key, int* price) override {
        if (key != kFrontend) return false;
        *price = 20000;
        return true;
    }
    // The three numbers can be read back from the price while part and element stay below 10:
    // group 1, part 2, element 3 costs 123. Group 9 returns false without writing.
    bool GetPartPrice(uint32_t, int group, int part, int element, int* price) override {
        if (group == 9) return false;
        *price = group * 100 + part * 10 + element;
        return true;
    }
    uint32_t GetCarTypeKey(uint32_t) override { return kCarTypeKey; }
    // Both kit pointers are optional and are written only when given. The ride holds no parts,
    // just the car type, with kit type 1 number 0.
    bool BuildStockRide(uint32_t carType, FEBlueprint* out, uint32_t* kitType, uint32_t* kitNumber) override {
        out->Clear();
        out->mCarTypeKey = carType;
        if (kitType) *kitType = 1;
        if (kitNumber) *kitNumber = 0;
        return true;
    }
    // Reports the mode as the level, so a test picks the level it wants through the mode: mode 3
    // yields level 3.
    bool ComputePerformanceLevel(const FEBlueprint&, uint32_t, uint32_t, int mode, int* level) override {
        *level = mode;
        return true;
    }
};

// Joins a price source, a small vault and a car database, and the commands are then run against
// them. Entry 0 is the stock car that new cars are made from, and entries 1 to 3 are the presets.
// Tests change records directly and check what the commands return or write back.
class Commands : public World {
protected:
    void SetUp() override {
        World::SetUp();
        SetFECarDataSource(&source);
        using Attrib::StringToKey;
        const uint32_t i32 = StringToKey("QZ::Reflection::Int32");
        Attrib::VaultWriter w("dalcars");
        const uint32_t P = FEBlueprintRide::kPresetRideClassKey;
        w.AddClass(P, 0);
        w.Define(P, DALCarAttributes::kPresetMode, i32, 4);
        w.Define(P, DALCarAttributes::kPresetLevel, i32, 4);
        // Each preset needs a ride record with its mode and level, as the lists and hub rules read
        // them from here. The drift preset is the odd one out, with mode 1 and level 3.
        for (auto [key, mode, level] : std::vector<std::tuple<uint32_t, int32_t, int32_t>>{
                 {kPresetGrip, 0, 0}, {kPresetDrift, 1, 3}, {DALCarAttributes::kDefaultPreset, 0, 0}}) {
            w.AddCollection(P, key);
            w.Set(P, key, DALCarAttributes::kPresetMode, mode);
            w.Set(P, key, DALCarAttributes::kPresetLevel, level);
        }
        const uint32_t K = DALCarAttributes::kBodyKitClass;
        w.AddClass(K, 0);
        w.Define(K, DALCarAttributes::kBodyKitType, i32, 4);
        // The price attribute is an array with a stride of 56 bytes, which has to agree with the
        // size passed to SetArray below.
        w.Define(K, CarPartDatabase::kPriceKey, StringToKey("CarPartPrice"), 56, true);
        // The position of a price in the list is the kit number: type 1 with 100, 200, 300 makes
        // number 2 cost 300.
        auto kit = [&](uint32_t key, int32_t type, std::vector<int32_t> prices) {
            w.AddCollection(K, key);
            w.Set(K, key, DALCarAttributes::kBodyKitType, type);
            std::vector<CarPartDatabase::CarPartPrice> elements(prices.size());
            for (size_t i = 0; i < prices.size(); ++i)
                elements[i].mPrice = prices[i];
            w.SetArray(K, key, CarPartDatabase::kPriceKey, 56, uint16_t(elements.size()), elements.data());
        };
        kit(0x83000001, 1, {100, 200, 300});
        kit(0x83000002, 2, {1000});
        vault = std::make_unique<Attrib::Test::LoadedVault>("dalcars", w.Build());

        db = GetPlayerCarDB();
        // Handle 0 is a valid car here, so code under test must not take a handle of 0 to mean no
        // car.
        FEPlayerCarEntry& stock = db->mEntries[0];
        stock = {0, kFrontend, kVehicleKey, 0, kCarFlagStock | kCarFlagAllRaceModes, 255, 255, 0, 0};
        AddPreset(1, kPresetGrip);
        AddPreset(2, kPresetDrift);
        AddPreset(3, DALCarAttributes::kDefaultPreset);
    }
    void TearDown() override {
        // The source is a member of this fixture, so the global pointer to it is cleared before
        // the fixture goes away, and before the vault is released.
        SetFECarDataSource(nullptr);
        vault.reset();
        World::TearDown();
    }
    void AddPreset(int index, uint32_t key) {
        // The preset's key doubles as its handle, which is why the tests compare handles with the
        // key cast to int32_t. The frontend key is 0, so the source has no price for it.
        db->mEntries[index] = {
            int32_t(key), 0, kVehicleKey, key, kCarFlagPresetKind0 | kCarFlagAllRaceModes, 255, 255, 0, 0};
    }
    // A customisable car made from the stock car, in a mode.
    int32_t NewCar(int mode) {
        // Copies the car with handle 0, so the result shares the stock car's frontend key and
        // vehicle key.
        CreateCustomizableCar create(0, mode);
        // An EXPECT, because the fatal ASSERT macros can only be used in functions that return
        // void.
        EXPECT_TRUE(create.Execute());
        return create.mHandle;
    }
    // The handle must belong to a car with a customization record, since neither lookup is checked
    // for null. The reference points into the database, so what a command writes later is visible
    // through it.
    FECustomizationRecord& Record(int32_t handle) {
        return *db->FindCarByHandle(handle)->GetCustomization(*db);
    }
    // Keeps the list's order, so comparing the result checks the order of the cars as well as
    // which ones were chosen.
    std::vector<int32_t> Handles(const CarList& list) {
        std::vector<int32_t> h;
        for (const DALCarListEntry& e : list.mCars)
            h.push_back(e.mHandle);
        return h;
    }

    RaceData data;
    PricedSource source;
    std::unique_ptr<Attrib::Test::LoadedVault> vault;
    FEPlayerCarDB* db = nullptr;
};

// Works out each sum from the fixture's prices: 20000 for the car, 100 x group + 10 x part +
// element for a part, and the vault's price for a kit.
TEST_F(Commands, CostsAndResaleAgainstHandComputedSums) {
    const int32_t car = NewCar(0);
    FECustomizationRecord& r = Record(car);
    uint16_t a = 0, b = 0, notForSale = 0;
    ASSERT_TRUE(PackPartRef(1, 2, 3, &a)); // 123
    ASSERT_TRUE(PackPartRef(2, 0, 1, &b)); // 201
    ASSERT_TRUE(PackPartRef(9, 0, 0, &notForSale));
    r.mBlueprints[0].SetPartId(10, a);
    r.mBlueprints[0].SetPartId(20, b);
    // A part without a price adds nothing and does not make the command fail, so this one is
    // absent from all the sums below.
    r.mBlueprints[0].SetPartId(30, notForSale);
    r.SetBodyKit(0, 1, 2); // kit type 1, number 2: 300

    GetCarTotalValue total(car, 0);
    ASSERT_TRUE(total.Execute());
    // Comes to 20624, with the 300 taken from position 2 of the type 1 price list.
    EXPECT_EQ(total.mValue, 20000 + 123 + 201 + 300);
    GetPurchaseBlueprintCost purchase(car);
    ASSERT_TRUE(purchase.Execute());
    EXPECT_EQ(purchase.mCost, total.mValue);

    // Bought parts (flag clear only) and the lowest unlocked kit below 4.
    ASSERT_TRUE(db->AddInventoryPart(r, int16_t(a), 0, 0));
    // This part has its flag set, so its 201 must not appear in the resale sum even though it is
    // in the inventory.
    ASSERT_TRUE(db->AddInventoryPart(r, int16_t(b), 0, 1));
    r.mUnlockedKits[1] = 0x6;  // numbers 1 and 2: 200
    r.mUnlockedKits[2] = 0x10; // number 4 only: not counted
    GetResaleValue resale(car, 0);
    ASSERT_TRUE(resale.Execute());
    // The car gives 8000, part a with kit number 1 gives 64.6 and the fitted kit gives 30, which
    // makes 8094.6.
    EXPECT_FLOAT_EQ(resale.mValue, 0.4f * 20000 + 0.2f * (123 + 200) + 0.1f * 300);
    // With this flag the car's own 20000 drops out and only 94.6 of the value remains.
    db->FindCarByHandle(car)->mFlags |= kCarFlagNoOwnPrice;
    GetResaleValue noOwnPrice(car, 0);
    ASSERT_TRUE(noOwnPrice.Execute());
    EXPECT_FLOAT_EQ(noOwnPrice.mValue, 0.2f * (123 + 200) + 0.1f * 300);

    // Applying another car's slot 0 costs what the target does not own.
    const int32_t target = NewCar(0);
    ASSERT_TRUE(db->AddInventoryPart(Record(target), int16_t(a), 0, 0));
    // The target already owns part a, so its 123 is not charged and 501 is left for part b and the
    // kit.
    GetApplySharedBlueprintCost apply(car, target, 1);
    ASSERT_TRUE(apply.Execute());
    EXPECT_EQ(apply.mCost, 201 + 300);
    // Unlocking the fitted kit on the target removes its 300 as well, which leaves the 201 of part
    // b.
    Record(target).UnlockBodyKit(1, 2);
    GetApplySharedBlueprintCost unlocked(car, target, 1);
    ASSERT_TRUE(unlocked.Execute());
    EXPECT_EQ(unlocked.mCost, 201);

    // An unknown handle fails and the value reads 0, not some leftover number.
    GetCarTotalValue missing(999, 0);
    EXPECT_FALSE(missing.Execute());
    EXPECT_EQ(missing.mValue, 0);
}

TEST_F(Commands, ListsFilterByFlagsModeAndVehicle) {
    const int32_t grip = NewCar(0), drift = NewCar(1);
    // A third customisable car with another vehicle key, 88 instead of 77, so the vehicle filter
    // has something to drop.
    db->mEntries[20] = {20, kFrontend, 88, 0, kCarFlagCustomizable | kCarFlagAllRaceModes, 255, 255, 0, 0};
    // Mode 4 accepts cars of different modes: the mode 0 car and the mode 1 car are both listed.
    GetCustomizableCars all(4);
    all.Execute();
    EXPECT_EQ(Handles(all), (std::vector<int32_t>{grip, drift, 20}));
    GetCustomizableCars drifts(1);
    drifts.Execute();
    EXPECT_EQ(Handles(drifts), (std::vector<int32_t>{drift}));
    // The second argument is a car handle whose vehicle key becomes the filter. Car 20 falls out
    // because its key is 88.
    GetCustomizableCars sameVehicle(4, grip);
    sameVehicle.Execute();
    EXPECT_EQ(Handles(sameVehicle), (std::vector<int32_t>{grip, drift}));
    ASSERT_EQ(all.mCars.size(), 3u);
    EXPECT_EQ(all.mCars[0].mPrice, 20000);
    EXPECT_EQ(all.mCars[1].mMode, 1);

    GetStockCars stock;
    stock.Execute();
    EXPECT_EQ(Handles(stock), (std::vector<int32_t>{0}));
    // A stock car has no single mode and reports 4, the value that also works as the unfiltered
    // mode above.
    EXPECT_EQ(stock.mCars[0].mMode, 4);
    GetPresetCars presets;
    presets.Execute();
    ASSERT_EQ(presets.mCars.size(), 3u);
    // Presets come in database order, so position 1 is the drift preset, and its mode is the one
    // stored in the vault.
    EXPECT_EQ(presets.mCars[1].mMode, 1);
    EXPECT_EQ(presets.mCars[1].mPrice, 0);

    IsCustomizableCar yes(drift), no(0);
    yes.Execute();
    no.Execute();
    EXPECT_EQ(yes.mResult, 1);
    EXPECT_EQ(no.mResult, 0);
}

// Runs the same command against one kind of hub after another. Kind 1 marks a customisable car and
// kind 2 a preset, and the handles and kinds run in parallel.
TEST_F(Commands, CarsForAHub) {
    const int32_t grip = NewCar(0);
    const int32_t damaged = NewCar(0);
    // Both cars have mode 0, so the damage is what keeps this one off the career hub's list.
    db->GetCareerRecord(db->FindCarByHandle(damaged)->mCareer)->mDamage = 1.5f;

    // A career hub: its customisable cars of the mode that are not damaged.
    GHub career(kHubCareer);
    GetCarsForHub onCareer(0, 0);
    ASSERT_TRUE(onCareer.ExecuteFor(&career));
    EXPECT_EQ(Handles(onCareer), (std::vector<int32_t>{grip}));
    EXPECT_EQ(onCareer.mKinds, (std::vector<uint8_t>{1}));
    EXPECT_EQ(onCareer.mFlags, 0u);

    // A challenge hub: its preset car of the mode.
    GHub challenge(kHubChallenge);
    GetCarsForHub onChallenge(0, 0);
    ASSERT_TRUE(onChallenge.ExecuteFor(&challenge));
    EXPECT_EQ(Handles(onChallenge), (std::vector<int32_t>{int32_t(kPresetGrip)}));
    EXPECT_EQ(onChallenge.mKinds, (std::vector<uint8_t>{2}));

    // A hub of levels: cars and presets up to the hub's limit.
    StandInLayer hubLayer;
    // Sets the hub's limit to 2. The layer is installed for the rest of the test, so the race day
    // further down is held to the same limit.
    hubLayer.ints[{14016, -1}] = 2;
    ScopedLayer installed(14, hubLayer);
    // The level is stored per blueprint slot and is set for the active one. A car's level is
    // compared as it is, so 2 passes and 3 does not.
    Record(grip).mLevel[Record(grip).mActiveSlot] = 2;
    Record(damaged).mLevel[Record(damaged).mActiveSlot] = 3;
    GHub levels(kHubLevels);
    // A preset counts as its level plus one: the grip and default presets come to 1 and pass, and
    // the drift preset comes to 4.
    GetCarsForHub any(0, 4);
    ASSERT_TRUE(any.ExecuteFor(&levels));
    EXPECT_EQ(Handles(any),
              (std::vector<int32_t>{grip, int32_t(kPresetGrip), int32_t(DALCarAttributes::kDefaultPreset)}))
        << "the drift preset's level 3 + 1 is above the limit";
    EXPECT_EQ(any.mKinds, (std::vector<uint8_t>{1, 2, 2}));

    // A race day that is a challenge offers its own preset car when asked
    // to; otherwise its presets up to the limit, and none of the cars.
    GHub raceDay(kHubRaceDay);
    Gameplay::GHubRecord record;
    record.SetIsChallenge(true);
    // The preset is stored for mode 1, the mode the next command asks for.
    record.SetPresetCar(1, kPresetDrift);
    raceDay.SetHubRecord(record);
    GetCarsForHub dayCar(0, 1, true);
    ASSERT_TRUE(dayCar.ExecuteFor(&raceDay));
    // The day's own preset is offered although its 3 + 1 is above the limit of 2, so the limit
    // does not apply to it.
    EXPECT_EQ(Handles(dayCar), (std::vector<int32_t>{int32_t(kPresetDrift)}));
    EXPECT_EQ(dayCar.mFlags, GetCarsForHub::kPresetAdded);
    GetCarsForHub dayPresets(0, 0, false);
    ASSERT_TRUE(dayPresets.ExecuteFor(&raceDay));
    EXPECT_EQ(Handles(dayPresets),
              (std::vector<int32_t>{int32_t(kPresetGrip), int32_t(DALCarAttributes::kDefaultPreset)}));

    // No eligible car: exactly the default preset, with the flag.
    GetCarsForHub none(0, 3);
    ASSERT_TRUE(none.ExecuteFor(&career));
    EXPECT_EQ(Handles(none), (std::vector<int32_t>{int32_t(DALCarAttributes::kDefaultPreset)}));
    EXPECT_EQ(none.mKinds, (std::vector<uint8_t>{2}));
    EXPECT_EQ(none.mFlags, GetCarsForHub::kPresetAdded);
}

// Follows one car through its three slots, its race statistics and a change of mode. The order
// matters, as the mode change at the end must undo the active slot and part set before it.
TEST_F(Commands, BlueprintSlotsStatisticsAndCarModes) {
    GetActiveBlueprintNumber stockActive(0);
    stockActive.Execute();
    EXPECT_EQ(stockActive.mSlot, 3) << "a stock car has no blueprints";
    const int32_t car = NewCar(0);
    // Slots run from 0 to 2. The refused 3 must also leave the choice alone, which the active
    // number read below confirms is still 2.
    SetActiveBlueprint active(car, 2), bad(car, 3);
    EXPECT_TRUE(active.Execute());
    EXPECT_FALSE(bad.Execute());
    EXPECT_EQ(bad.mResult, 0);
    GetActiveBlueprintNumber number(car);
    number.Execute();
    EXPECT_EQ(number.mSlot, 2);
    GetBlueprintInfo info(car);
    ASSERT_TRUE(info.Execute());
    ASSERT_EQ(info.mRows.size(), 3u);
    EXPECT_EQ(info.mRows[2].mActive, 1);

    // A grip result: the lowest positive time is kept; a stored 0 takes any.
    FEBlueprintRaceStats& stats = Record(car).mStats[0];
    stats.mBest[0] = 65.0f;
    // The time of 0 does not count as a result, so 65 stays. The second best was still 0 and takes
    // the 30.
    SetGripStats zero(car, 0, true, false, 0.0f, 30.0f, 0, 0);
    ASSERT_TRUE(zero.Execute());
    EXPECT_EQ(stats.mBest[0], 65.0f);
    EXPECT_EQ(stats.mBest[1], 30.0f);
    // 60 beats the stored 65, while 40 is slower than the stored 30 and is dropped. Two races are
    // then counted but one win, as only the first call reported one.
    SetGripStats faster(car, 0, false, true, 60.0f, 40.0f, 0, 0);
    faster.Execute();
    EXPECT_EQ(stats.mBest[0], 60.0f);
    EXPECT_EQ(stats.mBest[1], 30.0f);
    EXPECT_EQ(stats.mRaces, 2u);
    EXPECT_EQ(stats.mWins, 1u);
    EXPECT_EQ(stats.mThirdCounter, 1u);
    // Speed: best 2 the highest of value 1, best 1 the highest of value 2.
    SetSpeedStats speed(car, 1, false, false, 80.0f, 90.0f, 5.0f, 0.0f);
    speed.Execute();
    EXPECT_EQ(Record(car).mStats[1].mBest[1], 80.0f);
    EXPECT_EQ(Record(car).mStats[1].mBest[0], 90.0f);
    EXPECT_EQ(Record(car).mStats[1].mBest[2], 5.0f);

    // Offline, a shared blueprint's race changes only the local statistics.
    DALTest::Ranking online;
    online.loggedIn = false;
    OnlineRankingRequestsService::Scoped installed(online);
    // The logged-in test sets the same name state before its rows go out, so the empty lists here
    // come from being offline.
    Record(car).mNameState[0] = 1;
    SetDragStats drag(car, 0, true, false, 10, 11, 12, 13);
    drag.Execute();
    EXPECT_EQ(TheOnlineStatUpdateList().Count(), 0);
    EXPECT_TRUE(online.sent.empty());

    // A new mode: slot 0 back to stock and active, 1 and 2 cleared, all
    // three with the mode.
    Record(car).mBlueprints[1].SetPartId(5, 0x0101);
    ChangeCarMode change(car, 2);
    ASSERT_TRUE(change.Execute());
    const FECustomizationRecord& r = Record(car);
    EXPECT_EQ(r.mActiveSlot, 0u);
    EXPECT_EQ(r.mResetToStock[0], 1);
    EXPECT_EQ(r.mBlueprints[1].GetPartId(5), FEBlueprint::kNoPart);
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ(r.mBlueprints[slot].mBlueprintType, 2u) << slot;
}

// Checks the GUID made from the machine address first, since the rows sent later are keyed by it.
TEST_F(Commands, OnlineIdentitySharedCarsAndTheirStatistics) {
    struct Address final : DALMachineAddress {
        // The leading $ is dropped and the letters are raised, which gives the first 12 characters
        // of the GUID. Eight more follow, for a length of 20.
        const char* GetMachineAddressText() override { return "$00a0c9112233"; }
    } address;
    DALMachineAddressService::Scoped addressInstalled(address);
    const int32_t car = NewCar(0);
    GetBlueprintOnlineInfo info(car, 0);
    ASSERT_TRUE(info.Execute());
    EXPECT_EQ(std::string(info.mGuid).substr(0, 12), "00A0C9112233");
    EXPECT_EQ(std::strlen(info.mGuid), 20u);

    CreateSharedCar shared(car, 0, 5);
    ASSERT_TRUE(shared.Execute());
    ASSERT_NE(shared.mHandle, -1);
    EXPECT_EQ(Record(shared.mHandle).mBlueprints[0].mShareNumber, 5);
    EXPECT_TRUE(db->FindCarByHandle(shared.mHandle)->mFlags & kCarFlagShared);
    // One request has a slot beyond 0 to 2, the other a negative share number. Both must be
    // refused, and the handle then stays -1.
    CreateSharedCar refused(car, 3, 5), negative(car, 0, -1);
    EXPECT_FALSE(refused.Execute());
    EXPECT_FALSE(negative.Execute());
    EXPECT_EQ(refused.mHandle, -1);

    // Logged in with the slot's own name: the GUID and creator rows go out.
    DALTest::Ranking online;
    OnlineRankingRequestsService::Scoped installed(online);
    Record(car).mNameState[0] = 1;
    SetGripStats grip(car, 0, true, false, 55.0f, 0.0f, 0, 0);
    grip.Execute();
    // A creator id of 0 is the logged-in player's.
    const uint64_t creator =
        Record(car).mBlueprints[0].mCreatorId != 0 ? Record(car).mBlueprints[0].mCreatorId : 4242;
    // Copied into a string that the key helpers below capture by reference, so it has to stay in
    // scope until the comparison is done.
    const std::string guid = info.mGuid;
    auto guidKey = [&](int stat) { return DALTest::StatKey(stat, guid.c_str()); };
    auto userKey = [&](int stat) { return DALTest::StatKey(stat, nullptr); };
    // The vectors are compared whole, so the order of the rows counts too. Rows keyed by the GUID
    // carry the fixed number, and those keyed by the user carry the creator's id.
    EXPECT_EQ(online.sent, (std::vector<std::pair<std::string, uint64_t>>{{guidKey(128), 0x1C6978},
                                                                          {userKey(158), creator},
                                                                          {guidKey(129), 0x1C6978},
                                                                          {userKey(157), creator},
                                                                          {userKey(149), creator},
                                                                          {guidKey(130), 0x1C6978}}))
        << "value 2 of 0 is not sent";
    // All six rows go out in a single update, after which the pending list is empty.
    EXPECT_EQ(online.updates, 1);
    EXPECT_EQ(TheOnlineStatUpdateList().Count(), 0);

    RemoveSharedCar remove(shared.mHandle), wrongKind(car);
    EXPECT_TRUE(remove.Execute());
    EXPECT_FALSE(wrongKind.Execute()) << "not a shared car";
}

TEST_F(Commands, InformationColoursHashesAndTheCarLimit) {
    // Level 1 has a colour of its own, while level 7 gets plain white.
    GetLevelColour seven(7), one(1);
    seven.Execute();
    one.Execute();
    EXPECT_EQ((std::vector<int>{seven.mRed, seven.mGreen, seven.mBlue, seven.mAlpha}),
              (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ((std::vector<int>{one.mRed, one.mGreen, one.mBlue}), (std::vector<int>{20, 240, 210}));
    // Mode -1 still has a name hash of its own, whereas 9 is no known mode and changes nothing.
    GetModeHashes drag(2), none(-1), other(9);
    drag.Execute();
    none.Execute();
    other.Execute();
    EXPECT_EQ(drag.mIconHash, StringHash("MODE_ICON_DRAG"));
    EXPECT_EQ(drag.mNameHash, 0x94E0ED80u);
    EXPECT_EQ(none.mNameHash, 0x76995CCCu);
    EXPECT_EQ(other.mCustomizeIconHash, 0u) << "left as it was";

    // An unknown key is not an error: the command succeeds and describes the default preset.
    GetPresetCarInfo unknown(0xABCD, 4);
    ASSERT_TRUE(unknown.Execute());
    EXPECT_EQ(unknown.mHandle, int32_t(DALCarAttributes::kDefaultPreset)) << "the default preset stands in";
    GetPresetCarInfo drift(kPresetDrift, 4);
    ASSERT_TRUE(drift.Execute());
    EXPECT_EQ(drift.mMode, 1);

    // The car is made in mode 3, which the price source reports as level 3. It stays in the
    // database and counts towards the limit below.
    GetTierForCustomizableCar tier(NewCar(3), 3);
    ASSERT_TRUE(tier.Execute());
    EXPECT_EQ(tier.mTier, 4) << "the level (3 here) plus one";

    for (int i = 0; i < 52; ++i)
        db->mEntries[100 + i] = {100 + i, 0,   0, 0, kCarFlagCustomizable | kCarFlagAllRaceModes,
                                 255,     255, 0, 0};
    // The limit is reached at equality: 52 cars plus the one made above are exactly 53.
    MaximumPurchasedCarsReached limit;
    limit.Execute();
    EXPECT_EQ(limit.mLimit, 53);
    EXPECT_TRUE(limit.mReached) << "52 here plus the tier test's car";
    // A handle of -1 takes the entry out of the count, so 52 cars remain and the limit is no
    // longer reached.
    db->mEntries[100].mHandle = -1;
    MaximumPurchasedCarsReached below;
    below.Execute();
    EXPECT_FALSE(below.mReached);
}

// A preset car made customisable: the preset's parts join the new car's
// inventory, found through the car type's part lists.
TEST(PresetCars, CreatingACustomizableCarAddsThePresetsParts) {
    CarTest::World world;
    ASSERT_TRUE(world.Loaded());
    // Keeps the config source's own lookups and replaces just the model name.
    struct TestCarSource final : CarConfigDataSource {
        const char* GetModelName(uint32_t) override { return "TESTCAR"; }
    } source;
    SetFECarDataSource(&source);
    CreateUserProfiles();
    FEPlayerCarDB* db = GetPlayerCarDB();
    // Rebuilds the database in place, so the pointer stays usable while cars left by earlier tests
    // are gone.
    new (db) FEPlayerCarDB();
    // Marks the career records as free, so that the new car can claim one.
    for (FECarCareerRecord& c : db->mCareers)
        c.mIndex = FECarCareerRecord::kFree;
    db->mEntries[0] = {int32_t(CarTest::kPreset),
                       0,
                       77,
                       CarTest::kPreset,
                       kCarFlagPresetKind0 | kCarFlagAllRaceModes,
                       255,
                       255,
                       0,
                       0};
    CreateCustomizableCar create(int32_t(CarTest::kPreset), 4);
    ASSERT_TRUE(create.Execute());
    FECustomizationRecord* r = db->FindCarByHandle(create.mHandle)->GetCustomization(*db);
    ASSERT_NE(r, nullptr);
    uint16_t wheel = 0;
    ASSERT_TRUE(PackPartRef(1, 1, 1, &wheel)); // list of slot 95, position 1, kit 1
    // Starts at 9 so that the 0 must have been written by the lookup. A clear flag is what the
    // resale value counts as a bought part.
    uint8_t flag = 9;
    EXPECT_TRUE(db->FindInventoryPart(*r, int16_t(wheel), 0, &flag));
    EXPECT_EQ(flag, 0);
    // The source is a local object, so the global pointer is cleared before it goes out of scope.
    SetFECarDataSource(nullptr);
}

} // namespace
