/*
 * Writes a complete miniature attribute vault in the World constructor, loads it, and then loads a
 * car-type table with a single record. The constants, Part() and Lists() give the same keys to the
 * writing code and to the tests, so a test can name any list, kit or part without reading the
 * vault. The collections point at one another through Ref values: the car to its lists and kits,
 * and those to the parts. A test keeps a World alive while it runs and checks Loaded() first. The
 * destructor takes the table and the vault down again.
 */
#pragma once
// A small car-configuration world for tests: one car type "TESTCAR" in a
// car-type table, its "car" collection, part lists, kits, kit numbers, parts
// with prices and one preset ride, all in an attribute vault built in memory.
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "car/CarPartDatabase.h"
#include "car/CarSlotID.h"
#include "car/CarTypeDatabase.h"
#include "car/FEBlueprintRide.h"
#include "car/PhysicsFromRideInfo.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace CarTest {

// Hashed with StringHash, unlike the Attrib::StringToKey keys below. It goes into the car-type
// record, while the car's vault collection is keyed by Attrib::HashString of the same name.
inline constexpr uint32_t kCarType = StringHash("TESTCAR");
inline constexpr uint32_t kListsClass = Attrib::StringToKey("test.partlists");
inline constexpr uint32_t kKitListsClass = Attrib::StringToKey("test.kitlists");
inline constexpr uint32_t kKitNumbersClass = Attrib::StringToKey("test.kitnumbers");
inline constexpr uint32_t kLists = Attrib::StringToKey("TESTCAR.lists");
inline constexpr uint32_t kKitLists = Attrib::StringToKey("TESTCAR.kits");
inline constexpr uint32_t kKitNumbers = Attrib::StringToKey("TESTCAR.kitnumbers");
inline constexpr uint32_t kStockKit = Attrib::StringToKey("TESTCAR.stockkit");
inline constexpr uint32_t kBodyKit0 = Attrib::StringToKey("TESTCAR.bodykit0");
inline constexpr uint32_t kBodyKit1 = Attrib::StringToKey("TESTCAR.bodykit1");
inline constexpr uint32_t kPreset = Attrib::StringToKey("TESTCAR.preset");
inline constexpr uint32_t kPVehicle = Attrib::StringToKey("TESTCAR.pvehicle");
inline constexpr uint32_t kVehicleClass = Attrib::StringToKey("vehicle");
// Stored as the unlock kind of spoiler_gt; the other parts have no value for that field.
inline constexpr uint32_t kUnlockByEvent = 0x5726A0B8;

// Part collections, by name.
inline uint32_t Part(const char* name) {
    // A misspelt name still gives a key, just one that no collection has, so take names from
    // Lists().
    return Attrib::StringToKey(name);
}

// Part lists in their order: list index = position here.
struct ListDef {
    // The slot's name, not this number, makes the key of the list's field in the vault.
    int mSlot;
    std::vector<const char*> mParts;
};
inline const std::vector<ListDef>& Lists() {
    // Built on the first call and shared afterwards, so the returned reference stays valid. Slot
    // 95 is written as a bare number here and again in the preset's part entry; the two must
    // agree.
    static const std::vector<ListDef> lists = {
        {kCarSlotBody, {"body_stock", "body_wide"}},
        {95, {"wheel_stock", "wheel_sport"}},
        {kCarSlotBodyPaintSwatch, {"swatch_red", "swatch_blue"}},
        {kCarSlotVectorVinyl, {"vinyl_flame"}},
        {kCarSlotLivery, {"livery_race"}},
        {kCarSlotSpoiler, {"spoiler_gt"}},
    };
    return lists;
}

// Three 32-bit words, matching the 12 bytes given as the size of each reference field. The order
// of the members is the stored layout, and mCache is written as 0.
struct Ref {
    uint32_t mClass, mCollection, mCache;
};

