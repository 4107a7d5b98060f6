// The game music: the controller's map and stream, the music object's
// modes, contexts and levels, and the jukebox's track choice, over a
// scripted music library inside the whole sound system.
#include "attrib/writers/VaultWriter.h"
#include "audio/game/PauseReasons.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SFXObj_Music.h"
#include "audio/game/UlmaManager.h"
#include "audio/game/music/Jukebox.h"
#include "audio/game/music/MusicController.h"
#include "audio/game/music/MusicLibrary.h"
#include "audio/game/tests/support/SoundTestRig.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace sound_test {
namespace {

// The class, collection and track keys only need to be distinct. Track i always has collection key
// kFirstTrack + i and event code kTrackEvent0 + i, so a test can turn either number back into a
// track index by subtraction.
constexpr uint32_t kTrackClass = 0x0A11CE01u;
constexpr uint32_t kMusicClass = 0x0A11CE02u;
constexpr uint32_t kMusicCollection = 0x0A11CE03u;
constexpr uint32_t kFirstTrack = 0x7000u;    // track collection keys kFirstTrack + i
constexpr int32_t kTrackEvent0 = 0x01000100; // event codes kTrackEvent0 + i
// Bounds the track collections, the reference list and the entries built by Jukebox(), so the
// three must change together. A jukebox index of 6 or more has no track behind it in the vault.
constexpr int kTracks = 6;

// A music library that does what the test says and records the calls the
// music code makes.
struct ScriptedMusic : MusicLibraryCalls {
    std::vector<std::string> calls;
    std::vector<float> gains;
    std::vector<uint32_t> events;
    int32_t eventResult = WAYR_OK;
    // Tests set this above 0 to make the music look as if it is still playing, because nothing in
    // this fake counts down by itself.
    int32_t msLeft = 0; // status word 9: 0 while nothing plays
    int clears = 0;     // ClearAllEvents calls
    int32_t streamState = 0;
    int players = 0;
    int mapsAdded = 0;
    int32_t addResult = 0;

    int32_t AddMapFile(void*, uint32_t) override {
        ++mapsAdded;
        return addResult;
    }
    int32_t Destroy(WayreaveHandle h) override {
        calls.push_back("destroy " + Hex(h));
        return 1;
    }
    int32_t CacheStreamData(WayreaveHandle h, void*, int32_t) override {
        calls.push_back("cache " + Hex(h));
        return 0;
    }
    int32_t CreateStreamTrack(WayreaveHandle h, const char* path, int32_t ms) override {
        calls.push_back("track " + Hex(h) + " " + path + " " + std::to_string(ms));
        return 0;
    }
    WayreavePlayer* CreateStreamImp(WayreaveHandle, int32_t queue, float seconds) override {
        ++players;
        // Seconds are logged as whole tenths to keep floating point text out of the comparison: a
        // queue of 3 and 2.0 seconds gives "player 3 20".
        calls.push_back("player " + std::to_string(queue) + " " + std::to_string(int(seconds * 10)));
        // A non-null marker with no object behind it. It may be compared or handed back to the
        // library, but reading through it would touch an invalid address.
        return reinterpret_cast<WayreavePlayer*>(uintptr_t(0x1000));
    }
    // Gains go into their own list as floats, so that a test can compare the value and also count
    // how many times one pass set it.
    int32_t Gain(WayreaveHandle, float gain) override {
        gains.push_back(gain);
        return 0;
    }
    int32_t FxSendLevel(WayreaveHandle, int32_t, int32_t) override { return 0; }
    int32_t DryLevel(WayreaveHandle, int32_t) override { return 0; }
    int32_t FxSendLevelRamp(WayreaveHandle, int32_t level, int32_t ms, int32_t curve) override {
        calls.push_back("send ramp " + std::to_string(level) + " " + std::to_string(ms) + " " +
                        std::to_string(curve));
        return 0;
    }
    int32_t DryLevelRamp(WayreaveHandle, int32_t level, int32_t ms, int32_t curve) override {
        calls.push_back("dry ramp " + std::to_string(level) + " " + std::to_string(ms) + " " +
                        std::to_string(curve));
        return 0;
    }
    int32_t Pause(WayreaveHandle h, int32_t pause) override {
        calls.push_back("pause " + Hex(h) + " " + std::to_string(pause));
        return 0;
    }
    int32_t Status(WayreaveHandle, WayreaveStatus* status) override {
        // Clearing the whole structure first means that word 9 is the only one that can be
        // non-zero, and no test depends on leftover stack bytes.
        std::memset(status, 0, sizeof *status);
        status->mWord[9] = msLeft;
        return 0;
    }
    int32_t Stop(WayreaveHandle h) override {
        calls.push_back("stop " + Hex(h));
        return 0;
    }
    int32_t Event(WayreaveHandle, uint32_t code) override {
        // Codes are stored unsigned, as the library takes them. Tests cast them back to int32_t
        // before comparing them with the signed event constants.
        events.push_back(code);
        return eventResult;
    }
    int32_t ClearAllEvents(WayreaveHandle) override {
        ++clears;
        return 0;
    }
    int32_t SetVariable(WayreaveHandle, const char* name, int32_t value) override {
        calls.push_back(std::string("var ") + name + " " + std::to_string(value));
        return 0;
    }
    int32_t StreamState(WayreaveHandle) override { return streamState; }
    int32_t Shutdown() override { return 1; }
    // The callbacks are noted but not kept, so this library never reports a node or an action.
    // Tests call the SFXCTL_Music handlers themselves or set the block's flags by hand.
    void SetCallbacks(WayreaveNodeCallback, WayreaveEventRemovedCallback,
                      WayreaveCustomActionCallback) override {
        calls.push_back("callbacks");
    }
    void SetAllocator(QZ::Allocator::ICoreAllocator*, uint32_t flags) override {
        calls.push_back("allocator " + std::to_string(flags));
    }
    int32_t VectorToAudioCore() override { return 0; }
    int32_t VectorToFileSystem(void*) override { return 0; }
    int32_t Lock(const char* owner, uint32_t) override {
        calls.push_back(std::string("lock ") + owner);
        return 1;
    }
    void Unlock() override { calls.push_back("unlock"); }
    int32_t SetSendTarget(int32_t, void*) override { return 0; }

