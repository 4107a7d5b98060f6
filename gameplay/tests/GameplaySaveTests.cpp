/*
 * Checks the fixed-size save block that GManager writes and reads back, and the RaceProgressTable
 * with its own Save and Load. The fixture loads a small gameplay database built in memory,
 * FillState puts known values into the manager, and Write turns them into bytes. The tests then
 * look at those bytes by absolute offset, read them back, or change them and watch what the reader
 * does. Each section follows the one before it, so a change to an early section's size moves every
 * later offset used here. GMilestones and the attribute database are shared between tests and are
 * cleaned up around each one.
 */
#include "attrib/Database.h"
#include "attrib/Key.h"
#include "core/Hash.h"
#include "gameplay/GCareer.h"
#include "gameplay/GManager.h"
#include "gameplay/GMilestones.h"
#include "gameplay/RaceProgressTable.h"
#include "gameplay/tests/GameplayDataFixture.h"
#include "net/crypto/Md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace GameplayTest;

constexpr uint32_t kMarkerA = 0x10000005u;
constexpr uint32_t kMarkerB = 0x10000006u;
constexpr uint32_t kMilestoneOne = 0x11000001u;
constexpr uint32_t kSpeedTrap = 0x12000001u;
constexpr uint32_t L = GManager::kSaveBlockSize;

// "gpcore" with two marker collections, three milestones and one speed trap.
std::vector<uint8_t> SaveDataFile() {
    Attrib::VaultWriter w("gpcore");
    w.AddClass(kGameplayClassKey, sizeof(GameplayLayout));
    // Both attributes are 4 bytes wide. The keys must be the same as those given to SetText and
    // Set below, since the values are stored under them.
    w.Define(kGameplayClassKey, 0x704F72E8u, Attrib::StringToKey("QZ::Reflection::Text"), 4);
    w.Define(kGameplayClassKey, 0x8445AF47u, Attrib::StringToKey("QZ::Reflection::Float"), 4);
    w.AddCollection(kGameplayClassKey, kMarkerA, 0, 0);
    w.AddCollection(kGameplayClassKey, kMarkerB, 0, 0);
    w.AddCollection(kGameplayClassKey, GMilestones::kMilestoneBase, 0, 0);
    w.AddCollection(kGameplayClassKey, GMilestones::kSpeedTrapBase, 0, 0);
    // The base collections are added first because each milestone names one as its parent. The
    // float attribute gets 100, 200 and 300, so the three milestones differ in it.
    for (uint32_t i = 0; i < 3; ++i) {
        w.AddCollection(kGameplayClassKey, kMilestoneOne + i, GMilestones::kMilestoneBase, 0);
        w.SetText(kGameplayClassKey, kMilestoneOne + i, 0x704F72E8u, "M");
        w.Set(kGameplayClassKey, kMilestoneOne + i, 0x8445AF47u, 100.0f * float(i + 1));
    }
    w.AddCollection(kGameplayClassKey, kSpeedTrap, GMilestones::kSpeedTrapBase, 0);
    const Attrib::VaultImage image = w.Build();
    return GameplayData::WriteDataFile({{"gpcore", image.mBin, image.mVlt}});
}

// Copies through memcpy because an offset into a byte vector gives no promise of alignment. The
// value is in the machine's own byte order, and at + 4 must not pass the end of the vector.
uint32_t At32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(&b[at], &v, 4);
}
// A block edited after writing gets its digest again, so the reader gets
// past the digest to the field under test.
void Redigest(std::vector<uint8_t>& b) {
    Md5State md5;
    Md5Init(&md5);
    // The first 16 bytes are left out because the digest itself is stored there; Md5Final then
    // overwrites them.
    Md5Update(&md5, b.data() + 16, static_cast<int>(b.size() - 16));
    Md5Final(&md5, b.data(), 16);
}

