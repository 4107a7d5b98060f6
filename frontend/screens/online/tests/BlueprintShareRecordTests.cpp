// The text a shared blueprint travels as: written from a car of the player
// car database, byte for byte against a writer built here from the format,
// then read back into the same blueprint.
#include "car/CarSlotID.h"
#include "frontend/screens/common/tests/PlayerCarFixture.h"
#include "save/records/ShareableRecords.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kVehicleKey = 0x8A1F0C33; // negative as a signed key

// ---- the format, written out independently of the writer under test

std::string Keyed(const char* key, const std::string& value) {
    std::string line = std::string(key) + ":\t" + value;
    // The limit of 98 counts the key, the colon and the tab but not the line feed. A 32-character
    // creator name gives 13 + 34 = 47 characters and stays whole.
    if (line.size() > 98) line.resize(98);
    return line + "\n";
}

std::string Int(long long v) {
    return std::to_string(v);
}

// Rounds through printf, so 0.375 with two decimals becomes "0.38". The largest float has 39
// digits before the point, so with sign, point and six decimals it still fits the 64 bytes.
std::string Fixed(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, v);
    return text;
}

// Reads a layer as raw bytes: three signed 16-bit numbers at 0, 2 and 4, single bytes from 6 to 9,
// then four bytes per swatch from 10 on. Four swatches make 26 bytes and one makes 14, the sizes
// Fill writes.
std::string Layer(const char* key, int index, const uint8_t* b, int swatches) {
    // Low byte first, then taken as signed: the fixture's first vinyl layer starts with bytes 3
    // and 20, which gives 3 + 20 * 256 = 5123.
    auto s16 = [&](int at) { return Int(static_cast<int16_t>(b[at] | (b[at + 1] << 8))); };
    // Byte 9 holds two values, and the text does not follow the byte order: its upper seven bits
    // come before bytes 7 and 8, its lowest bit after them. A byte of 156 is written as 78 and 0.
    std::string line = std::string(key) + ": " + Int(index) + ", " + s16(0) + ", " + s16(2) + ", " + s16(4) +
                       ", " + Int(b[6]) + ", " + Int(b[9] >> 1) + ", " + Int(b[7]) + ", " + Int(b[8]) + ", " +
                       Int(b[9] & 1) + ", ";
    for (int s = 0; s < swatches; ++s)
        line += s16(10 + 4 * s) + ", " + Int(b[12 + 4 * s]) + ", " + Int(b[13 + 4 * s]) + ", ";
    return line + "\n";
}

