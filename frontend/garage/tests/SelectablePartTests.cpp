// The fixed tables, colour steps and front-end records of the garage's
// selectable parts, and how each kind applies itself to a configuration.
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "attrib/writers/VaultWriter.h"
#include "car/RideInfo.h"
#include "car/tests/support/CarPackWorld.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/SelectableParts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace {

using namespace Garage;

// Both conversions run downwards: a higher step gives a smaller factor and a smaller byte. Steps 6
// and 4 give 1 - 6/13 = 0.538 and 1 - 4/8 = 0.5.
TEST(GarageColourSteps, FactorsBytesAndTheirInverseForEveryStep) {
    float f1 = 0, f2 = 0;
    PaintFactorsFromSteps(6, 4, &f1, &f2);
    EXPECT_EQ(f1, 0.53846157f);
    EXPECT_EQ(f2, 0.5f);
    uint8_t sat = 0, bri = 0;
    ColourBytesFromSteps(6, 4, &sat, &bri);
    // 6/13 of 255 is 117.69, cut to 117, and its complement in eight bits is 255 - 117 = 138. For
    // brightness, 127.5 is cut to 127 and gives 128. Rounding instead of cutting would be off by
    // one here.
    EXPECT_EQ(sat, 138);
    EXPECT_EQ(bri, 128);
    // Every step turns into its byte and back to itself.
    for (int s = 0; s <= 13; ++s) {
        // Saturation has 14 steps about 19.6 bytes apart and brightness 9 steps about 31.9 apart,
        // so no two steps share a byte and the inverse can be exact.
        for (int b = 0; b <= 8; ++b) {
            ColourBytesFromSteps(s, b, &sat, &bri);
            EXPECT_EQ(sat, uint8_t(~int(float(s) / 13.0f * 255.0f))) << s;
            EXPECT_EQ(bri, uint8_t(~int(float(b) * 0.125f * 255.0f))) << b;
            // Starting at -1, which is no valid step, makes an output that was never written fail
            // the comparison, step 0 included.
            int s2 = -1, b2 = -1;
            StepsFromColourBytes(sat, bri, &s2, &b2);
            EXPECT_EQ(s2, s) << "saturation byte " << int(sat);
            EXPECT_EQ(b2, b) << "brightness byte " << int(bri);
        }
    }
    // The ends: step 0 stores 255, the top step 0.
    ColourBytesFromSteps(0, 0, &sat, &bri);
    EXPECT_EQ(sat, 255);
    EXPECT_EQ(bri, 255);
    ColourBytesFromSteps(13, 8, &sat, &bri);
    // The top step works out to 255, whose complement is -256; the cast to a byte keeps the low
    // eight bits, which are 0.
    EXPECT_EQ(sat, 0);
    EXPECT_EQ(bri, 0);
}

