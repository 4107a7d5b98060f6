/*
 * Checks the binary section in which a career is saved: its exact layout, its reading back, and
 * how damaged, oversized or mismatched data is handled. Save gathers the career's own entries plus
 * vehicle slots, track counts, movie flags and the current hub from a parts service, and writes
 * them at aligned offsets; Load takes the same path backwards. FakeParts stands on the other side
 * of that service, feeding Save and catching what Load hands out. Offsets in the tests count from
 * the start of the section.
 */
#include "gameplay/GCareer.h"
#include "gameplay/GHub.h"
#include "gameplay/tests/CareerFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace CareerTest;

class FakeParts final : public CareerSectionParts {
public:
    void GetVehicleSlots(std::vector<CareerVehicleSlot>& out) override { out = slots; }
    void SetVehicleSlots(const std::vector<CareerVehicleSlot>& in) override { restored = in; }
    // The size comes from the member array; the parameter is only a pointer, despite its [4].
    void GetTrackRecordCounts(uint32_t out[4]) override { std::memcpy(out, counts, sizeof(counts)); }
    void SetTrackRecordCounts(const uint32_t in[4]) override { std::memcpy(counts, in, sizeof(counts)); }
    uint8_t GetEliteMovieFlags() override { return elite; }
    void SetEliteMovieFlags(uint8_t f) override { elite = f; }
    void ClearMovieQueue() override { ++movieClears; }
    GHub* CurrentHub() override { return hub; }
    int GameFlowState() override { return flow; }
    bool BootedIntoCareer() override { return booted; }
    // Kept apart so that slots handed out by Load cannot be mistaken for those fed to Save. The
    // counts and elite flags use one field both ways, so a test must clear them before loading.
    std::vector<CareerVehicleSlot> slots, restored;
    uint32_t counts[4] = {};
    uint8_t elite = 0;
    int movieClears = 0;
    GHub* hub = nullptr;
    // Any state other than 3 lets Save capture the current hub; 6 is the one used here.
    int flow = 6;
    bool booted = false;
};

// The data is filled to its maximum whatever the length says, as a slot takes its full space in
// the section.
CareerVehicleSlot Slot(uint32_t car, int player, uint32_t length, uint8_t fill) {
    return {car, player, length, std::vector<uint8_t>(CareerVehicleSlot::kMaxData, fill)};
}

// Copies the bytes because a vector position need not be aligned for a 32-bit read. The caller
// must leave four bytes from that position.
uint32_t At32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

class CareerSection : public CareerData {
protected:
    void SetUp() override {
        CareerData::SetUp();
        // Tests pick hubs by index, so the order matters: 1 is the points hub, 2 the challenge
        // hub, 3 the custom hub. The hub table in the section keeps this order too.
        for (uint32_t key : {kHubOneAtATime, kHubPoints, kHubChallenge, kHubCustom, kHubNoAttributes})
            mHubs.push_back(std::make_unique<GHub>(key));
        for (uint32_t key : {kTier, kNextTier})
            mTiers.push_back(std::make_unique<GTier>(key));
    }
    void TearDown() override {
        mHubs.clear();
        mTiers.clear();
        CareerData::TearDown();
    }
    // Uses the first tiers of the list, so the number must not exceed 2. Careers made here share
    // the fixture's hubs and tiers through raw pointers and must be gone before TearDown clears
    // them; as locals of a test they are.
    std::unique_ptr<GCareer> MakeCareer(size_t tiers) {
        std::vector<GHub*> hubs;
        for (auto& h : mHubs)
            hubs.push_back(h.get());
        std::vector<GTier*> t;
        for (size_t i = 0; i < tiers; ++i)
            t.push_back(mTiers[i].get());
        return std::make_unique<GCareer>(hubs, t);
    }
    std::vector<std::unique_ptr<GHub>> mHubs;
    std::vector<std::unique_ptr<GTier>> mTiers;
    FakeParts mParts;
    CareerSectionPartsService::Scoped mInstalled{mParts};
};

// A multiple of 16, so an offset aligned within the section is aligned within the block as well.
constexpr uint32_t kStart = 0x100; // the section starts aligned in the block

