/*
 * Produces the data for two test cars in two halves: Build returns the binary chunks and the
 * vinyls file, and AddVault writes the attribute collections that list parts, kits, custom paints
 * and a preset ride. AddParts fills the part pack for Build. The halves are joined by names,
 * slots, kit numbers and hashes alone, so a part renamed or moved in one must be changed in the
 * other too. Within the vault a class is added before its fields and collections, and a caller
 * that turns the shared classes off must have defined them beforehand.
 */
#include "car/writers/TestCarWriter.h"

#include "car/CarPartDatabase.h"
#include "car/CarSlotID.h"
#include "car/FEBlueprintRide.h"
#include "car/RidePaints.h"
#include "car/writers/CarPartWriters.h"
#include "car/writers/TestCarPacks.h"
#include "car/writers/VinylWriters.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace TestCarWriter {

namespace {

using namespace CarPartWriters;

// A reference to a collection as stored in the vault. It must stay three 32-bit words: the
// reference fields are defined as 12 bytes, and arrays of Ref are handed to SetArray with a stride
// of 12. The last word is written as 0 throughout.
struct Ref {
    uint32_t mClass, mCollection, mCache;
};

// A field's type is given to Define as the hash of its type name, next to a byte size that has to
// suit it: 12 for a reference, 4 for the integer, float and text types, 1 for a byte.
const uint32_t kRefType = Attrib::StringToKey("Attrib::RefSpec");
const uint32_t kInt32Type = Attrib::StringToKey("QZ::Reflection::Int32");
const uint32_t kFloatType = Attrib::StringToKey("QZ::Reflection::Float");
const uint32_t kTextType = Attrib::StringToKey("QZ::Reflection::Text");
const uint32_t kByteType = Attrib::StringToKey("QZ::Reflection::UInt8");
// The car attribute that gives a car type numbered skins.
constexpr uint32_t kNumberedSkinsKey = 0xD9102C65;

// Collection keys. The first three are the list collections that both cars refer to, and the last
// four are the kits that the kit lists refer to.
constexpr uint32_t kLists = Attrib::StringToKey("TESTCAR.lists");
constexpr uint32_t kKitLists = Attrib::StringToKey("TESTCAR.kits");
constexpr uint32_t kKitNumbers = Attrib::StringToKey("TESTCAR.kitnumbers");
constexpr uint32_t kStockKit = Attrib::StringToKey("TESTCAR.stockkit");
constexpr uint32_t kBodyKit0 = Attrib::StringToKey("TESTCAR.bodykit0");
constexpr uint32_t kBodyKit1 = Attrib::StringToKey("TESTCAR.bodykit1");
constexpr uint32_t kWideKit = Attrib::StringToKey("TESTCAR.widekit");

// The wheel paint's group and swatch slots, the window tint's, and the
// spokes' group and swatch slots.
constexpr int kWheelPaintGroupSlot = 151, kWheelPaintSwatchSlot = 152, kWindowTintSlot = 159;
constexpr int kSpokeFrontPaintGroupSlot = 154, kSpokeFrontPaintSwatchSlot = 155;
constexpr int kSpokeRearPaintGroupSlot = 157, kSpokeRearPaintSwatchSlot = 158;

// One part collection as AddVault writes it. A null base, name or model leaves that field unset.
// In the table below, kind 0 rows have a name and a model, the kind 1 row also has a base name,
// and kind 2 rows have none of the three.
struct PartCollection {
    const char* mKey;
    const char* mBase;
    const char* mName;
    int32_t mKind;
    const char* mModel; // model collection key, or null
};
// The part collections and the part lists (slot, collection) in list order.
const PartCollection kPartCollections[] = {
    {"testcar_body", nullptr, "BODY", 0, "testcar_body_model"},
    {"testcar_bumper", nullptr, "BUMPER_FRONT", 0, "testcar_bumper_model"},
    {"testcar_wheel", "WHEEL", "RIM5", 1, "testcar_wheel_model"},
    {"testcar_spoiler", nullptr, "SPOILER", 0, "testcar_spoiler_model"},
    {"testcar_paintgroups", nullptr, nullptr, 2, nullptr},
    {"testcar_swatches", nullptr, nullptr, 2, nullptr},
    {"testcar_vinyls", nullptr, nullptr, 2, nullptr},
    {"testcar_liveries", nullptr, nullptr, 2, nullptr},
    {"generic_livery", nullptr, nullptr, 2, nullptr},
    {"testcar_brakes", nullptr, nullptr, 2, nullptr},
    {"testcar_bumper_rear", nullptr, "BUMPER_REAR", 0, "testcar_bumper_rear_model"},
    {"testcar_wheelpaintgroups", nullptr, nullptr, 2, nullptr},
    {"testcar_wheelswatches", nullptr, nullptr, 2, nullptr},
    {"testcar_tints", nullptr, nullptr, 2, nullptr},
    {"testcar_hood", nullptr, "HOOD", 0, "testcar_hood_model"},
    {"testcar_engine", nullptr, "ENGINE_PACKAGE", 0, "testcar_engine_model"},
    {"testcar_induction", nullptr, "FORCED_INDUCTION_PACKAGE", 0, "testcar_induction_model"},
    {"testcar_suspension", nullptr, "SUSPENSION_PACKAGE", 0, "testcar_suspension_model"},
    {"testcar_tires", nullptr, "TIRE_PACKAGE", 0, "testcar_tires_model"},
};
// Puts one part collection on offer in one slot. AddVault turns the slot into a field key through
// its name, so each slot may appear once, while a collection may serve several slots, as the
// brakes do for 11 and 12.
struct ListEntry {
    int mSlot;
    const char* mPart;
};
// Each collection named here must have a row in kPartCollections; otherwise the list would refer
// to a collection that is not written.
const ListEntry kPartLists[] = {
    {kCarSlotBody, "testcar_body"},
    {kCarSlotBumperFront, "testcar_bumper"},
    {95, "testcar_wheel"},
    {kCarSlotSpoiler, "testcar_spoiler"},
    {kCarSlotBodyPaintGroup, "testcar_paintgroups"},
    {kCarSlotBodyPaintSwatch, "testcar_swatches"},
    {kCarSlotVectorVinyl, "testcar_vinyls"},
    {kCarSlotLivery, "testcar_liveries"},
    {11, "testcar_brakes"},
    {12, "testcar_brakes"},
    {kCarSlotBumperRear, "testcar_bumper_rear"},
    {kWheelPaintGroupSlot, "testcar_wheelpaintgroups"},
    {kWheelPaintSwatchSlot, "testcar_wheelswatches"},
    {kWindowTintSlot, "testcar_tints"},
    {kCarSlotHood, "testcar_hood"},
    {124, "testcar_engine"},
    {125, "testcar_induction"},
    {144, "testcar_suspension"},
    {146, "testcar_tires"},
    // The wheel spokes' paint, front and rear, from the wheel paint's finish
    // and swatches.
    {kSpokeFrontPaintGroupSlot, "testcar_wheelpaintgroups"},
    {kSpokeFrontPaintSwatchSlot, "testcar_wheelswatches"},
    {kSpokeRearPaintGroupSlot, "testcar_wheelpaintgroups"},
    {kSpokeRearPaintSwatchSlot, "testcar_wheelswatches"},
};

// A slot and the tail of its parts' names. The tail is the same text as the name of the matching
// row in kPartCollections, and the slot is the one kPartLists gives that row.
struct PerformanceSlot {
    int mSlot;
    const char* mName;
};
const PerformanceSlot kPerformanceSlots[] = {{124, "ENGINE_PACKAGE"},
                                             {125, "FORCED_INDUCTION_PACKAGE"},
                                             {144, "SUSPENSION_PACKAGE"},
                                             {146, "TIRE_PACKAGE"}};

// Goes through Part, as AddVault does when it adds the part collections, so that reference and
// collection get the same key.
Ref PartRef(const char* name) {
    return Ref{kCarPartClassKey, Part(name), 0};
}

// A database part named so: its name hash, group and level, and more.
PartSpec Named(uint32_t carType, const char* name, int slot, std::vector<CarPartAttribute> more = {},
               int level = 0) {
    PartSpec p;
    p.carType = carType;
    // The first two places are fixed: the upgrade group at index 0 and the name hash at index 1.
    // AddParts overwrites index 1 for the preset paints, so extra attributes may only be added
    // after these.
    p.attributes = {UpgradeGroup(CarPartDatabase::GetSlotPartGroup(slot), level),
                    Attribute("PART_NAME_BASE_HASH", StringHash(name))};
    p.attributes.insert(p.attributes.end(), more.begin(), more.end());
    return p;
}

// The attribute naming a part's row of the model table.
CarPartAttribute Models(PartPackWriter& pack, const TestCarPacks::PartModels& models) {
    // Each call adds a new row to the table, so parts that share models should share one returned
    // attribute, as the two bodies do. The row must not exceed 60 entries, the size of the array
    // it is copied into. Flag 0 marks the entries as name hashes rather than pool indices.
    const std::vector<int32_t> row = TestCarPacks::ModelRow(models);
    std::array<int32_t, 60> entries;
    std::copy(row.begin(), row.end(), entries.begin());
    return Attribute("MODEL_TABLE_OFFSET", pack.AddModelRow(0, entries));
}

// Adds the database parts for the test cars and for the shared types their search chains lead to.
// The pack sorts parts by car type but keeps the order of adding within one type, so moving a call
// changes the order of the parts in its slot.
void AddParts(PartPackWriter& pack) {
    // AddString returns the string's place in the value pool, which NAME_OFFSET then stores, so
    // the string has to be added before the part that uses it.
    const uint32_t bodyName = pack.AddString("BODY");
    const uint32_t flameName = pack.AddString("VINYL_FLAME");
    const CarPartAttribute bodyModels = Models(pack, TestCarPacks::BodyModels());
    pack.AddPart(Named(kTestCar, "TESTCAR_KIT00_BODY", kCarSlotBody,
                       {Attribute("KITNUMBER", 0), Attribute("NAME_OFFSET", bodyName), bodyModels}));
    pack.AddPart(Named(kTestCar, "TESTCAR_KIT02_BODY", kCarSlotBody,
                       {Attribute("KITNUMBER", 2), Attribute("NAME_OFFSET", bodyName), bodyModels}));
    pack.AddPart(Named(kTestCar, "TESTCAR_KIT00_BUMPER_FRONT", kCarSlotBumperFront,
                       {Models(pack, TestCarPacks::BumperFrontModels())}));
    // Neither spoiler gets a model row: they exist in the database but name no model.
    pack.AddPart(Named(kTestCar, "TESTCAR_KIT00_SPOILER", kCarSlotSpoiler));
    pack.AddPart(Named(kTestCar, "TESTCAR_KIT00_SPOILER_WINDTUNNEL_TYPE1", 103));
    // The order follows the damage slots, since entry d goes to slot kCarSlotDamage0Front + d;
    // entry 3, "DAMAGE0_REAR", lands three slots after the front one.
    static constexpr const char* kDamage[6] = {"DAMAGE0_FRONT", "DAMAGE0_FRONTLEFT", "DAMAGE0_FRONTRIGHT",
                                               "DAMAGE0_REAR",  "DAMAGE0_REARLEFT",  "DAMAGE0_REARRIGHT"};
    const CarPartAttribute damageModels = Models(pack, TestCarPacks::DamageFrontModels());
    // Gives twelve parts, six for the stock kit and six for wide-body kit 2, whose number matches
    // the one in AddVault's kit numbers.
    for (const char* prefix : {"TESTCAR_KIT00_", "TESTCAR_KITW02_"}) {
        for (int d = 0; d < 6; ++d) {
            const std::string name = std::string(prefix) + kDamage[d];
            // Only the front damage part has models, and both kits use the same row. The other
            // five positions are parts without a model.
            if (d == 0)
                pack.AddPart(Named(kTestCar, name.c_str(), kCarSlotDamage0Front + d, {damageModels}));
            else
                pack.AddPart(Named(kTestCar, name.c_str(), kCarSlotDamage0Front + d));
        }
    }
    pack.AddPart(Named(kTestCar, "GLOSS_L1_COLOR02", kCarSlotBodyPaint,
                       {Attribute("RED", 200), Attribute("GREEN", 10), Attribute("BLUE", 20)}));
    pack.AddPart(Named(kTestCar, "ST_TESTCAR", kCarSlotVectorVinyl));
    pack.AddPart(Named(kTestCar, "TESTCAR_WINDOW", kCarSlotVectorVinyl));
    pack.AddPart(Named(kTestCar, "VINYL_FLAME", kCarSlotVectorVinyl,
                       {Attribute("NAME_OFFSET", flameName), Attribute("COLOR0ID", kFlameColourId)}));
    // A decal (the one-paint list's) and a full-body vinyl of a category of
    // its own, which covers the car and is not placed.
    pack.AddPart(Named(kTestCar, "VINYL_DECAL_STAR", kCarSlotVectorVinyl, {Attribute("ISDECAL", 1)}));
    pack.AddPart(Named(kTestCar, "VINYL_FULLBODY_STRIPES", kCarSlotVectorVinyl,
                       {Attribute("FULLBODY", 1), Attribute("CATEGORY", 1)}));
    pack.AddPart(Named(kTestCar, "PAINTGROUP_GLOSS", kCarSlotBodyPaintGroup,
                       {Attribute("MAT0", kMaterialBase), Attribute("MAT1", kMaterialFinish),
                        Attribute("MATA", kMaterialA), Attribute("MATB", kMaterialB),
                        Attribute("LANGUAGEHASH", 0x2421696C)}));
    // The loop index is also the upgrade level, which gives the two swatches of the slot different
    // levels: red (255, 0, 0) at 0 and blue (0, 0, 255) at 1.
    for (int level = 0; level < 2; ++level) {
        pack.AddPart(
            Named(kTestCar, level == 0 ? "SWATCH_RED" : "SWATCH_BLUE", kCarSlotBodyPaintSwatch,
                  {Attribute("MATNAMEA", StringHash("MATA")), Attribute("MATNAMEB", StringHash("MATB")),
                   FloatAttribute("BLEND", 0.5f), Attribute("RED", level == 0 ? 255 : 0),
                   Attribute("GREEN", 0), Attribute("BLUE", level == 0 ? 0 : 255)},
                  level));
    }
    // The car-type preset's paint, found by its 16-bit hashes.
    PartSpec presetGroup = Named(kTestCar, "PRESET_GROUP", kCarSlotBodyPaintGroup,
                                 {Attribute("MAT0", kMaterialBase), Attribute("MAT1", kMaterialFinish),
                                  Attribute("MATA", kMaterialA), Attribute("MATB", kMaterialB)});
    // Replaces the name hash that Named put at index 1. A preset stores 16 bits of hash, and
    // 0x0101 fits in them, so this part's full hash equals the groupHash that Build writes.
    presetGroup.attributes[1] = Attribute("PART_NAME_BASE_HASH", 0x0101);
    pack.AddPart(presetGroup);
    PartSpec presetSwatch =
        Named(kTestCar, "PRESET_SWATCH", kCarSlotBodyPaintSwatch,
              {Attribute("MATNAMEA", StringHash("MATA")), Attribute("MATNAMEB", StringHash("MATB"))});
    // The same replacement for the swatch: 0x0102 has to equal the preset's swatchHash in Build.
    presetSwatch.attributes[1] = Attribute("PART_NAME_BASE_HASH", 0x0102);
    pack.AddPart(presetSwatch);
    // The livery's name gives its texture, "TESTCAR_LIVERY_RACE".
    pack.AddPart(Named(kTestCar, "LIVERY_RACE", kCarSlotLivery,
                       {Attribute("NAME_OFFSET", pack.AddString("LIVERY_RACE"))}));
    // Parts a ride may be given: a morphable rear bumper and hood, and an
    // exhaust whose exhaust-type value drives the bumper's last target.
    pack.AddPart(Named(
        kTestCar, "TESTCAR_KIT00_BUMPER_REAR", kCarSlotBumperRear,
        {CarPartAttribute{CarPart::kMorphTargetKey, 1}, Models(pack, TestCarPacks::BumperRearModels())}));
    // MORPHTARGET_NUM is 1 to agree with HoodModels, which has a single target; the two must
    // change together.
    pack.AddPart(Named(kTestCar, "TESTCAR_KIT00_HOOD", 79,
                       {CarPartAttribute{CarPart::kMorphTargetKey, 1}, Attribute("MORPHTARGET_NUM", 1),
                        Models(pack, TestCarPacks::HoodModels())}));
    pack.AddPart(Named(kTestCar, "TESTCAR_KIT00_EXHAUST", kCarSlotExhaust,
                       {Attribute("EXHAUST_TYPE", 1), Models(pack, TestCarPacks::ExhaustModels())}));
    // The brake kit of front caliper kit 3: its rear caliper and front rotor
    // (slots 11 and 12); the kit has no rear rotor.
    pack.AddPart(Named(kTestCar, "BRAKE_KIT03_BRAKE_REAR", 11));
    pack.AddPart(Named(kTestCar, "BRAKEROTOR_KIT03_BRAKEROTOR_FRONT", 12));
    // The shared base type: the body paint every car starts with and a body
    // at two upgrade levels.
    pack.AddPart(Named(kBaseType, "GLOSS_L1_COLOR01", kCarSlotBodyPaint,
                       {Attribute("RED", 30), Attribute("GREEN", 40), Attribute("BLUE", 50)}));
    pack.AddPart(Named(kBaseType, "BASE_BODY", kCarSlotBody));
    pack.AddPart(Named(kBaseType, "BASE_BODY", kCarSlotBody, {}, 2));
    // The second car's only part of its own. Its paint comes from the base type through the
    // default chain, and its wheel from the sport wheels through the override.
    pack.AddPart(Named(kSecondCar, "TESTCAR2_BODY", kCarSlotBody));
    // Wheels: one named after its own rim, one through the override chain.
    pack.AddPart(Named(
        kRimType, "WHEEL_KIT00_RIM5", 95,
        {CarPartAttribute{0x10C98090u, StringHash("RIM5")}, Models(pack, TestCarPacks::WheelModels())}));
    // The default chain holds the searched car and the base type, so this type is reached through
    // the override that Build writes for the second car at slot 95.
    pack.AddPart(Named(kSportWheels, "SPORT_WHEEL", 95));
    // The wheel paint (one finish, two swatches) and two window tints, each
    // named by a finish the paint screens offer.
    pack.AddPart(Named(kTestCar, "WHEELPAINTGROUP_GLOSS", kWheelPaintGroupSlot,
                       {Attribute("MAT0", kMaterialBase), Attribute("MAT1", kMaterialFinish),
                        Attribute("MATA", kMaterialA), Attribute("MATB", kMaterialB),
                        Attribute("LANGUAGEHASH", 0x6F64DE4F)}));
    for (int level = 0; level < 2; ++level)
        pack.AddPart(
            Named(kTestCar, level == 0 ? "WHEEL_SWATCH_SILVER" : "WHEEL_SWATCH_BLACK", kWheelPaintSwatchSlot,
                  {Attribute("MATNAMEA", StringHash("MATA")), Attribute("MATNAMEB", StringHash("MATB")),
                   FloatAttribute("BLEND", 0.5f), Attribute("RED", level == 0 ? 192 : 16),
                   Attribute("GREEN", level == 0 ? 192 : 16), Attribute("BLUE", level == 0 ? 200 : 16)},
                  level));
    pack.AddPart(
        Named(kTestCar, "WINDOW_TINT_LIGHT", kWindowTintSlot, {Attribute("LANGUAGEHASH", 0x5122EF33)}));
    pack.AddPart(
        Named(kTestCar, "WINDOW_TINT_DARK", kWindowTintSlot, {Attribute("LANGUAGEHASH", 0x30FC8B5D)}, 1));
    // Performance parts at kit numbers 0 to 2 (stock and two upgrade
    // levels). Their slots are never drawn; they name the exhaust's model
    // because a part list offers only parts whose model the open pack holds.
    const CarPartAttribute performanceModels = Models(pack, TestCarPacks::ExhaustModels());
    // The kit number serves as upgrade level too: kit 1 of slot 124 becomes
    // "TESTCAR_KIT01_ENGINE_PACKAGE" at level 1. All these parts share one model row.
    for (const PerformanceSlot& slot : kPerformanceSlots)
        for (int kit = 0; kit < kPerformanceKits; ++kit) {
            // The longest name, "TESTCAR_KIT02_FORCED_INDUCTION_PACKAGE", takes 38 characters and
            // its terminator. Named hashes the text at once, so the buffer can be reused on the
            // next pass.
            char name[64];
            std::snprintf(name, sizeof(name), "TESTCAR_KIT%02d_%s", kit, slot.mName);
            pack.AddPart(Named(kTestCar, name, slot.mSlot, {performanceModels}, kit));
        }
}

} // namespace

