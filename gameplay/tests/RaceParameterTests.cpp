/*
 * Checks how a race's settings are encoded, read and customised: the tables from race type to
 * kind, mode and score format, the 16-bit decimal packing, and parameters read from attribute
 * data, from a packed record or through an altered copy. The first two tests call free functions
 * and need no setup. The others share a fixture that loads a small core image, completes
 * initialisation and publishes the manager before a race is built from its keys. The custom race
 * test alters copies and then looks back at the template to see that it kept its own values.
 */
#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/tests/RaceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

using namespace RaceTest;

TEST(RaceTypes, KindsModesAndScoreFormats) {
    // A kind of -1 marks a type without a kind, such as 15, which still has mode 1. Types can
    // share a kind, as 33 and 35 share kind 3, so RaceTypeFromKind needs a sub-type as well.
    struct {
        int type, kind, mode, format;
    } cases[] = {
        {0, 1, 2, 1},  {5, 2, 2, 2},   {15, -1, 1, 0}, {22, -1, 3, 0}, {33, 3, 0, 1}, {34, 2, 0, 2},
        {35, 3, 0, 1}, {-1, -1, 0, 0}, {32, -1, 0, 0}, {19, 7, 3, 3},  {23, 8, 4, 3}, {31, 10, 4, 3},
    };
    for (auto c : cases) {
        EXPECT_EQ(RaceTypeToRaceKind(c.type), c.kind) << c.type;
        EXPECT_EQ(RaceTypeToRaceMode(c.type), c.mode) << c.type;
        EXPECT_EQ(GetScoreFormat(c.type), c.format) << c.type;
    }
    EXPECT_EQ(RaceTypeFromKind(3, 1), 7);
    EXPECT_EQ(RaceTypeFromKind(10, 2), 31);
    EXPECT_EQ(RaceTypeFromKind(0, 1), 0) << "a kind outside 1..10 gives sub-type - 1";
}