TEST_F(CareerSection, WorkedLayoutWritesAndReadsBack) {
    std::unique_ptr<GCareer> career = MakeCareer(2);
    GHub& hub = *mHubs[1];
    hub.AwardEventPoints(0, kGripLap, 4200, 1);
    mParts.hub = &hub;
    mParts.slots = {Slot(0xCA01u, 1, 300, 0x5A)};
    const uint32_t counts[4] = {1, 3, 4, 2};
    std::memcpy(mParts.counts, counts, sizeof(counts));
    mParts.elite = 0x08;
    career->FindTierEntry(kTier)->flags = CareerTierEntry::kUnlocked;
    mTiers[0]->IncrementHubWon();
    career->FindHubEntry(kHubChallenge)->flags = 0x20A;
    career->FindHubEntry(kHubChallenge)->value = 77;
    career->SavedBlock().drift = {5, 2};

    // Filled with 0xCC so that bytes Save never touched can be told from zeros it wrote as
    // padding.
    std::vector<uint8_t> block(0x10000, 0xCC);
    uint32_t size = 0;
    ASSERT_TRUE(career->Save(block.data() + kStart, block.data(), GCareer::kSectionLimit, &size));
    // marker, skip to 16; saved block 208; slots from 224: count, one slot of
    // 15252 bytes ending aligned at 15488; tiers (2 x 20); hubs from 15536
    // (5 x 12); the movie section from 15600 (count + 320, to 15936); tail.
    const size_t s = kStart;
    // The tail holds four counts and one flag word, 15936 + 16 + 4 = 15956, rounded up to 16 gives
    // 15968.
    EXPECT_EQ(size, 15968u);
    EXPECT_EQ(block[s], 206);
    EXPECT_EQ(block[s + 1], 0);
    EXPECT_EQ(At32(block, s + 16 + 8), 5u) << "drift events finished";
    EXPECT_EQ(At32(block, s + 16 + 32), kHubPoints) << "saved hub key";
    EXPECT_EQ(At32(block, s + 16 + 32 + 8), 4200u) << "saved hub points";
    EXPECT_EQ(At32(block, s + 16 + 32 + 140), kGripLap) << "saved hub done list";
    // After the count, a slot is key, player and length (12 bytes) and then 15240 bytes of data,
    // though only 300 are in use: 228 + 12 + 15240 = 15480, aligned to 15488.
    EXPECT_EQ(At32(block, s + 224), 1u);
    EXPECT_EQ(At32(block, s + 228), 0xCA01u);
    EXPECT_EQ(At32(block, s + 236), 300u);
    EXPECT_EQ(block[s + 240], 0x5A);
    EXPECT_EQ(At32(block, s + 15488), 2u);
    EXPECT_EQ(At32(block, s + 15492), kTier);
    EXPECT_EQ(At32(block, s + 15492 + 12), 1u) << "won count";
    EXPECT_EQ(At32(block, s + 15536), 5u);
    // Hub records are 12 bytes, so the third one, the challenge hub, starts 24 bytes into the
    // table, with its flags 4 bytes further on.
    EXPECT_EQ(At32(block, s + 15540 + 24), kHubChallenge);
    EXPECT_EQ(At32(block, s + 15540 + 28), 0x20Au);
    EXPECT_EQ(At32(block, s + 15600), 0u) << "no movies played";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(At32(block, s + 15936 + 4 * size_t(i)), counts[i]);
    // A single byte in the parts interface, but stored as a full 32-bit word.
    EXPECT_EQ(At32(block, s + 15952), 0x08u);
    EXPECT_EQ(block[s + size], 0xCC) << "nothing past the section";
    for (size_t i = s + 15956; i < s + size; ++i)
        ASSERT_EQ(block[i], 0) << i;

    // Assigning keeps the object's address, so the installed service still reaches it, now empty.
    // With a new points hub as well, the 4200 points below can only come from the block.
    mParts = FakeParts();
    mHubs[1] = std::make_unique<GHub>(kHubPoints);
    std::unique_ptr<GCareer> loaded = MakeCareer(2);
    ASSERT_TRUE(loaded->Load(block.data() + kStart, block.data(), GCareer::kSectionLimit));
    EXPECT_EQ(mHubs[1]->GetPlayerScore(0), 4200u) << "the saved hub takes its state";
    EXPECT_EQ(mTiers[0]->GetHubWonCount(), 1u);
    EXPECT_EQ(mTiers[0]->GetPreviousWon(), 1u);
    ASSERT_EQ(mParts.restored.size(), 1u);
    EXPECT_EQ(mParts.restored[0].length, 300u);
    EXPECT_EQ(mParts.counts[2], 4u);
    EXPECT_EQ(mParts.elite, 0x08);

    // Saved again from the loaded state, the section is the same.
    mParts.hub = mHubs[1].get();
    mParts.slots = mParts.restored;
    std::vector<uint8_t> again(0x10000, 0xCC);
    uint32_t size2 = 0;
    ASSERT_TRUE(loaded->Save(again.data() + kStart, again.data(), GCareer::kSectionLimit, &size2));
    ASSERT_EQ(size2, size);
    EXPECT_EQ(std::memcmp(block.data() + s, again.data() + s, size), 0);
}