// Builds a 284-byte record that is zero except for the name hash, the version and one unbroken
// block of 49 floats from offset 84 to 279. The block holds fill throughout, apart from six places
// set to 1, so a material can be recognised by a single number.
Bytes LightMaterial(uint32_t nameHash, float fill) {
    Bytes record(284, 0);
    // Copies exactly four bytes, so value must point to a 32-bit object. memcpy avoids any need
    // for the byte buffer to be aligned.
    auto put = [&](uint32_t offset, const void* value) { std::memcpy(&record[offset], value, 4); };
    const uint32_t version = 3;
    put(12, &nameHash);
    put(16, &version);
    // Each run is a start offset and a count of floats; {84, 17} covers 84 to 151. The runs fill
    // the gaps between the groups written below.
    const struct { uint32_t offset, count; } runs[] = {{84, 17}, {184, 3}, {228, 3}, {272, 2}};
    for (const auto& run : runs)
        for (uint32_t i = 0; i < run.count; ++i)
            put(run.offset + i * 4, &fill);
    const float one = 1.0f;
    // Six groups of four floats, the first 1 and the other three fill. The group at 152 starts
    // where the first run ends, and the one at 256 ends at 272, where the last run starts.
    for (uint32_t group : {152u, 168u, 196u, 212u, 240u, 256u}) {
        put(group, &one);
        for (uint32_t c = 1; c < 4; ++c)
            put(group + c * 4, &fill);
    }
    return record;
}

