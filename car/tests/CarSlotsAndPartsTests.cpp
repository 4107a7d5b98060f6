/*
 * Checks the table that pairs car slots with part models, the car-type tables and a part's
 * attribute queries. The tables and the attribute storage are global, so tests fill them from
 * memory they build, query them, and empty them again through a fixture's destructor or an
 * explicit unload. CarTypeTable hands two raw records to the loader; PartStorage installs lists,
 * records and strings that a CarPart reaches through its list index. Several checks feed damaged
 * data and expect either a refused load that keeps the earlier data or a query that falls back to
 * its default.
 */
#include "car/CarPart.h"
#include "car/CarSlotID.h"
#include "car/CarTypeDatabase.h"
#include "core/Chunk.h"
#include "core/Hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace CarTypeDatabase;

// A slot missing from the exceptions is expected to use the model of its own name, so a new slot
// needs an entry here only when the two names differ. The two name patterns below are applied
// after the list and override it.
TEST(CarSlotTable, SlotsUseTheirPartModelFamilies) {
    // Slots whose model family is not the one of the same name.
    struct Exception {
        const char* slot;
        const char* model;
    };
    const Exception exceptions[] = {
        {"BRAKE_CALIPER_FRONT", "BRAKE"},
        {"BRAKE_CALIPER_REAR", "BRAKE"},
        {"BRAKE_ROTOR_FRONT", "BRAKEROTOR"},
        {"BRAKE_ROTOR_REAR", "BRAKEROTOR"},
        {"DAMAGE_WIDEBODY", "BODY"},
        {"DAMAGE_WIDEBODY_BUMPER_FRONT", "BUMPER_FRONT"},
        {"DAMAGE_WIDEBODY_BUMPER_REAR", "BUMPER_REAR"},
        {"DAMAGE_WIDEBODY_DOOR_LEFT", "DOOR_LEFT"},
        {"DAMAGE_WIDEBODY_DOOR_REAR_LEFT", "DOOR_REAR_LEFT"},
        {"DAMAGE_WIDEBODY_DOOR_REAR_RIGHT", "DOOR_REAR_RIGHT"},
        {"DAMAGE_WIDEBODY_DOOR_RIGHT", "DOOR_RIGHT"},
        {"DAMAGE_WIDEBODY_FENDER_FRONT_LEFT", "FENDER_FRONT_LEFT"},
        {"DAMAGE_WIDEBODY_FENDER_FRONT_RIGHT", "FENDER_FRONT_RIGHT"},
        {"LICENSE_PLATE", "PLATES"},
        {"SEAT_LEFT", "SEAT"},
        {"SEAT_RIGHT", "SEAT"},
        {"SIDE_MIRROR_LEFT", "SIDEMIRROR_LEFT"},
        {"SIDE_MIRROR_RIGHT", "SIDEMIRROR_RIGHT"},
        {"WHEEL_FRONT", "WHEEL"},
        {"BODY_PAINT", "PAINT"},
        {"BUMPER_FRONT_PAINT", "PAINT"},
        {"BUMPER_REAR_PAINT", "PAINT"},
        {"HOOD_PAINT", "PAINT"},
        {"SIDE_MIRROR_PAINT", "PAINT"},
        {"SKIRT_PAINT", "PAINT"},
        {"SPOILER_PAINT", "PAINT"},
        {"WHEEL_PAINT", "RIM_PAINT"},
        {"WHEEL_SPOKE_FRONT_PAINT", "RIM_PAINT"},
        {"WHEEL_SPOKE_REAR_PAINT", "RIM_PAINT"},
        {"BUMPER_FRONT_PAINT_GROUP", "BODY_PAINT_GROUP"},
        {"BUMPER_REAR_PAINT_GROUP", "BODY_PAINT_GROUP"},
        {"HOOD_PAINT_GROUP", "BODY_PAINT_GROUP"},
        {"SIDE_MIRROR_PAINT_GROUP", "BODY_PAINT_GROUP"},
        {"SKIRT_PAINT_GROUP", "BODY_PAINT_GROUP"},
        {"SPOILER_PAINT_GROUP", "BODY_PAINT_GROUP"},
        {"WHEEL_SPOKE_FRONT_PAINT_GROUP", "WHEEL_PAINT_GROUP"},
        {"WHEEL_SPOKE_REAR_PAINT_GROUP", "WHEEL_PAINT_GROUP"},
        {"TIRE_FRONT", "TIRE"},
        {"TIRE_REAR", "TIRE"},
    };
    for (int slot = 0; slot < kNumCarSlots; ++slot) {
        const std::string name = GetCarSlotNameFromID(slot);
        std::string model = name;
        for (const Exception& e : exceptions) {
            if (name == e.slot) model = e.model;
        }
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test.
        if (name.rfind("WINDTUNNEL_TYPE", 0) == 0) model = "WINDTUNNEL";
        // The length check comes first because size() - 7 would wrap around for a shorter name and
        // compare would then throw.
        if (name.size() > 7 && name.compare(name.size() - 7, 7, "_SWATCH") == 0) model = "PAINT_SWATCH";
        SCOPED_TRACE(name);
        // Stops at the first wrong slot; the trace set just before tells which one it was.
        ASSERT_STREQ(GetCarPartModelName(GetCarPartModelForSlot(slot)), model.c_str());
    }
    // Model ids run from 0 to 112, so these are the nearest ids on either side. They must give
    // null and not read outside the names.
    for (int bad : {-1, 113})
        EXPECT_EQ(GetCarPartModelName(bad), nullptr);
    EXPECT_STREQ(GetCarPartModelName(112), "WINDOW_TINT_GROUP");
    EXPECT_EQ(GetCarPartModelForSlot(162), -1);

    // The key getters are read only after this call. Slot 8 and model 69 show that slot keys hash
    // the slot's name and model keys the model's: PLATES, not LICENSE_PLATE.
    InitCarSlotNameKeys();
    EXPECT_EQ(GetCarSlotNameKey(8), HashString32("BODY"));
    EXPECT_EQ(GetCarPartModelNameKey(69), HashString32("PLATES"));
}