// Slots are written as plain numbers in the first three tables, so renumbering the slot constants
// has to be matched here by hand.
TEST(GarageTables, PaintIndicesGroupsZonesAndPairs) {
    const struct {
        int slot, paint;
        uint32_t group;
    } paints[] = {{115, 0, kBodyPaintGroupKey},
                  {155, 1, kSpokePaintGroupKey},
                  {158, 2, kSpokePaintGroupKey},
                  {134, 3, 0},
                  {118, 4, kBodyPaintGroupKey},
                  {121, 5, kBodyPaintGroupKey},
                  {140, 6, kBodyPaintGroupKey},
                  {128, 7, kBodyPaintGroupKey},
                  {137, 8, kBodyPaintGroupKey},
                  {143, 9, kBodyPaintGroupKey},
                  {161, 10, 0},
                  {113, -1, 0},
                  {-1, -1, 0},
                  {400, -1, 0}};
    // A paint index does not imply a group: slots 134 and 161 have indices 3 and 10 but group 0.
    // Slot 113, and -1 and 400 as far-out inputs, must answer -1 and 0 rather than index a table.
    for (const auto& p : paints) {
        EXPECT_EQ(GetSwatchPaintIndex(p.slot), p.paint) << p.slot;
        EXPECT_EQ(GetSwatchPaintGroup(p.slot), p.group) << p.slot;
    }
    // Slots 90, 8 and the negative -5 all answer 41, so a slot without an entry still gets a
    // definite value and callers need no range check first.
    const int zones[][2] = {{18, 0},  {20, 1},  {89, 2},  {95, 4},  {96, 5}, {79, 12}, {91, 13},
                            {84, 14}, {82, 15}, {72, 16}, {90, 41}, {8, 41}, {-5, 41}};
    for (const auto& z : zones)
        EXPECT_EQ(GetSlotMorphZone(z[0]), z[1]) << z[0];
    // The pair position is separate from the zone: slot 90 has position 2 although its zone above
    // is 41, and slots 18 and 95 have zones but position 0.
    const int pairs[][2] = {{20, 1}, {96, 1}, {89, 2}, {90, 2}, {18, 0}, {95, 0}};
    for (const auto& p : pairs)
        EXPECT_EQ(GetSlotPairPosition(p[0]), p[1]) << p[0];

    // For the body the second argument decides how many zones are shaped together: 2 gives three
    // zones with their own slots, 3 gives only one.
    const MorphZoneSet body = GetPartMorphZones(kCarSlotBody, 2);
    EXPECT_EQ(body.mCount, 3);
    EXPECT_EQ(body.mZones[2], 2);
    EXPECT_EQ(body.mSlots[2], kCarSlotSkirtLeft);
    EXPECT_EQ(GetPartMorphZones(kCarSlotBody, 3).mCount, 1);
    // Asking for the rear wheel alone still gives the zones of both wheels, 4 and 5, so shaping
    // one covers the pair.
    const MorphZoneSet wheels = GetPartMorphZones(kCarSlotWheelRear, 0);
    EXPECT_EQ(wheels.mCount, 2);
    EXPECT_EQ(wheels.mZones[0], 4);
    EXPECT_EQ(wheels.mZones[1], 5);
    // mCount counts slots, not usable zones: slot 145 brings its partner 147, yet its zone is
    // kNoMorphZone. Code walking the set must test each zone before using it as an index.
    const MorphZoneSet tyres = GetPartMorphZones(145, 0);
    EXPECT_EQ(tyres.mCount, 2);
    EXPECT_EQ(tyres.mZones[0], kNoMorphZone);
    EXPECT_EQ(tyres.mSlots[1], 147);
    EXPECT_EQ(GetPartMorphZones(kCarSlotHood, 0).mZones[0], 12);
    EXPECT_EQ(GetPartMorphZones(kCarSlotSeatLeft, 0).mZones[0], kNoMorphZone);

    // Positions 0, 3 and 18 pin the order of the table as well as its contents, so inserting a
    // slot in the middle shows up here.
    EXPECT_EQ(kKitDependentSlots[0], kCarSlotBody);
    EXPECT_EQ(kKitDependentSlots[3], 81);
    EXPECT_EQ(kKitDependentSlots[18], kCarSlotRoofScoop);
}