// Defines the fields of a preset ride. With withClassAndCarName false the class and its car-name
// field are left out, so the writer must already have both; defining the remaining fields relies
// on the class being there.
void DefinePresetRideClass(Attrib::VaultWriter& w, bool withClassAndCarName) {
    using namespace FEBlueprintRide;
    const uint32_t P = kPresetRideClassKey;
    if (withClassAndCarName) {
        w.AddClass(P, 0);
        w.Define(P, kPresetCarNameKey, kTextType, 4);
    }
    w.Define(P, kPresetVariantKey, kInt32Type, 4);
    w.Define(P, kPresetKitTypeKey, kInt32Type, 4);
    w.Define(P, kPresetKitIndexKey, kInt32Type, 4);
    w.Define(P, kPresetEffectScaleKey, kFloatType, 4);
    // The trailing true marks a field that holds an array and is filled with SetArray. The element
    // sizes 24, 40 and 44 must equal the strides AddVault passes for the same keys, and the sizes
    // of the records it passes.
    w.Define(P, kPresetPartsKey, Attrib::StringToKey("PresetPart"), 24, true);
    w.Define(P, kPresetPaintsKey, Attrib::StringToKey("CustomPaint"), 40, true);
    w.Define(P, kPresetEmptiedKey, kInt32Type, 4, true);
    w.Define(P, kPresetZonesKey, Attrib::StringToKey("PresetZone"), 44, true);
    w.Define(P, kPresetLiveryKey, kInt32Type, 4);
}

