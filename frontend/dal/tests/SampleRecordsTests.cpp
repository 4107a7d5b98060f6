// The sample's records for the data layer, read back as the program reads
// them: the default preset car's price and mode, its preset ride, the
// sample car's camera views, and the jukebox built from the music tracks.
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "car/FEBlueprintRide.h"
#include "frontend/dal/DALOptionsRecord.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FECarDataSource.h"
#include "frontend/dal/UserProfile.h"
#include "tools/mkdata/DataAccessSample.h"
#include "tools/mkdata/SampleAudio.h"
#include "tools/mkdata/SampleMusic.h"

#include <gtest/gtest.h>

namespace {

// Loads a vault holding just the data-access records and reads it through the real config source,
// so the keys and types written must match those the reader looks up.
TEST(SampleRecords, TheDefaultPresetCarAndTheCameraSet) {
    Attrib::VaultWriter w("dalsample");
    w.AddClass(Attrib::StringToKey("frontend"), SampleData::kFrontEndLayoutSize);
    SampleData::AddDataAccessRecords(w);
    Attrib::Test::LoadedVault vault("dalsample", w.Build());
    ASSERT_NE(vault.Get(), nullptr);

    CarConfigDataSource source;
    // The mode and stock flag start at values opposite to the expected ones, so a getter that
    // returned true without writing would be caught.
    int price = 0, mode = -1;
    bool stock = true;
    ASSERT_TRUE(source.GetFrontendPrice(DALCarAttributes::kDefaultPreset, &price));
    EXPECT_EQ(price, 25000);
    ASSERT_TRUE(source.GetFrontendMode(DALCarAttributes::kDefaultPreset, &mode));
    EXPECT_EQ(mode, 0);
    ASSERT_TRUE(source.GetFrontendStock(DALCarAttributes::kDefaultPreset, &stock));
    EXPECT_FALSE(stock);
    EXPECT_FALSE(source.GetFrontendPrice(0x1234, &price)) << "no such car";

    EXPECT_NE(Attrib::FindCollection(FEBlueprintRide::kPresetRideClassKey, DALCarAttributes::kDefaultPreset),
              nullptr);
    // Nine view records and the set's own, each with its availability byte.
    const Attrib::Collection* set = Attrib::FindCollection(0xA5B543B7, Attrib::HashString("SAMPLE_CAR"));
    ASSERT_NE(set, nullptr);
    // The set's own record sits in the view-record class under the same name hash as the set, so
    // one hash finds both collections.
    EXPECT_NE(Attrib::FindCollection(0x82DB3963, Attrib::HashString("SAMPLE_CAR")), nullptr);
    const Attrib::Instance instance(set);
    for (uint32_t key : {0x7EC95311u, 0x7C16918Bu, 0xFF75EFD9u, 0xF882A69Bu, 0xF8E4CDD5u, 0x0EFD238Fu,
                         0xFBAB2C4Cu, 0xF02EC178u, 0x85B50860u}) {
        // Each attribute holds the key of a view record rather than the record itself. The pointer
        // is checked before it is read, and the key must then resolve in the record class.
        const uint32_t* record = static_cast<const uint32_t*>(instance.GetAttributePointer(key, 0));
        ASSERT_NE(record, nullptr) << key;
        EXPECT_NE(Attrib::FindCollection(0x82DB3963, *record), nullptr) << key;
    }
}

TEST(SampleRecords, TheJukeboxIsBuiltOnceFromTheMusicTracks) {
    CreateUserProfiles();
    Jukebox& jukebox = *GetJukebox();
    // The built state outlives a single test, so it is cleared first. Otherwise the call below
    // could succeed on an earlier build without any music data loaded.
    ForgetJukeboxDefaults();
    EXPECT_FALSE(EnsureJukeboxDefaults()) << "no music data yet";
    EXPECT_EQ(jukebox.GetCount(), 0);

    Attrib::VaultWriter w("jukeboxsample");
    SampleData::AddAudioCollections(w);
    Attrib::Test::LoadedVault vault("jukeboxsample", w.Build());
    ASSERT_NE(vault.Get(), nullptr);
    // The same call failed before the vault was loaded, so a failed attempt must not be remembered
    // as a finished build.
    ASSERT_TRUE(EnsureJukeboxDefaults());
    const int tracks = int(std::size(SampleData::kSampleTracks));
    ASSERT_EQ(jukebox.GetCount(), tracks);
    for (int i = 0; i < tracks; ++i) {
        const JukeboxEntry& e = *jukebox.GetEntry(i);
        EXPECT_EQ(e.mTrack, i);
        // Track keys run on from the first sample key, so entry 2, for example, carries the first
        // key plus 2.
        EXPECT_EQ(e.mTrackKey, SampleData::kFirstSampleTrackKey + uint32_t(i));
        EXPECT_EQ(e.mPlayFlag, 0) << "the sample's tracks start off";
    }
    // Built once: the player's play modes stay.
    jukebox.GetEntry(1)->mPlayFlag = 2;
    EXPECT_TRUE(EnsureJukeboxDefaults());
    EXPECT_EQ(jukebox.GetEntry(1)->mPlayFlag, 2);
    // Clears the state again, so that a later test does not inherit a jukebox built from this
    // vault.
    ForgetJukeboxDefaults();
}

// Builds by hand the chain that the defaults follow: the sound collection refers to a music
// collection, whose list refers to the tracks. The list is longer than the jukebox, and only its
// first track has a play mode.
TEST(SampleRecords, ALongTrackListFillsTheJukeboxAndATrackWithoutAModePlays) {
    constexpr uint32_t kTrackClass = 0x5E000001u, kMusicClass = 0x5E000002u, kMusic = 0x5E000003u;
    constexpr uint32_t kFirstTrack = 0x5E001000u;
    // Five tracks more than there is room for, so the count must stop at the limit instead of
    // following the list.
    constexpr int kTracks = Jukebox::kMaxEntries + 5;
    Attrib::VaultWriter w("jukeboxlong");
    w.AddClass(kTrackClass, 40);
    w.Define(kTrackClass, Jukebox::kDefaultPlayModeKey, Attrib::StringToKey("QZ::Reflection::UInt8"), 1);
    std::vector<uint32_t> refs;
    for (int i = 0; i < kTracks; ++i) {
        w.AddCollection(kTrackClass, kFirstTrack + uint32_t(i));
        // A reference is three words, the class key, the collection key and 0, which gives the 12
        // bytes declared for each element. The list therefore counts kTracks elements although the
        // vector holds three times as many words.
        refs.insert(refs.end(), {kTrackClass, kFirstTrack + uint32_t(i), 0});
    }
    // Only track 0 gets a mode, 3. The others leave the attribute out and must receive the default
    // play mode, as entry 39 shows below.
    w.Set<uint8_t>(kTrackClass, kFirstTrack, Jukebox::kDefaultPlayModeKey, 3);
    w.AddClass(kMusicClass, 0);
    w.Define(kMusicClass, Jukebox::kTrackList, Attrib::RefSpecTypeKey(), 12, true);
    w.AddCollection(kMusicClass, kMusic);
    w.SetArray(kMusicClass, kMusic, Jukebox::kTrackList, 12, uint16_t(kTracks), refs.data());
    w.AddClass(Jukebox::kSoundClass, 0);
    w.Define(Jukebox::kSoundClass, Jukebox::kMusicRef, Attrib::RefSpecTypeKey(), 12);
    w.AddCollection(Jukebox::kSoundClass, Jukebox::kSoundCollection);
    const uint32_t ref[3] = {kMusicClass, kMusic, 0};
    w.SetBytes(Jukebox::kSoundClass, Jukebox::kSoundCollection, Jukebox::kMusicRef, ref, sizeof ref);
    Attrib::Test::LoadedVault vault("jukeboxlong", w.Build());
    ASSERT_NE(vault.Get(), nullptr);

    Jukebox jukebox{};
    jukebox.mCount = 7; // whatever was there goes
    ASSERT_TRUE(jukebox.SetDefaults());
    ASSERT_EQ(jukebox.GetCount(), Jukebox::kMaxEntries);
    EXPECT_EQ(jukebox.GetEntry(0)->mPlayFlag, 3);
    EXPECT_EQ(jukebox.GetEntry(39)->mPlayFlag, Jukebox::kDefaultPlayMode);
    // Key and position still agree at entry 39, so the list's order is kept up to that point.
    EXPECT_EQ(jukebox.GetEntry(39)->mTrackKey, kFirstTrack + 39);
}

} // namespace