TEST_F(CareerSection, MoreTiersSavedThanPresentStillReadsHubEntries) {
    std::unique_ptr<GCareer> career = MakeCareer(2);
    career->FindHubEntry(kHubCustom)->flags = CareerHubEntry::kUnlocked | CareerHubEntry::kCompleted;
    career->FindTierEntry(kNextTier)->won = 9;
    std::vector<uint8_t> block(0x10000, 0);
    uint32_t size = 0;
    ASSERT_TRUE(career->Save(block.data() + kStart, block.data(), GCareer::kSectionLimit, &size));

    // The block holds two tier records but this career has one tier. Load must step over the extra
    // record by the saved count, or it would look for the hub table too early.
    std::unique_ptr<GCareer> fewer = MakeCareer(1);
    ASSERT_TRUE(fewer->Load(block.data() + kStart, block.data(), GCareer::kSectionLimit));
    ASSERT_EQ(fewer->TierEntries().size(), 1u);
    EXPECT_EQ(fewer->TierEntries()[0].tierKey, kTier);
    EXPECT_EQ(fewer->FindHubEntry(kHubCustom)->flags, 0x00Au);
    EXPECT_EQ(fewer->FindHubEntry(kHubPoints)->hubKey, kHubPoints);
}

TEST_F(CareerSection, DamagedSectionsAreRefusedAndLeaveTheCareerReset) {
    std::unique_ptr<GCareer> career = MakeCareer(2);
    mParts.hub = mHubs[1].get();
    mParts.slots = {Slot(1, 0, 10, 1), Slot(2, 1, 20, 2)};
    std::vector<uint8_t> good(0x10000, 0);
    uint32_t size = 0;
    ASSERT_TRUE(career->Save(good.data() + kStart, good.data(), GCareer::kSectionLimit, &size));
    // Two slots end aligned at 30752; tiers there, hubs at 30800, movies at 30864.
    const size_t s = kStart;
    const uint32_t tiersAt = 30752, hubsAt = 30800;
    ASSERT_EQ(At32(good, s + tiersAt), 2u);
    ASSERT_EQ(At32(good, s + hubsAt), 5u);

    // The offset 0 means overwrite the marker byte, 1 means change nothing and only shorten the
    // limit; any other value is where a 32-bit word is replaced.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        uint32_t limit;
    } cases[] = {
        {"marker", 0, 205, GCareer::kSectionLimit},
        {"eleven slots", 224, 11, GCareer::kSectionLimit},
        {"slot data too long", 228 + 8, 15241, GCareer::kSectionLimit},
        {"tier count past the section", tiersAt, 0x0FFFFFFFu, GCareer::kSectionLimit},
        {"hub count past the section", hubsAt, 0xFFFFFFFFu, GCareer::kSectionLimit},
        {"movie count past the section", hubsAt + 64, 0x40000000u, GCareer::kSectionLimit},
        {"section cut inside its last word", 1, 0, size - 13},
        {"section cut in the slots", 1, 0, 300},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = good;
        if (c.at == 0)
            b[s] = uint8_t(c.value);
        else if (c.at != 1)
            std::memcpy(&b[s + c.at], &c.value, 4);
        std::unique_ptr<GCareer> target = MakeCareer(2);
        // Gives the target some progress first, so the checks show that a refused load resets the
        // career and does not merely leave it alone.
        target->FindHubEntry(kHubOneAtATime)->flags = 0x2;
        target->SavedBlock().careerStarted = 1;
        mParts.restored.clear();
        EXPECT_FALSE(target->Load(b.data() + s, b.data(), c.limit)) << c.what;
        EXPECT_EQ(target->FindHubEntry(kHubOneAtATime)->flags, 0u) << c.what;
        EXPECT_FALSE(target->IsCareerStarted()) << c.what;
        // Holds even where the damage lies behind the slots, as with the movie count: slots may be
        // handed out only once the rest has been read.
        EXPECT_TRUE(mParts.restored.empty()) << c.what;
    }
}