// Defines the fields of a part collection and of a kit, a kit being an array of references to
// parts. With withClasses false the two classes must already be in the writer.
void DefinePartClasses(Attrib::VaultWriter& w, bool withClasses) {
    using CarPartDatabase::kKitClassKey;
    if (withClasses) {
        w.AddClass(kCarPartClassKey, 0);
        w.AddClass(kKitClassKey, 0);
    }
    w.Define(kCarPartClassKey, CarPartDatabase::kPartBaseNameKey, kTextType, 4);
    w.Define(kCarPartClassKey, CarPartDatabase::kPartNameKey, kTextType, 4);
    w.Define(kCarPartClassKey, CarPartDatabase::kPartNamingKindKey, kInt32Type, 4);
    w.Define(kCarPartClassKey, CarPartDatabase::kPartDefaultKitKey, kInt32Type, 4);
    w.Define(kCarPartClassKey, CarPartDatabase::kPartModelKey, kRefType, 12);
    w.Define(kKitClassKey, CarPartDatabase::kKitPartsKey, kRefType, 12, true);
}

// Writes the cars first, then the part collections, the lists by slot, the kits and the preset
// ride. References are plain keys, so a car may refer to a list that is added further down. With
// sharedClasses false, the part, kit and preset ride classes must have been defined already, since
// collections are added to them here either way.
void AddVault(Attrib::VaultWriter& w, bool sharedClasses) {
    using CarPartDatabase::kKitClassKey;
    w.AddClass(kCarClassKey, 0);
    w.Define(kCarClassKey, CarPartDatabase::kPartListsKey, kRefType, 12);
    w.Define(kCarClassKey, CarPartDatabase::kKitListsKey, kRefType, 12);
    w.Define(kCarClassKey, CarPartDatabase::kKitNumbersKey, kRefType, 12);
    w.Define(kCarClassKey, kCustomPaintsKey, Attrib::StringToKey("CustomPaint"), 40, true);
    w.Define(kCarClassKey, kCarDefaultMaterialKey, kTextType, 4);
    // Both cars refer to the same part lists, kit lists and kit numbers, so a change to one of
    // those collections affects TESTCAR and TESTCAR2 alike. The car collections are keyed by
    // HashString of the name.
    for (const char* name : {"TESTCAR", "TESTCAR2"}) {
        const uint32_t car = Attrib::HashString(name);
        w.AddCollection(kCarClassKey, car);
        w.Set(kCarClassKey, car, CarPartDatabase::kPartListsKey, Ref{kListsClass, kLists, 0});
        w.Set(kCarClassKey, car, CarPartDatabase::kKitListsKey, Ref{kKitListsClass, kKitLists, 0});
        w.Set(kCarClassKey, car, CarPartDatabase::kKitNumbersKey, Ref{kKitNumbersClass, kKitNumbers, 0});
        w.SetText(kCarClassKey, car, kCarDefaultMaterialKey, "testpaint_m1");
    }
    // TESTCAR2's cars are numbered: each drawn one takes a numbered skin.
    w.Define(kCarClassKey, kNumberedSkinsKey, kByteType, 1);
    // The cast matters: the field is defined one byte wide, and a plain 1 would be an int.
    w.Set(kCarClassKey, Attrib::HashString("TESTCAR2"), kNumberedSkinsKey, uint8_t(1));
    // Custom paints: the body paint; one past the paints with slots of
    // their own (it is looked up and changes nothing); one whose group is
    // missing, which ends the list before the hood paint after it.
    const CustomPaintRecord paints[4] = {
        {0, 0, StringHash("PAINTGROUP_GLOSS"), {}, StringHash("SWATCH_RED"), 0, 0, 0.5f, 0.75f},
        {12, 0, StringHash("PAINTGROUP_GLOSS"), {}, StringHash("SWATCH_BLUE"), 0, 1, 0.25f, 0.25f},
        {5, 0, StringHash("NO_SUCH_GROUP"), {}, StringHash("SWATCH_RED"), 0, 0, 0.5f, 0.5f},
        {7, 0, StringHash("PAINTGROUP_GLOSS"), {}, StringHash("SWATCH_RED"), 0, 0, 0.5f, 0.5f},
    };
    // Only TESTCAR has custom paints. The count of 4 must follow the size of the array above, and
    // the first record is used again by the preset ride.
    w.SetArray(kCarClassKey, Attrib::HashString("TESTCAR"), kCustomPaintsKey, 40, 4, paints);

    w.AddClass(kModelClass, 0);
    w.Define(kModelClass, CarPartDatabase::kModelWindTunnelCountKey, kByteType, 1);
    if (sharedClasses) DefinePartClasses(w);
    // Writes a collection for each table row and, where the row names a model, a model collection
    // that it refers to. The model names in the table are all different, so no model collection is
    // added twice.
    for (const PartCollection& p : kPartCollections) {
        const uint32_t key = Part(p.mKey);
        w.AddCollection(kCarPartClassKey, key);
        if (p.mBase != nullptr) w.SetText(kCarPartClassKey, key, CarPartDatabase::kPartBaseNameKey, p.mBase);
        if (p.mName != nullptr) w.SetText(kCarPartClassKey, key, CarPartDatabase::kPartNameKey, p.mName);
        w.Set(kCarPartClassKey, key, CarPartDatabase::kPartNamingKindKey, p.mKind);
        if (p.mModel != nullptr) {
            const uint32_t model = Attrib::StringToKey(p.mModel);
            w.AddCollection(kModelClass, model);
            // The spoiler's count of 1 goes with the one wind-tunnel spoiler that AddParts writes,
            // "TESTCAR_KIT00_SPOILER_WINDTUNNEL_TYPE1"; the other models have 0.
            w.Set(kModelClass, model, CarPartDatabase::kModelWindTunnelCountKey,
                  uint8_t(std::strcmp(p.mKey, "testcar_spoiler") == 0 ? 1 : 0));
            w.Set(kCarPartClassKey, key, CarPartDatabase::kPartModelKey, Ref{kModelClass, model, 0});
        }
    }
    w.AddClass(kListsClass, 0);
    w.AddCollection(kListsClass, kLists);
    // One collection holds all the part lists, with a field for each slot keyed by the slot's
    // name. Each field is defined just before it is set, and its array has a single reference:
    // slot 95 holds the wheel collection.
    for (const ListEntry& list : kPartLists) {
        const uint32_t key = Attrib::StringToKey(GetCarSlotNameFromID(list.mSlot));
        w.Define(kListsClass, key, kRefType, 12, true);
        const Ref ref = PartRef(list.mPart);
        w.SetArray(kListsClass, kLists, key, 12, 1, &ref);
    }

    // Kits: the stock kit, two body kits (the second adds the spoiler) and a
    // wide-body kit of kit number 2.
    const Ref stock[] = {PartRef("testcar_body"), PartRef("testcar_bumper"), PartRef("testcar_bumper_rear"),
                         PartRef("testcar_wheel")};
    const Ref spoiler[] = {PartRef("testcar_spoiler")};
    const Ref wide[] = {PartRef("testcar_body")};
    // All four kits get a collection, but body kit 0 is given no parts array below: it can be
    // chosen and adds nothing.
    for (uint32_t kit : {kStockKit, kBodyKit0, kBodyKit1, kWideKit})
        w.AddCollection(kKitClassKey, kit);
    // The counts are written by hand and must match the arrays above, four parts here and one in
    // each of the next two calls.
    w.SetArray(kKitClassKey, kStockKit, CarPartDatabase::kKitPartsKey, 12, 4, stock);
    w.SetArray(kKitClassKey, kBodyKit1, CarPartDatabase::kKitPartsKey, 12, 1, spoiler);
    w.SetArray(kKitClassKey, kWideKit, CarPartDatabase::kKitPartsKey, 12, 1, wide);
    w.AddClass(kKitListsClass, 0);
    // A field is defined for each kit list key, though only the first three are filled: index 0
    // with the stock kit, 1 with the body kits and 2 with the wide-body kit.
    for (uint32_t key : CarPartDatabase::kKitListKeys)
        w.Define(kKitListsClass, key, kRefType, 12, true);
    w.AddCollection(kKitListsClass, kKitLists);
    const Ref stockList[] = {{kKitClassKey, kStockKit, 0}};
    const Ref bodyList[] = {{kKitClassKey, kBodyKit0, 0}, {kKitClassKey, kBodyKit1, 0}};
    const Ref wideList[] = {{kKitClassKey, kWideKit, 0}};
    w.SetArray(kKitListsClass, kKitLists, CarPartDatabase::kKitListKeys[0], 12, 1, stockList);
    w.SetArray(kKitListsClass, kKitLists, CarPartDatabase::kKitListKeys[1], 12, 2, bodyList);
    w.SetArray(kKitListsClass, kKitLists, CarPartDatabase::kKitListKeys[2], 12, 1, wideList);
    w.AddClass(kKitNumbersClass, 0);
    w.Define(kKitNumbersClass, CarPartDatabase::kKitNumberListType2, kByteType, 1, true);
    w.AddCollection(kKitNumbersClass, kKitNumbers);
    // Runs parallel to the wide-body list: its only kit has number 2, the number in
    // "TESTCAR_KIT02_BODY" and in the "TESTCAR_KITW02_" damage parts.
    const uint8_t numbers[] = {2};
    w.SetArray(kKitNumbersClass, kKitNumbers, CarPartDatabase::kKitNumberListType2, 1, 1, numbers);

    // The preset ride: body kit 1, the wide body at kit 2, the red paint,
    // zone 3 shaped, the race livery, variant 2.
    using namespace FEBlueprintRide;
    const uint32_t P = kPresetRideClassKey;
    if (sharedClasses) DefinePresetRideClass(w);
    w.AddCollection(P, kPresetKey);
    w.SetText(P, kPresetKey, kPresetCarNameKey, "TESTCAR");
    // The explicit types give each value the width its field was defined with, four bytes for
    // these.
    w.Set(P, kPresetKey, kPresetVariantKey, int32_t(2));
    // Kit type 1 and index 1 lead to the second entry of the body kit list, kBodyKit1, the kit
    // with the spoiler.
    w.Set(P, kPresetKey, kPresetKitTypeKey, int32_t(1));
    w.Set(P, kPresetKey, kPresetKitIndexKey, int32_t(1));
    w.Set(P, kPresetKey, kPresetEffectScaleKey, 0.25f);
    // The last value is the kit number. The body collection covers kits 0 and 2 in the part pack,
    // and 2 picks "TESTCAR_KIT02_BODY" over the stock body.
    const PresetPartEntry parts[] = {{kCarSlotBody, kCarPartClassKey, Part("testcar_body"), 0, 0, 2}};
    w.SetArray(P, kPresetKey, kPresetPartsKey, 24, 1, parts);
    // Takes the first custom paint alone, the gloss group with the red swatch, so an edit to that
    // record changes both TESTCAR and the preset.
    w.SetArray(P, kPresetKey, kPresetPaintsKey, 40, 1, &paints[0]);
    // A zone number and ten floats, 4 + 10 x 4 = 44 bytes, the size the field was defined with.
    const PresetZoneEntry zone = {3, {0.555f, 0.25f, 0, 0, 0, 0, 0, 0, 0, 1.0f}};
    w.SetArray(P, kPresetKey, kPresetZonesKey, 44, 1, &zone);
    // Livery 0 is the race livery, the one part AddParts puts in the livery slot.
    w.Set(P, kPresetKey, kPresetLiveryKey, int32_t(0));
}