// UnloadTable is told nothing about which table to drop, so keep only one World alive at a time.
class World {
public:
    World() {
        using Attrib::Test::VaultWriter;
        const uint32_t refType = Attrib::StringToKey("Attrib::RefSpec");
        const uint32_t int32Type = Attrib::StringToKey("QZ::Reflection::Int32");
        const uint32_t floatType = Attrib::StringToKey("QZ::Reflection::Float");
        const uint32_t textType = Attrib::StringToKey("QZ::Reflection::Text");
        const uint32_t byteType = Attrib::StringToKey("QZ::Reflection::UInt8");
        VaultWriter w("cartest");

        w.AddClass(kCarClassKey, 0);
        w.Define(kCarClassKey, CarPartDatabase::kPartListsKey, refType, 12);
        w.Define(kCarClassKey, CarPartDatabase::kKitListsKey, refType, 12);
        w.Define(kCarClassKey, CarPartDatabase::kKitNumbersKey, refType, 12);
        const uint32_t car = Attrib::HashString("TESTCAR");
        w.AddCollection(kCarClassKey, car);
        w.Set(kCarClassKey, car, CarPartDatabase::kPartListsKey, Ref{kListsClass, kLists, 0});
        w.Set(kCarClassKey, car, CarPartDatabase::kKitListsKey, Ref{kKitListsClass, kKitLists, 0});
        w.Set(kCarClassKey, car, CarPartDatabase::kKitNumbersKey, Ref{kKitNumbersClass, kKitNumbers, 0});

        w.AddClass(kCarPartClassKey, 0);
        // The price is an array field whose elements are 56 bytes; that number must stay equal to
        // the size of CarPartPrice, since prices[] is written below with the same stride.
        w.Define(kCarPartClassKey, CarPartDatabase::kPriceKey, Attrib::StringToKey("CarPartPrice"), 56, true);
        w.Define(kCarPartClassKey, CarPartDatabase::kUnlockKindKey, int32Type, 4);
        w.AddClass(kListsClass, 0);
        w.AddCollection(kListsClass, kLists);
        for (const ListDef& list : Lists()) {
            // Each slot has a field of its own in the one kLists collection, so a new entry in
            // Lists() needs no other change here.
            const uint32_t key = Attrib::StringToKey(GetCarSlotNameFromID(list.mSlot));
            w.Define(kListsClass, key, refType, 12, true);
            std::vector<Ref> refs;
            for (const char* name : list.mParts) {
                refs.push_back(Ref{kCarPartClassKey, Part(name), 0});
                // The part names differ across all the lists, so each part's collection is added
                // once. Keep them distinct when adding parts.
                w.AddCollection(kCarPartClassKey, Part(name));
            }
            w.SetArray(kListsClass, kLists, key, 12, uint16_t(refs.size()), refs.data());
        }
        // wheel_sport: 1,500 at kit 0 (purchasable), 2,500 at kit 1 (not).
        CarPartDatabase::CarPartPrice prices[2] = {};
        // The empty initialiser zeroes both elements, which is why the second one needs no
        // explicit mPurchasable.
        prices[0].mPrice = 1500;
        prices[0].mPurchasable = 1;
        prices[1].mPrice = 2500;
        w.SetArray(kCarPartClassKey, Part("wheel_sport"), CarPartDatabase::kPriceKey, 56, 2, prices);
        w.Set(kCarPartClassKey, Part("spoiler_gt"), CarPartDatabase::kUnlockKindKey, kUnlockByEvent);

        // Kits: the stock kit installs body_stock and wheel_stock; body kit 1
        // the wide body and the spoiler.
        w.AddClass(CarPartDatabase::kKitClassKey, 0);
        w.Define(CarPartDatabase::kKitClassKey, CarPartDatabase::kKitPartsKey, refType, 12, true);
        const Ref stock[] = {{kCarPartClassKey, Part("body_stock"), 0},
                             {kCarPartClassKey, Part("wheel_stock"), 0}};
        const Ref kit1[] = {{kCarPartClassKey, Part("body_wide"), 0},
                            {kCarPartClassKey, Part("spoiler_gt"), 0}};
        w.AddCollection(CarPartDatabase::kKitClassKey, kStockKit);
        w.SetArray(CarPartDatabase::kKitClassKey, kStockKit, CarPartDatabase::kKitPartsKey, 12, 2, stock);
        // Body kit 0 gets a collection but no parts array: it is the case of a kit that installs
        // nothing.
        w.AddCollection(CarPartDatabase::kKitClassKey, kBodyKit0);
        w.AddCollection(CarPartDatabase::kKitClassKey, kBodyKit1);
        w.SetArray(CarPartDatabase::kKitClassKey, kBodyKit1, CarPartDatabase::kKitPartsKey, 12, 2, kit1);
        w.AddClass(kKitListsClass, 0);
        // Every kit-list key gets a field, but only the first two are given lists below.
        for (uint32_t key : CarPartDatabase::kKitListKeys)
            w.Define(kKitListsClass, key, refType, 12, true);
        w.AddCollection(kKitListsClass, kKitLists);
        const Ref stockList[] = {{CarPartDatabase::kKitClassKey, kStockKit, 0}};
        // The order matters: element 1 is kBodyKit1, which lines up with the preset's kit type 1
        // and kit index 1.
        const Ref bodyList[] = {{CarPartDatabase::kKitClassKey, kBodyKit0, 0},
                                {CarPartDatabase::kKitClassKey, kBodyKit1, 0}};
        w.SetArray(kKitListsClass, kKitLists, CarPartDatabase::kKitListKeys[0], 12, 1, stockList);
        w.SetArray(kKitListsClass, kKitLists, CarPartDatabase::kKitListKeys[1], 12, 2, bodyList);
        w.AddClass(kKitNumbersClass, 0);
        w.Define(kKitNumbersClass, CarPartDatabase::kKitNumberListType2, byteType, 1, true);
        w.AddCollection(kKitNumbersClass, kKitNumbers);
        const uint8_t numbers[] = {4, 5};
        w.SetArray(kKitNumbersClass, kKitNumbers, CarPartDatabase::kKitNumberListType2, 1, 2, numbers);

        // The render collection of TESTCAR_R allows wheel variants.
        w.AddClass(CarTypeDatabase::kCarRenderClassKey, 0);
        w.Define(CarTypeDatabase::kCarRenderClassKey, CarTypeDatabase::kWheelVariantsKey, byteType, 1);
        // The name must match mCollectionName in the car-type record written at the end of the
        // constructor.
        w.AddCollection(CarTypeDatabase::kCarRenderClassKey, Attrib::HashString("TESTCAR_R"));
        w.Set(CarTypeDatabase::kCarRenderClassKey, Attrib::HashString("TESTCAR_R"),
              CarTypeDatabase::kWheelVariantsKey, uint8_t(2));

        // A preset: body kit 1, the sport wheel at kit 1, the spoiler removed,
        // zone 3 shaped, variant 2.
        const uint32_t P = FEBlueprintRide::kPresetRideClassKey;
        w.AddClass(P, 0);
        w.Define(P, FEBlueprintRide::kPresetCarNameKey, textType, 4);
        w.Define(P, FEBlueprintRide::kPresetVariantKey, int32Type, 4);
        w.Define(P, FEBlueprintRide::kPresetKitTypeKey, int32Type, 4);
        w.Define(P, FEBlueprintRide::kPresetKitIndexKey, int32Type, 4);
        w.Define(P, FEBlueprintRide::kPresetEffectScaleKey, floatType, 4);
        w.Define(P, FEBlueprintRide::kPresetPartsKey, Attrib::StringToKey("PresetPart"), 24, true);
        w.Define(P, FEBlueprintRide::kPresetEmptiedKey, int32Type, 4, true);
        w.Define(P, FEBlueprintRide::kPresetZonesKey, Attrib::StringToKey("PresetZone"), 44, true);
        w.AddCollection(P, kPreset);
        // The field is four bytes wide while "TESTCAR" takes eight with its terminator, so the
        // name goes through SetText instead of Set.
        w.SetText(P, kPreset, FEBlueprintRide::kPresetCarNameKey, "TESTCAR");
        w.Set(P, kPreset, FEBlueprintRide::kPresetVariantKey, int32_t(2));
        w.Set(P, kPreset, FEBlueprintRide::kPresetKitTypeKey, int32_t(1));
        w.Set(P, kPreset, FEBlueprintRide::kPresetKitIndexKey, int32_t(1));
        w.Set(P, kPreset, FEBlueprintRide::kPresetEffectScaleKey, 0.25f);
        // Six 32-bit values make the 24 bytes declared for PresetPart.
        const FEBlueprintRide::PresetPartEntry parts[] = {
            {95, kCarPartClassKey, Part("wheel_sport"), 0, 1, 1}};
        w.SetArray(P, kPreset, FEBlueprintRide::kPresetPartsKey, 24, 1, parts);
        // Body kit 1 itself installs spoiler_gt, so this entry covers a preset that empties a slot
        // its own kit fills.
        const int32_t emptied[] = {kCarSlotSpoiler};
        w.SetArray(P, kPreset, FEBlueprintRide::kPresetEmptiedKey, 4, 1, emptied);
        // The zone number and ten floats give 4 + 10 * 4 = 44 bytes, the size declared for
        // PresetZone.
        FEBlueprintRide::PresetZoneEntry zone = {3, {0.555f, 0.25f, 0, 0, 0, 0, 0, 0, 0, 1.0f}};
        w.SetArray(P, kPreset, FEBlueprintRide::kPresetZonesKey, 44, 1, &zone);

        // Physics: element 0 is what the physics reads; 1-8 the variant pairs.
        w.AddClass(kPVehicleClassKey, 0);
        w.Define(kPVehicleClassKey, kVehicleRefsKey, refType, 12, true);
        w.AddCollection(kPVehicleClassKey, kPVehicle);
        std::vector<Ref> vehicles;
        // The keys run from 100 to 108, so a test can tell from the key which element was picked:
        // 100 is element 0. No collections with these keys are added to this vault.
        for (uint32_t i = 0; i < 9; ++i)
            vehicles.push_back(Ref{kVehicleClass, 100 + i, 0});
        w.SetArray(kPVehicleClassKey, kPVehicle, kVehicleRefsKey, 12, 9, vehicles.data());

        mVault = std::make_unique<Attrib::Test::LoadedVault>("cartest", w.Build());

        // The car-type table as a chunk payload: one record after 4 bytes
        // of alignment padding.
        mTable.assign(32 + sizeof(CarTypeInfo), 0);
        // Rounds up to a 16-byte boundary and adds 12, so that the record at payload + 4 is
        // 16-byte aligned. With storage at an address ending in 8, the offset is 8 + 12 = 20 and
        // the record starts at 24 + 8 = 32. At worst 15 + 12 + 4 = 31 bytes come before the
        // record, which the 32 spare bytes cover.
        uint8_t* payload = mTable.data() + ((16 - reinterpret_cast<uintptr_t>(mTable.data()) % 16) % 16) + 12;
        CarTypeInfo info = {};
        std::strcpy(info.mBaseName, "TESTCAR");
        std::strcpy(info.mCollectionName, "TESTCAR_R");
        info.mMemoryClassHash = StringHash("Cop");
        info.mCarTypeHash = kCarType;
        info.mCarTypeKey = kCarType;
        std::memcpy(payload + 4, &info, sizeof(info));
        // The size counts the four padding bytes as well as the record.
        mLoaded = CarTypeDatabase::LoadTable(payload, 4 + sizeof(CarTypeInfo));
        InitCarSlotNameKeys();
    }
    ~World() {
        // Undoes the loading in reverse. mTable is still alive here, because members are destroyed
        // after the destructor's body.
        CarTypeDatabase::UnloadTable();
        mVault.reset();
    }
    // A copy would unload the same table a second time when it went.
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The constructor reports no failure itself, so this is where a test learns that the vault or
    // the table did not load.
    bool Loaded() const { return mLoaded && mVault && mVault->Get() != nullptr; }

private:
    std::unique_ptr<Attrib::Test::LoadedVault> mVault;
    // Holds the bytes handed to LoadTable, so they stay in place until the table is unloaded.
    std::vector<uint8_t> mTable;
    bool mLoaded = false;
};

} // namespace CarTest