    // Eight upper-case digits with leading zeros, so the handle 0x11000001 is logged as "11000001"
    // and an all-ones handle as "FFFFFFFF". Expected call strings must use the same form.
    static std::string Hex(uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X", v);
        return text;
    }
    // Matches a complete entry, not a part of one, and says nothing about order or repeats. Clear
    // the list before the step under test if earlier calls could satisfy the check.
    bool Called(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
};

// The options with a jukebox.
struct MusicOptions : FrontEndOptions {
    float master = 1.0f;
    std::vector<AudioJukeboxEntry> jukebox;
    int jukeboxCount = -1; // -1: the entries' number
    std::map<int, int> written;
    bool GetFloat(int id, float* out) override {
        // Only the master music level is answered here. Every other id goes to the base class,
        // which is how the inherited front end level still reaches the music code.
        if (id == kMasterMusicOption) {
            *out = master;
            return true;
        }
        return FrontEndOptions::GetFloat(id, out);
    }
    void SetInt(int id, int value) override { written[id] = value; }
    // The reported count can be set apart from the real list, to imitate a damaged save.
    // GetJukeboxEntry still checks the real size, so an index past the end returns false and
    // leaves the output untouched.
    int JukeboxCount() override { return jukeboxCount >= 0 ? jukeboxCount : int(jukebox.size()); }
    bool GetJukeboxEntry(int i, AudioJukeboxEntry& out) override {
        if (i < 0 || i >= int(jukebox.size())) return false;
        out = jukebox[size_t(i)];
        return true;
    }
};

// Builds a chain of references: the audio collection points to the music collection, whose track
// list points to the track collections. Each reference is three 32-bit words, class key,
// collection key and 0, which is why the element size is 12 bytes.
void WriteMusicClasses(Attrib::VaultWriter& w) {
    w.AddClass(kTrackClass, 40);
    for (int i = 0; i < kTracks; ++i) {
        w.AddCollection(kTrackClass, kFirstTrack + uint32_t(i));
        // The event code sits at byte 32 and the name text at byte 12 of the 40-byte layout. These
        // offsets have to agree with what the music code reads from a track, or it would find
        // other event codes than the tests expect.
        w.SetLayout<int32_t>(kTrackClass, kFirstTrack + uint32_t(i), 32, kTrackEvent0 + i);
        w.SetLayoutText(kTrackClass, kFirstTrack + uint32_t(i), 12, ("TRACK_" + std::to_string(i)).c_str());
    }
    w.AddClass(kMusicClass, 0);
    w.Define(kMusicClass, kMusicTrackListKey, Attrib::RefSpecTypeKey(), 12, true);
    w.AddCollection(kMusicClass, kMusicCollection);
    // A flat array without padding: six tracks of three words make 18 words, which SetArray splits
    // into six elements of 12 bytes.
    std::vector<uint32_t> refs;
    for (int i = 0; i < kTracks; ++i)
        refs.insert(refs.end(), {kTrackClass, kFirstTrack + uint32_t(i), 0});
    w.SetArray(kMusicClass, kMusicCollection, kMusicTrackListKey, 12, uint16_t(kTracks), refs.data());
    w.Define(kAudioClassKey, kMusicCollectionKey, Attrib::RefSpecTypeKey(), 12);
    const uint32_t ref[3] = {kMusicClass, kMusicCollection, 0};
    w.SetBytes(kAudioClassKey, kAudioCollectionKey, kMusicCollectionKey, ref, sizeof ref);
}

class MusicTest : public SoundSystemTest {
protected:
    // The fakes are installed before any test calls Start(), so the sound system meets them from
    // its first call. The jukebox selection is shared state outside the fixture and would
    // otherwise carry the picks of an earlier test into this one.
    void SetUp() override {
        SoundSystemTest::SetUp();
        MusicLibraryService::Install(&library);
        InstallAudioService<AudioFrontEndServices>(&musicOptions);
        ResetJukeboxSelection();
    }
    void TearDown() override {
        SoundSystemTest::TearDown();
        // Reset after the base teardown, so that the selection is left empty for the next test
        // whatever happened while the sound system shut down.
        ResetJukeboxSelection();
    }