// A car-type chunk payload with records at the first 16-byte boundary.
struct CarTypeTable {
    // 16 bytes of lead-in, then two records. Everything starts at zero, so names copied in with
    // strcpy are terminated and untouched fields read 0.
    alignas(16) uint8_t bytes[16 + 2 * sizeof(CarTypeInfo)] = {};
    // Points into this object's own bytes, so a copied CarTypeTable would still write to the
    // original. Use it where it was constructed.
    CarTypeInfo* records = reinterpret_cast<CarTypeInfo*>(bytes + 16);

    CarTypeTable() {
        std::strcpy(records[0].mBaseName, "ALPHA");
        std::strcpy(records[0].mCollectionName, "ALPHA_R");
        records[0].mCarTypeHash = StringHash("ALPHA");
        records[0].mCarTypeKey = 0xA1;
        // "Cop" is a class the memory-class table knows; the second record's "Unknown" is not,
        // which the budget test relies on.
        records[0].mMemoryClassHash = StringHash("Cop");
        std::strcpy(records[1].mBaseName, "BETA");
        records[1].mCarTypeHash = StringHash("BETA");
        records[1].mCarTypeKey = 0xB2;
        records[1].mMemoryClassHash = StringHash("Unknown");
    }
    // The loaded table is global, so it is unloaded here to keep these two records out of the next
    // test.
    ~CarTypeTable() { UnloadTable(); }
    // The payload starts 4 bytes before the records' boundary.
    bool Load() { return LoadTable(bytes + 12, 4 + sizeof(CarTypeInfo) * 2 + 100); }
};