// Builds the chunks independently of the vault. The extra car types go after the two built-in
// ones, which keep indices 0 and 1, while the extra catalogue cars are merged in by key.
Chunks Build(const std::vector<CarTypeInfo>& moreTypes, const std::vector<VinylCatalogueCar>& moreCars) {
    Chunks c;
    std::vector<CarTypeInfo> types = {
        CarType("TESTCAR", "TESTCAR_R", "Racing", 0, StringHash("GLOSS_L1_COLOR02")),
        CarType("TESTCAR2", "TESTCAR2_R", "RacingLite", 1)};
    // Points the first car type at the geometry pack of TestCarPacks. The copy stops one short of
    // the field's size, so the last byte is left as CarType wrote it.
    std::strncpy(types[0].mFileName, TestCarPacks::kGeometryPack, sizeof(types[0].mFileName) - 1);
    types.insert(types.end(), moreTypes.begin(), moreTypes.end());
    c.carTypes = CarTypeTablePayload(types);

    // The default chain: the searched car itself (0xFFFFFFFF is the -1 that stands for it), then
    // the base type. A search for TESTCAR tries its own parts before the shared ones. The other 30
    // entries stay zero.
    std::array<uint32_t, 32> chain = {};
    chain[0] = 0xFFFFFFFFu;
    chain[1] = kBaseType;
    // Replaces the default chain for the second car at slot 95 alone. It looks among the sport
    // wheels first and then under its own type, named outright here instead of by -1.
    std::array<uint32_t, 32> wheels = {};
    wheels[0] = kSportWheels;
    wheels[1] = kSecondCar;
    c.searchChains = SearchChainsPayload(chain, {{kSecondCar, 95, wheels}});

    PartPackWriter pack;
    AddParts(pack);
    c.partPack = pack.Payload();

    // The two hashes must equal those AddParts gives the preset group and swatch. Both lie below
    // 0x10000, so the 16-bit fields hold them whole.
    CarTypePresetSpec preset;
    preset.name = "TESTCAR";
    preset.groupHash = 0x0101;
    preset.swatchHash = 0x0102;
    preset.base = 1.0f;
    preset.finish = 1.0f;
    preset.vinylHash = kFlameVinyl;
    c.carTypePresets = CarTypePresetsPayload({preset});

    // Keyed by the hash of the collection name, "TESTCAR_R", which is the second name given to
    // CarType above, not the car's own name.
    std::vector<VinylCatalogueCar> cars = {{StringHash("TESTCAR_R"), 0, 0, 0, 0, 1.0f, 1.0f}};
    cars.insert(cars.end(), moreCars.begin(), moreCars.end());
    // The catalogue is written in ascending key order, so callers may pass their cars in any
    // order. std::sort is not stable: cars with equal keys may end up either way round.
    std::sort(cars.begin(), cars.end(),
              [](const VinylCatalogueCar& a, const VinylCatalogueCar& b) { return a.carKey < b.carKey; });
    c.vinylPlacement = VinylWriters::CataloguePayload(cars, 0, 0, 0, 0);

    // Four records with distinct fills: 0 for the base, 1 for the finish, 0.25 for A and 0.75 for
    // B. The paint parts name these same hashes in MAT0, MAT1, MATA and MATB.
    for (uint32_t hash : {kMaterialBase, kMaterialFinish, kMaterialA, kMaterialB})
        c.lightMaterials.push_back(LightMaterial(hash, hash == kMaterialBase     ? 0.0f
                                                       : hash == kMaterialFinish ? 1.0f
                                                       : hash == kMaterialA      ? 0.25f
                                                                                 : 0.75f));

    // Each vinyl a square filling the middle of its space, in the colour of
    // its colour id.
    std::vector<VinylFileEntry> vinyls;
    // Each vinyl becomes a shape set of one layer whose key equals its id in the file's index, so
    // both must come from the same value.
    for (uint32_t id : {kFlameVinyl, kStockVinyl, kWindowVinyl, kDecalVinyl, kFullBodyVinyl}) {
        VinylWriters::ShapeSetSpec set;
        set.key = id;
        VinylWriters::LayerSpec layer;
        // The corners are symmetric in a 16-bit range: 16384 + 49151 = 65535, which leaves a
        // quarter of the range free on each side.
        VinylWriters::AddSquare(layer, 16384, 16384, 49151, 49151);
        layer.fill = VinylFill{VinylWriters::FileColour(0xC0, 0x40, 0x20, 0xFF)};
        set.layers.push_back(layer);
        vinyls.push_back({id, VinylWriters::ShapeSetChunk(set)});
    }
    c.vinylsFile = VinylsFileImage(vinyls);
    return c;
}

} // namespace TestCarWriter