// Parts whose collections carry front-end records of several sizes.
class FrontEndRecords : public ::testing::Test {
protected:
    static constexpr uint32_t kClass = Attrib::StringToKey("garagetest.parts");
    static constexpr uint32_t kFull = Attrib::StringToKey("full");
    static constexpr uint32_t kShort = Attrib::StringToKey("short");
    static constexpr uint32_t kNone = Attrib::StringToKey("none");
    void SetUp() override {
        Attrib::VaultWriter w("garageparts");
        w.AddClass(kClass, 0);
        w.AddCollection(kClass, kFull);
        w.AddCollection(kClass, kShort);
        // This collection exists but is never given a record array, which makes it the case of a
        // part whose list is missing altogether, as opposed to a number past the end of a list.
        w.AddCollection(kClass, kNone);
        // kFull: record 0 names nothing, record 1 is a priced level-4 part,
        // record 2 has the name key -1 and a price above 2^31.
        std::vector<FEPartRecord> records(3);
        // Clearing the bytes first is what makes record 0 a nameless, free, level-0 part, and
        // leaves zeros in the fields that records 1 and 2 do not set.
        std::memset(records.data(), 0, records.size() * sizeof(FEPartRecord));
        records[1].mNameKey = 0x1111;
        records[1].mCarbonNameKey = 0x2222;
        records[1].mPrice = 5000;
        records[1].mLevel = 4;
        // Each option field holds its own number, so a mix-up in the option order shows which
        // field was read by mistake.
        records[1].mOption13 = 13;
        records[1].mOption14 = 14;
        records[1].mOption15 = 15;
        records[1].mOption16 = 16;
        records[1].mValueA = 0xA;
        records[1].mLogoTexture = 0x10C0;
        records[1].mValueB = 0xB;
        records[1].mValueC = 0xC;
        records[2].mNameKey = 0xFFFFFFFFu;
        records[2].mPrice = 0x90000000u;
        records[2].mLevel = 1;
        w.Define(kClass, kFrontEndRecordKey, Attrib::StringToKey("FEPartRecord"), 56, true);
        // The element size must be the same as in Define and must match the struct, since the
        // vector is handed over as raw data for three elements.
        w.SetArray(kClass, kFull, kFrontEndRecordKey, 56, 3, records.data());
        vault = std::make_unique<Attrib::Test::LoadedVault>("garageparts", w.Build());
        // A second vault whose records are only 12 bytes long.
        Attrib::VaultWriter s("garageshort");
        const uint32_t shortClass = Attrib::StringToKey("garagetest.short");
        s.AddClass(shortClass, 0);
        s.AddCollection(shortClass, kShort);
        s.Define(shortClass, kFrontEndRecordKey, Attrib::StringToKey("ShortRecord"), 12, true);
        // Three words fill the 12 bytes. Read back through FEPartRecord, the first is the name key
        // and the third, 77, is the price.
        const uint32_t shortRecord[3] = {0x3333, 0x4444, 77};
        s.SetArray(shortClass, kShort, kFrontEndRecordKey, 12, 1, shortRecord);
        shortVault = std::make_unique<Attrib::Test::LoadedVault>("garageshort", s.Build());
        // The lookup has to come after the vault is loaded, and the pointer is of use only while
        // shortVault is held by the fixture.
        shortCollection = Attrib::FindCollection(shortClass, kShort);
    }
    // The kit number doubles as the index into the collection's record array: number 1 reads
    // record 1, and number 3 in kFull is one past the end.
    const CarPart* PartOf(uint32_t collection, uint16_t number, uint16_t flags = 0) {
        CarPart& p = parts.emplace_back();
        p.Clear();
        p.mPresent = 1;
        p.mCollection = Attrib::FindCollection(kClass, collection);
        p.mKitNumber = number;
        p.mPaintFlags = flags;
        return &p;
    }
    // A deque keeps earlier elements in place when it grows at the end. PartOf hands out pointers
    // to them, which a growing vector would leave dangling.
    std::deque<CarPart> parts;
    std::unique_ptr<Attrib::Test::LoadedVault> vault, shortVault;
    const Attrib::Collection* shortCollection = nullptr;
};