std::string Expected(const FEBlueprint& bp) {
    std::string t;
    // The key travels as a signed number, here -1977676749.
    t += Keyed("KEY", Int(static_cast<int32_t>(kVehicleKey)));
    t += Keyed("BODYKITTYPE", Int(static_cast<int32_t>(bp.mBodyKitType)));
    t += Keyed("BODYKITNUMBER", Int(static_cast<int32_t>(bp.mBodyKitNumber)));
    std::string guid;
    // The five parts are tested together: the value stays empty just when all are zero, and one
    // nonzero part brings out all twenty digits.
    if (bp.mGuid[0] | bp.mGuid[1] | bp.mGuid[2] | bp.mGuid[3] | bp.mGuid[4])
        for (uint16_t part : bp.mGuid) {
            char hex[8];
            // Padding to four digits keeps the parts at fixed places in the unseparated text:
            // 0x00AF must give "00AF", not "AF".
            std::snprintf(hex, sizeof(hex), "%04X", static_cast<unsigned>(part));
            guid += hex;
        }
    t += Keyed("GUID", guid);
    t += Keyed("CREATORID", Int(static_cast<int32_t>(bp.mCreatorId)));
    // strnlen stops at the array's end when the name has no terminator. Quotes inside the name are
    // written as they are, without an escape.
    t += Keyed("CREATORNAME", "\"" + std::string(bp.mName, strnlen(bp.mName, sizeof(bp.mName))) + "\"");
    t += Keyed("SHARENUM", Int(bp.mShareNumber));
    t += "PARTS: ";
    // Part numbers are written signed, so the empty slot's 0xFFFF comes out as -1; the paint parts
    // further down are written unsigned and give 65535 for the same bits.
    for (int slot = 0; slot < FEBlueprint::kNumPartSlots; ++slot)
        t += std::string(GetCarSlotNameFromID(slot)) + "," + Int(static_cast<int16_t>(bp.mPartIds[slot])) +
             ",";
    // All 41 * 11 = 451 values get a line, zeros included. The stored byte counts hundredths: 48
    // is written as 0.480000.
    for (int zone = 0; zone < 41; ++zone)
        for (int value = 0; value < 11; ++value)
            t += "MORPHSMITH: " + Int(zone) + "," + Int(value) + "," +
                 Fixed(static_cast<float>(bp.mMorphsmith[zone][value]) / 100.0f, 6) + "\n";
    t += "PAINTS_VALID: ";
    for (uint8_t v : bp.mPaintValid)
        t += Int(v) + ", ";
    t += "\n";
    for (int k = 0; k < 12; ++k)
        t += "PAINT: " + Int(k) + ", " + Int(bp.mPaints[k].mGroupPart) + ", " +
             Int(bp.mPaints[k].mSwatchPart) + ", " + Fixed(bp.mPaints[k].mFirst, 6) + ", " +
             Fixed(bp.mPaints[k].mSecond, 6) + "\n";
    t += Keyed("BLUEPRINTTYPE", Int(static_cast<int32_t>(bp.mBlueprintType)));
    t += Keyed("RIDEDROP", Fixed(bp.mRideDrop, 2));
    // The capped count is used both for the count line and for the loop, so a stored 0x7FFFFFFF
    // writes 20 and visits twenty layers.
    const int vinyls = bp.mNumVinylLayers > 20 ? 20 : static_cast<int>(bp.mNumVinylLayers);
    const int decals = bp.mNumDecalLayers > 20 ? 20 : static_cast<int>(bp.mNumDecalLayers);
    t += Keyed("VINYL_MIRROR_BITS", Int(static_cast<int32_t>(bp.mVinylMirrorBits)));
    t += Keyed("NUM_VINYL_LAYERS", Int(vinyls));
    for (int k = 0; k < vinyls; ++k)
        t += Layer("VINYL_LAYER", k, reinterpret_cast<const uint8_t*>(&bp.mVinylLayers[k]), 4);
    t += Keyed("DECAL_MIRROR_BITS", Int(static_cast<int32_t>(bp.mDecalMirrorBits)));
    t += Keyed("NUM_DECAL_LAYERS", Int(decals));
    for (int k = 0; k < decals; ++k)
        t += Layer("DECAL_LAYER", k, reinterpret_cast<const uint8_t*>(&bp.mDecalLayers[k]), 1);
    for (int k = 0; k < 32; ++k)
        t += "TUNING: " + Int(k) + ", " + Fixed(bp.mTuning[k], 6) + "\n";
    t += "BASEMAT: ";
    for (uint8_t v : bp.mBaseMaterial)
        t += Int(v) + ", ";
    // This line feed ends the BASEMAT line, whose last value is still followed by a comma and a
    // space.
    return t + "\n";
}

// ---- a car with a customisation record in a fresh profile

class SharedBlueprint : public ::testing::Test {
protected:
    void SetUp() override {
        handle = cartest::MakeCustomizableCar(kVehicleKey);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with
        // handle 0.
        ASSERT_NE(handle, 0u);
        db = GetPlayerCarDB();
        // Blueprint 1 is filled, and the tests pass the same 1 to SetCar; the two have to agree.
        Fill(db->FindCarByHandle(static_cast<int32_t>(handle))->GetCustomization()->mBlueprints[1]);
    }

    // Gives the live record, not a copy: what a test changes through it is what the next write
    // sees.
    FEBlueprint& Stored() {
        return db->FindCarByHandle(static_cast<int32_t>(handle))->GetCustomization()->mBlueprints[1];
    }