class GameplaySaveBlock : public ::testing::Test {
protected:
    void SetUp() override {
        // The milestone lists are static and outlive a fixture, so they are emptied before
        // building as well as in TearDown.
        GMilestones::Clear();
        mManager = std::make_unique<GManager>("GLOBAL\\GAMEPLAY.BIN");
        mManager->Initialise();
        const std::vector<uint8_t> file = SaveDataFile();
        // Loading has to come before the two Build calls, which make their records from the loaded
        // collections. ASSERT stops the set-up here if the file is refused.
        ASSERT_TRUE(mManager->LoadCoreFromImage(file, static_cast<uint32_t>(file.size())));
        GMilestones::BuildMilestones();
        GMilestones::BuildSpeedTraps();
    }
    void TearDown() override {
        // The manager is destroyed before the garbage pass, so the pass runs when the manager no
        // longer holds anything from the database.
        mManager.reset();
        GMilestones::Clear();
        Attrib::Database::Get().CollectGarbage();
    }
    // Progress P 2, saved values V 2, both markers, two timers, flags, one
    // persistent store record of 20 bytes.
    void FillState(bool withRecord) {
        GManager& m = *mManager;
        m.SetProgressValue("laps", 3.0f);
        m.SetProgressValue("drift", 1500.0f);
        m.SetProgressLargerIsBetter("drift", true);
        m.AddSavedValue(0xAAAA0001u);
        m.AddSavedValue(0xAAAA0002u);
        m.SetCareerStartMarker(kMarkerA);
        m.SetAlternateStartMarker(kMarkerB);
        ASSERT_TRUE(m.SetTimer("bonus", 4.0f));
        // Longer than the 19 characters a timer name keeps, so this timer shows the cut in both
        // the written bytes and the restored name.
        ASSERT_TRUE(m.SetTimer("a name longer than nineteen", 2.0f));
        // The qualified name selects the base class's Update. With 1.5 seconds gone, the timers of
        // 4 and 2 seconds are both still short of their end.
        m.GManagerBase::Update(1.5f);
        // The first and the last of the 64 flag bytes are set, so a copy that is shifted or too
        // short shows up at one end.
        m.GameplayFlags()[0] = 0x81;
        m.GameplayFlags()[63] = 0x40;
        if (withRecord) {
            auto* data = static_cast<uint8_t*>(m.Store().Allocate(0x5000u, 20, true));
            ASSERT_NE(data, nullptr);
            std::memset(data, 0x5A, 20);
            ASSERT_NE(m.Store().Allocate(0x6000u, 8, false), nullptr) << "temporary: not saved";
        }
    }
    std::vector<uint8_t> Write() {
        // The 0xEE filling makes any byte the writer leaves alone visible; the tests expect zero
        // in the unused space.
        std::vector<uint8_t> b(L, 0xEE);
        EXPECT_TRUE(mManager->WriteSaveBlock(b.data(), L));
        return b;
    }
    std::unique_ptr<GManager> mManager;
};