TEST_F(FrontEndRecords, FieldsOptionsNamesAndMissingRecords) {
    FEPartRecord r;
    ASSERT_TRUE(ReadFrontEndRecord(*PartOf(kFull, 1), &r));
    const StandardSelectablePart part(kCarSlotHood, PartOf(kFull, 1));
    EXPECT_EQ(part.GetNameKey(), 0x1111u);
    EXPECT_EQ(part.GetLevel(), 4);
    EXPECT_EQ(part.GetRecordValueA(), 0xAu);
    EXPECT_EQ(part.GetLogoTexture(), 0x10C0u);
    EXPECT_EQ(part.GetRecordValueB(), 0xBu);
    EXPECT_EQ(part.GetRecordValueC(), 0xCu);
    // Options are not in field order: option 0 reads mOption15, 1 and 2 read mOption13 and
    // mOption14, and 3 reads mOption16. Indices -1 and 4 lie just outside and give 0.
    const int options[][2] = {{0, 15}, {1, 13}, {2, 14}, {3, 16}, {-1, 0}, {4, 0}};
    for (const auto& o : options)
        EXPECT_EQ(part.GetOptionFlag(o[0]), o[1]) << o[0];
    EXPECT_EQ(part.GetInfoKey(), kPartInfoKey);
    EXPECT_EQ(part.GetKey(), uint32_t(kCarSlotHood));
    EXPECT_EQ(part.GetTag(), kSelectablePartTag);
    // A plain part answers -1 for any shaping question asked here, while a Morphsmith part asked
    // about a zone it lacks answers 0.
    EXPECT_EQ(part.GetMorphValue(0, 0), -1.0f);

    // The carbon variant names itself by the carbon key.
    StandardSelectablePart carbon(kCarSlotHood, PartOf(kFull, 1));
    EXPECT_TRUE(carbon.SetCarbon(true));
    EXPECT_TRUE(carbon.IsCarbon());
    EXPECT_EQ(carbon.GetNameKey(), 0x2222u);

    // Name keys 0 and -1 fall back; a missing element or list reads zeros.
    EXPECT_EQ(StandardSelectablePart(kCarSlotHood, PartOf(kFull, 0)).GetNameKey(), kNoNameKey);
    EXPECT_EQ(StandardSelectablePart(kCarSlotHood, PartOf(kFull, 2)).GetNameKey(), kNoNameKey);
    // The result is false, but the output is still overwritten: r held record 1 with its price of
    // 5000, and must now read 0.
    EXPECT_FALSE(ReadFrontEndRecord(*PartOf(kFull, 3), &r));
    EXPECT_EQ(r.mPrice, 0u);
    EXPECT_FALSE(ReadFrontEndRecord(*PartOf(kNone, 0), &r));
    const StandardSelectablePart none(kCarSlotHood, PartOf(kNone, 0));
    EXPECT_EQ(none.GetNameKey(), kNoNameKey);
    EXPECT_TRUE(none.IsStockLevel());
    // A short stored record gives its bytes and zeros beyond.
    CarPart s = *PartOf(kNone, 0);
    // Only the collection is swapped; the part keeps number 0, the index of the single short
    // record.
    s.mCollection = shortCollection;
    ASSERT_TRUE(ReadFrontEndRecord(s, &r));
    EXPECT_EQ(r.mNameKey, 0x3333u);
    EXPECT_EQ(r.mPrice, 77u);
    EXPECT_EQ(r.mLevel, 0);
    EXPECT_EQ(r.mValueC, 0u);

    // Without a part every answer is empty.
    StandardSelectablePart empty(kCarSlotHood, nullptr);
    // With no part at all the key is a plain 0, unlike a part whose record has no name, which
    // gives kNoNameKey.
    EXPECT_EQ(empty.GetNameKey(), 0u);
    EXPECT_EQ(empty.GetCarPart(), nullptr);
    EXPECT_FALSE(empty.SetCarbon(true));
    EXPECT_FALSE(empty.ApplyToRideInfo(nullptr));
    EXPECT_FALSE(empty.IsSame(&part));
}

// A garage services stand-in with the unlock-all flag.
struct Unlocking final : GarageServices {
    bool UnlockAll() override { return on; }
    void RequestAchievementStats() override { ++refreshes; }
    void LogTelemetry(const char*, const char*, const char*) override {}
    bool on = false;
    int refreshes = 0;
};