    // Every field the text carries set to a value that shows a fault: an
    // empty part slot, a paint value of 0xFFFF, a GUID part of 0x8000 or more,
    // a quote inside the creator name, twenty vinyl layers.
    static void Fill(FEBlueprint& bp) {
        // Starts from a cleared blueprint, so fields not set below have the same value on every
        // call and two filled blueprints can be compared.
        bp = FEBlueprint();
        bp.mGuid[0] = 0x8000;
        bp.mGuid[1] = 0x00AF;
        bp.mGuid[2] = 0xFFFF;
        bp.mGuid[3] = 0x1234;
        bp.mGuid[4] = 0x0001;
        bp.mCreatorId = 4242;
        std::strcpy(bp.mName, "Al \"Fast\" Ross");
        bp.mShareNumber = -3;
        // Slots 0, 7, 14 and so on are empty; the others hold distinct numbers, such as 13 in slot
        // 1 and 104 in slot 8, so that a shifted slot shows.
        for (int slot = 0; slot < FEBlueprint::kNumPartSlots; ++slot)
            bp.mPartIds[slot] = static_cast<uint16_t>(slot % 7 == 0 ? 0xFFFF : slot * 13);
        for (int k = 0; k < 12; ++k) {
            bp.mPaintValid[k] = static_cast<uint8_t>(k % 2);
            // Values from 200 to 211 would turn negative if the bytes were handled as signed.
            bp.mBaseMaterial[k] = static_cast<uint8_t>(200 + k);
            // Steps of 0.125 and the value -1.5 are exact both as floats and in six decimals,
            // which the bytewise comparison after reading back relies on.
            bp.mPaints[k] = {static_cast<uint16_t>(k == 4 ? 0xFFFF : k * 3), static_cast<uint16_t>(k + 40),
                             0.125f * static_cast<float>(k), -1.5f};
        }
        bp.mBlueprintType = 3;
        bp.mBodyKitType = 2;
        bp.mBodyKitNumber = 7;
        bp.mRideDrop = 0.375f;
        bp.mVinylMirrorBits = 0x000A0005;
        bp.mDecalMirrorBits = 0x3;
        bp.mNumVinylLayers = 20;
        // All twenty decal layers are filled below but three are counted, so the other seventeen
        // must stay out of the text.
        bp.mNumDecalLayers = 3;
        for (int l = 0; l < 20; ++l) {
            auto* v = reinterpret_cast<uint8_t*>(&bp.mVinylLayers[l]);
            auto* d = reinterpret_cast<uint8_t*>(&bp.mDecalLayers[l]);
            for (int b = 0; b < 26; ++b)
                v[b] = static_cast<uint8_t>(l * 29 + b * 17 + 3);
            for (int b = 0; b < 14; ++b)
                d[b] = static_cast<uint8_t>(l * 31 + b * 19 + 5);
        }
        for (int z = 0; z < 41; ++z)
            for (int s = 0; s < 11; ++s)
                bp.mMorphsmith[z][s] = static_cast<uint8_t>((z * 37 + s * 11) % 256);
        // Runs from -0.5 to 0.46875 in steps of 1/32, which needs five decimals at most, so the
        // six written ones lose nothing.
        for (int t = 0; t < 32; ++t)
            bp.mTuning[t] = static_cast<float>(t) * 0.03125f - 0.5f;
    }

    // The reported length includes the terminator. The text is copied into a string, so one result
    // can be held against a later write; a null text gives an empty string instead of a crash.
    std::string Write(BlueprintShareable& share) {
        const char* text = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(share.WriteText(&text, &length));
        if (!text) return {};
        EXPECT_EQ(length, std::strlen(text) + 1);
        return text;
    }

    FEPlayerCarDB* db = nullptr;
    uint32_t handle = 0;
};