// Writes three values at raw byte offsets of the first record and reads them back through the
// named fields, so a member that moves or changes size fails here even if the rest still compiles.
TEST(CarTypes, RecordFieldsAtTheirOffsets) {
    CarTypeTable table;
    uint8_t* raw = table.bytes + 16;
    const uint32_t paint = 0x12345678;
    std::memcpy(raw + 204, &paint, 4);
    raw[199] = 3;
    const int32_t kind = 2;
    std::memcpy(raw + 148, &kind, 4);
    ASSERT_TRUE(table.Load());
    EXPECT_EQ(GetCarTypeCount(), 2); // the 100 trailing bytes are no record
    const CarTypeInfo* info = FindCarTypeInfoByHash(StringHash("ALPHA"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mStockBodyPaint, paint);
    EXPECT_EQ(info->mWheelVariants, 3);
    EXPECT_EQ(info->mCarKind, 2);
    EXPECT_EQ(GetCarTypeKey(StringHash("ALPHA")), 0xA1u);
    EXPECT_EQ(GetCarTypeKey(StringHash("BETA")), 0xB2u);
    EXPECT_EQ(GetCarTypeKey(0xA1), 0u); // the key is no hash
    EXPECT_FALSE(IsCarTypeKnown(StringHash("GAMMA")));
}

// Each name field of the second record is filled to its full width in turn, leaving no room for a
// terminator. Damaging the second record and not the first shows that the check covers the whole
// table.
TEST(CarTypes, RefusesRecordsWithUnterminatedNames) {
    // Start offsets of the three name fields; the first two are 16 bytes wide and the one at 32 is
    // 48 bytes wide.
    for (size_t field : {size_t(0), size_t(16), size_t(32)}) {
        // A fresh table each time round, so only one field is damaged per load.
        CarTypeTable table;
        ASSERT_TRUE(table.Load());
        const size_t width = field == 32 ? 48 : 16;
        std::memset(table.bytes + 16 + sizeof(CarTypeInfo) + field, 'A', width);
        EXPECT_FALSE(LoadTable(table.bytes + 16, 2 * sizeof(CarTypeInfo))) << field;
        EXPECT_EQ(GetCarTypeCount(), 2); // the table loaded before stays
    }
}

// The player flag is decided before the car is looked up, which is why the unknown GAMMA still
// gets 6397 * 1024 bytes with it. The lite flag comes next, and only without either does the car's
// own class count.
TEST(CarTypes, TextureBudgetsByMemoryClass) {
    CarTypeTable table;
    ASSERT_TRUE(table.Load());
    struct Case {
        const char* car;
        bool player;
        bool lite;
        uint32_t budget;
    };
    const Case cases[] = {
        {"ALPHA", false, false, 1023u * 1024}, // its own class, "Cop"
        {"ALPHA", true, true, 6397u * 1024},   // the player flag wins
        {"ALPHA", false, true, 1600u * 1024},  // "RacingLite"
        {"BETA", false, false, 0},             // class not in the table
        {"GAMMA", false, false, 0},            // no such car type
        {"GAMMA", true, false, 6397u * 1024},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetCarTextureBudget(StringHash(c.car), c.player, c.lite), c.budget) << c.car;
    ASSERT_NE(FindCarMemoryClass(StringHash("SplitScreen")), nullptr);
    EXPECT_EQ(FindCarMemoryClass(StringHash("SplitScreen"))->mBudgets[5], 2000u);
    // Classes are found by the hash of their name, and the hash of this lower-case spelling
    // matches none.
    EXPECT_EQ(FindCarMemoryClass(StringHash("player")), nullptr);
}

// A part row has 32 words, 128 bytes. Default rows come first in the payload, and records that
// replace one row for one car start at kCarSpecificRowsOffset.
TEST(CarTypes, PartRowsFromDefaultsAndCarRecords) {
    CarTypeTable table;
    ASSERT_TRUE(table.Load());
    // Two header words, id and payload size in bytes, then the payload with room for one car
    // record.
    std::vector<uint32_t> chunk(2 + (kCarSpecificRowsOffset + sizeof(CarSpecificPartRow)) / 4, 0);
    chunk[0] = kCarTypePartRowChunk;
    chunk[1] = kCarSpecificRowsOffset + sizeof(CarSpecificPartRow);
    int32_t* rows = reinterpret_cast<int32_t*>(chunk.data() + 2);
    rows[1 * 32 + 0] = 7;
    rows[1 * 32 + 5] = -1;
    rows[2 * 32 + 0] = 9;
    auto* own =
        reinterpret_cast<CarSpecificPartRow*>(reinterpret_cast<uint8_t*>(rows) + kCarSpecificRowsOffset);
    // Replaces default row 2 for ALPHA only: ALPHA must read 42 there while BETA still reads the
    // default 9.
    own->mCarNameHash = StringHash("ALPHA");
    own->mRowIndex = 2;
    own->mRow[0] = 42;
    auto* header = reinterpret_cast<ChunkHeader*>(chunk.data());
    // Goes through the registered loader instead of calling LoadPartRows, so the test also covers
    // the registration under this chunk id.
    ASSERT_EQ(LoadChunkWithRegisteredLoader(header), 1);

    const uint32_t alpha = StringHash("ALPHA");
    const int32_t* row = GetCarTypePartRow(1, alpha);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[0], 7);
    EXPECT_EQ(uint32_t(row[5]), alpha); // placeholder filled with the car's name hash
    EXPECT_EQ(rows[1 * 32 + 5], -1);    // the data itself is untouched
    EXPECT_EQ(GetCarTypePartRow(2, alpha)[0], 42);
    EXPECT_EQ(GetCarTypePartRow(2, StringHash("BETA"))[0], 9);
    // An unknown car type fills placeholders with the argument itself.
    EXPECT_EQ(uint32_t(GetCarTypePartRow(1, 0x5555)[5]), 0x5555u);
    // The offset divided by 128 is the number of default rows, so this index is the first one past
    // them. It must give null although a car record lies at that place in memory.
    EXPECT_EQ(GetCarTypePartRow(kCarSpecificRowsOffset / 128, alpha), nullptr);

    // Short or ragged chunks are refused and the rows loaded stay.
    EXPECT_FALSE(LoadPartRows(rows, kCarSpecificRowsOffset - 4));
    // Eight bytes after the default rows are not a whole car record.
    EXPECT_FALSE(LoadPartRows(rows, kCarSpecificRowsOffset + 8));
    EXPECT_EQ(GetCarTypePartRow(2, alpha)[0], 42);
    ASSERT_EQ(UnloadChunkWithRegisteredLoader(header), 1);
    EXPECT_EQ(GetCarTypePartRow(1, alpha), nullptr);
}

