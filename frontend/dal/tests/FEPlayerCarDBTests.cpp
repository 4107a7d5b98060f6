/*
 * Exercises the player car database: its byte layout and checksum, making and removing cars, the
 * pool of inventory nodes that the customisation records share, blueprint slots, names and tuning,
 * and the profile that holds it all. The fixture rebuilds the database inside the profile before a
 * test and registers a fake car data source, which the database asks for what it doesn't store,
 * such as stock rides, levels and part prices. Tests write entries straight into the arrays, call
 * an operation and read back fields or raw bytes at fixed offsets. The source is registered by
 * pointer, so it has to be unset again when a test ends.
 */
#include "core/Hash.h"
#include "frontend/dal/FECarDataSource.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

// The part database's parts are opaque to the data layer; the tests' parts
// carry their resolution directly and travel as opaque part pointers.
struct TestPart {
    // Group, part and element are packed into one reference as group * 256 + part * 16 + element,
    // so {2, 1, 0} becomes 0x210. A part of 16 or a group of 256 no longer fits.
    int group;
    int part;
    int element;
    uint32_t paintFlags;
};
// The result is only a handle: ResolvePart casts it back to TestPart, so nothing may read it as a
// real CarPart, and no other kind of pointer may be passed to the fake.
const CarPart* AsPart(const TestPart& p) {
    return reinterpret_cast<const CarPart*>(&p);
}

constexpr uint32_t kCarTypeOffset = 1000;

// Car data for the tests: every car type key is the vehicle key + 1000, a
// stock ride puts part 0x0101 in slot 0 with body kit {2, 3}, a preset ride
// puts 0x0202 with kit {0, 5}; the level of a ride is its blueprint type + 2.
class FakeCarData : public FECarDataSource {
public:
    std::map<uint32_t, std::string> makers;   // frontend key -> manufacturer
    std::map<uint32_t, std::string> models;   // vehicle key -> model
    std::map<uint32_t, std::string> vehicles; // vehicle key -> vehicle name
    std::set<uint32_t> texts;
    std::set<uint32_t> textures;
    std::map<uint32_t, std::string> strings;
    bool region = false;
    int stockRides = 0;
    int price = -1;        // -1: no price attribute
    float split = -1.0f;   // negative: no drive split
    float detuning = 0.0f; // 0: no factor
    std::map<std::string, uint8_t> availability;

    // The value is written even when the answer is false, so a caller that ignores the result
    // would see -1. GetPrice is expected to turn the missing price into 0.
    bool GetFrontendPrice(uint32_t, int* out) override {
        *out = price;
        return price >= 0;
    }
    bool GetDriveSplit(uint32_t, float* out) override {
        *out = split;
        return split >= 0.0f;
    }
    bool GetDetuningFactor(float* out) override {
        *out = detuning;
        return detuning != 0.0f;
    }
    // The lookup builds a std::string from the name, which is undefined for null, so the database
    // has to answer a null name before it asks the source.
    bool GetCarTypeAvailability(const char* name, uint8_t* out) override {
        auto it = availability.find(name);
        if (it == availability.end()) return false;
        *out = it->second;
        return true;
    }
    // Tuning references 100-131 name the 32 tuning values; 132 names one past.
    int GetTuningIndex(uint32_t reference) override { return reference >= 100 ? int(reference) - 100 : -1; }

    uint32_t GetCarTypeKey(uint32_t vehicleKey) override { return vehicleKey + kCarTypeOffset; }
    const char* GetManufacturerName(uint32_t frontendKey) override { return Find(makers, frontendKey); }
    // The parent of vehicle 50 is 57, the key under which the logo test stores its second maker.
    uint32_t GetVehicleParentKey(uint32_t vehicleKey) override { return vehicleKey + 7; }
    const char* GetModelName(uint32_t vehicleKey) override { return Find(models, vehicleKey); }
    const char* GetVehicleName(uint32_t vehicleKey) override { return Find(vehicles, vehicleKey); }
    bool TextExists(uint32_t hash) override { return texts.count(hash) != 0; }
    bool TextureExists(uint32_t hash) override { return textures.count(hash) != 0; }
    const char* GetText(uint32_t hash) override { return Find(strings, hash); }
    bool IsRegionSet() override { return region; }
    // Prints the raw arguments in place of a text, so a test can see which template, argument and
    // number the caller chose.
    bool FormatText(char* out, int size, uint32_t templateHash, uint32_t argumentHash, int number) override {
        std::snprintf(out, size_t(size), "%08X/%08X/%d", templateHash, argumentHash, number);
        return true;
    }
    bool BuildStockRide(uint32_t, FEBlueprint* out, uint32_t* kitType, uint32_t* kitNumber) override {
        ++stockRides;
        out->Clear();
        // Slot 0 holds only a marker: a later 0x0101 shows that a blueprint came from the stock
        // ride, and 0x0202 that it came from the preset ride.
        out->SetPartId(0, 0x0101);
        *kitType = 2;
        *kitNumber = 3;
        return true;
    }
    bool BuildPresetRide(uint32_t, uint32_t, bool, FEBlueprint* out, uint32_t* kitType,
                         uint32_t* kitNumber) override {
        out->Clear();
        out->SetPartId(0, 0x0202);
        *kitType = 0;
        *kitNumber = 5;
        return true;
    }
    // The level depends on the blueprint type alone, so type 2 gives 4; records store that value
    // plus one.
    bool ComputePerformanceLevel(const FEBlueprint& bp, uint32_t, uint32_t, int, int* level) override {
        *level = int(bp.mBlueprintType) + 2;
        return true;
    }
    bool ResolvePart(uint32_t, const CarPart* opaque, int* group, int* index, int* element,
                     uint32_t* paintFlags) override {
        const TestPart* part = reinterpret_cast<const TestPart*>(opaque);
        *group = part->group;
        *index = part->part;
        *element = part->element;
        *paintFlags = part->paintFlags;
        return true;
    }
    // Part 3/4/5 costs 300 + 40 + 5 = 345, so a price shows at once which part, of those with
    // single digits, was counted.
    bool GetPartPrice(uint32_t, int group, int part, int element, int* price) override {
        *price = group * 100 + part * 10 + element;
        return true;
    }

private:
    // Uses find so that a question about an unknown key doesn't add an entry. The returned text
    // belongs to the map and lasts only until that entry is changed or removed.
    template <class M> static const char* Find(const M& map, uint32_t key) {
        auto it = map.find(key);
        return it == map.end() ? nullptr : it->second.c_str();
    }
};