TEST_F(FrontEndRecords, PricesLocksAndSameness) {
    Unlocking services;
    GarageServicesService::Scoped installed(services);
    // No session: nothing is owned but stock-level parts.
    const StandardSelectablePart level4(kCarSlotHood, PartOf(kFull, 1));
    const StandardSelectablePart stock(kCarSlotHood, PartOf(kFull, 0));
    const StandardSelectablePart huge(kCarSlotHood, PartOf(kFull, 2));
    EXPECT_EQ(level4.GetPrice(), 5000u);
    EXPECT_FALSE(level4.IsUnlocked());
    services.on = true;
    // The same part object changes its answer when the flag changes, so the lock state is asked
    // for on each call and must not be cached in the part.
    EXPECT_TRUE(level4.IsUnlocked());
    services.on = false;
    EXPECT_EQ(stock.GetPrice(), 0u);
    EXPECT_TRUE(stock.IsUnlocked());
    EXPECT_EQ(huge.GetPrice(), 0x90000000u);
    // 0x90000000 is 2,415,919,104, above the signed maximum of 2,147,483,647. Turned into a signed
    // number it would be negative and look affordable, so it has to be refused.
    EXPECT_FALSE(CanAffordAmount(huge.GetPrice()));

    // Same slot, name, number and level; a different slot or number differs.
    EXPECT_TRUE(level4.IsSame(&level4));
    const StandardSelectablePart otherSlot(kCarSlotSpoiler, PartOf(kFull, 1));
    EXPECT_FALSE(level4.IsSame(&otherSlot));
    EXPECT_FALSE(level4.IsSame(&stock));
    EXPECT_FALSE(level4.IsSame(nullptr));

    // Copies keep the tag, the part and the kind.
    std::unique_ptr<ISelectablePart> copy(level4.Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTag(), kSelectablePartTag);
    EXPECT_NE(copy->GetCarPart(), level4.GetCarPart());
    EXPECT_TRUE(copy->IsSame(&level4));
    EXPECT_FALSE(copy->IsMorphsmith());
    MorphsmithSelectablePart morph(kCarSlotHood, PartOf(kFull, 1));
    morph.SetMorphValue(3, 0.75f, 0);
    morph.SetMorphValue(3, 9.0f, 3); // ignored: zones 0-2 only
    std::unique_ptr<ISelectablePart> morphCopy(morph.Clone());
    EXPECT_TRUE(morphCopy->IsMorphsmith());
    EXPECT_EQ(morphCopy->GetMorphValue(3, 0), 0.75f);
    EXPECT_EQ(morphCopy->GetMorphValue(3, 3), 0.0f);
}

TEST_F(FrontEndRecords, ApplyingCarriesThePaintFlagAndThePairedSlot) {
    RideInfo ride;
    // A painted bumper is replaced: the new one is painted too.
    CarPart painted = *PartOf(kFull, 0, kPaintFlagBit);
    ride.SetPart(kCarSlotBumperFront, &painted, true);
    StandardSelectablePart bumper(kCarSlotBumperFront, PartOf(kFull, 1));
    ASSERT_TRUE(bumper.ApplyToRideInfo(&ride));
    ASSERT_NE(ride.GetPart(kCarSlotBumperFront), nullptr);
    EXPECT_EQ(ride.GetPart(kCarSlotBumperFront)->mKitNumber, 1);
    // The new bumper was made with no flags, so the bit can only have come from the part it
    // replaced.
    EXPECT_TRUE(ride.GetPart(kCarSlotBumperFront)->mPaintFlags & kPaintFlagBit);
    // An unpainted slot stays unpainted; the paired slot gets its part.
    StandardSelectablePart wheel(kCarSlotWheelFront, PartOf(kFull, 1, kCarbonBit));
    CarPart rear = *PartOf(kFull, 2);
    wheel.SetSecondary(kCarSlotWheelRear, &rear);
    ASSERT_TRUE(wheel.ApplyToRideInfo(&ride));
    // Comparing the whole flag word shows two things at once: no paint bit was added, and the
    // part's own carbon bit survived.
    EXPECT_EQ(ride.GetPart(kCarSlotWheelFront)->mPaintFlags, kCarbonBit);
    EXPECT_EQ(ride.GetPart(kCarSlotWheelRear)->mKitNumber, 2);
    EXPECT_FALSE(bumper.ApplyToRideInfo(nullptr));

    // Morph values of the part's zone go into the configuration.
    MorphsmithSelectablePart hood(kCarSlotHood, PartOf(kFull, 1));
    hood.SetMorphValue(2, 0.5f, 0);
    ASSERT_TRUE(hood.ApplyToRideInfo(&ride));
    // The value was set in the part's own zone 0, which for a hood lands in the car's zone 12; the
    // value index 2 is kept.
    EXPECT_EQ(ride.mMorphZones[12].mValues[2], 0.5f);
    EXPECT_TRUE(ride.mMorphZones[12].mChanged);
    // A slot without a zone keeps its values to itself.
    MorphsmithSelectablePart seat(kCarSlotSeatLeft, PartOf(kFull, 1));
    seat.SetMorphValue(0, 0.9f, 0);
    // Having no zone is not a failure, so applying still returns true. A fresh configuration lets
    // the loop require zeros in every zone.
    RideInfo clean;
    ASSERT_TRUE(seat.ApplyToRideInfo(&clean));
    for (const MorphZone& z : clean.mMorphZones)
        EXPECT_EQ(z.mValues[0], 0.0f);
}