// The search halves the range, so it depends on ascending keys. The last key has its top bit set:
// compared as signed it would be negative and sort before 3.
TEST(CarTypes, KeyedScalesByHalving) {
    alignas(4)
        const KeyedScale scales[] = {{3, 0.5f}, {10, 2.0f}, {11, 3.0f}, {400, 4.0f}, {0xFFFFFFF0u, 5.0f}};
    EXPECT_EQ(FindKeyedScale(10), 1.0f); // nothing loaded
    ASSERT_TRUE(LoadKeyedScales(scales, sizeof(scales)));
    for (const KeyedScale& s : scales)
        EXPECT_EQ(FindKeyedScale(s.mKey), s.mValue) << s.mKey;
    // One key below the first, two in gaps and one above the last. A missing key gives 1.0, which
    // changes nothing when multiplied.
    for (uint32_t absent : {0u, 4u, 12u, 0xFFFFFFFFu})
        EXPECT_EQ(FindKeyedScale(absent), 1.0f) << absent;
    // Loads that are out of order or not a whole number of 8-byte entries are refused, and the
    // table loaded before keeps answering.
    const KeyedScale unsorted[] = {{10, 2.0f}, {3, 0.5f}};
    EXPECT_FALSE(LoadKeyedScales(unsorted, sizeof(unsorted)));
    EXPECT_FALSE(LoadKeyedScales(scales, sizeof(scales) - 4));
    EXPECT_EQ(FindKeyedScale(400), 4.0f);
    UnloadKeyedScales();
    EXPECT_EQ(FindKeyedScale(400), 1.0f);
}