// Copies the bytes out, so that a field can be read at a plain byte offset without regard to its
// type or alignment.
template <class T> T At(const void* base, size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof(T));
    return v;
}

class PlayerCarDB : public ::testing::Test {
protected:
    // Some tests call this again inside a loop to start each case from an empty garage, so it must
    // go on working when profiles and a source already exist.
    void SetUp() override {
        CreateUserProfiles();
        db = GetPlayerCarDB();
        ASSERT_NE(db, nullptr);
        // CreateUserProfiles keeps a profile that is already there, so the database is constructed
        // again in place; otherwise cars of an earlier test would remain. The address stays the
        // same, which keeps pointers into the profile usable.
        new (db) FEPlayerCarDB();
        // The default car list marks the career records free.
        for (FECarCareerRecord& c : db->mCareers)
            c.mIndex = FECarCareerRecord::kFree;
        SetFECarDataSource(&data);
    }
    // The source is a member of the fixture, so its pointer is withdrawn before the fixture is
    // destroyed.
    void TearDown() override { SetFECarDataSource(nullptr); }

    // Writes an entry directly, past all limits. The handle equals the index, and the
    // customisation and career indices are left as they were, which is 255 for none after a fresh
    // set-up.
    FEPlayerCarEntry& AddCar(int index, uint32_t flags, uint32_t vehicleKey = 50, uint32_t presetKey = 0) {
        FEPlayerCarEntry& e = db->mEntries[index];
        e.mHandle = index;
        e.mFrontendKey = 0x100 + uint32_t(index);
        e.mVehicleKey = vehicleKey;
        e.mPresetKey = presetKey;
        e.mFlags = flags;
        return e;
    }
    // Fills the garage with n owned cars of the given flags, from entry 300 on.
    void AddOwned(int n, uint32_t flags) {
        // Starting at 300 leaves the low entries free for the source cars and for new cars, which
        // take the first free entry. More than 110 cars would run past entry 409.
        for (int i = 0; i < n; ++i)
            AddCar(300 + i, flags);
    }

    FEPlayerCarDB* db = nullptr;
    FakeCarData data;
};

TEST_F(PlayerCarDB, FreshBlockMatchesTheTables) {
    // Constructed once more because SetUp marks the career records free, while the row for offset
    // 508400 expects the 0 that construction leaves there.
    new (db) FEPlayerCarDB();
    struct Case {
        size_t offset;
        int width;
        uint32_t value;
    };
    // Records begin after 410 entries of 24 bytes; a blueprint begins after the record's two
    // 2-byte list heads. Record 79 is the last, so its rows catch a construction loop that stops
    // early.
    const size_t rec = 9840, bp = rec + 4, lastRec = 9840 + 79 * 6232;
    const Case cases[] = {
        {0, 4, 0xFFFFFFFF},
        {409 * 24, 4, 0xFFFFFFFF},
        {16, 4, 0},
        {20, 1, 255},
        {21, 1, 255},
        {409 * 24 + 21, 1, 255},
        {rec, 2, 0x3FFF},
        {rec + 2, 2, 0x3FFF},
        {bp + 52, 2, 0xFFFF},
        {bp + 548, 4, 1},
        {bp + 556, 4, 0x3F000000},
        {bp + 560, 4, 0xFFFFFFFF},
        {bp + 1084, 4, 0},
        {bp + 1376, 4, 0xFFFFFFFF},
        {bp + 1964 * 2 + 548, 4, 1},
        {rec + 5896, 4, 1},
        {rec + 5908, 4, 0},
        {rec + 6112, 1, 255},
        {rec + 6116, 4, 0},
        {rec + 6208, 4, 0},
        {rec + 6228, 1, 1},
        {rec + 6230, 1, 1},
        {lastRec + 6112, 1, 255},
        {508400, 1, 0},
        {513520, 2, 0xFFFF},
        {513526, 2, 0x3FFF},
        {513520 + 9499 * 8, 2, 0xFFFF},
        {513520 + 9499 * 8 + 6, 2, 0x3FFF},
        {589520, 4, 0},
        {589560, 4, 0xFFFFFFFF},
        {589564, 4, 0},
        {589568, 1, 0},
    };
    for (const Case& c : cases) {
        // Each field is read at its own width and compared as raw bits whatever its type, so a
        // neighbouring field can't hide a wrong value.
        uint32_t v = c.width == 1   ? At<uint8_t>(db, c.offset)
                     : c.width == 2 ? At<uint16_t>(db, c.offset)
                                    : At<uint32_t>(db, c.offset);
        EXPECT_EQ(v, c.value) << "offset " << c.offset;
    }
    EXPECT_TRUE(FEPlayerCarDB::CheckBlock(db, sizeof(*db)));
}

TEST_F(PlayerCarDB, OperationsWriteAtTheirOffsets) {
    db->SetLastRewardCar(0x1234, 2);
    EXPECT_EQ(At<int32_t>(db, 589560), 0x1234);
    EXPECT_EQ(At<uint32_t>(db, 589564), 2u);

    // Entry 0 is the source, so the new car lands in entry 1, which starts at byte 24.
    FEPlayerCarEntry* car = db->CreateCustomizableCar(AddCar(0, kCarFlagStock | 0x00030000).mHandle);
    ASSERT_NE(car, nullptr);
    const size_t rec = 9840 + size_t(car->mCustomization) * 6232;
    const size_t career = 508400 + size_t(car->mCareer) * 64;
    EXPECT_EQ(At<int32_t>(db, 24), 1); // handle = index of the new entry
    // The source had only two of the four mode bits, 0x00030000; the new car has all four and the
    // customisable bit in place of the stock bit.
    EXPECT_EQ(At<uint32_t>(db, 24 + 16), 0x000F0002u);

    ASSERT_TRUE(car->SetActiveBlueprint(2));
    EXPECT_EQ(At<uint32_t>(db, rec + 6208), 2u);
    FECustomizationRecord& r = *car->GetCustomization();
    ASSERT_TRUE(r.SetPaintPosition(1, 11, 6, 4));
    // Positions take two bytes each and twelve of them fill the 24 bytes of a slot, so slot 1,
    // position 11 lies at 24 + 22.
    EXPECT_EQ(At<uint8_t>(db, rec + 6120 + 24 + 22), 6);
    EXPECT_EQ(At<uint8_t>(db, rec + 6120 + 24 + 23), 4);
    // The same call also updates the blueprint: step 6 of 13 is stored as 1 - 6/13, about 0.538,
    // in the second float of the 12-byte item 11 of blueprint 1.
    EXPECT_EQ(At<float>(db, rec + 4 + 1964 + 388 + 11 * 12 + 4), 1.0f - 6.0f / 13.0f);
    ASSERT_TRUE(r.UnlockBodyKit(3, 31));
    // Each kit type has one 32-bit word and each kit number one bit, so kit 31 of type 3 sets the
    // top bit of the word 12 bytes in.
    EXPECT_EQ(At<uint32_t>(db, rec + 5920 + 12), 0x80000000u);

    db->mCareers[car->mCareer].mBounty = 500;
    db->mCareers[car->mCareer].mCounters[15] = 7;
    EXPECT_EQ(At<uint32_t>(db, career + 16), 500u);
    // The bounty is still in the career record and already counts here; AddCareerRecordToTotals
    // then adds it to the stored total at 589520.
    EXPECT_EQ(db->GetBounty(), 500u);
    ASSERT_TRUE(db->AddCareerRecordToTotals(car->mCareer));
    EXPECT_EQ(At<uint32_t>(db, 589520), 500u);
    // Counters are 16 bits wide, so counter 15 sits 30 bytes into the totals.
    EXPECT_EQ(At<uint16_t>(db, 589528 + 30), 7);
}