TEST_F(FrontEndRecords, PaintsAndVinylLayers) {
    RideInfo ride;
    CarPart swatch = *PartOf(kFull, 1), paint = *PartOf(kFull, 0);
    PaintSelectablePart body(kCarSlotBodyPaintSwatch, &swatch, kCarSlotBodyPaint, &paint, 6, 4);
    // The swatch's record carries a price of 5000, but a paint choice is free regardless.
    EXPECT_EQ(body.GetPrice(), 0u);
    EXPECT_EQ(body.GetCartDescriptionKey(), body.GetNameKey());
    PaintRecord record;
    ASSERT_TRUE(body.GetPaintRecord(&record));
    EXPECT_EQ(record.mSaturation, 6);
    EXPECT_EQ(record.mBrightness, 4);
    ASSERT_TRUE(body.ApplyToRideInfo(&ride));
    EXPECT_EQ(ride.GetPart(kCarSlotBodyPaintSwatch)->mKitNumber, 1);
    EXPECT_EQ(ride.GetPart(kCarSlotBodyPaint)->mKitNumber, 0);
    // Without its paint-type part nothing is applied.
    PaintSelectablePart half(kCarSlotBodyPaintSwatch, &swatch, kCarSlotBodyPaint, nullptr, 0, 0);
    EXPECT_FALSE(half.ApplyToRideInfo(&ride));
    // Different steps are different choices.
    PaintSelectablePart other(kCarSlotBodyPaintSwatch, &swatch, kCarSlotBodyPaint, &paint, 6, 5);
    // The two differ only in brightness, 4 against 5, so the identity key has to take in the steps
    // as well as the swatch.
    EXPECT_NE(body.GetIdentityKey(), other.GetIdentityKey());

    // A vinyl layer past the list's end adds layers up to it, with its
    // colour bytes from the steps.
    CarPart vinyl = *PartOf(kFull, 1);
    VinylSelectablePart layer(2, &vinyl, 0);
    layer.mColours[1].mSwatch = *PartOf(kFull, 0);
    layer.mColours[1].mSaturation = 6;
    layer.mColours[1].mBrightness = 4;
    layer.mMirror = 1;
    EXPECT_EQ(layer.GetKey(), kVinylKey);
    EXPECT_EQ(layer.GetSlot(), kCarSlotVectorVinyl);
    EXPECT_FALSE(layer.IsUnlocked());
    ASSERT_TRUE(layer.ApplyToRideInfo(&ride));
    // Layer 2 is applied to an empty list, so layers 0 and 1 are created beneath it and the count
    // becomes 3.
    EXPECT_EQ(ride.GetVinylLayerCount(), 3);
    EXPECT_EQ(ride.GetVinylLayerColourByteA(2, 1), 138);
    EXPECT_EQ(ride.GetVinylLayerColourByteB(2, 1), 128);
    EXPECT_TRUE(ride.IsVinylLayerMirrored(2));
    // The one-paint list takes the first colour only.
    VinylSelectablePart decal(0, &vinyl, 1);
    decal.mColours[0].mSwatch = *PartOf(kFull, 0);
    decal.mColours[0].mSaturation = 13;
    ASSERT_TRUE(decal.ApplyToRideInfo(&ride));
    // The last constructor argument picks the list: 1 goes to the secondary layers, and the three
    // layers made above are in the other one. Saturation step 13 is stored as byte 0.
    EXPECT_EQ(ride.GetSecondaryVinylLayerCount(), 1);
    EXPECT_EQ(ride.GetSecondaryVinylLayerByteA(0), 0);
    // Layers 20 and above do not exist; a layer without a vinyl does nothing.
    VinylSelectablePart tooFar(20, &vinyl, 0);
    EXPECT_FALSE(tooFar.ApplyToRideInfo(&ride));
    VinylSelectablePart noVinyl(0, nullptr, 0);
    EXPECT_FALSE(noVinyl.ApplyToRideInfo(&ride));
    EXPECT_EQ(noVinyl.GetIdentityKey(), 0xFFFFFFFFu);
    EXPECT_EQ(noVinyl.GetNameKey(), kNoNameKey);

    // Groups apply their members and replace a member of the same key.
    GroupSelectablePart group(kBodyPaintGroupKey);
    // The return value tells whether a member was replaced, not whether the call worked: the first
    // add gives false, and the second, with the same key but other steps, gives true and leaves
    // the size at 1.
    EXPECT_FALSE(group.AddOrReplace(&body));
    EXPECT_TRUE(group.AddOrReplace(&other));
    EXPECT_EQ(group.Members().size(), 1u);
    EXPECT_EQ(group.FindMember(kCarSlotBodyPaintSwatch)->GetIdentityKey(), other.GetIdentityKey());
    EXPECT_EQ(group.FindMember(kCarSlotHood), nullptr);
    EXPECT_EQ(group.GetKey(), kBodyPaintGroupKey);
    EXPECT_EQ(group.GetSlot(), kNoSlot);
    std::unique_ptr<ISelectablePart> copy(group.Clone());
    EXPECT_TRUE(copy->ApplyToRideInfo(&ride));
}

} // namespace