// A part database storage fixture: two parts' lists and a string block.
struct PartStorage {
    // A list is a count followed by that many record indices, and a part names it by the position
    // of its count word. The first list fills words 0 to 8, so the second starts at word 9.
    std::vector<int16_t> lists;
    std::vector<CarPartAttribute> records;
    std::vector<char> strings;
    // Points into the three vectors above and is installed by address. A vector that reallocates
    // needs its pointer here refreshed.
    CarPartAttributeStorage storage;

    PartStorage() {
        records = {
            {StringHash("NAME_OFFSET"), 1},               // 0
            {StringHash("KITNOTPAINT05"), 1},             // 1
            {StringHash("PARTID_UPGRADE_GROUP"), 0x0325}, // 2
            {StringHash("RED"), 200},                     // 3
            {StringHash("GREEN"), 100},                   // 4
            {StringHash("BLUE"), 50},                     // 5
            {CarPart::kMorphTargetKey, 1},                // 6
            {StringHash("NAME_OFFSET"), 99},              // 7: past the string block
            {StringHash("RED"), 7},                       // 8: a second RED
        };
        // List 0: records 0..6 and 8; list 9: records 7 and an index past the records.
        lists = {8, 0, 1, 2, 3, 4, 5, 6, 8, 2, 7, 40};
        const char text[] = "xxxxKIT_BODY"; // offset 1 (x 4) starts at "KIT_BODY"
        strings.assign(text, text + sizeof(text));
        strings.resize(16, 0);
        storage = {lists.data(),   uint32_t(lists.size()),  records.data(), uint32_t(records.size()),
                   strings.data(), uint32_t(strings.size())};
        InstallCarPartAttributeStorage(&storage);
    }
    // Withdraws the storage before the vectors it points into are destroyed.
    ~PartStorage() { InstallCarPartAttributeStorage(nullptr); }
    // Makes a present part with no collection, so its answers can come only from the attribute
    // list and the kit number.
    static CarPart Part(uint16_t list, uint16_t kit = 0) { return CarPart{1, 0, list, nullptr, kit, 0, 0}; }
};

TEST(CarPartAttributes, QueriesOverTheStorage) {
    PartStorage db;
    const CarPart part = PartStorage::Part(0, 5);
    EXPECT_STREQ(part.GetName(), "KIT_BODY");
    EXPECT_TRUE(part.IsKitNotPaintable()); // KITNOTPAINT05
    // Kit 15 uses the same list, but the only record there is for kit 05. Matching just the last
    // digit would wrongly succeed.
    EXPECT_FALSE(PartStorage::Part(0, 15).IsKitNotPaintable());
    // Both come from 0x0325: the level is the 3 in the second byte and the group is the 5 in the
    // lowest bits.
    EXPECT_EQ(part.GetUpgradeLevel(), 3);
    EXPECT_EQ(part.GetUpgradeGroup(), 5);
    EXPECT_TRUE(part.IsMorphTarget());
    EXPECT_EQ(part.GetAttributeInt(StringHash("RED"), 0), 200u); // the first of two

    // Walking: key 0 visits every record in list order; `after` continues.
    std::vector<const CarPartAttribute*> walk;
    // Passing the previous result back as the second argument moves the walk on, and null ends it.
    // List 0 leaves out record 7, so eight records are visited and the last is record 8.
    for (const CarPartAttribute* a = part.GetAttribute(0); a != nullptr; a = part.GetAttribute(0, a))
        walk.push_back(a);
    ASSERT_EQ(walk.size(), 8u);
    EXPECT_EQ(walk.back(), &db.records[8]);
    EXPECT_EQ(part.GetAttribute(StringHash("RED"), &db.records[3]), &db.records[8]);
    EXPECT_EQ(part.GetAttribute(0, &db.records[7]), nullptr); // not in this list

    // Saturation and value replaced, hue kept: (200, 100, 50) has hue 20°.
    EXPECT_EQ(part.GetTintedColour(255, 255), 0xFFFF5500u);
    // At hue 20° full saturation and value give red 255, blue 0 and green 255 * 20 / 60 = 85, the
    // 0x55 above. With saturation 0 the hue drops out and each channel equals the value, 128 or
    // 0x80.
    EXPECT_EQ(part.GetTintedColour(0, 128), 0xFF808080u);
}

