// A whole session through the entry points, and the smaller entry points:
// the cinematic stream hooks, the screen-package notice, the level option,
// the language collection, the car list and the allocation label.
#include "attrib/Instance.h"
#include "audio/game/NISRevManager.h"
#include "audio/game/PauseReasons.h"
#include "audio/game/SFXObj_Music.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/StateManagers.h"
#include "audio/game/UlmaManager.h"
#include "audio/game/XJAudioCoreWrapper.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/effects/CollisionSound.h"
#include "audio/game/effects/DamageSound.h"
#include "audio/game/effects/DrivetrainSounds.h"
#include "audio/game/effects/InductionSound.h"
#include "audio/game/effects/SurfaceSounds.h"
#include "audio/game/effects/WheelControllers.h"
#include "audio/game/objects/FrontEndSound.h"
#include "audio/game/objects/MediaObjects.h"
#include "audio/game/tests/support/LogNodes.h"
#include "audio/game/tests/support/SoundTestRig.h"
#include "audio/game/writers/MixMapWriter.h"
#include "core/MemoryPool.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/sim/Player.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace sound_test {
namespace {

// Constructing one is enough to count as a local player: the tests create one or two and then look
// at which map is chosen and how many cars are attached.
struct TestPlayer : UCOM::Object, IPlayer {
    TestPlayer() : IPlayer(this, true) {}
    bool IsLocal() const override { return true; }
};

// Logs its reset and its destruction with its slot number, so a test can tell a stream that was
// stopped from one that was let go. Once placed in a slot it belongs to the stream manager, which
// destroys it.
struct SlotOwner : QZXS_StreamOwner {
    SlotOwner(Log* l, int s) : log(l), slot(s) {}
    ~SlotOwner() override { log->push_back("owner gone " + std::to_string(slot)); }
    int StreamPlayerIndex() const override { return slot; }
    void ResetStreamPlayer() override { log->push_back("reset " + std::to_string(slot)); }
    Log* log;
    int slot;
};

std::vector<std::string> Matching(const Log& log, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& e : log)
        if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
}

// A global, because the handler subscribed below is a plain function with no object to carry its
// results.
std::vector<std::pair<uint32_t, uint32_t>> gMessages; // {size, first payload word}
void Heard(const Hermes::Message& m) {
    uint32_t first = 0;
    // The payload word is read only when the message's whole size is at least 20; a shorter
    // message is recorded with a first word of 0.
    if (m.GetSize() >= 20) std::memcpy(&first, m.GetPayload(), 4);
    gMessages.push_back({m.GetSize(), first});
}

using SessionTest = SoundSystemTest;

// The kept word of the map the mixer built (the maps below keep 1 and 2).
uint32_t MapWord() {
    const QRVMixMap* map = QZXSound::Get()->mMixer.GetMap();
    // Zero stands for no map or one not yet built, which is why the maps written here keep a
    // number other than zero.
    return map != nullptr && map->IsBuilt() ? map->KeptWord() : 0;
}

// The argument chooses the sample map and is then stored as its kept word, so MapWord can tell
// which file was loaded.
std::vector<uint8_t> Map(uint32_t kept) {
    MixMapWriter::MixMap map = MixMapWriter::SampleMap(int(kept));
    map.kept = kept;
    return MixMapWriter::Write(map);
}

// A live race status with race parameters of a race type.
struct ScopedRace {
    // The record is declared before the parameters, which take its address while they are
    // constructed. The race type is filled in before the status is given the parameters.
    explicit ScopedRace(int type) : parameters(0x7ace, &record) {
        record.raceType = int8_t(type);
        GRaceStatus* status = GRaceStatus::CreateInstance();
        status->SetRaceParameters(&parameters);
        status->SetRaceActive(true);
    }
    // The status goes first, while the parameters and the record it was given still exist; members
    // are destroyed only after this body. There is one status instance, so two of these must not
    // overlap.
    ~ScopedRace() { GRaceStatus::DestroyInstance(); }
    RaceRecord record{};
    GRaceParameters parameters;
};