TEST_F(GameplaySaveBlock, SectionsStartAtSixteenByteBoundariesBehindADigest) {
    FillState(false);
    const std::vector<uint8_t> b = Write();
    EXPECT_EQ(At32(b, 16), 0x656D6147u);
    EXPECT_EQ(std::memcmp(&b[16], "Game", 4), 0);
    EXPECT_EQ(At32(b, 20), 12u);
    // Reads the section counts from the header in the order store records, timers, progress
    // values, milestones, speed traps, flags and saved values. Timers count 8 although two are
    // set, because the whole table is written. Flags are counted in bits: 512 bits are the 64
    // bytes from 512 to 575.
    const uint32_t counts[] = {At32(b, 24), At32(b, 28), At32(b, 32), At32(b, 36),
                               At32(b, 40), At32(b, 48), At32(b, 56)};
    const uint32_t expected[] = {0, 8, 2, 3, 1, 512, 2};
    EXPECT_EQ(std::vector<uint32_t>(counts, counts + 7), std::vector<uint32_t>(expected, expected + 7));

    // Timers 128, progress 384, milestones 416, speed traps 480, flags 512,
    // saved values 576, markers 592 and 608.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[128 + 12])), "bonus");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[160 + 12])), "a name longer than ");
    float duration, elapsed;
    // A timer takes 32 bytes: duration at 0, the running byte at 4, elapsed time at 8 and a
    // 20-byte name at 12. Eight of them fill 128 to 383, which puts the progress values at 384.
    std::memcpy(&duration, &b[128], 4);
    std::memcpy(&elapsed, &b[136], 4);
    EXPECT_EQ(duration, 4.0f);
    EXPECT_EQ(elapsed, 1.5f);
    EXPECT_EQ(b[132], 1);
    const uint32_t laps = Attrib::StringToKey("laps"), drift = Attrib::StringToKey("drift");
    // Progress values are written in order of their hashed key, not in the order they were set, so
    // the test works out which of the two keys is smaller.
    EXPECT_EQ(At32(b, 384), laps < drift ? laps : drift) << "ascending keys";
    EXPECT_EQ(At32(b, 400), laps < drift ? drift : laps);
    EXPECT_EQ(At32(b, 416 + 4), GMilestones::Milestones()[0].collection);
    EXPECT_EQ(At32(b, 480 + 4), kSpeedTrap);
    EXPECT_EQ(b[512], 0x81);
    EXPECT_EQ(b[575], 0x40);
    EXPECT_EQ(At32(b, 576), 0xAAAA0001u);
    EXPECT_EQ(At32(b, 580), 0xAAAA0002u);
    EXPECT_EQ(At32(b, 592), kMarkerA);
    EXPECT_EQ(At32(b, 608), kMarkerB);
    // Nothing is left of the buffer's old contents; no career, no section.
    for (size_t i = 624; i < L; ++i)
        ASSERT_EQ(b[i], 0) << i;

    // The digest is the plain MD5 of bytes 16 to the end.
    unsigned char md[16];
    unsigned int n = 0;
    // OpenSSL computes the digest a second time, so the project's own Md5 code is not checked
    // against itself.
    ASSERT_EQ(EVP_Digest(b.data() + 16, L - 16, md, &n, EVP_md5(), nullptr), 1);
    EXPECT_EQ(std::memcmp(md, b.data(), 16), 0);
}

TEST_F(GameplaySaveBlock, ReadingRestoresWhatWasWritten) {
    FillState(true);
    const std::vector<uint8_t> b = Write();
    EXPECT_EQ(At32(b, 24), 1u) << "the temporary record stays out";
    EXPECT_EQ(At32(b, 128), 0x5000u);
    EXPECT_EQ(At32(b, 132), 20u);
    // Taken as a copy, because ResetProgress removes the entry the returned pointer refers to.
    const GManager::ProgressValue drift = *mManager->FindProgressValue("drift");

    mManager->ResetProgress();
    ASSERT_EQ(mManager->FindProgressValue("drift"), nullptr);
    ASSERT_TRUE(mManager->ReadSaveBlock(b.data(), L));

    GManager& m = *mManager;
    const auto* record = static_cast<const uint8_t*>(m.FindStoredRecord(0x5000u));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(m.Store().SizeOf(0x5000u), 20u);
    EXPECT_EQ(record[19], 0x5A);
    EXPECT_EQ(m.Store().Find(0x6000u), nullptr);
    EXPECT_STREQ(m.GetTimer(0).name, "bonus");
    EXPECT_EQ(m.GetTimer(0).nameKey, StringHash("bonus"));
    EXPECT_EQ(m.GetTimer(0).running, 1);
    EXPECT_EQ(m.GetTimer(0).elapsed, 1.5f);
    // The stored name is the first 19 characters, ending in the space after "than", plus the
    // terminating zero.
    EXPECT_STREQ(m.GetTimer(1).name, "a name longer than ");
    float remaining = 0;
    EXPECT_TRUE(m.GetTimerRemaining("bonus", &remaining));
    // 4.0 seconds of duration less 1.5 elapsed leaves 2.5, so the timer goes on from where it was
    // saved.
    EXPECT_FLOAT_EQ(remaining, 2.5f);
    const GManager::ProgressValue* restored = m.FindProgressValue("drift");
    ASSERT_NE(restored, nullptr) << "progress values are kept";
    EXPECT_EQ(restored->current, drift.current);
    EXPECT_EQ(restored->best, drift.best);
    EXPECT_EQ(restored->flags, drift.flags);
    EXPECT_NE(m.FindProgressValue("laps"), nullptr);
    EXPECT_EQ(m.GameplayFlags()[0], 0x81);
    EXPECT_EQ(m.GameplayFlags()[63], 0x40);
    EXPECT_EQ(m.SavedValues(), (std::vector<uint32_t>{0xAAAA0001u, 0xAAAA0002u}));
    EXPECT_EQ(m.GetCareerStartMarker(), kMarkerA);
    EXPECT_EQ(m.GetAlternateStartMarker(), kMarkerB);
    // State 2 marks a record taken from the block; a record that the read only reloaded from the
    // data has state 1, as the next test shows.
    for (const GMilestoneRecord& r : GMilestones::Milestones())
        EXPECT_EQ(r.state, 2) << "the saved records replace the reloaded ones";
}