TEST_F(SharedBlueprint, TextIsTheFormatByteForByteAndReadsBack) {
    BlueprintShareable share;
    share.SetCar(handle, 1);
    const std::string text = Write(share);
    EXPECT_EQ(text, Expected(Stored()));
    // The spots that show the faults the fixture aims at.
    EXPECT_NE(text.find("GUID:\t800000AFFFFF12340001\n"), std::string::npos);
    EXPECT_NE(text.find("CREATORNAME:\t\"Al \"Fast\" Ross\"\n"), std::string::npos);
    EXPECT_NE(text.find("PARTS: " + std::string(GetCarSlotNameFromID(0)) + ",-1,"), std::string::npos);
    // Paint 4 has the group part 0xFFFF, the swatch part 4 + 40 = 44 and the first value 4 * 0.125
    // = 0.5.
    EXPECT_NE(text.find("PAINT: 4, 65535, 44, 0.500000, -1.500000\n"), std::string::npos);
    // Layers count from 0, so the twentieth is number 19 and a number 20 must not appear.
    EXPECT_NE(text.find("VINYL_LAYER: 19, "), std::string::npos);
    EXPECT_EQ(text.find("VINYL_LAYER: 20, "), std::string::npos);
    EXPECT_NE(text.find(",MORPHSMITH: 0,0,0.000000\n"), std::string::npos); // PARTS ends without a line feed
    // The stored blueprint is read, never changed.
    FEBlueprint expected;
    // Filled afresh rather than copied from the record, so a change made by the write cannot slip
    // into both sides. The whole struct is compared, fields the text does not carry included.
    Fill(expected);
    EXPECT_EQ(0, std::memcmp(&Stored(), &expected, sizeof(FEBlueprint)));

    // Writing again gives the same text.
    EXPECT_EQ(Write(share), text);

    // The reader takes every carried field back. The quote inside the name
    // ends the quoted token there, so the name is the one field that does
    // not survive whole.
    BlueprintShareable back;
    // The length is passed with the terminator counted, the way WriteText reports it.
    ASSERT_TRUE(back.ReadText(text.c_str(), static_cast<uint32_t>(text.size() + 1)));
    const FEBlueprint& bp = back.Blueprint();
    const FEBlueprint& in = Stored();
    EXPECT_EQ(back.CarKey(), static_cast<int32_t>(kVehicleKey));
    EXPECT_EQ(0, std::memcmp(bp.mGuid, in.mGuid, sizeof(in.mGuid)));
    EXPECT_EQ(bp.mCreatorId, in.mCreatorId);
    EXPECT_EQ(bp.mShareNumber, in.mShareNumber);
    EXPECT_EQ(0, std::memcmp(bp.mPartIds, in.mPartIds, sizeof(in.mPartIds)));
    EXPECT_EQ(0, std::memcmp(bp.mPaintValid, in.mPaintValid, sizeof(in.mPaintValid)));
    EXPECT_EQ(0, std::memcmp(bp.mPaints, in.mPaints, sizeof(in.mPaints)));
    EXPECT_EQ(0, std::memcmp(bp.mBaseMaterial, in.mBaseMaterial, sizeof(in.mBaseMaterial)));
    EXPECT_EQ(bp.mBlueprintType, in.mBlueprintType);
    EXPECT_EQ(bp.mBodyKitType, in.mBodyKitType);
    EXPECT_EQ(bp.mBodyKitNumber, in.mBodyKitNumber);
    EXPECT_FLOAT_EQ(bp.mRideDrop, 0.38f); // two decimals travel
    EXPECT_EQ(bp.mVinylMirrorBits, in.mVinylMirrorBits);
    EXPECT_EQ(bp.mDecalMirrorBits, in.mDecalMirrorBits);
    EXPECT_EQ(bp.mNumVinylLayers, 20u);
    EXPECT_EQ(bp.mNumDecalLayers, 3u);
    EXPECT_EQ(0, std::memcmp(bp.mVinylLayers, in.mVinylLayers, sizeof(in.mVinylLayers)));
    // Just the three counted layers travelled, so the comparison stops after them.
    EXPECT_EQ(0, std::memcmp(bp.mDecalLayers, in.mDecalLayers, 3 * sizeof(in.mDecalLayers[0])));
    EXPECT_EQ(0, std::memcmp(bp.mTuning, in.mTuning, sizeof(in.mTuning)));
    for (int z = 0; z < 41; ++z)
        for (int s = 0; s < 11; ++s)
            if (in.mMorphsmith[z][s] <= 100) {
                EXPECT_EQ(bp.mMorphsmith[z][s], in.mMorphsmith[z][s]) << z << "," << s;
            }
}