// One session runs from the front end through a track, three race starts and back. Pool use is
// compared with the level after start-up each time the front end has been unloaded, so memory kept
// by any stage in between shows as a difference.
TEST_F(SessionTest, FrontEndTrackRaceRestartAndBackLeaveTheAudioPoolAsStartUpDid) {
    TestPlayer one;
    TestPlayer two;
    Write("SOUND/MixMaps/MAPOUTPUTCIRCUIT.mxb", Map(1));
    Write("SOUND/MixMaps/MAPOUTPUTTWOCIRC.mxb", Map(2));
    Write("sound/Global/global1.abk", SoundModuleImage(4000));
    Write("sound/WYData/wy.dat", {1, 2, 3});
    auto vault = LoadAudioVault({{{0x9849f8df, {"global0.abk", "global1.abk"}}, {0xbaf7cdcd, {"wy.dat"}}}});
    Start();
    ReloadAudioAttributes();
    QZXSound* sound = QZXSound::Get();
    // Measured after the attributes are loaded, so that what start-up itself keeps is not counted
    // as lost.
    const int freeAfterStart = GetPoolTotalFree(AudioPoolNumber);
    Take();

    LoadFrontEnd();
    EXPECT_EQ(sound->mAudioMode, kAudioModeFrontEnd);
    EXPECT_NE(sound->mStreamManager, nullptr);
    // Two players exist already, yet the front end builds the circuit map, the one keeping 1.
    EXPECT_EQ(MapWord(), 1u);
    UnloadFrontEndAudio();
    EXPECT_EQ(MapWord(), 0u);
    EXPECT_EQ(sound->mStreamManager, nullptr);
    EXPECT_EQ(sound->mFrontEnd, nullptr);
    EXPECT_EQ(sound->mCommon, nullptr);
    EXPECT_EQ(GetPoolTotalFree(AudioPoolNumber), freeAfterStart);

    options.splitScreen = 1;
    LoadTrack();
    EXPECT_EQ(sound->mAudioMode, kAudioModeRace);
    EXPECT_EQ(sound->mPreviousAudioMode, kAudioModeRace); // copied by the frames since
    EXPECT_EQ(sound->mSplitScreen, 1);
    EXPECT_EQ(QZXUlmaManager::Get()->Count(), 2);
    Log track = Take();
    EXPECT_NE(std::find(track.begin(), track.end(), "speech init 3"), track.end());
    // Every stream slot gets an owner that logs, so the restarts and the unload below can be
    // followed slot by slot.
    for (int s = 0; s < QZXS_StreamManager::kSlots; ++s)
        sound->mStreamManager->mSlots[s] = new ("test") SlotOwner(&log, s);

    // A drag race: audio mode 2 and the one-player map, even with two players.
    auto race = std::make_unique<ScopedRace>(16);
    StartRaceAudio();
    EXPECT_EQ(sound->mAudioMode, kAudioModeDragRace);
    EXPECT_EQ(sound->mPreviousAudioMode, kAudioModeRace);
    EXPECT_EQ(MapWord(), 1u);
    Take();
    auto* music = static_cast<SFXObj_Music*>(QZXSound::FindObjectById(kMusicObjectId));
    ASSERT_NE(music, nullptr);
    // The music object still carries the split-screen flag although the drag race uses the
    // one-player map: map and flag are decided separately.
    EXPECT_NE(music->mFlags & kMusicSplitScreenFlag, 0u);
    int slots = 0;
    for (BankSlot* s = QZXUlmaManager::Get()->Slots(); s != nullptr; s = s->mNext)
        ++slots;
    // The bank slots form a linked list, so they are counted by walking it; the terms add up to
    // 23.
    EXPECT_EQ(slots, 16 + 2 + 1 + 1 + 0 + 2 + 0 + 1);

    // A restart tears the race audio down first; stream slot 1 keeps playing.
    race.reset();
    // The reset above has to come first. Assigning alone would build the new race before
    // destroying the old one, and the old destructor would then take away the status just created.
    race = std::make_unique<ScopedRace>(6);
    ASSERT_NE(sound->mCommon, nullptr);
    LogNode effect(FindSoundClassRecord("SFXObj_FEHUD"), "fehud");
    // A node of the test's own is planted as the effect, so that a pointer carried over the
    // restart could be told from one set afresh.
    sound->mCommon->mEffect = &effect;
    StartRaceAudio();
    const Log restart = Take();
    // The whole list is compared, so both count and order matter: slots 0, 2 and 3 are each reset
    // twice in a single restart and slot 1 does not appear.
    EXPECT_EQ(Matching(restart, "reset"),
              (Log{"reset 0", "reset 0", "reset 2", "reset 2", "reset 3", "reset 3"}));
    // A new common player, whose effect object is the front-end object
    // again once the Main state has started.
    ASSERT_NE(sound->mCommon, nullptr);
    EXPECT_EQ(sound->mCommon->mEffect, QZXSound::FindObjectById(0x40000060));
    EXPECT_NE(sound->mCommon->mEffect, &effect);
    // The same two players with race type 6 now get the two-player map, where type 16 gave the
    // one-player map.
    EXPECT_EQ(MapWord(), 2u);
    EXPECT_EQ(sound->mAudioMode, kAudioModeRace);
    // Without race parameters: mode 7.
    race.reset();
    StartRaceAudio();
    EXPECT_EQ(sound->mAudioMode, kAudioModeNoRace);
    EXPECT_EQ(MapWord(), 2u);
    Take();
    for (int i = 0; i < 3; ++i)
        Frame();

    // The argument comes back as the result, so the 9 shows that the call ran through to its end.
    EXPECT_EQ(UnloadTrackAudio(9), 9);
    EXPECT_EQ(sound->mStreamManager, nullptr);
    // Each owner is destroyed once and in slot order. The restarts only reset them, so they all
    // lived until the track went.
    EXPECT_EQ(Matching(Take(), "owner gone"),
              (Log{"owner gone 0", "owner gone 1", "owner gone 2", "owner gone 3"}));
    EXPECT_EQ(QZXUlmaManager::Get()->Count(), 0);
    EXPECT_EQ(QZXUlmaManager::Get()->Slots(), nullptr);
    // The track's unload shuts the Main manager down; the car managers let
    // go of their cars as the cars' connections go, and the next front-end
    // unload shuts every manager down.
    EXPECT_EQ(sound->mManagers[0]->mStates, nullptr);

    LoadFrontEnd();
    UnloadFrontEndAudio();
    for (int slot = 0; slot < 8; ++slot) {
        // Not every manager slot need be filled, so empty ones are passed over.
        if (CSTATEMGR_Base* m = sound->mManagers[slot]) {
            EXPECT_EQ(m->mStates, nullptr) << slot;
        }
    }
    // The same baseline as after the first front end: the track, the restarts and the second front
    // end together have kept nothing from the pool.
    EXPECT_EQ(GetPoolTotalFree(AudioPoolNumber), freeAfterStart);

    // Shutting down frees the rev data and tells "RevOFF".
    gMessages.clear();
    // Subscribed only now, so messages from the session itself are not in the list and the single
    // entry expected below comes from the shutdown.
    const uint32_t id =
        Hermes::SubscribeFunction(Heard, Hermes::Kinds::kMAIEngineRev, Hermes::Ports::kRevOff);
    Take();
    ShutdownAudio();
    // The manager object outlives the shutdown; only its data is unloaded.
    ASSERT_NE(NIS_RevManager::Get(), nullptr);
    EXPECT_FALSE(NIS_RevManager::Get()->IsLoaded());
    EXPECT_EQ(gMessages, (std::vector<std::pair<uint32_t, uint32_t>>{{28, 0}}));
    Hermes::Unsubscribe(id);
}