    // The sound system in the front end with the music map loaded.
    SFXObj_Music* StartInFrontEnd() {
        // The map file has to exist and the vault has to be loaded before the start and the front
        // end load that use them. Four bytes are enough, as the fake AddMapFile never reads them.
        // No file is written for music.mus, since its path is only logged.
        Write("sound/WYData/music.map", {1, 2, 3, 4});
        vault = LoadAudioVault(
            {{{0xBAF7CDCDu, {"music.map"}}, {0x1E0EBBA6u, {"music.mus"}}}, 0, {}, WriteMusicClasses});
        Start();
        ReloadAudioAttributes();
        LoadFrontEnd();
        SFXObj_Music* music = MusicObject();
        // ASSERT_NE needs a function that returns void, so this can only record the failure and go
        // on. That is why each caller checks the returned pointer again before using it.
        EXPECT_NE(music, nullptr);
        return music;
    }
    // Lists all six tracks and gives the enabled ones state 2 and the rest 0, so Jukebox({1})
    // leaves five disabled entries. This only changes the options: call BuildJukeboxTrackMask
    // afterwards for a selection that is already built to take up the change.
    void Jukebox(std::initializer_list<int> enabledTracks) {
        musicOptions.jukebox.clear();
        for (int t = 0; t < kTracks; ++t) {
            const bool on = std::find(enabledTracks.begin(), enabledTracks.end(), t) != enabledTracks.end();
            musicOptions.jukebox.push_back({uint32_t(t), kFirstTrack + uint32_t(t), uint8_t(on ? 2 : 0)});
        }
    }
    static int TrackOf(int32_t code) { return code - kTrackEvent0; }
    void SendControl(const char* port, int32_t a, int32_t b, int32_t c, int32_t d = 0) {
        // The four words lie behind the header in one structure, so sending the header lets a
        // receiver reach them. The length given is 32, and the short message further down uses 20
        // to be refused.
        struct {
            Hermes::Message header;
            int32_t words[4];
        } m{Hermes::Message(Hermes::Kinds::kMControlWayreave, 32), {a, b, c, d}};
        m.header.Send(Hermes::PortKey(port));
    }