TEST_F(PlayerCarDB, ChecksumSkipsZeroBytes) {
    std::vector<uint8_t> zero(FEPlayerCarDB::kBlockSize, 0);
    // Zero bytes are passed over without even a multiplication, so a block of zeros leaves the
    // start value 0xFFFFFFFF.
    EXPECT_EQ(FEPlayerCarDB::ComputeChecksum(zero.data(), zero.size()), 0xFFFFFFFFu);
    const uint8_t packed[] = {'a', 'b', 0xFF};
    // Has the same non-zero bytes in the same order as packed, with zeros before, between and
    // after them, and must give the same hash.
    const uint8_t spread[] = {0, 'a', 0, 0, 'b', 0, 0xFF, 0};
    const uint32_t expected = ((0xFFFFFFFFu * 33u + 'a') * 33u + 'b') * 33u + 0xFF;
    EXPECT_EQ(FEPlayerCarDB::ComputeChecksum(packed, sizeof(packed)), expected);
    EXPECT_EQ(FEPlayerCarDB::ComputeChecksum(spread, sizeof(spread)), expected);

    // Over the live block: an independent x33 hash of its non-zero bytes.
    AddCar(3, kCarFlagStock | 0x00010000);
    // A customised car puts data into an entry, a record and a career record, so the comparison
    // covers more than the fresh defaults.
    ASSERT_NE(db->CreateCustomizableCar(3), nullptr);
    uint32_t h = 0xFFFFFFFFu;
    const auto* p = reinterpret_cast<const uint8_t*>(db);
    for (size_t k = 0; k < sizeof(*db); ++k)
        if (p[k]) h = h * 33u + p[k];
    EXPECT_EQ(db->ComputeChecksum(), h);
}

TEST_F(PlayerCarDB, LookupsAnswerNullOutOfRange) {
    EXPECT_EQ(db->GetCustomizationRecord(80), nullptr);
    EXPECT_EQ(db->GetCustomizationRecord(255), nullptr);
    EXPECT_EQ(db->GetCustomizationRecord(-1), nullptr);
    EXPECT_EQ(db->GetCareerRecord(80), nullptr);
    EXPECT_EQ(db->GetCareerRecord(255), nullptr);
    EXPECT_EQ(db->GetCareerRecord(0), nullptr); // free
    EXPECT_EQ(db->GetCarByIndex(410), nullptr);
    // 409 is the last of the 410 entries.
    EXPECT_EQ(db->GetCarByIndex(409), &db->mEntries[409]);

    // Shares the vehicle key 77 with the stock car and comes first, so a lookup that didn't ask
    // for the stock flag would return entry 4.
    AddCar(4, 0x00010000, 77); // not a stock car
    AddCar(5, kCarFlagStock | 0x00010000, 77);
    AddCar(6, kCarFlagPresetKind0, 0, 0xAB);
    EXPECT_EQ(db->FindCarByVehicleKey(77), &db->mEntries[5]);
    EXPECT_EQ(db->FindCarBySecondKey(0xAB), &db->mEntries[6]);
    EXPECT_EQ(db->FindCarByHandle(6), &db->mEntries[6]);
    EXPECT_EQ(db->FindCarByHandle(7), nullptr);
    EXPECT_EQ(db->FindCarByHandle(-1), nullptr); // the mark of a free entry names no car

    // A car without a customisation record.
    EXPECT_EQ(db->mEntries[5].GetActiveBlueprint(), 3);
    // Without a record the active slot reads 3, one past the last slot, and the mode and ride drop
    // fall back to 0 and 0.5.
    EXPECT_EQ(db->mEntries[5].GetCarMode(), 0u);
    EXPECT_EQ(db->mEntries[5].GetRideDrop(0), 0.5f);
}

// Each limit is tested from both sides: the 53rd purchased car, the 17th preset-based car and the
// 10th shared car are still made, and the next one is refused.
TEST_F(PlayerCarDB, CreateRespectsLimits) {
    struct Case {
        const char* what;
        int existing;
        uint32_t existingFlags;
        uint32_t sourceFlags;
        bool shared;
        bool created;
    };
    const uint32_t owned = 0x000F0000 | kCarFlagCustomizable;
    const Case cases[] = {
        {"stock car at 52 purchased", 52, owned, kCarFlagStock, false, true},
        {"stock car at 53 purchased", 53, owned, kCarFlagStock, false, false},
        {"preset-based cars do not count as purchased", 60, owned | kCarFlagFromPreset, kCarFlagStock, false,
         true},
        {"preset car at 16 preset-based", 16, owned | kCarFlagFromPreset, kCarFlagPresetKind0, false, true},
        {"preset car at 17 preset-based", 17, owned | kCarFlagFromPreset, kCarFlagPresetKind1, false, false},
        {"shared car at 9 shared", 9, 0x000F0000 | kCarFlagShared, 0, true, true},
        {"shared car at 10 shared", 10, 0x000F0000 | kCarFlagShared, 0, true, false},
    };
    for (const Case& c : cases) {
        // Rebuilds the database so that cars of the previous case don't count towards the limit.
        SetUp();
        AddOwned(c.existing, c.existingFlags);
        // A shared car is built on the stock car with the given vehicle key, so the shared cases
        // need the stock flag here; without it the call would fail for lack of a base and not
        // because of the limit.
        AddCar(0, c.sourceFlags | 0x000F0000 | (c.shared ? uint32_t(kCarFlagStock) : 0u), 50);
        FEBlueprint bp;
        FEPlayerCarEntry* e = c.shared ? db->CreateSharedCar(&bp, 50) : db->CreateCustomizableCar(0);
        EXPECT_EQ(e != nullptr, c.created) << c.what;
    }
    EXPECT_EQ(db->CreateSharedCar(nullptr, 50), nullptr);
    EXPECT_EQ(db->CreateSharedCar(&db->mCustomizations[0].mBlueprints[0], 999), nullptr); // no stock car
    EXPECT_EQ(db->CreateCustomizableCar(12345), nullptr);
}