TEST_F(SessionTest, TheCinematicStreamHooksDriveTheStreamObject) {
    Start();
    ReloadAudioAttributes();
    LoadFrontEnd();
    auto* stream = static_cast<SFXObj_NISStream*>(QZXSound::FindObjectById(kNISStreamObjectId));
    ASSERT_NE(stream, nullptr);
    // Only the address of this variable matters: it is handed in as the owner and compared, never
    // read.
    int owner = 0;
    // A scene without audio attributes (no collection).
    void* scene = nullptr;
    // Any value other than zero would do here; it makes the clearing done by the preparation
    // visible.
    NISStreamReadyWord = 5;
    QZXSound::Get()->PrepareNISStream(scene, 0, &owner);
    EXPECT_EQ(stream->mOwner, &owner);
    EXPECT_EQ(NISStreamReadyWord, 0);
    Take();
    QZXSound::Get()->StartNISStream(scene, 0);
    // The entire log is compared, so starting the stream clears and then stops speech and logs
    // nothing else.
    EXPECT_EQ(Take(), (Log{"speech clear", "speech stop"}));
    StartNISStreamPlayback();
    EXPECT_TRUE(IsNISStreamReady());

    // Four reasons are raised together and one call to EndNIS must drop them all. The whole reason
    // word is checked for 0 afterwards, so a reason left over from elsewhere would fail too.
    for (int r : {6, 7, 9, 10})
        SetSoundPauseReason(true, r, "NIS Play Story");
    Take();
    QZXSound::Get()->EndNIS();
    EXPECT_EQ(TheAudioPause.reasons, 0u);
    EXPECT_EQ(Matching(Take(), "cinematic"), (Log{"cinematic continue"}));
    // Without a cinematic there is nothing to continue, so the same call must leave no such entry
    // in the log.
    cinematic.exists = false;
    QZXSound::Get()->EndNIS();
    EXPECT_TRUE(Matching(Take(), "cinematic").empty());

    // With the cinematic stream switched off the hooks do nothing.
    NISStreamEnabledSwitch = 0;
    SetSoundPauseReason(true, 6, "NIS Play Story");
    QZXSound::Get()->EndNIS();
    EXPECT_TRUE(IsSoundPauseReasonActive(6));
    QZXSound::Get()->StartNISStream(scene, 0);
    EXPECT_TRUE(Matching(Take(), "speech").empty());
    // Still ready from the playback started earlier: the switched-off hooks leave that state as it
    // was.
    EXPECT_TRUE(IsNISStreamReady());
}