    ScriptedMusic library;
    MusicOptions musicOptions;
    // Held by the fixture so that the loaded vault outlives the test body and the teardown.
    std::shared_ptr<void> vault;
};

TEST_F(MusicTest, TheControllerLoadsTheMapOnceAndMakesOnePlayer) {
    SFXObj_Music* music = StartInFrontEnd();
    ASSERT_NE(music, nullptr);
    SFXCTL_Music* controller = MusicController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(music->Controller(), controller);
    EXPECT_TRUE(library.Called("allocator 16"));
    EXPECT_TRUE(library.Called("callbacks"));
    EXPECT_EQ(CurrentMusicBlock(), &music->mBlock);
    EXPECT_EQ(music->mBlock.mGroupBits, 0x01000000u);
    EXPECT_EQ(music->mBlock.mMap & 0x11000000u, 0x11000000u);
    EXPECT_EQ(music->mBlock.mStream, 0x11000001u);
    EXPECT_EQ(music->mBlock.mMapLoaded, 1);
    EXPECT_TRUE(library.Called("track 11000001 sound\\WYData\\music.mus 2500"));
    EXPECT_TRUE(library.Called("player 3 20"));
    EXPECT_TRUE(library.Called("cache 11000001"));
    EXPECT_EQ(library.players, 1);
    EXPECT_EQ(controller->mMapsLoaded, 1);
    EXPECT_NE(music->mFlags & SFXObj_Music::kActive, 0u);

    // A second map load makes no second player.
    EXPECT_EQ(controller->LoadMap(&music->mBlock, 0, 0), 1);
    EXPECT_EQ(library.players, 1);
    // Unloading a block that is not current changes nothing; the count never
    // drops below 0.
    MusicBlock other;
    controller->UnloadMap(&other);
    EXPECT_EQ(controller->mMapsLoaded, 2);
    controller->UnloadMap(&music->mBlock);
    EXPECT_EQ(CurrentMusicBlock(), nullptr);
    EXPECT_TRUE(library.Called("lock myShutdownFunction"));
    EXPECT_TRUE(library.Called("destroy 11000001"));
    // The call above already took the count from 2 to 1 and left no current block. Unloading the
    // same block again must therefore be ignored, and the count stays at 1.
    controller->UnloadMap(&music->mBlock);
    EXPECT_EQ(controller->mMapsLoaded, 1);
    controller->mMapsLoaded = 0;
    // Other arguments must lead to another stream handle, 0x12000004 instead of the 0x11000001
    // seen after the start.
    controller->LoadMap(&music->mBlock, 1, 2);
    EXPECT_EQ(music->mBlock.mStream, 0x12000004u);
    controller->UnloadMap(&music->mBlock);
    controller->UnloadMap(&other);
    EXPECT_GE(controller->mMapsLoaded, 0);
}

// The banks freed under a live music object (the track's unload shuts down
// only the main manager): the map lets go of its image first, so no map is
// left registered over freed bytes; bytes elsewhere change nothing.
TEST_F(MusicTest, AFreedMapBankTakesTheMapWithIt) {
    SFXObj_Music* music = StartInFrontEnd();
    ASSERT_NE(music, nullptr);
    SFXCTL_Music* controller = MusicController();
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(CurrentMusicBlock(), &music->mBlock);
    // Without an image to begin with, the null check at the end would pass without proving that
    // anything was released.
    ASSERT_NE(music->mBlock.mMapImage, nullptr);
    const uint8_t elsewhere[16] = {};
    // A range that does not hold the map image must leave the block current and destroy nothing.
    SFXCTL_Music::LetGoOfMapData(elsewhere, sizeof elsewhere);
    EXPECT_EQ(CurrentMusicBlock(), &music->mBlock);
    EXPECT_FALSE(library.Called("destroy 11000001"));

    QZXUlmaManager::Get()->UnloadAll();
    EXPECT_TRUE(library.Called("destroy 11000001"));
    EXPECT_EQ(CurrentMusicBlock(), nullptr);
    EXPECT_EQ(music->mBlock.mMapImage, nullptr);
    EXPECT_EQ(music->mBlock.mMapLoaded, 0);
    EXPECT_EQ(controller->mPlayer, nullptr);
}

TEST_F(MusicTest, NodeReportsAndCustomActionsBecomeBlockFlags) {
    SFXObj_Music* music = StartInFrontEnd();
    ASSERT_NE(music, nullptr);
    MusicBlock& b = music->mBlock;
    // Set by hand so that clearing it can be seen. The handlers are static and take no block, so
    // they have to find this one as the current block.
    b.mBusy = 1;
    SFXCTL_Music::OnNode(0x21000000u, 4); // another map: busy cleared only
    EXPECT_EQ(b.mBusy, 0);
    EXPECT_EQ(b.mNodeChanged, 0);
    SFXCTL_Music::OnNode(b.mMap, 4);
    EXPECT_EQ(b.mLastNode, 4);
    EXPECT_EQ(b.mNodeChanged, 1);
    // Node -1 is the end of the sequence and not a node number, so it raises a flag of its own.
    SFXCTL_Music::OnNode(b.mMap, -1);
    EXPECT_EQ(b.mSequenceEnded, 1);
    // With a second argument of 1 the action is ignored; the same call with 0 there sets the flag.
    SFXCTL_Music::OnCustomAction(1, 1, 1);
    EXPECT_EQ(b.mCustom, 0);
    SFXCTL_Music::OnCustomAction(1, 0, 1);
    EXPECT_EQ(b.mCustom, 1);
}

TEST_F(MusicTest, TheMixerOutputBecomesTheLibrarysGain) {
    SFXObj_Music* music = StartInFrontEnd();
    ASSERT_NE(music, nullptr);
    Zandrel::DMixOutputBlock outputs{};
    Zandrel::DMixIO io;
    io.SetOutputBlock(&outputs);
    // The replacement mixer and its outputs are locals of this test, while the music object lives
    // on into the teardown, so the old pointer has to be put back at the end.
    Zandrel::DMixIO* saved = music->mMixIO;
    music->mMixIO = &io;
    music->mContext = SFXObj_Music::kContextFrontEnd;
    music->mMode = SFXObj_Music::kModeJukebox;
    // The cases fit output * 100 / 25545, cut to whole hundredths and held at 1.27. An output of 3
    // gives 1.17 and so 0.01, 2 gives 0.78 and so 0, and 32767 gives 128.3, which is held at 1.27.
    struct Case {
        uint16_t output;
        float gain;
    } cases[] = {{32767, 1.27f}, {25545, 1.0f}, {0, 0.0f}, {2, 0.0f}, {3, 0.01f}, {0xFFFF, 1.27f}};
    for (const Case& c : cases) {
        outputs.mOutputs[0] = c.output;
        outputs.mOutputs[8] = c.output; // dry
        outputs.mOutputs[7] = 0;        // send
        library.gains.clear();
        library.calls.clear();
        music->Process();
        ASSERT_EQ(library.gains.size(), 1u);
        EXPECT_FLOAT_EQ(library.gains[0], c.gain) << c.output;
        // The added 0.5 rounds to the nearest whole number, because a gain such as 1.27f times 100
        // could land just below 127 and be cut to 126.
        EXPECT_TRUE(library.Called("dry ramp " + std::to_string(int(c.gain * 100 + 0.5f)) + " 50 1"))
            << c.output;
        EXPECT_TRUE(library.Called("send ramp 0 50 1"));
    }
    // Fallback music in the front end reads output 4; the menus output 2.
    outputs = {};
    // All other outputs are 0 now, so a gain of 1.0 can only come from output 4. Switching to the
    // menus then has to give 0, as output 2 is still empty.
    outputs.mOutputs[4] = 25545;
    music->mMode = SFXObj_Music::kModeFallback;
    library.gains.clear();
    music->Process();
    EXPECT_FLOAT_EQ(library.gains.back(), 1.0f);
    music->mContext = SFXObj_Music::kContextMenus;
    music->Process();
    EXPECT_FLOAT_EQ(library.gains.back(), 0.0f);
    music->mMixIO = saved;
}

TEST_F(MusicTest, FrontEndVolumeZeroPlaysTheFallbackAndRaisingItATrack) {
    Jukebox({0, 2, 5});
    SFXObj_Music* music = StartInFrontEnd();
    ASSERT_NE(music, nullptr);
    music->mContext = SFXObj_Music::kContextFrontEnd;
    options.frontEndLevel = 0.0f;
    musicOptions.frontEndLevel = 0.0f;
    library.events.clear();
    music->Update(1.0f / 60);
    EXPECT_EQ(music->mMode, SFXObj_Music::kModeFallback);
    ASSERT_FALSE(library.events.empty());
    EXPECT_EQ(int32_t(library.events.back()), kFrontEndFallbackMusic);
    EXPECT_EQ(music->mCurrentEvent, kFrontEndFallbackMusic);

    musicOptions.frontEndLevel = 0.5f;
    BuildJukeboxTrackMask(true, 1);
    // Done by hand because the fake library never reports the node that would clear the flag after
    // the fallback's event.
    music->mBlock.mBusy = 0; // the library reported the next node
    library.events.clear();
    music->Update(1.0f / 60);
    EXPECT_EQ(music->mMode, SFXObj_Music::kModeJukebox);
    ASSERT_EQ(library.events.size(), 1u);
    const int track = TrackOf(int32_t(library.events[0]));
    EXPECT_TRUE(track == 0 || track == 2 || track == 5) << track;
    EXPECT_EQ(music->mNewTrack[0], 1);
}

TEST_F(MusicTest, AFrontEndMovieStopsTheMusic) {
    Jukebox({1});
    SFXObj_Music* music = StartInFrontEnd();
    ASSERT_NE(music, nullptr);
    music->mContext = SFXObj_Music::kContextFrontEnd;
    music->mCurrentEvent = kTrackEvent0 + 1;
    // The music must seem to be running, so that the stop comes from the movie's pause reason and
    // not from a track that has ended.
    library.msLeft = 5000;
    SetSoundPauseReason(true, 11, "movie");
    library.calls.clear();
    library.events.clear();
    music->Update(1.0f / 60); // nothing while the movie plays
    EXPECT_TRUE(library.events.empty());
    music->Process();
    // The stop goes to the all-ones handle and not to the stream's own. Process sends it, whereas
    // Update only holds back new events while the movie plays.
    EXPECT_TRUE(library.Called("stop FFFFFFFF"));
    EXPECT_EQ(music->mCurrentEvent, -1);
    EXPECT_EQ(music->mPreviousEvent, kTrackEvent0 + 1);
    EXPECT_EQ(music->mPendingEvent, -1);
    SetSoundPauseReason(false, 11, "movie");
}

TEST_F(MusicTest, TwoRaceDoneMessagesLeaveOnePendingTrack) {
    Jukebox({0, 1, 2, 3});
    SFXObj_Music* music = StartInFrontEnd();
    ASSERT_NE(music, nullptr);
    music->mMode = SFXObj_Music::kModeJukebox;
    BuildJukeboxTrackMask(true, 1);
    Hermes::MRaceDone done;
    done.Send(Hermes::Ports::kGameplay);
    // Read straight after Send, so the test relies on the message being handled within that call
    // and not queued for a later frame.
    const int32_t first = music->mPendingEvent;
    EXPECT_NE(first, -1);
    EXPECT_EQ(music->mContext, SFXObj_Music::kContextRaceOver);
    done.Send(Hermes::Ports::kGameplay);
    EXPECT_NE(music->mPendingEvent, -1);
    // One pending slot: the pending track plays once the music ends.
    library.events.clear();
    library.msLeft = 0;
    music->Process();
    // Exactly one event, although two messages came in: the second must not queue a track behind
    // the first.
    EXPECT_EQ(library.events.size(), 1u);
    EXPECT_EQ(music->mPendingEvent, -1);
}

TEST_F(MusicTest, ScreenAndJukeboxMessagesThatNameNothingDoNothing) {
    Jukebox({0, 1});
    SFXObj_Music* music = StartInFrontEnd();
    ASSERT_NE(music, nullptr);
    music->mContext = SFXObj_Music::kContextMenus;
    library.msLeft = 1000; // playing: no new track
    SendControl("FrontendScreen", 0, 0, 77);
    EXPECT_EQ(music->mContext, SFXObj_Music::kContextMenus);
    // The third word selects the screen: 1 leads to the preparation context and 9 to the front
    // end, while the unknown 77 above left the context alone.
    SendControl("FrontendScreen", 0, 0, 1);
    EXPECT_EQ(music->mContext, SFXObj_Music::kContextPreparation);
    SendControl("FrontendScreen", 0, 0, 9);
    EXPECT_EQ(music->mContext, SFXObj_Music::kContextFrontEnd);
    // A short message is no control message.
    Hermes::Message shortMessage(Hermes::Kinds::kMControlWayreave, 20);
    shortMessage.Send(Hermes::PortKey("FrontendScreen"));
    EXPECT_EQ(music->mContext, SFXObj_Music::kContextFrontEnd);
    library.events.clear();
    Hermes::MPlayJukeboxSong song;
    song.AttribKey[0] = 0xDEADBEEFu; // no such track
    song.Send(Hermes::Ports::kFrontend);
    song.AttribKey[0] = 0;
    song.Send(Hermes::Ports::kFrontend);
    EXPECT_TRUE(library.events.empty());
    // A listed track plays, forced, and becomes the current track.
    song.AttribKey[0] = kFirstTrack + 1;
    // The library still reports 1000 ms left, so this also shows that a song picked by the player
    // does not wait for the running one to end.
    song.Send(Hermes::Ports::kFrontend);
    ASSERT_EQ(library.events.size(), 1u);
    EXPECT_EQ(int32_t(library.events[0]), kTrackEvent0 + 1);
    EXPECT_EQ(TheJukeboxSelection().current, 1);
    // The jukebox screen open holds the front end's choice.
    SendControl("Juke", 1, 0, 0);
    EXPECT_NE(music->mFlags & SFXObj_Music::kJukeboxScreen, 0u);
    SendControl("Juke", 0, 0, 0);
    EXPECT_EQ(music->mFlags & SFXObj_Music::kJukeboxScreen, 0u);
}

// ---- Jukebox ------------------------------------------------------------------------

TEST_F(MusicTest, EveryEnabledTrackPlaysOncePerCycleAndACycleNeverStartsWithTheLast) {
    Jukebox({0, 2, 5});
    SFXObj_Music* music = StartInFrontEnd();
    ASSERT_NE(music, nullptr);
    music->mContext = SFXObj_Music::kContextFrontEnd;
    BuildJukeboxTrackMask(true, 1);
    int last = -1;
    // Many cycles, because one lucky order proves little. If each cycle could start with any of
    // the three tracks at random, all 19 changes of cycle would avoid a repeat only about once in
    // 2200 runs.
    for (int cycle = 0; cycle < 20; ++cycle) {
        std::set<int> seen;
        for (int i = 0; i < 3; ++i) {
            // A second argument of 0 asks for a draw from the jukebox; any other value is an event
            // code to play. The inner loop runs three times because three tracks are enabled, so
            // one cycle uses up the set exactly.
            const int32_t code = ChooseTrack(*music, 0);
            ASSERT_NE(code, -1);
            const int t = TrackOf(code);
            EXPECT_TRUE(t == 0 || t == 2 || t == 5) << t;
            EXPECT_TRUE(seen.insert(t).second) << "track " << t << " twice in cycle " << cycle;
            if (i == 0 && last >= 0) {
                EXPECT_NE(t, last) << "cycle " << cycle << " starts with the last track";
            }
            last = t;
        }
    }
}

TEST_F(MusicTest, OneTrackRefillsAndNoTrackSetsTheFlag) {
    Jukebox({3});
    SFXObj_Music* music = StartInFrontEnd();
    ASSERT_NE(music, nullptr);
    music->mContext = SFXObj_Music::kContextFrontEnd;
    BuildJukeboxTrackMask(true, 1);
    // With a single track the rule against repeating the last one has to give way, or the second
    // draw would find nothing.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ChooseTrack(*music, 0), kTrackEvent0 + 3);
    Jukebox({});
    BuildJukeboxTrackMask(true, 1);
    EXPECT_EQ(PickJukeboxTrack(*music), 0u);
    EXPECT_NE(music->mFlags & SFXObj_Music::kNoJukeboxTrack, 0u);
    EXPECT_EQ(ChooseTrack(*music, 0), -1);
    // Without a track the front end falls back.
    music->mMode = SFXObj_Music::kModeJukebox;
    library.events.clear();
    music->Update(1.0f / 60);
    EXPECT_EQ(music->mMode, SFXObj_Music::kModeFallback);
    ASSERT_FALSE(library.events.empty());
    EXPECT_EQ(int32_t(library.events.back()), kFrontEndFallbackMusic);
    // Music off: no pick at all.
    Jukebox({1});
    BuildJukeboxTrackMask(true, 1);
    // Track 1 is enabled at this point, so an empty pick can only come from the music being off.
    music->mEnabledState = -1;
    EXPECT_EQ(PickJukeboxTrack(*music), 0u);
    EXPECT_EQ(TheJukeboxSelection().chosen, -1);
}

TEST_F(MusicTest, WithNoTrackToChooseTheFallbacksStartingEventIsKept) {
    // The front end's fallback music with an empty jukebox: each frame asks
    // for a track, and finding none must not cancel the fallback's event
    // before the library's next pass runs it.
    Jukebox({});
    SFXObj_Music* music = StartInFrontEnd();
    ASSERT_NE(music, nullptr);
    music->mContext = SFXObj_Music::kContextFrontEnd;
    BuildJukeboxTrackMask(true, 1);
    music->mMode = SFXObj_Music::kModeJukebox;
    EXPECT_EQ(ChooseTrack(*music, 0), -1); // the screen's first ask finds no track
    library.events.clear();
    music->Update(1.0f / 60);
    ASSERT_EQ(library.events.size(), 1u);
    EXPECT_EQ(int32_t(library.events[0]), kFrontEndFallbackMusic);
    EXPECT_EQ(music->mMode, SFXObj_Music::kModeFallback);
    // Taken after the fallback has started, so the checks below count only the clears made while
    // its event is still waiting.
    const int clears = library.clears;
    for (int frame = 0; frame < 10; ++frame)
        music->Update(1.0f / 60);
    EXPECT_EQ(library.clears, clears) << "the fallback's event was cleared";
    EXPECT_EQ(music->mBlock.mBusy, 1) << "still waiting for the event's node";
    EXPECT_EQ(ChooseTrack(*music, 0), -1);
    EXPECT_EQ(library.clears, clears);
    // A track to play replaces the running events.
    Jukebox({2});
    BuildJukeboxTrackMask(true, 1);
    EXPECT_EQ(ChooseTrack(*music, 0), kTrackEvent0 + 2);
    EXPECT_EQ(library.clears, clears + 1);
    // Clearing the events also drops the wait for the fallback's node, which would never arrive
    // once its event is gone.
    EXPECT_EQ(music->mBlock.mBusy, 0);
}

TEST_F(MusicTest, ChoosingAListedTrackMakesItCurrentSoTheNextDrawAvoidsIt) {
    Jukebox({0, 1});
    SFXObj_Music* music = StartInFrontEnd();
    ASSERT_NE(music, nullptr);
    music->mContext = SFXObj_Music::kContextFrontEnd;
    for (int round = 0; round < 10; ++round) {
        EXPECT_EQ(ChooseTrack(*music, kTrackEvent0 + 1), kTrackEvent0 + 1);
        EXPECT_EQ(TheJukeboxSelection().current, 1);
        // Rebuilding puts both tracks back into the draw, so only the memory of the current track
        // can exclude track 1. A draw without that rule would pass all ten rounds about once in
        // 1024 runs.
        BuildJukeboxTrackMask(true, 1);
        EXPECT_EQ(ChooseTrack(*music, 0), kTrackEvent0 + 0);
    }
    // A code no track lists is played as it stands; bit 0 of R toggles.
    const uint64_t before = TheJukeboxSelection().remaining;
    EXPECT_EQ(ChooseTrack(*music, 0x01ABCDEF), 0x01ABCDEF);
    EXPECT_EQ(TheJukeboxSelection().remaining ^ before, 1u);
}

TEST_F(MusicTest, SavedJukeboxEntriesOutsideTheSetsTakeNoPart) {
    SFXObj_Music* music = StartInFrontEnd();
    ASSERT_NE(music, nullptr);
    music->mContext = SFXObj_Music::kContextFrontEnd;
    // Indices 64 and 0xFFFFFFFF do not fit a 64-bit set, whose bits run from 0 to 63, and state 9
    // does not count as enabled. State 3 does, so only index 4 remains and the mask is 0x10.
    musicOptions.jukebox = {{64, kFirstTrack + 0, 2},
                            {0xFFFFFFFFu, kFirstTrack + 1, 2},
                            {2, kFirstTrack + 2, 9},
                            {4, kFirstTrack + 4, 3}};
    musicOptions.jukeboxCount = 1000; // a damaged count reads as the entries there are
    BuildJukeboxTrackMask(true, 1);
    EXPECT_EQ(TheJukeboxSelection().enabled, uint64_t(1) << 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ChooseTrack(*music, 0), kTrackEvent0 + 4);
}

TEST(MusicTrackIdTest, TrackNumbersMapToTheMapsTrackIds) {
    // The numbers are matched one by one and not as ranges: 6071 gives 7, but its neighbour 6072
    // gives 0. Ids do not follow numeric order either, and unknown, zero or negative numbers all
    // give 0.
    const std::pair<int32_t, int> cases[] = {{6111, 1},  {6140, 2}, {6170, 3}, {6150, 4}, {6000, 5},
                                             {6100, 6},  {6071, 7}, {6050, 8}, {6131, 9}, {6090, 10},
                                             {6080, 11}, {6072, 0}, {0, 0},    {-1, 0}};
    for (const auto& [number, id] : cases)
        EXPECT_EQ(TrackIdOfTrackNumber(number), id) << number;
    EXPECT_EQ(RaceTrackId(), 0); // no race
}

TEST(MusicAllocatorTest, TheMusicAllocatorServesFromTheAudioRuleAndCountsReferences) {
    WY_Allocator& a = TheWYAllocator();
    void* block = a.Alloc(64, nullptr);
    ASSERT_NE(block, nullptr);
    a.Free(block, 64);
    // A result of 2 means the count stood at 1 before, so this expects no other holder of the
    // shared allocator. The release brings it back to 1 and leaves it as it was found.
    EXPECT_EQ(a.AddRef(), 2);
    EXPECT_EQ(a.Release(), 1);
}

} // namespace
} // namespace sound_test