TEST_F(PlayerCarDB, CreateWithoutRoomChangesNothing) {
    struct Case {
        const char* what;
        void (*exhaust)(FEPlayerCarDB&);
        bool untouched; // the whole block unchanged
    };
    const Case cases[] = {
        {"no free entry",
         [](FEPlayerCarDB& d) {
             // Entry 0 is left out because it holds the source car. Only the handle makes an entry
             // count as used, and the flags of the five owned cars stay, so they still count as
             // purchased.
             for (int i = 1; i < FEPlayerCarDB::kNumEntries; ++i)
                 d.mEntries[i].mHandle = 5000 + i;
         },
         true},
        {"no free customisation record",
         [](FEPlayerCarDB& d) {
             // Anything but 255 marks the record as taken, so 0 in each of them leaves none to
             // hand out.
             for (FECustomizationRecord& r : d.mCustomizations)
                 r.mIndex = 0;
         },
         true},
        // The entry and record taken before the career record was missing
        // are given back.
        {"no free career record",
         [](FEPlayerCarDB& d) {
             for (FECarCareerRecord& c : d.mCareers)
                 c.mIndex = 0;
         },
         false},
    };
    for (const Case& c : cases) {
        SetUp();
        AddOwned(5, 0x000F0000 | kCarFlagCustomizable);
        AddCar(0, kCarFlagStock | 0x00010000);
        c.exhaust(*db);
        // Taken after the exhaustion, so that a difference can only come from the refused call.
        const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(db),
                                          reinterpret_cast<uint8_t*>(db) + sizeof(*db));
        EXPECT_EQ(db->CreateCustomizableCar(0), nullptr) << c.what;
        EXPECT_EQ(db->CountPurchasedCars(), 5) << c.what;
        // Where the career record is what's missing, an entry and a record were already taken and
        // returned. Their bytes need not be the same as before, so that case is judged by the
        // counts below.
        if (c.untouched) {
            EXPECT_EQ(std::memcmp(before.data(), db, sizeof(*db)), 0) << c.what;
        }
        int inUse = 0;
        for (const FEPlayerCarEntry& e : db->mEntries)
            inUse += e.InUse();
        // With all entries used up the count is the full 410; otherwise it is the five owned cars
        // and the source. The function pointer only serves to recognise the first case.
        EXPECT_EQ(inUse, c.exhaust == cases[0].exhaust ? FEPlayerCarDB::kNumEntries : 6) << c.what;
        if (!c.untouched) {
            // The record that was handed out before the failure must be free again, or each failed
            // attempt would use one up.
            for (const FECustomizationRecord& r : db->mCustomizations)
                EXPECT_FALSE(r.InUse());
        }
    }
}

TEST_F(PlayerCarDB, CreateFromStockPresetAndSharedCars) {
    FEPlayerCarEntry& stock = AddCar(0, kCarFlagStock | 0x00010000, 50);
    stock.mFlags |= 0x00400000; // high-half bits travel with the clone
    FEPlayerCarEntry* a = db->CreateCustomizableCar(0);
    ASSERT_NE(a, nullptr);
    // 0x00400000 comes from the source, 0x000F0000 is added for the four modes, and the stock bit
    // gives way to the customisable bit 2.
    EXPECT_EQ(a->mFlags, 0x004F0002u);
    FECustomizationRecord* r = a->GetCustomization();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mCarTypeKey, 50 + kCarTypeOffset);
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(r->mBlueprints[s].mCarTypeKey, 50 + kCarTypeOffset);
        EXPECT_EQ(r->mBlueprints[s].GetPartId(0), 0x0101);
        EXPECT_EQ(r->mBodyKitType[s], 2u);
        EXPECT_TRUE(r->IsBodyKitUnlocked(2, 3));
        EXPECT_EQ(r->mLevel[s], 3); // type 0 + 2, plus one
    }
    // Only slot 0 is marked as reset to stock, although all three slots were filled from the stock
    // ride.
    EXPECT_EQ(r->mResetToStock[0], 1);
    EXPECT_EQ(r->mResetToStock[1], 0);
    EXPECT_EQ(r->mResetToStock[2], 0);
    EXPECT_NE(db->GetCareerRecord(a->mCareer), nullptr);
    EXPECT_EQ(db->mCareers[a->mCareer].mByte2, 3);
    EXPECT_EQ(db->mCareers[a->mCareer].mHubFlag, 1);

    AddCar(100, kCarFlagPresetKind0 | 0x00020000, 60, 0xAB);
    FEPlayerCarEntry* b = db->CreateCustomizableCar(100);
    ASSERT_NE(b, nullptr);
    // 0x82 is the customisable bit 2 together with 0x80 for a car made from a preset.
    EXPECT_EQ(b->mFlags, 0x000F0082u);
    FECustomizationRecord* rb = b->GetCustomization();
    EXPECT_EQ(rb->mBlueprints[0].GetPartId(0), 0x0202); // the preset ride
    EXPECT_EQ(rb->mBlueprints[1].GetPartId(0), 0x0101); // slots 1 and 2 from stock
    EXPECT_EQ(rb->mStockName[0], 1);
    EXPECT_EQ(rb->mResetToStock[1] + rb->mResetToStock[2], 0);
    // Still 1, because the preset-based car falls under its own limit.
    EXPECT_EQ(db->CountPurchasedCars(), 1);

    FEBlueprint shared;
    shared.SetName("Shared one");
    shared.mBlueprintType = 2;
    FEPlayerCarEntry* c = db->CreateSharedCar(&shared, 50);
    ASSERT_NE(c, nullptr);
    // Only the low half is compared, since the high half carries the mode bits.
    EXPECT_EQ(c->mFlags & 0xFFFF, kCarFlagShared);
    FECustomizationRecord* rc = c->GetCustomization();
    EXPECT_EQ(rc->mNameState[0], 1u);
    EXPECT_EQ(c->GetCarMode(), 2u);
    // The one shared blueprint is copied into all three slots, so each of them has type 2.
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(rc->mBlueprints[s].mBlueprintType, 2u);
    // Type 2 gives level 4 in the fake, stored plus one as 5.
    EXPECT_EQ(rc->mLevel[0], 5);
    EXPECT_EQ(rc->mLevel[2], rc->mLevel[1]);
    char name[40];
    rc->GetNameText(0, name, sizeof(name));
    EXPECT_STREQ(name, "Shared one");

    // A customisable car made from the shared car keeps its blueprint.
    FEPlayerCarEntry* d = db->CreateCustomizableCar(c->mHandle);
    ASSERT_NE(d, nullptr);
    d->GetCustomization()->GetNameText(0, name, sizeof(name));
    EXPECT_STREQ(name, "Shared one");
}