// A bad list index or count must act like a part without attributes: null, zero, false or the
// caller's own default, and no read outside the lists.
TEST(CarPartAttributes, AbsentAndDamagedListsGiveDefaults) {
    PartStorage db;
    struct Case {
        const char* what;
        uint16_t list;
    };
    const Case cases[] = {
        {"no attributes", CarPart::kNoAttributes},
        {"list index past the lists", 12},
        {"count past the lists", 10}, // word 10 holds 7: 7 entries do not fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CarPart part = PartStorage::Part(c.list, 5);
        EXPECT_EQ(part.GetAttribute(0), nullptr);
        EXPECT_EQ(part.GetAttributeInt(StringHash("RED"), 77), 77u);
        EXPECT_EQ(part.GetName(), nullptr);
        EXPECT_FALSE(part.IsKitNotPaintable());
        EXPECT_EQ(part.GetUpgradeLevel(), 0);
        EXPECT_FALSE(part.IsMorphTarget());
        EXPECT_EQ(part.GetTintedColour(255, 255), 0xFFFF0000u); // black's hue is 0
    }
    // List 9: a name offset past the string block, and a record index past
    // the records, which is skipped.
    const CarPart damaged = PartStorage::Part(9);
    EXPECT_EQ(damaged.GetName(), nullptr);
    // Continuing after record 7 reaches index 40, and with only nine records that entry is passed
    // over and the list ends.
    EXPECT_EQ(damaged.GetAttribute(0, &db.records[7]), nullptr);

    // A string that runs to the block's end without a terminator is refused.
    db.strings.assign(16, 'z');
    // Filling the vector may move its memory, so the pointer is taken again. The name starts at
    // byte 4 and now meets no zero before the block ends at 16.
    db.storage.mStrings = db.strings.data();
    EXPECT_EQ(PartStorage::Part(0).GetName(), nullptr);
    // Nothing installed: no attributes.
    InstallCarPartAttributeStorage(nullptr);
    EXPECT_EQ(PartStorage::Part(0).GetAttribute(0), nullptr);
}

TEST(CarPartRecord, SameClearAndTheTwoReadingsOfItsWords) {
    // The collection address is just a distinct non-null value with nothing behind it, so the
    // calls made on this part must not read through it.
    CarPart a{1, 4, 3, reinterpret_cast<const Attrib::Collection*>(0x1000), 2, 1, 0};
    CarPart b = a;
    b.mPresent = 0;
    b.mAttributeList = 9;
    EXPECT_TRUE(a.IsSame(b)); // presence and list do not count
    // The leading + turns each lambda into a plain function pointer; without it the three would
    // have different types and could not share one list.
    for (auto change : {+[](CarPart& p) { p.mKitNumber = 3; }, +[](CarPart& p) { p.mPaintFlags = 2; },
                        +[](CarPart& p) { p.mCollection = nullptr; }}) {
        CarPart c = a;
        change(c);
        EXPECT_FALSE(a.IsSame(c));
    }
    // Two accessors for the same word, so both give 4.
    EXPECT_EQ(a.GetNameTableIndex(), 4);
    EXPECT_EQ(a.GetCarTypeIndex(), 4);
    EXPECT_EQ(a.GetPaintMode(), CarPart::kPaintModeFlagged);
    EXPECT_EQ(a.GetPaintFlags(), 1);
    a.Clear();
    EXPECT_FALSE(a.IsPresent());
    EXPECT_EQ(a.GetPaintMode(), CarPart::kPaintModeBody);
    // Clear cannot leave 0 here, because 0 is a valid list position.
    EXPECT_EQ(a.mAttributeList, CarPart::kNoAttributes);
}

} // namespace