namespace {

// The part lists of the test car from its part pack.
TEST(GaragePartLists, OffersPlainAndCarbonPartsWithModels) {
    CarTest::PackWorld world;
    ASSERT_TRUE(world.Loaded());
    const struct {
        int slot;
        bool carbon;
        int expected;
    } cases[] = {
        {kCarSlotBumperFront, false, 1},
        {kCarSlotBumperFront, true, 2}, // the kit-0 bumper and its carbon variant
        {kCarSlotSpoiler, true, 0},     // the spoiler has no model: not offered
    };
    for (const auto& c : cases) {
        SelectablePartList list;
        BuildPartList(&list, c.slot, c.carbon, kNoSlot, "TESTCAR");
        EXPECT_EQ(list.Count(), c.expected) << c.slot << " " << c.carbon;
        int carbon = 0;
        for (ISelectablePart* p = list.First(); p != nullptr; p = p->mNext) {
            EXPECT_TRUE(p->IsMorphsmith());
            EXPECT_EQ(p->GetSlot(), c.slot);
            carbon += p->IsCarbon() ? 1 : 0;
        }
        // Each carbon variant comes beside its plain part, so half the expected rows are carbon: 1
        // of 2 for the bumper, and 0 when variants are not asked for.
        EXPECT_EQ(carbon, c.carbon ? c.expected / 2 : 0);
    }
    // Body kits: type 1 number 0 first, then the type 2 and type 3 numbers.
    SelectablePartList kits;
    BuildBodyKitList(&kits, "TESTCAR");
    // This must stop the test on an empty list, because the lines below use First() without a null
    // check.
    ASSERT_GE(kits.Count(), 1);
    // For a body kit part, mPaintFlags holds the kit's type rather than paint bits, so 1 here
    // means type 1.
    EXPECT_EQ(kits.First()->GetCarPart()->mPaintFlags, 1);
    EXPECT_EQ(kits.First()->GetCarPart()->mKitNumber, 0);
    EXPECT_EQ(kits.First()->GetSlot(), kCarSlotBody);
}

} // namespace