TEST_F(PlayerCarDB, RemoveCarFreesEverythingAndBanksTheBounty) {
    AddCar(0, kCarFlagStock | 0x00010000);
    FEPlayerCarEntry* car = db->CreateCustomizableCar(0);
    ASSERT_NE(car, nullptr);
    // Copied first because removal clears the entry, after which car no longer tells which record
    // and career record it used.
    const int handle = car->mHandle, rec = car->mCustomization, career = car->mCareer;
    FECustomizationRecord& r = db->mCustomizations[rec];
    const TestPart parts[] = {{1, 2, 3, 0}, {4, 5, 6, 1}, {7, 8, 9, 0}};
    for (const TestPart& p : parts)
        ASSERT_TRUE(r.AddInventoryPart(*db, AsPart(p), 0));
    db->mCareers[career].mBounty = 250;
    // 0xFFFF + 2 is 65537, which leaves 1 in 16 bits.
    db->mCareers[career].mValueB = 0xFFFF;
    db->mTotalB = 2;

    // The second argument is a mask that must share a bit with the car's flags; this car isn't a
    // stock car, so nothing may change.
    EXPECT_FALSE(db->RemoveCar(handle, kCarFlagStock, true)); // mask does not match
    ASSERT_TRUE(db->RemoveCar(handle, kCarFlagCustomizable, true));
    EXPECT_EQ(db->mBankedBounty, 250u);
    EXPECT_EQ(db->mTotalB, 1); // 16-bit sums wrap
    EXPECT_EQ(db->FindCarByHandle(handle), nullptr);
    EXPECT_FALSE(r.InUse());
    EXPECT_EQ(r.mInventoryHead, FEInventoryNode::kEnd);
    EXPECT_EQ(db->GetCareerRecord(career), nullptr);
    // The pool was empty, so the three different parts took nodes 0, 1 and 2. A part of -1 marks
    // them free again.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(db->mNodes[i].mPart, -1);
    // The handle no longer names a car, so even a mask with all bits set removes nothing.
    EXPECT_FALSE(db->RemoveCar(handle, 0xFFFFFFFF, false));
}

TEST_F(PlayerCarDB, InventoryKeepsOneNodePerPartAndVariant) {
    // The odd start value is replaced by the first success; the refused calls that follow must
    // leave 0x345 in place.
    uint16_t ref = 0xBEEF;
    EXPECT_TRUE(PackPartRef(3, 4, 5, &ref));
    EXPECT_EQ(ref, 0x345);
    EXPECT_FALSE(PackPartRef(256, 0, 0, &ref));
    EXPECT_FALSE(PackPartRef(0, 16, 0, &ref));
    EXPECT_FALSE(PackPartRef(0, 0, -1, &ref));
    EXPECT_EQ(ref, 0x345);

    FECustomizationRecord& r = db->mCustomizations[0];
    EXPECT_FALSE(db->AddInventoryPart(r, -1, 0, 0));
    EXPECT_TRUE(db->AddInventoryPart(r, 0x345, 0, 1));
    // The same part and variant again: no second node is added, and the flag of 1 from the first
    // call is kept, as the lookup below shows.
    EXPECT_TRUE(db->AddInventoryPart(r, 0x345, 0, 0));
    EXPECT_EQ(db->CountInventoryNodes(r.mInventoryHead), 1);
    // Variant 1 is a separate item and needs a node of its own.
    EXPECT_TRUE(db->AddInventoryPart(r, 0x345, 1, 0));
    EXPECT_EQ(db->CountInventoryNodes(r.mInventoryHead), 2);
    uint8_t flag = 9;
    EXPECT_TRUE(db->FindInventoryPart(r, 0x345, 0, &flag));
    EXPECT_EQ(flag, 1);
    EXPECT_FALSE(db->FindInventoryPart(r, 0x346, 0, &flag));
    // Flagged parts are left out of the value: only 3*100+4*10+5 for variant 1.
    EXPECT_EQ(db->GetInventoryValue(r, 0), 345);

    // Another record's list takes the next free nodes; the pool runs out.
    FECustomizationRecord& other = db->mCustomizations[1];
    int added = 0;
    // Each number is a new part, so each round uses one node until the pool refuses. Two of the
    // 9500 nodes are already in the first list, which leaves 9498. The mask keeps the reference
    // from turning negative.
    while (db->AddInventoryPart(other, int16_t(added & 0x7FFF), 0, 0))
        ++added;
    EXPECT_EQ(added, FEPlayerCarDB::kNumNodes - 2);
    // Part 0x999 isn't in this record's list, so it would need a new node, and the other record
    // has taken the last one.
    EXPECT_FALSE(db->AddInventoryPart(r, 0x999, 0, 0));
    // Frees the nodes but can't reset the head it was given by value, so the head is set to the
    // end mark by hand. Clear does both for the first record.
    db->FreeInventoryList(other.mInventoryHead);
    other.mInventoryHead = FEInventoryNode::kEnd;
    r.Clear(db);
    for (const FEInventoryNode& n : db->mNodes) {
        ASSERT_EQ(n.mPart, -1);
        ASSERT_EQ(n.mNext, FEInventoryNode::kEnd);
    }
    EXPECT_TRUE(FEPlayerCarDB::CheckBlock(db, sizeof(*db)));
}