TEST(CompactDecimal, ThreeDigitsAndABoundedExponent) {
    struct {
        float x;
        uint16_t packed;
        float decoded;
    } cases[] = {
        {0.0f, 0x0000, 0.0f},
        {0.5f, 0x3E9D, 0.5f},
        {1234.5f, 0x0F61, 1230.0f},
        {-2.5f, uint16_t((uint32_t(-250) << 5) | 0x1E), -2.5f},
    };
    for (auto c : cases) {
        EXPECT_EQ(EncodeCompactDecimal(c.x), c.packed) << c.x;
        EXPECT_FLOAT_EQ(DecodeCompactDecimal(c.packed), c.decoded) << c.x;
    }
    // The exponent never leaves -16..15 and no float reaches an undefined
    // integer conversion.
    const float extremes[] = {1e-30f,
                              3e-15f,
                              1e30f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    for (float x : extremes) {
        const uint16_t v = EncodeCompactDecimal(x);
        const float back = DecodeCompactDecimal(v);
        // NaN is tested first because its comparison with 1 is false, which would send it to the
        // small-value branch.
        if (std::isnan(x)) {
            EXPECT_EQ(v, 0);
        } else if (std::fabs(x) > 1) {
            // Too large a value saturates at mantissa 999 and exponent 15. Comparing absolute
            // values lets both infinities share the check.
            EXPECT_EQ(v & 0x1F, 15) << x;
            EXPECT_NEAR(std::fabs(back), 999e15f, 1e12f) << x;
        } else {
            // 16 is the five-bit pattern of exponent -16. 3e-15 survives as 30e-16, while 1e-30
            // has no digit left at that scale and decodes to 0.
            EXPECT_EQ(v & 0x1F, 16) << x;
            EXPECT_NEAR(back, x < 1e-20f ? 0.0f : 3e-15f, 2e-16f) << x;
        }
    }
    // Out-of-range values clamp to the int limits; in-range ones drop the fraction toward zero, so
    // -2.9 gives -2 where a floor would give -3.
    EXPECT_EQ(TruncateToInt(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(TruncateToInt(1e20f), INT32_MAX);
    EXPECT_EQ(TruncateToInt(-1e20f), INT32_MIN);
    EXPECT_EQ(TruncateToInt(-2.9f), -2);
}

class RaceParameters : public ::testing::Test {
protected:
    void SetUp() override {
        mData = std::make_unique<GManagerBase>();
        ASSERT_TRUE(mData->LoadCoreFromImage(GameplayData::WriteDataFile({RaceCore()}), 0));
        ASSERT_TRUE(mData->CompleteInitialisation());
        // Published last, since a failed ASSERT_TRUE leaves SetUp early. GRaceParameters receives
        // just a key and a record, so the data has to be published before one is built.
        PublishGameplayData(mData.get());
    }
    void TearDown() override {
        // Unpublished before the manager is destroyed, so the published pointer does not outlive
        // it. Garbage is collected once the manager is gone.
        PublishGameplayData(nullptr);
        mData.reset();
        Attrib::Database::Get().CollectGarbage();
    }
    std::unique_ptr<GManagerBase> mData;
};

TEST_F(RaceParameters, PacksItsRecordOnce) {
    RaceRecord record;
    // The fill pattern makes a field that the constructor failed to write show up as 0xEE bytes
    // instead of a plausible zero.
    std::memset(&record, 0xEE, sizeof(record));
    GRaceParameters race(kRaceA, &record);
    // The stored ID is cut to nine characters, but the hash below covers the whole name, so
    // hashing the stored text would not reproduce it.
    EXPECT_STREQ(record.eventID, "sf.1.1.lo");
    EXPECT_EQ(record.eventIDHash, Attrib::StringToKey("sf.1.1.long1"));
    EXPECT_EQ(record.eventIDHash, 0x0EC68E8Bu);
    EXPECT_EQ(record.collectionKey, kRaceA);
    EXPECT_EQ(record.parentKey, kRaceRoot);
    EXPECT_EQ(record.raceType, 7);
    EXPECT_EQ(record.numLaps, 4);
    EXPECT_EQ(record.compactValue, 0x0F61);
    EXPECT_EQ(record.hundredthsValue, 28) << "truncated, not rounded";
    EXPECT_EQ(record.flags, 0x00000101u);
    EXPECT_FLOAT_EQ(record.raceLength, 10000.0f) << "a lap race is laps times the layout length";
    EXPECT_EQ(record.trackLayoutKey, kLayout);
    EXPECT_EQ(record.trackKey, kTrack);
    EXPECT_FLOAT_EQ(record.recordScore, 1000.0f);

    // With a record the accessors read it alone.
    record.numLaps = 9;
    // The attribute data still says 4 laps, so reading 9 shows that the value comes from the
    // record.
    EXPECT_EQ(race.GetNumLaps(), 9);
    EXPECT_FLOAT_EQ(race.GetFloatAttribD8BAA07B(), 1230.0f);
    EXPECT_FLOAT_EQ(race.GetFloatAttribF9120D73(), 0.28f) << "a float slightly below 0.29 is stored as 28";
    EXPECT_EQ(race.GetRaceType(), 7);
    EXPECT_TRUE(race.IsFlag6A9A6F5B());
    EXPECT_EQ(race.GetScoreFormat(), 1);

    // Without a record the accessors answer from the attribute data, and a missing layout yields a
    // length of 0.
    GRaceParameters plain(kRaceB, nullptr);
    EXPECT_EQ(plain.GetRaceType(), 0) << "kind 1, sub-type 0";
    EXPECT_EQ(plain.GetNumOpponents(), 0);
    EXPECT_FLOAT_EQ(plain.GetRaceLength(), 0.0f) << "no layout";
    // A key with no collection behind it gives type -1 and a null event ID, so callers must check
    // the ID before using it.
    GRaceParameters missing(0x5000DEAD, nullptr);
    EXPECT_EQ(missing.GetRaceType(), -1);
    EXPECT_EQ(missing.GetEventID(), nullptr);
}

TEST_F(RaceParameters, CheckpointsForwardAndReversed) {
    GRaceParameters race(kRaceA, nullptr);
    ASSERT_EQ(race.GetNumCheckpoints(), 3);
    Vector3 p{}, d{};
    race.GetCheckpointPosition(0, p);
    EXPECT_FLOAT_EQ(p.x, -20.0f);
    EXPECT_FLOAT_EQ(p.y, 30.0f);
    EXPECT_FLOAT_EQ(p.z, 10.0f);
    race.GetCheckpointDirection(0, d);
    EXPECT_NEAR(d.x, 0.0f, 1e-6f);
    EXPECT_NEAR(d.z, 1.0f, 1e-6f);
    EXPECT_EQ(race.GetCheckpointIndex(kCheckpoint[0]), 0);
    EXPECT_EQ(race.GetCheckpointIndex(kCheckpoint[2]), 2);
    EXPECT_EQ(race.GetCheckpointIndex(kFinishKey), 3) << "the finish follows the checkpoints";
    // An unknown key gives 0, which is also the first checkpoint's index, so a result of 0 does
    // not prove a match.
    EXPECT_EQ(race.GetCheckpointIndex(0x12345678), 0);
    EXPECT_TRUE(race.HasFinish());
    race.GetStartPosition(p);
    EXPECT_FLOAT_EQ(p.x, -60.0f);
    // p still holds the start position with x = -60, so reading 0 shows that the call overwrites
    // its output even for a bad index.
    race.GetCheckpointPosition(7, p);
    EXPECT_FLOAT_EQ(p.x, 0.0f) << "past the end: the zero vector";

    GRaceCustom reversed(race);
    reversed.SetReversed(true);
    reversed.GetCheckpointPosition(0, p);
    EXPECT_FLOAT_EQ(p.z, 30.0f) << "index 0 is the last checkpoint";
    Vector3 forward{}, back{};
    // Reversed index 0 maps to forward index 2 of the three checkpoints, and the direction is
    // negated because that checkpoint is now crossed the other way.
    race.GetCheckpointDirection(2, forward);
    reversed.GetCheckpointDirection(0, back);
    EXPECT_NEAR(back.x, -forward.x, 1e-5f);
    EXPECT_NEAR(back.z, -forward.z, 1e-5f);
    reversed.GetStartPosition(p);
    EXPECT_FLOAT_EQ(p.x, -60.0f) << "the start is not reversed";
}

TEST_F(RaceParameters, CustomRacesFillOpponentsAndClampTheirSettings) {
    GRaceParameters templ(kRaceA, nullptr);
    GRaceParameters empty(kRaceB, nullptr);
    struct {
        const GRaceParameters* from;
        int wanted;
        std::vector<uint32_t> opponents;
    } cases[] = {
        {&templ,
         7,
         {kOpponent[0], kOpponent[1], kOpponent[2], kOpponent[0], kOpponent[1], kOpponent[2], kOpponent[0]}},
        {&empty, 2, {GRaceParameters::kDefaultOpponent, GRaceParameters::kDefaultOpponent}},
        {&templ, 12, std::vector<uint32_t>(8, 0)},
        {&templ, 3, {kOpponent[0], kOpponent[1], kOpponent[2]}},
    };
    // Three template opponents repeat in order to fill 7 places, ending on the first again. A
    // template without opponents is filled with the default key, and a request for 12 is cut to 8.
    for (const auto& c : cases) {
        GRaceCustom custom(*c.from);
        // The copy has a collection key of its own, which keeps its edits apart from the
        // template's.
        EXPECT_NE(custom.GetCollectionKey(), c.from->GetCollectionKey());
        EXPECT_TRUE(custom.GetRecord()->flags & kRaceFlagCustom);
        custom.SetNumOpponents(c.wanted);
        custom.PrepareForRace();
        EXPECT_EQ(custom.GetWantedOpponents(), int(c.opponents.size())) << c.wanted;
        Attrib::Attribute list = custom.GetInstance()->Get(GRaceParameters::kOpponents);
        ASSERT_EQ(list.GetLength(), c.opponents.size()) << c.wanted;
        // The eight zeros listed for this case supply just the expected length, so their values
        // are not compared.
        if (c.wanted == 12) continue;
        for (uint32_t i = 0; i < c.opponents.size(); ++i)
            EXPECT_EQ(*static_cast<uint32_t*>(list.GetElementPointer(i)), c.opponents[i])
                << c.wanted << " " << i;
    }
    EXPECT_EQ(templ.GetNumOpponents(), 3) << "the template is untouched";

    GRaceCustom custom(templ);
    struct {
        int in, stored;
    } c64[] = {{150, 100}, {-5, 0}, {42, 42}};
    for (auto c : c64) {
        custom.SetIntAttribC64BC341(c.in);
        EXPECT_EQ(custom.GetIntAttribC64BC341(), c.stored);
    }
    struct {
        int level, stored, readBack;
    } levels[] = {{0, 33, 0}, {1, 66, 1}, {2, 100, 2}, {3, 0, 0}};
    for (auto c : levels) {
        custom.SetLevel88A7E3BE(c.level);
        EXPECT_EQ(custom.GetLevel88A7E3BE(), c.readBack) << c.level;
    }
    // 67 lies just above the 66 listed for level 1 and already reads as level 2, so a level is
    // found by range and not by an exact match.
    custom.SetIntAttrib(0x88A7E3BEu, 67);
    EXPECT_EQ(custom.GetLevel88A7E3BE(), 2);
    custom.SetNumLaps(2);
    EXPECT_EQ(custom.GetNumLaps(), 2);
    custom.SetPracticeMode(true);
    EXPECT_TRUE(custom.IsPracticeMode());
    EXPECT_FALSE(templ.IsPracticeMode());
    custom.PrepareForRace();
    EXPECT_EQ(custom.GetInstance()->Get(GRaceCustom::kAttribE4211F4F).IsMutable(), true)
        << "the held value is written to the custom race";
}

} // namespace