TEST_F(SessionTest, ScreenPackagesOtherThanTheDemoSplashSendNothing) {
    gMessages.clear();
    const uint32_t id = Hermes::SubscribeFunction(Heard, UCrc32(0x7EEE418Eu), Hermes::Ports::kDemoSplash);
    EXPECT_EQ(NotifyAudioScreenPackage(1, "DEMO_SPLASH.fng"), 0); // no sound system yet
    Start();
    // Other packages return a value other than zero but send no message. The list is still empty
    // at this point, which also covers the call made before Start.
    EXPECT_NE(NotifyAudioScreenPackage(1, "MainMenu.fng"), 0);
    EXPECT_TRUE(gMessages.empty());
    EXPECT_EQ(NotifyAudioScreenPackage(1, "DEMO_SPLASH.fng"), 1);
    EXPECT_EQ(NotifyAudioScreenPackage(0, "DEMO_SPLASH.fng"), 1);
    // The first argument travels as the first payload word, so the calls with 1 and 0 give {32, 1}
    // and {32, 0} in that order.
    EXPECT_EQ(gMessages, (std::vector<std::pair<uint32_t, uint32_t>>{{32, 1}, {32, 0}}));
    Hermes::Unsubscribe(id);
}

TEST_F(SessionTest, LevelOptionLanguageAndRandomFollowTheFrontEnd) {
    auto vault = LoadAudioVault({{}, 7});
    Start();
    ReloadAudioAttributes();
    QZXSound* sound = QZXSound::Get();
    // Languages 0, 1 and 4 use the collection one above their number, while 14 and 15 use 6 and 7.
    // Language 9 gets collection 1, the same as language 0.
    struct Case {
        int language;
        uint32_t collection;
    } cases[] = {{0, 1}, {1, 2}, {4, 5}, {14, 6}, {15, 7}, {9, 1}};
    for (const Case& c : cases) {
        options.language = c.language;
        sound->SelectLanguageCollection();
        ASSERT_NE(sound->mLanguageCollection, nullptr);
        EXPECT_EQ(sound->mLanguageCollection->GetCollectionKey(), c.collection) << c.language;
    }
    options.language = 0;

    LoadFrontEnd();
    // The level follows the audio mode: 0.5 while the front end is loaded and 0.75 once the track
    // is.
    EXPECT_EQ(sound->GetLevelOption(), 0.5f);
    EXPECT_FLOAT_EQ(TheAudioFrame.masterLevel, 1.0f); // a tenth of the start-up word 10
    // Results must lie from 0 to 6, the limit itself excluded. Twenty draws check the range, not
    // how evenly the numbers fall.
    for (int i = 0; i < 20; ++i) {
        const int r = sound->Random(7);
        EXPECT_GE(r, 0);
        EXPECT_LT(r, 7);
    }
    UnloadFrontEndAudio();
    LoadTrack();
    EXPECT_EQ(sound->GetLevelOption(), 0.75f);
    EXPECT_EQ(sound->SetOutputMode(2), 2);
    EXPECT_EQ(sound->mWrapper->mOutputMode, 2);

    // The track's message subscription goes with it.
    sound->mSubscription =
        Hermes::SubscribeFunction(Heard, Hermes::Kinds::kMRaceDone, Hermes::Ports::kGameplay);
    // Copied because the unload sets the member to zero. The failed Unsubscribe below then shows
    // that the subscription itself was removed, not merely its number forgotten.
    const uint32_t id = sound->mSubscription;
    UnloadTrackAudio(0);
    EXPECT_EQ(sound->mSubscription, 0u);
    EXPECT_FALSE(Hermes::Unsubscribe(id));
}