TEST_F(PlayerCarDB, WalksStopOnADamagedList) {
    // A looping list written straight into the block (as an unchecked load
    // would) never hangs a walk and takes no node.
    FECustomizationRecord& r = db->mCustomizations[0];
    r.mInventoryHead = 10;
    // The last value is the link, so 10 leads to 11 and 11 back to 10.
    db->mNodes[10] = {0x10, 0, 0, 0, 11};
    db->mNodes[11] = {0x11, 0, 0, 0, 10};
    EXPECT_FALSE(FEPlayerCarDB::CheckBlock(db, sizeof(*db)));
    // A walk visits at most as many nodes as the pool has. A loop therefore counts as 9500, far
    // more than the two nodes it contains.
    EXPECT_EQ(db->CountInventoryNodes(r.mInventoryHead), FEPlayerCarDB::kNumNodes);
    EXPECT_FALSE(db->FindInventoryPart(r, 0x99, 0, nullptr));
    // Adding has to reach the end of the list first. It never does here, so it gives up before it
    // takes node 0, the first free one.
    EXPECT_FALSE(db->AddInventoryPart(r, 0x99, 0, 0));
    EXPECT_EQ(db->mNodes[0].mPart, -1);
    db->mNodes[11].mNext = 9999; // out of range
    // Both nodes are counted, then the link 9999 is out of range and ends the walk.
    EXPECT_EQ(db->CountInventoryNodes(r.mInventoryHead), 2);
    EXPECT_FALSE(db->AddInventoryPart(r, 0x99, 0, 0));
    // Freeing follows the same rule: node 11 is still released before its bad link stops the walk.
    db->FreeInventoryList(r.mInventoryHead);
    EXPECT_EQ(db->mNodes[11].mPart, -1);
}

TEST_F(PlayerCarDB, SlotOperationsRefuseSlotsOutsideTheRecord) {
    FECustomizationRecord& r = db->mCustomizations[0];
    FEBlueprint bp;
    char text[64];
    uint8_t s = 0, v = 0;
    uint32_t t = 0, n = 0;
    const uint8_t placement[8] = {};
    // The nearest values on both sides of the valid slots 0 to 2.
    for (int slot : {-1, 3}) {
        EXPECT_FALSE(r.ClearBlueprint(slot)) << slot;
        EXPECT_FALSE(r.ResetBlueprintToStock(slot)) << slot;
        EXPECT_FALSE(r.SetBlueprint(slot, bp)) << slot;
        EXPECT_FALSE(r.CopyBlueprintOut(slot, &bp)) << slot;
        EXPECT_FALSE(r.GetBlueprintName(slot, text, sizeof(text))) << slot;
        EXPECT_FALSE(r.SetPaintPosition(slot, 0, 1, 1)) << slot;
        EXPECT_FALSE(r.GetBodyKit(slot, &t, &n)) << slot;
        EXPECT_FALSE(r.SetLayerPart(slot, false, 0, 5)) << slot;
        EXPECT_FALSE(r.SetLayerPlacement(slot, true, 0, placement)) << slot;
        EXPECT_FALSE(r.SetMorphValue(slot, 0, 0, 0.5f)) << slot;
        EXPECT_FALSE(r.SetGuidFromText(slot, "00010002000300040005")) << slot;
        EXPECT_FALSE(r.SetName(slot, "x")) << slot;
        EXPECT_FALSE(r.RecomputeLevel(slot, 50)) << slot;
    }
    // There are twelve paint positions, 0 to 11; kit types run from 0 to 3 and kit numbers from 0
    // to 31.
    EXPECT_FALSE(r.SetPaintPosition(0, 12, 1, 1));
    EXPECT_FALSE(r.GetPaintPosition(0, 12, &s, &v));
    EXPECT_FALSE(r.UnlockBodyKit(0, 32));
    EXPECT_FALSE(r.UnlockBodyKit(4, 0));
    // A shared blueprint with a kit type outside the unlock words sets no bit.
    bp.mBodyKitType = 7;
    bp.mBodyKitNumber = 2;
    ASSERT_TRUE(r.SetBlueprint(0, bp));
    // The kit type is stored as given even though it can't be unlocked, so a reader of
    // mBodyKitType must not use it as an index unchecked.
    EXPECT_EQ(r.mBodyKitType[0], 7u);
    for (uint32_t w : r.mUnlockedKits)
        EXPECT_EQ(w, 0u);
    bp.mBodyKitType = 1;
    // Type 1 has an unlock word, but 32 is one past its last bit.
    bp.mBodyKitNumber = 32;
    ASSERT_TRUE(r.SetBlueprint(0, bp));
    for (uint32_t w : r.mUnlockedKits)
        EXPECT_EQ(w, 0u);
    // A GUID text that is too short or not hexadecimal leaves the GUID alone.
    ASSERT_TRUE(r.SetGuidFromText(1, "0001ABCD000000008000"));
    // The GUID is written as 20 hexadecimal digits; this text has eight.
    EXPECT_FALSE(r.SetGuidFromText(1, "0001ABCD"));
    EXPECT_FALSE(r.SetGuidFromText(1, "0001ABCD00000000800G"));
    ASSERT_TRUE(r.GetGuidText(1, text, sizeof(text)));
    EXPECT_STREQ(text, "0001ABCD000000008000");
}

TEST_F(PlayerCarDB, BlueprintNamesByState) {
    FECustomizationRecord& r = db->mCustomizations[0];
    data.strings[0x5E0200C2] = "Stock drift";
    r.mBlueprints[0].mBlueprintType = 2;
    r.mBlueprints[1].mBlueprintType = 3;
    r.mBlueprints[2].SetName("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"); // fills all 32 bytes
    // Slot 0 is marked as having a stock name, slot 2 as having its own, and slot 1 has neither,
    // so each slot takes a different path to its text.
    r.mStockName[0] = 1;
    r.mNameState[2] = 2;
    char text[80];
    ASSERT_TRUE(r.GetBlueprintName(0, text, sizeof(text)));
    EXPECT_STREQ(text, "Stock drift");
    ASSERT_TRUE(r.GetBlueprintName(1, text, sizeof(text)));
    // The last number is the slot counted from one, so slot 1 is shown as 2.
    EXPECT_STREQ(text, "FA83F672/3EABB786/2");
    // Filled with letters so that a missing terminator would show up as a longer text.
    std::memset(text, 'z', sizeof(text));
    ASSERT_TRUE(r.GetBlueprintName(2, text, sizeof(text)));
    EXPECT_STREQ(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"); // never past the 32-byte field
    // A buffer of five takes four characters and the terminator.
    ASSERT_TRUE(r.GetBlueprintName(2, text, 5));
    EXPECT_STREQ(text, "ABCD");
}

TEST_F(PlayerCarDB, DeletingALayerShiftsLayersAndMirrorBits) {
    FECustomizationRecord& r = db->mCustomizations[0];
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(r.SetLayerPart(0, false, i, int16_t(0x100 + i)));
    EXPECT_EQ(r.GetLayerCount(0, false), 4);
    // Sets the mirror bit of layers 1 and 3 and clears it for 0 and 2.
    for (int i = 0; i < 4; ++i)
        r.SetLayerMirror(0, false, i, (0b1010 >> i) & 1);
    ASSERT_TRUE(r.DeleteLayer(0, false, 1));
    const FEBlueprint& bp = r.mBlueprints[0];
    // Layer 1 and its bit are gone, and the bit of layer 3 moves down to 2. Bit 3 keeps its value,
    // just as the layer behind the new count of 3 keeps its old part 0x103.
    EXPECT_EQ(bp.mVinylMirrorBits, 0b1100u);
    EXPECT_EQ(bp.mNumVinylLayers, 3u);
    const int16_t expected[] = {0x100, 0x102, 0x103, 0x103};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bp.mVinylLayers[i].mPart, expected[i]) << i;
    // Index 3 still has data but lies outside the count of 3, so it can't be deleted.
    EXPECT_FALSE(r.DeleteLayer(0, false, 3));
    // Layer 0 can't move towards the start, and layer 2, the last one, can't move towards the end.
    EXPECT_FALSE(r.MoveLayer(0, false, false, 0));
    EXPECT_FALSE(r.MoveLayer(0, false, true, 2));
    // Layer colours: a resolved part packs its reference.
    const TestPart paint{2, 1, 0, 0};
    ASSERT_TRUE(r.SetLayerPart(0, true, 0, 0x55));
    ASSERT_TRUE(r.SetLayerColour(0, true, 0, 0, AsPart(paint), 0, 0));
    EXPECT_EQ(r.mBlueprints[0].mDecalLayers[0].mColours[0].mPart, 0x210);
    EXPECT_FALSE(r.SetLayerColour(0, true, 0, 1, AsPart(paint), 0, 0));
}