TEST_F(GameplaySaveBlock, VanishedCollectionsAreSkipped) {
    FillState(false);
    std::vector<uint8_t> b = Write();
    // Keeps the real key before it is overwritten, to recognise the one milestone that gets no
    // saved record.
    const uint32_t vanished = At32(b, 416 + 4);
    Put32(b, 416 + 4, 0x7777u); // the first milestone's collection
    Put32(b, 592, 0x7778u);     // a start marker no collection has
    Redigest(b);
    ASSERT_TRUE(mManager->ReadSaveBlock(b.data(), L));
    for (const GMilestoneRecord& r : GMilestones::Milestones())
        EXPECT_EQ(r.state, r.collection == vanished ? 1 : 2) << "the vanished one is left as reloaded";
    // A marker whose collection is missing becomes 0 and the read still succeeds; the second
    // marker is not affected by it.
    EXPECT_EQ(mManager->GetCareerStartMarker(), 0u);
    EXPECT_EQ(mManager->GetAlternateStartMarker(), kMarkerB);
}

TEST_F(GameplaySaveBlock, ADamagedBlockIsRefusedWithNothingChanged) {
    // While a GCareer exists the writer adds a career section. The first test has none and finds
    // only zeros after the markers.
    GCareer career({}, {});
    FillState(true);
    const std::vector<uint8_t> good = Write();

    // With one store record the career section starts at 656.
    EXPECT_EQ(good[656], GCareer::kSectionMarker);

    using Edit = void (*)(std::vector<uint8_t>&);
    // Several counts are chosen so that a size worked out in 32 bits would wrap and look small:
    // 0x10000000 timers of 32 bytes, or 0x40000000 saved values of 4 bytes, both come to 0. The
    // first two cases keep the old digest and must fail on it; the others get a new one.
    const struct {
        const char* what;
        Edit edit;
        bool redigest;
    } cases[] = {
        {"a digest byte", [](std::vector<uint8_t>& b) { b[3] ^= 1; }, false},
        {"a byte behind the digest", [](std::vector<uint8_t>& b) { b[40000] ^= 1; }, false},
        {"version 11", [](std::vector<uint8_t>& b) { Put32(b, 20, 11); }, true},
        {"another tag", [](std::vector<uint8_t>& b) { Put32(b, 16, 0x656D6148u); }, true},
        {"a record size past the block", [](std::vector<uint8_t>& b) { Put32(b, 132, 0xFFFFFFF0u); }, true},
        {"records running past the block", [](std::vector<uint8_t>& b) { Put32(b, 24, 5000); }, true},
        {"timers running past the block", [](std::vector<uint8_t>& b) { Put32(b, 28, 0x10000000u); }, true},
        {"progress values past the block", [](std::vector<uint8_t>& b) { Put32(b, 32, 0xFFFFFFFFu); }, true},
        {"milestones running past the block", [](std::vector<uint8_t>& b) { Put32(b, 36, 4000); }, true},
        {"speed traps running past the block", [](std::vector<uint8_t>& b) { Put32(b, 40, 0x20000000u); },
         true},
        {"saved values running past the block", [](std::vector<uint8_t>& b) { Put32(b, 56, 0x40000000u); },
         true},
        {"a career section without its marker", [](std::vector<uint8_t>& b) { b[656] = 0; }, true},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = good;
        c.edit(bad);
        if (c.redigest) Redigest(bad);
        // The live state is one that differs from the saved one everywhere.
        mManager->ResetProgress();
        mManager->SetProgressValue("other", 9.0f);
        mManager->SetCareerStartMarker(kMarkerB);
        mManager->AddSavedValue(7);
        EXPECT_FALSE(mManager->ReadSaveBlock(bad.data(), L)) << c.what;
        EXPECT_NE(mManager->FindProgressValue("other"), nullptr) << c.what;
        EXPECT_EQ(mManager->GetCareerStartMarker(), kMarkerB) << c.what;
        EXPECT_EQ(mManager->SavedValues(), std::vector<uint32_t>{7}) << c.what;
    }
    std::vector<uint8_t> copy = good;
    EXPECT_FALSE(mManager->ReadSaveBlock(copy.data(), 127)) << "shorter than the header";
    // The untouched block is still accepted at the end, so the refusals above come from the edits
    // and not from the manager's state.
    EXPECT_TRUE(mManager->ReadSaveBlock(good.data(), L));
    EXPECT_EQ(mManager->GetCareerStartMarker(), kMarkerA);
}