TEST_F(SharedBlueprint, DamagedStoredFieldsAreWrittenWithinTheirBounds) {
    // A name that fills all 32 bytes with no terminator, layer counts above
    // twenty: the writer stops at the field's end and at twenty layers.
    FEBlueprint& bp = Stored();
    std::memset(bp.mName, 'N', sizeof(bp.mName));
    bp.mNumVinylLayers = 0x7FFFFFFF;
    // One above the limit, to catch a bound that is off by one; the vinyl count beside it tests a
    // huge value.
    bp.mNumDecalLayers = 21;
    BlueprintShareable share;
    share.SetCar(handle, 1);
    const std::string text = Write(share);
    EXPECT_EQ(text, Expected(bp));
    EXPECT_NE(text.find("CREATORNAME:\t\"" + std::string(32, 'N') + "\"\n"), std::string::npos);
    EXPECT_NE(text.find("NUM_VINYL_LAYERS:\t20\n"), std::string::npos);
    EXPECT_NE(text.find("NUM_DECAL_LAYERS:\t20\nDECAL_LAYER: 0, "), std::string::npos);

    // A cleared blueprint: no GUID, no layers.
    bp = FEBlueprint();
    // SetCar is not called again, so this also shows that a write reads the record as it is now
    // and does not repeat the earlier text.
    const std::string empty = Write(share);
    EXPECT_EQ(empty, Expected(bp));
    EXPECT_NE(empty.find("GUID:\t\n"), std::string::npos);
}

TEST_F(SharedBlueprint, NoBlueprintChosenWritesNothing) {
    BlueprintShareable share;
    share.SetCar(handle, 1);
    // A successful write comes first, so the refusals below happen on an object that has already
    // produced a text and must not hand that out again.
    const std::string first = Write(share);
    char summary[64];
    std::memset(summary, '#', sizeof(summary));
    // In turn: no car, a car without a chosen slot, and a handle that is expected to match no car.
    const struct {
        uint32_t handle;
        int slot;
    } none[] = {{0, 1}, {handle, BlueprintShareable::kNoSlot}, {handle + 1000, 1}};
    for (const auto& c : none) {
        share.SetCar(c.handle, c.slot);
        // A refused write must leave the caller's pointer alone, which a null start value could
        // not tell apart from a pointer set to null.
        const char* text = "untouched";
        EXPECT_FALSE(share.WriteText(&text, nullptr)) << c.handle << "/" << c.slot;
        EXPECT_STREQ(text, "untouched");
        share.WriteSummary(summary, sizeof(summary));
        EXPECT_EQ(summary[0], '#');
    }
    // The car without a customisation record.
    share.SetCar(handle, 1);
    // The handle and the slot stay valid here; cutting the car off from its record is the one
    // thing that makes the write fail.
    db->FindCarByHandle(static_cast<int32_t>(handle))->mCustomization = FEPlayerCarEntry::kNoRecord;
    const char* text = nullptr;
    EXPECT_FALSE(share.WriteText(&text, nullptr));
    share.WriteSummary(summary, sizeof(summary));
    EXPECT_EQ(summary[0], '#');
    EXPECT_FALSE(first.empty());
}

TEST_F(SharedBlueprint, SummaryHoldsNameNumberAndTypeWithinTheBuffer) {
    BlueprintShareable share;
    share.SetCar(handle, 1);
    char summary[255];
    share.WriteSummary(summary, sizeof(summary));
    // The summary is three of the full text's keyed lines, with the same tab and the same
    // unescaped quotes.
    EXPECT_STREQ(summary, "CREATORNAME:\t\"Al \"Fast\" Ross\"\nSHARENUM:\t-3\nBLUEPRINTTYPE:\t3\n");

    // A long name fills the keyed line to its 98 characters; a small buffer
    // holds at most size - 2 characters.
    std::memset(Stored().mName, 'x', sizeof(Stored().mName) - 1);
    Stored().mName[31] = 0;
    share.WriteSummary(summary, sizeof(summary));
    // The buffer's 255 bytes less 2 give the 253.
    EXPECT_LE(std::strlen(summary), 253u);
    // The last two lines must stand at the very end, so the longer name has not pushed them out.
    EXPECT_EQ(std::string(summary).rfind("SHARENUM:\t-3\nBLUEPRINTTYPE:\t3\n"),
              std::strlen(summary) - std::strlen("SHARENUM:\t-3\nBLUEPRINTTYPE:\t3\n"));
    char small[12];
    std::memset(small, '#', sizeof(small));
    // The size given is 10 although the array has 12 bytes: 10 - 2 = 8 characters arrive, and the
    // mark at index 10, the first byte beyond the given size, must survive.
    share.WriteSummary(small, 10);
    EXPECT_STREQ(small, "CREATORN");
    EXPECT_EQ(small[10], '#');
}

} // namespace