TEST_F(PlayerCarDB, NameAndLogoKeys) {
    FEPlayerCarEntry& e = AddCar(0, kCarFlagStock | 0x00010000, 50);
    data.vehicles[50] = "player_dumptruck";
    // This vehicle name is answered with a fixed key before maker and model matter; neither is
    // known at this point.
    EXPECT_EQ(e.GetNameHash(), 0xECC90733u);
    data.vehicles[50] = "rx8";
    data.models[50] = "RX8";
    EXPECT_EQ(e.GetNameHash(), kNoTextHash); // no manufacturer
    data.makers[e.mFrontendKey] = "";
    EXPECT_EQ(e.GetNameHash(), kNoTextHash);
    data.makers[e.mFrontendKey] = "MAKER";
    EXPECT_EQ(e.GetNameHash(), kNoTextHash); // no text
    // The regional text exists too but isn't chosen until the region is set.
    data.texts = {StringHash("CARNAME_MAKER_RX8"), StringHash("CARNAME_MAKER_RX8_EUROPE")};
    EXPECT_EQ(e.GetNameHash(), StringHash("CARNAME_MAKER_RX8"));
    data.region = true;
    EXPECT_EQ(e.GetNameHash(), StringHash("CARNAME_MAKER_RX8_EUROPE"));
    // The short name has its own text, built from the model without the maker, so the long name's
    // text doesn't help here.
    EXPECT_EQ(e.GetShortNameHash(), kNoTextHash);
    data.texts.insert(StringHash("CARNAME_RX8_SHORT"));
    EXPECT_EQ(e.GetShortNameHash(), StringHash("CARNAME_RX8_SHORT"));

    // Logos have a generic texture to fall back on, whereas a missing name gives kNoTextHash.
    EXPECT_EQ(e.GetManufacturerLogoHash(), StringHash("GENERIC_LOGO_128"));
    EXPECT_EQ(e.GetSecondaryLogoHash(), StringHash("GENERIC_LOGO_256"));
    data.textures = {StringHash("CARSELECT_MANUFACTURER_MAKER"), StringHash("SECONDARY_LOGO_MAKER")};
    EXPECT_EQ(e.GetManufacturerLogoHash(), StringHash("CARSELECT_MANUFACTURER_MAKER"));
    EXPECT_EQ(e.GetSecondaryLogoHash(), StringHash("SECONDARY_LOGO_MAKER"));
    // The texture's region ending is in lower case, unlike the ending of the car name above; the
    // key is hashed from the text, so the two spellings must be kept.
    data.textures.insert(StringHash("SECONDARY_LOGO_MAKER_europe"));
    EXPECT_EQ(e.GetSecondaryLogoHash(), StringHash("SECONDARY_LOGO_MAKER_europe"));

    // A shared frontend collection names its maker through the vehicle's parent.
    e.mFrontendKey = 0xF93A05C4;
    // 57 is the parent of vehicle 50 in the fake. The maker stored under the entry's former
    // frontend key no longer applies.
    data.makers[57] = "OTHER";
    EXPECT_STREQ(e.GetManufacturerName(), "OTHER");
}

TEST_F(PlayerCarDB, RefreshFlagsFromTheFrontendCollection) {
    struct ModeData : FakeCarData {
        int mode = -1;
        bool stock = false;
        bool GetFrontendMode(uint32_t, int* m) override {
            *m = mode;
            return mode >= 0;
        }
        bool GetFrontendStock(uint32_t, bool* s) override {
            *s = stock;
            return true;
        }
    } modes;
    SetFECarDataSource(&modes);
    struct Case {
        int mode;
        bool stock;
        uint32_t flags;
    };
    // Mode m sets bit 16 + m, so mode 2 gives 0x00040000, and a missing mode sets none. The low
    // half is 1 for a stock car and 0x40 otherwise, but mode 3 gives 0x40 even when the stock
    // attribute is true.
    const Case cases[] = {
        {0, true, 0x00010001}, {2, false, 0x00040040}, {3, true, 0x00080040}, {-1, true, 0x1}};
    for (const Case& c : cases) {
        // The start flags have bits in both halves that aren't expected afterwards, so a refresh
        // that merely added bits would fail.
        FEPlayerCarEntry& e = AddCar(0, 0x12345);
        e.mCustomization = 4;
        e.mStoredRide = 1;
        modes.mode = c.mode;
        modes.stock = c.stock;
        e.RefreshFlags();
        EXPECT_EQ(e.mFlags, c.flags) << c.mode;
        EXPECT_EQ(e.mCustomization, 255);
        EXPECT_EQ(e.mStoredRide, 0);
    }
    FEPlayerCarEntry free = {};
    // An entry with handle -1 is free and must be left alone, so its flags stay 0.
    free.mHandle = -1;
    free.RefreshFlags();
    EXPECT_EQ(free.mFlags, 0u);

    FEPlayerCarEntry& e = AddCar(1, 0x00030001);
    // A filter needs a common bit in each half: 0x00020001 shares mode bit 0x00020000 and the
    // stock bit, 0x00040001 shares no mode, and 0x00030000 has no low bit at all.
    EXPECT_TRUE(e.MatchesFilter(0x00020001));
    EXPECT_FALSE(e.MatchesFilter(0x00040001));
    EXPECT_FALSE(e.MatchesFilter(0x00030000));
}