TEST_F(GameplaySaveBlock, WritingFailsWhenTheBlockCannotHoldIt) {
    FillState(true);
    std::vector<uint8_t> b(L, 0xEE);
    // The header takes 128 bytes, so 127 is one too few.
    EXPECT_FALSE(mManager->WriteSaveBlock(b.data(), 127));
    EXPECT_EQ(b[0], 0) << "the buffer is cleared first";
    // The record needs bytes 128 to 155. In the next call it fits, but the eight timers then run
    // from 160 to 416, past 400.
    EXPECT_FALSE(mManager->WriteSaveBlock(b.data(), 150)) << "the store record does not fit";
    EXPECT_FALSE(mManager->WriteSaveBlock(b.data(), 400)) << "the timers do not fit";
    EXPECT_TRUE(mManager->WriteSaveBlock(b.data(), 2048));
    // The size must match the one used for writing, because the digest covers everything up to the
    // end of the block.
    EXPECT_TRUE(mManager->ReadSaveBlock(b.data(), 2048));
}

TEST(RaceProgressTable, SavesAtMostItsCapacityAndLoadsOverACleanTable) {
    RaceProgressTable table(3);
    EXPECT_EQ(table.GetSaveSize(), 3u * 28);
    table.MarkCompleted(10, 1);
    table.MarkCompleted(11, 3);
    table.FindOrAdd(12)->bestTopSpeed = 6150;

    std::vector<uint8_t> out(5 * 28, 0xEE);
    uint8_t* w = out.data();
    // Asked for 5 records, the table writes only its 3 and moves the pointer by 84 bytes. Byte 84
    // keeps its 0xEE, so nothing is written beyond them.
    table.Save(w, 5);
    EXPECT_EQ(w - out.data(), 3 * 28);
    EXPECT_EQ(out[3 * 28], 0xEE);

    RaceProgressTable other(3);
    other.MarkCompleted(99, 1);
    const uint8_t* r = out.data();
    // Only the records for 10 and 11 are read, 56 bytes in all. The third slot is cleared even
    // though the buffer holds a record for 12.
    other.Load(r, 2);
    EXPECT_EQ(r - out.data(), 2 * 28);
    EXPECT_TRUE(other.TestFlags(11, 0x02));
    EXPECT_EQ(other.Record(2).key, 0u) << "cleared, not copied";
    EXPECT_FALSE(other.TestFlags(99, 0x01)) << "the old contents are gone";

    table.Reset();
    EXPECT_EQ(table.Record(0).key, 0u);
    EXPECT_EQ(table.Record(2).bestTopSpeed, 0u);
}

} // namespace