TEST_F(CareerSection, SlotsThatDoNotFitAreLeftOut) {
    std::unique_ptr<GCareer> career = MakeCareer(2);
    mParts.hub = mHubs[1].get();
    for (uint32_t i = 0; i < 10; ++i)
        mParts.slots.push_back(Slot(0x100 + i, 0, CareerVehicleSlot::kMaxData, uint8_t(i)));
    std::vector<uint8_t> block(0x10000 + 0x100, 0xCC);
    uint32_t size = 0;
    ASSERT_TRUE(career->Save(block.data() + kStart, block.data(), GCareer::kSectionLimit, &size));
    EXPECT_LE(size, GCareer::kSectionLimit);
    // The first slot ends at 15488 and each further one adds 15264, so four end at 61280; with the
    // 480 bytes that follow, the section is 61760 long. A fifth would end at 76544, past the limit
    // of 64512.
    EXPECT_EQ(At32(block, kStart + 224), 4u) << "four slots of 15264 bytes fit in 0xFC00";
    EXPECT_EQ(block[kStart + GCareer::kSectionLimit], 0xCC);
    std::unique_ptr<GCareer> loaded = MakeCareer(2);
    ASSERT_TRUE(loaded->Load(block.data() + kStart, block.data(), GCareer::kSectionLimit));
    ASSERT_EQ(mParts.restored.size(), 4u);
    // The slots kept are the first ones in their given order, so the fourth has key 0x103 and fill
    // 3.
    EXPECT_EQ(mParts.restored[3].carKey, 0x103u);
    EXPECT_EQ(mParts.restored[3].data[100], 3);

    std::vector<uint8_t> small(0x400, 0xCC);
    // The parts around the slots need 224 + 480 = 704 bytes, more than the limit of 512, though
    // the buffer has 1024. Save must know this before its first write, as the untouched byte
    // shows.
    EXPECT_FALSE(career->Save(small.data() + 0x10, small.data(), 0x200, &size)) << "not even the rest fits";
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(small[0x10], 0xCC) << "nothing written";
}

TEST_F(CareerSection, SavedHubIsCapturedOnlyOutsideFlowStateThree) {
    std::unique_ptr<GCareer> career = MakeCareer(2);
    mHubs[1]->AwardEventPoints(0, kGripLap, 1500, 2);
    mParts.hub = mHubs[1].get();
    mParts.slots = {Slot(1, 0, 10, 1)};
    struct {
        int flow;
        bool booted;
        uint32_t hubKey, slots;
        uint8_t started;
    } cases[] = {{3, true, 0, 0, 0}, {6, false, kHubPoints, 1, 0}, {6, true, kHubPoints, 1, 1}};
    // The reset keeps a hub key or started flag of one row out of the next. State 3 saves no hub,
    // no slots and no started flag even when booted into the career; in state 6 the flag follows
    // booted.
    for (auto c : cases) {
        career->ResetCareer();
        mParts.flow = c.flow;
        mParts.booted = c.booted;
        std::vector<uint8_t> block(0x10000, 0);
        uint32_t size = 0;
        ASSERT_TRUE(career->Save(block.data() + kStart, block.data(), GCareer::kSectionLimit, &size));
        EXPECT_EQ(At32(block, kStart + 16 + 32), c.hubKey) << c.flow;
        EXPECT_EQ(At32(block, kStart + 224), c.slots) << c.flow;
        EXPECT_EQ(block[kStart + 16 + 204], c.started) << c.flow;
    }
    // A career hub that is not current, or no career hub: no slots.
    career->ResetCareer();
    // The parts still offer one slot, and flow and boot state are those of the last row, so the
    // kind of hub alone makes the difference.
    mParts.hub = mHubs[3].get(); // the custom hub
    std::vector<uint8_t> block(0x10000, 0);
    uint32_t size = 0;
    ASSERT_TRUE(career->Save(block.data() + kStart, block.data(), GCareer::kSectionLimit, &size));
    EXPECT_EQ(At32(block, kStart + 224), 0u);
    EXPECT_EQ(At32(block, kStart + 16 + 32), 0u);
}

} // namespace