TEST_F(PlayerCarDB, CarDataThroughTheSource) {
    FEPlayerCarEntry& stock = AddCar(0, kCarFlagStock | 0x00010000, 50);
    EXPECT_EQ(stock.GetPrice(), 0);
    data.price = 25000;
    EXPECT_EQ(stock.GetPrice(), 25000);

    // A split of exactly 1 gives drive type 0, exactly 0 gives 1, and a value in between gives 2.
    // Without the attribute the answer is -1.
    const std::pair<float, int> drives[] = {{-1.0f, -1}, {1.0f, 0}, {0.0f, 1}, {0.5f, 2}};
    for (const auto& [split, drive] : drives) {
        data.split = split;
        EXPECT_EQ(stock.GetDriveType(), drive) << split;
    }

    data.availability["rx8"] = 4;
    EXPECT_EQ(db->IsCarTypeAvailable("rx8"), 4);
    EXPECT_EQ(db->IsCarTypeAvailable("other"), 0);
    EXPECT_EQ(db->IsCarTypeAvailable(nullptr), 0);
    EXPECT_FALSE(stock.IsUnlocked()); // no career data to ask

    FECustomizationRecord& r = db->mCustomizations[0];
    EXPECT_FALSE(r.AddToAccumulator(0, 2.0f)); // no factor
    data.detuning = -0.125f;
    // Adds the amount times the factor: 2.0 * -0.125 = -0.25. The zero and the NaN after it are
    // refused, and the sum stays at -0.25.
    EXPECT_TRUE(r.AddToAccumulator(0, 2.0f));
    EXPECT_FALSE(r.AddToAccumulator(0, 0.0f));
    EXPECT_FALSE(r.AddToAccumulator(0, std::nanf("")));
    EXPECT_EQ(r.mDetuning[0], -0.25f);

    // Reference 105 is index 5. 132 resolves to 32, one past the 32 values, and 7 resolves to -1;
    // both are refused, and reading such a reference gives 0.
    EXPECT_TRUE(r.SetTuning(1, 105, 0.75f));
    EXPECT_EQ(r.mBlueprints[1].mTuning[5], 0.75f);
    EXPECT_EQ(r.GetTuning(1, 105), 0.75f);
    EXPECT_FALSE(r.SetTuning(1, 132, 1.0f));
    EXPECT_EQ(r.GetTuning(1, 132), 0.0f);
    EXPECT_FALSE(r.SetTuning(1, 7, 1.0f));

    // Rides: a car without a record gets its stock or preset ride; one with a
    // record answers slot 3 with its active slot.
    FEBlueprint bp;
    ASSERT_TRUE(stock.FillRideInfo(&bp, 3));
    EXPECT_EQ(bp.GetPartId(0), 0x0101);
    EXPECT_EQ(bp.mBodyKitType, 2u);
    EXPECT_EQ(bp.mCarTypeKey, 50 + kCarTypeOffset);
    FEPlayerCarEntry& preset = AddCar(1, kCarFlagPresetKind0 | 0x00010000, 60, 0xAB);
    ASSERT_TRUE(preset.FillRideInfo(&bp, 0));
    EXPECT_EQ(bp.GetPartId(0), 0x0202);
    preset.mFlags = kCarFlagPresetKind0; // no race mode: stock parts
    ASSERT_TRUE(preset.FillRideInfo(&bp, 0));
    EXPECT_EQ(bp.GetPartId(0), 0x0101);
    // Slot 3 asks for the active blueprint, so 4 is the first value that's refused.
    EXPECT_FALSE(stock.FillRideInfo(&bp, 4));

    FEPlayerCarEntry* own = db->CreateCustomizableCar(0);
    ASSERT_NE(own, nullptr);
    FECustomizationRecord* rec = own->GetCustomization();
    // All three slots start with the same stock part, so slot 2 gets its own part and ride drop to
    // show that slot 3 really leads to it.
    rec->mBlueprints[2].SetPartId(0, 0x0777);
    rec->mBlueprints[2].mRideDrop = 0.25f;
    ASSERT_TRUE(own->SetActiveBlueprint(2));
    EXPECT_FALSE(own->SetActiveBlueprint(3));
    ASSERT_TRUE(own->FillRideInfo(&bp, 3));
    EXPECT_EQ(bp.GetPartId(0), 0x0777);
    EXPECT_EQ(own->GetRideDrop(3), 0.25f);
}

TEST(UserProfileTable, OneProfileWithABoundedName) {
    CreateUserProfiles();
    UserProfile* profile = GetUserProfile(0);
    ASSERT_NE(profile, nullptr);
    CreateUserProfiles(); // a second call keeps the profile
    EXPECT_EQ(GetUserProfile(0), profile);
    // Only index 0 has a profile. The others must give null, including those outside the table.
    for (int i : {1, 2, 3, 4, -1})
        EXPECT_EQ(GetUserProfile(i), nullptr) << i;
    EXPECT_EQ(GetPlayerCarDB(), &profile->mCarDB);
    // The database must stay 576 bytes into the profile; a field added or resized in front of it
    // would move the whole block.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&profile->mCarDB) - reinterpret_cast<uint8_t*>(profile), 576);

    const char* longName = "0123456789ABCDEF0123456789ABCDEF-tail";
    profile->SetName(longName);
    // A name of 32 characters or more fills the field completely, so mName can't be read as a
    // terminated string. GetName adds the terminator in the caller's buffer.
    EXPECT_EQ(std::memcmp(profile->mName, longName, 32), 0); // no terminator at the limit
    EXPECT_EQ(std::make_unique<UserProfile>()->mRaceDayNumber, 2u) << "a new profile's race-day number";
    char out[64];
    profile->GetName(out, sizeof(out));
    EXPECT_STREQ(out, "0123456789ABCDEF0123456789ABCDEF");
    profile->SetName("Bo");
    profile->GetName(out, sizeof(out));
    EXPECT_STREQ(out, "Bo");
    // The shorter name must also end the old one, or the remaining characters would follow Bo.
    EXPECT_EQ(profile->mName[2], 0);
}

} // namespace