// Four cars exist for two players. The first is created with kind 1 and must be passed over; of
// the three with kind 0, the first two are attached in order of creation and the third is left
// without a state.
TEST_F(SessionTest, PlayerCarsAreAttachedUpToThePlayerCount) {
    TestPlayer one;
    TestPlayer two;
    std::unique_ptr<QZX_CarState> ai(QZX_CarState::Create(nullptr, 1, 0xA1, 0, nullptr));
    std::unique_ptr<QZX_CarState> first(QZX_CarState::Create(nullptr, 0, 0xB1, 0, nullptr));
    std::unique_ptr<QZX_CarState> second(QZX_CarState::Create(nullptr, 0, 0xB2, 0, nullptr));
    std::unique_ptr<QZX_CarState> third(QZX_CarState::Create(nullptr, 0, 0xB3, 0, nullptr));
    Start();
    ReloadAudioAttributes();
    LoadTrack();
    StartRaceAudio();
    CSTATE_Base* s0 = QZXSound::Get()->GetPlayerCarState(0);
    CSTATE_Base* s1 = QZXSound::Get()->GetPlayerCarState(1);
    ASSERT_NE(s0, nullptr);
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s0->mAttachedObject, first.get());
    EXPECT_EQ(s0->mCarRecord, first.get());
    EXPECT_EQ(s1->mAttachedObject, second.get());
    EXPECT_EQ(QZXSound::Get()->GetPlayerCarState(2), nullptr);
    // The player's car state carries the effect objects and their
    // controllers as their own classes; collisions play through theirs.
    EXPECT_NE(dynamic_cast<SFXOBJ_Induction*>(s0->FindObject(0)), nullptr);
    EXPECT_NE(dynamic_cast<SFXOBJ_Sputter*>(s0->FindObject(2)), nullptr);
    EXPECT_NE(dynamic_cast<SFXOBJ_Skids*>(s0->FindObject(3)), nullptr);
    EXPECT_NE(dynamic_cast<SFXOBJ_RollFX*>(s0->FindObject(4)), nullptr);
    EXPECT_NE(dynamic_cast<SFXOBJ_Drivetrain*>(s0->FindObject(11)), nullptr);
    EXPECT_NE(dynamic_cast<SFXOBJ_Damage*>(s0->FindObject(12)), nullptr);
    EXPECT_NE(dynamic_cast<SFXCTL_Wheel*>(s0->FindController(0)), nullptr);
    EXPECT_NE(dynamic_cast<SFXCTL_Induction*>(s0->FindController(16)), nullptr);
    // The number of skid voices depends on the quality setting: 1 at quality 0 and 4 at any other.
    EXPECT_EQ(static_cast<SFXOBJ_Skids*>(s0->FindObject(3))->mVoiceCount, AudioQuality() != 0 ? 4 : 1);
    CSTATE_Base* collision = QZXSound::Get()->mManagers[kMgrCollision]->mStates;
    ASSERT_NE(collision, nullptr);
    EXPECT_NE(dynamic_cast<SFXObj_Collision*>(collision->mObjects), nullptr);
    EXPECT_EQ(FindCarStateByKey(0xB2), second.get());
    EXPECT_EQ(FindCarStateByKey(0xC0), nullptr);
    // The car states hold plain pointers to the cars, which are destroyed when the test returns,
    // so the audio is reset while the cars still exist.
    ResetAudioForTesting();
}

// A global for the same reason as the message list: the report is a plain function. The text is
// copied, so the pointer need not stay valid after the call.
std::vector<std::string> gReports;
void Report(const char* message) {
    gReports.push_back(message);
}

TEST_F(SessionTest, TheMixMapBindsTheNodesItNamesAndADamagedOneIsReportedAndLeftIdle) {
    TestPlayer one;
    Write("SOUND/MixMaps/MAPOUTPUTCIRCUIT.mxb", Map(1));
    std::vector<uint8_t> damaged = Map(2);
    // Cutting the file in half leaves its beginning intact but its contents incomplete.
    damaged.resize(damaged.size() / 2);
    Write("SOUND/MixMaps/MAPOUTPUTTWOCIRC.mxb", damaged);
    gReports.clear();
    QZXSound::SetProblemReport(&Report);
    Start();
    ReloadAudioAttributes();
    LoadTrack();
    StartRaceAudio();
    QZXSound* sound = QZXSound::Get();
    ASSERT_TRUE(sound->mMixer.HasMap());
    // The common sounds of the Main state and the music object hear the map.
    SndBase* common = QZXSound::FindObjectById(0x40000030);
    SndBase* music = QZXSound::FindObjectById(kMusicObjectId);
    ASSERT_NE(common, nullptr);
    ASSERT_NE(music, nullptr);
    ASSERT_NE(common->mMixIO, nullptr);
    ASSERT_NE(music->mMixIO, nullptr);
    // Having a mix object is not enough; its outputs must also be marked active by the map.
    EXPECT_EQ(common->mMixIO->mOutputs->mActive, 1);
    Frame();
    Frame();
    // The track's unload takes the map away from the nodes that stay.
    UnloadTrackAudio(0);
    EXPECT_FALSE(sound->mMixer.HasMap());
    // The music object outlives the track's map, so its pointer into the mix has to be cleared
    // before anything could follow it.
    EXPECT_EQ(music->mMixIO, nullptr);
    // The damaged file has been on disk since before Start, but with one player it is not the map
    // chosen, so nothing has been reported yet.
    EXPECT_TRUE(gReports.empty());

    // A second player: the two-player map is damaged, reported by name and
    // not used.
    TestPlayer two;
    LoadTrack();
    StartRaceAudio();
    EXPECT_FALSE(sound->mMixer.HasMap());
    EXPECT_EQ(sound->mMixMap, nullptr);
    ASSERT_EQ(gReports.size(), 1u);
    // The report gives the path with backslashes, although the test wrote the file under a name
    // with forward slashes.
    EXPECT_NE(gReports[0].find("SOUND\\MixMaps\\MAPOUTPUTTWOCIRC.mxb"), std::string::npos) << gReports[0];
    EXPECT_STREQ(LastRefusedMixMap(), kTwoPlayerMixMap);
    Frame();
    Frame(); // the frames go on without a map
    // Unset before the last unload, so that the sound system does not keep the test's function
    // once the test is over.
    QZXSound::SetProblemReport(nullptr);
    UnloadTrackAudio(0);
}

TEST_F(SessionTest, TheAllocationLabelIsBoundedTo32Bytes) {
    RegisterSoundClasses();
    LogNode wheel(FindSoundClassRecord("SFXCTL_3DFrontRightWheelPos"), "wheel");
    wheel.mObjectId = 0x000218A0;
    QZXSound::LabelAllocFor(&wheel);
    const char* label = QZXSound::GetAllocLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(std::strlen(label), 31u);
    // The full text has 38 characters: a space, the 27 of the name, a comma and a space, 0x218a0
    // and a final space. The first 31 end just after the 0 of 0x, leaving one byte of the 32 for
    // the terminator.
    EXPECT_EQ(std::string(label), std::string(" SFXCTL_3DFrontRightWheelPos, 0x218a0 ").substr(0, 31));
    LogNode common(FindSoundClassRecord("SFX_Common"), "common");
    common.mObjectId = 0x30;
    QZXSound::LabelAllocFor(&common);
    // This label takes 18 characters and fits whole, so its closing space is kept.
    EXPECT_STREQ(QZXSound::GetAllocLabel(), " SFX_Common, 0x30 ");
    // The classes were registered by hand here, without Start, and so are cleared by hand.
    ClearSoundClassLists();
}

} // namespace
} // namespace sound_test
