// Collision sounds as the running sound system plays them: a hit's splice
// bank chosen by its impact class and heard, a damaged bank refused and
// named, the crowd told of strong hits, and a scrape that follows its
// contact and fades out after it ends.
#include "attrib/tests/support/VaultWriter.h"
#include "audio/codecs/CodecList.h"
#include "audio/codecs/tools/SampleFileWriter.h"
#include "audio/engine/core/CodecService.h"
#include "audio/engine/modules/Ulma.h"
#include "audio/engine/modules/Vrisk.h"
#include "audio/engine/modules/writers/ScrapeSoundModule.h"
#include "audio/game/AudioEvents.h"
#include "audio/game/SoundHandles.h"
#include "audio/game/StateManagers.h"
#include "audio/game/effects/CollisionSound.h"
#include "audio/game/splicer/SpliceManager.h"
#include "audio/game/tests/support/EffectRecorder.h"
#include "audio/game/tests/support/SoundTestRig.h"
#include "audio/game/writers/SoundModuleWriter.h"
#include "audio/game/writers/SpliceBankWriter.h"
#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "platform/code/CodeExecutor.h"
#include "world/WorldConn.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace sound_test {
namespace {

using Sound::AudioEventParams;
using Sound::CollisionEvent;

constexpr uint32_t kHitClass = 0xe1e4a474u; // output 3, bank 3
constexpr uint32_t kSimple = 0xfb111fefu;
constexpr uint32_t kFloatType = Attrib::StringToKey("QZ::Reflection::Float");
constexpr uint32_t kIntType = Attrib::StringToKey("QZ::Reflection::Int32");

// The smallest bank that can play: one sample and one group, whose single entry keeps its default
// values.
std::vector<uint8_t> HitBank(uint32_t version = 1) {
    splice_writer::Bank b;
    b.version = version;
    audio_tool::SampleSpec spec;
    b.samples.push_back(audio_tool::WriteSampleFile(spec, splice_writer::Tone(330.0f, 0.2f, 0.8f, 8.0f)).ram);
    splice_writer::Entry e;
    b.groups.push_back({{e}});
    return splice_writer::Write(b);
}

// One band (volume 0x7fff, sample 0) for the hit class; simple collections
// of magnitude 2.
void Collections(Attrib::VaultWriter& w) {
    for (uint32_t cls : {kHitClass}) {
        w.AddClass(cls, 0);
        w.Define(cls, 0xc6f6f5aau, kFloatType, 4, true);
        w.Define(cls, 0x662a6646u, kIntType, 4, true);
        w.Define(cls, 0x8e99041bu, kIntType, 4, true);
        w.Define(cls, 0xa7042983u, kIntType, 4, true);
        w.AddCollection(cls, 1);
        // A bound of 0 puts every intensity from 0 up in the single band, so these tests can vary
        // the strength of a hit without changing its sample or volume.
        const float bound = 0.0f;
        const int32_t volume = 0x7fff, end = 0, sample = 0;
        w.SetArray(cls, 1, 0xc6f6f5aau, 4, 1, &bound);
        w.SetArray(cls, 1, 0x662a6646u, 4, 1, &volume);
        w.SetArray(cls, 1, 0x8e99041bu, 4, 1, &end);
        w.SetArray(cls, 1, 0xa7042983u, 4, 1, &sample);
    }
    w.AddClass(kSimple, 224);
    w.AddCollection(kSimple, 1);
    // The scrape test finds this magnitude again as the kind passed to the effect.
    w.SetLayout(kSimple, 1, 220, int32_t(2));
}

struct OneCamera : AudioCameraServices {
    bool GetCamera(int view, AudioCamera& out) override {
        if (view != 1) return false;
        out = AudioCamera{};
        return true;
    }
};

// The listeners capture nothing, so they report through globals, which Begin clears for each test.
int gCheers = 0;
int gReflections = 0;
std::vector<std::string> gProblems;

class CollisionSoundTest : public SoundSystemTest {
protected:
    // With scrapeModule, the effect events and the scrape module as the
    // sample ships them take the stand-in classes' place.
    void Begin(const std::vector<uint8_t>& bank, bool scrapeModule = false) {
        // The bank is written before the track loads, under the name the attributes give it below.
        Write("sound/Splicer/HIT3.spl", bank);
        AudioAttributes a;
        // This key is the bank name key that the impact table holds for the hit class, which is
        // how a hit reaches the file.
        a.names = {{0xde34fdcbu, {"HIT3.spl"}}};
        if (scrapeModule) {
            // These events hold the three entries the scrape module imports: its event, its class
            // and its speed variable.
            Write("sound/evt_sys/fx_events.bin",
                  SoundModuleWriter::Write(kScrapeVriskModule, {{kScrapeEventEntry, kScrapeEventSymbol}},
                                           {{kScrapeClassEntry, kScrapeClassName}},
                                           {{kScrapeSpeedEntry, kScrapeSpeedVariable}}));
            audio_tool::SampleSpec spec;
            Write("sound/Damage/FX_SCRAPE.abk",
                  WriteScrapeSoundModule(
                      audio_tool::WriteSampleFile(spec, splice_writer::Tone(180.0f, 0.2f, 0.5f, 4.0f)).ram)
                      .bytes);
            a.names.push_back({0x4166fa80u, {"fx_events.bin"}});
        }
        // The vault loader calls this to add the collision classes beside its own content.
        a.more = Collections;
        vault = LoadAudioVault(a);
        InstallAudioService<AudioCameraServices>(&camera);
        // Cleared before the listeners are added, so nothing from an earlier test is counted.
        gCheers = gReflections = 0;
        gProblems.clear();
        cheer =
            Hermes::SubscribeFunction([](const Hermes::Message&) { ++gCheers; },
                                      Hermes::Kinds::kMNotifyCrowdInit, Hermes::Ports::kHighImpactCollision);
        reflection =
            Hermes::SubscribeFunction([](const Hermes::Message&) { ++gReflections; },
                                      Hermes::Kinds::kMAudioReflection, Hermes::Ports::kFrontBarrierHit);
        Start();
        // Set before the attributes and the track load, so problems found while loading are
        // collected too.
        QZXSound::SetProblemReport([](const char* m) { gProblems.push_back(m); });
        ReloadAudioAttributes();
        LoadTrack();
        StartRaceAudio();
        Sound::ResetSampleRotation();
        // The recorder takes the place of the effect classes, so it is left out when the real
        // scrape module has to answer. It stays null then, and such tests must not use it.
        if (!scrapeModule) recorder = std::make_unique<EffectRecorder>(CarEffectClasses(), false);
    }
    // A test skipped before Begin still passes through here, with no recorder and both
    // subscription ids at 0.
    void TearDown() override {
        recorder.reset();
        ResetAudioForTesting();
        QZXSound::SetProblemReport(nullptr);
        Hermes::Unsubscribe(cheer);
        Hermes::Unsubscribe(reflection);
        SoundSystemTest::TearDown();
        InstallAudioService<AudioCameraServices>(nullptr);
    }
    AudioEventParams Params(uint32_t cls, float intensity) {
        AudioEventParams p;
        p.positionA[0] = 10.0f;
        p.intensity = intensity;
        p.collection = Attrib::RefSpec(cls, 1);
        p.worldId = 0x6001;
        return p;
    }
    // Looks only at the first attached state. The result is also null if that state's first object
    // is of another type, so the tests keep one collision playing at a time.
    SFXObj_Collision* Playing() {
        for (CSTATE_Base* s = QZXSound::Get()->mManagers[kMgrCollision]->mStates; s != nullptr; s = s->mNext)
            if (s->mAttached) return dynamic_cast<SFXObj_Collision*>(s->mObjects);
        return nullptr;
    }
    // A mixer connection of the object: full level on every output, pitch
    // outputs at 0 cents.
    void Mix(SFXObj_Collision* node) {
        for (uint16_t& o : outputs.mOutputs)
            o = 0x7fff;
        // This must follow the loop, which has just set these two outputs to full level along with
        // the rest.
        outputs.mOutputs[8] = outputs.mOutputs[9] = 0;
        io.SetOutputBlock(&outputs);
        io.SetInputBlock(inputs);
        // The object holds a pointer into the fixture, which is still alive when TearDown resets
        // the audio.
        node->mMixIO = &io;
    }
    Zandrel::DMixOutputBlock outputs{};
    int32_t inputs[Zandrel::kMixInputs] = {};
    Zandrel::DMixIO io;
    std::shared_ptr<void> vault;
    OneCamera camera;
    WorldConn::Body body{0x6001};
    std::unique_ptr<EffectRecorder> recorder;
    xj::audio::core::ScopedCodecService codecs{xj::audio::core::GetCodecLibraryService()};
    uint32_t cheer = 0, reflection = 0;
};

TEST_F(CollisionSoundTest, AHitPlaysItsClassBankUntilTheSetEndsAndStrongHitsCheer) {
    Begin(HitBank());
    for (int i = 0; i < 4; ++i)
        Frame();
    // Messages queued during the start are delivered here, so the baseline read next already
    // includes them and later changes belong to the hit.
    EventSys::PumpGeneralQueue();
    const int cheers = gCheers;
    const size_t before = sink->Captured().size();
    // A detailed event is owned by its state and not returned, so the playing object is found
    // through the states.
    Sound::CreateAudioEvent(Params(kHitClass, 0.5f));
    SFXObj_Collision* hit = Playing();
    ASSERT_NE(hit, nullptr);
    // Connected before the first frame after the hit, so the object already has its levels when it
    // is updated.
    Mix(hit);
    EXPECT_EQ(hit->mVolumeOutput, 3);
    EXPECT_TRUE(TheSpliceManager()->HasBank(3));
    ASSERT_NE(hit->mSplice, nullptr);
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gCheers, cheers); // 0.5 is not above 0.5
    // The set plays out and the state lets go of the event.
    for (int i = 0; i < 120 && Playing() != nullptr; ++i) {
        // Each game frame waits for the audio side to move on, since the set ends only when its
        // sound has played. The limit of 120 rounds keeps a sound that never ends from hanging the
        // test.
        Frame();
        WaitForAudioFrames(2);
    }
    EXPECT_EQ(Playing(), nullptr);
    // Growth shows that output was produced during the hit, not how loud it was.
    EXPECT_GT(sink->Captured().size(), before);
    // The smallest step over the limit cheers, which together with the silent 0.5 shows that the
    // comparison is strict.
    Sound::CreateAudioEvent(Params(kHitClass, 0.51f));
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gCheers, cheers + 1);
    EXPECT_TRUE(gProblems.empty());
}

TEST_F(CollisionSoundTest, ADamagedBankIsRefusedAndNamedOnceAndTheHitStaysSilent) {
    std::vector<uint8_t> bank = HitBank();
    bank[12 + 7] = 16; // a group of 16 entries
    Begin(bank);
    // The second hit asks for the same damaged bank again, and the single problem counted after
    // the loop shows that the refusal is not repeated.
    for (int i = 0; i < 2; ++i) {
        Sound::CreateAudioEvent(Params(kHitClass, 0.3f));
        // The hit still occupies a state; a refused bank only leaves it without a splice.
        ASSERT_NE(Playing(), nullptr);
        EXPECT_EQ(Playing()->mSplice, nullptr);
        // Without this the second round would find the first hit's state still attached.
        for (CSTATE_Base* s = QZXSound::Get()->mManagers[kMgrCollision]->mStates; s != nullptr; s = s->mNext)
            s->Detach();
    }
    ASSERT_EQ(gProblems.size(), 1u);
    // The report spells the path with backslashes although the file was written with forward
    // slashes.
    EXPECT_NE(gProblems[0].find("sound\\Splicer\\HIT3.spl"), std::string::npos) << gProblems[0];
    EXPECT_FALSE(TheSpliceManager()->HasBank(3));
}

TEST_F(CollisionSoundTest, AScrapeFollowsItsContactAndFadesAQuarterSecondAfterItEnds) {
    Begin(HitBank());
    for (int i = 0; i < 4; ++i)
        Frame();
    EventSys::PumpGeneralQueue();
    const int cheers = gCheers;
    auto* e = static_cast<CollisionEvent*>(Sound::CreateAudioEvent(Params(kSimple, 0.7f)));
    ASSERT_NE(e, nullptr);
    SFXObj_Collision* scrape = Playing();
    ASSERT_NE(scrape, nullptr);
    ASSERT_NE(scrape->mScrape, nullptr);
    // Exactly one effect was started for the contact, so index 0 below is this scrape.
    ASSERT_EQ(recorder->Of("FX_SCRAPE").size(), 1u);
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gCheers, cheers + 1); // a strong scrape cheers too
    // The coordinates differ between the points, so an x of 7 can only have come from the third
    // argument.
    const float a[3] = {1, 2, 3}, b[3] = {}, c[3] = {7, 8, 9};
    e->Set(a, b, c, 0.5f);
    // Set only changes the event. The scrape object takes up the new point and level when the
    // frame updates it.
    Frame();
    EXPECT_FLOAT_EQ(scrape->mScrapePoint[0], 7.0f); // the second point
    EXPECT_GE(gReflections, 1);
    // The latest note holds the values of the last update. It is read before another frame can add
    // to the list this reference points into.
    const std::vector<int32_t>& words = recorder->Of("FX_SCRAPE")[0]->notes.back();
    // The level of 0.5 scaled by 32767 and cut to a whole number.
    EXPECT_EQ(words[8], 16383); // the scrape figure
    EXPECT_EQ(words[9], 2);     // the kind
    // The caller lets go: the state keeps it and fades 4 per second.
    e->mInUse = 0;
    // At 4 per second a full level is gone in 0.25 seconds, which is 15 frames of 1/60. The upper
    // limit of 17 leaves room for rounding and for the frame that lets go.
    int frames = 0;
    while (Playing() != nullptr && frames < 60) {
        Frame(1.0f / 60.0f);
        ++frames;
    }
    EXPECT_GE(frames, 15);
    EXPECT_LE(frames, 17);
    EXPECT_TRUE(recorder->Of("FX_SCRAPE")[0]->released);
    // The caller's reference is kept to the end, so the event stayed valid while the state faded
    // it and let go.
    e->Release();
}

// The scrape's speed reaches the scrape module the track's banks loaded:
// the module's update reads its speed variable and announces what it read
// on its scrape event, from the first update on and as the car slows.
TEST_F(CollisionSoundTest, AScrapesSpeedReachesTheLoadedScrapeModule) {
    // Checked first because everything below depends on the module's own code answering.
    if (!platform::code::DefaultCodeExecutor().RunsCode()) GTEST_SKIP() << "this build runs no module code";
    Begin(HitBank(), true);
    // The callback stores the speed before it raises the event count, so a reader that sees a
    // count above 0 also finds a speed that was really heard. Both are atomic because the callback
    // and the test loop may run on different threads.
    struct Heard {
        std::atomic<int> events{0};
        std::atomic<uint32_t> speed{0};
        static void On(void* payload, void* user) {
            auto* h = static_cast<Heard*>(user);
            uint32_t v;
            // The speed is the first four bytes of the payload, copied out so that its alignment
            // does not matter.
            std::memcpy(&v, payload, 4);
            h->speed = v;
            ++h->events;
        }
    } heard;
    VriskHandle scraping;
    Vrisk::InitHandle(&scraping);
    // The record names the event by its text, module and entry, the same three values the events
    // file was written with.
    const VriskLookupRecord scrapingName{kScrapeEventSymbol, kScrapeVriskModule, kScrapeEventEntry};
    ASSERT_EQ(Vrisk::ResolveSymbolHandle(&scraping, &scrapingName), VRISK_OK);
    VriskCallbackNode listener{};
    listener.callback.payload = Heard::On;
    listener.userData = &heard;
    ASSERT_EQ(Vrisk::SubscribeEvent(&scraping, &listener), VRISK_OK);
    // The car's body as the world's server holds it, moving at 20 m/s
    // (4473 hundredths of a mile per hour).
    WorldConn::Init();
    WorldConn::Body* car = WorldConn::GetServer()->GetBody(0x6001);
    // The reference is kept and written to later, so each assignment changes the speed of the body
    // itself without fetching it again.
    bVector3& velocity = const_cast<bVector3&>(car->GetVelocity());
    velocity = bVector3{20.0f, 0.0f, 0.0f, 0.0f};
    // Taken before the event is created, so the difference is the one instance made for this
    // scrape.
    const int live = UlmaLiveInstanceCount();
    auto* e = static_cast<CollisionEvent*>(Sound::CreateAudioEvent(Params(kSimple, 0.3f)));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(UlmaLiveInstanceCount(), live + 1); // the module made its instance
    // Runs frames until the expected speed is heard, for 200 rounds at most. It returns the last
    // speed heard, so a timeout shows the wrong value in the failed check.
    auto heardSpeed = [&](uint32_t speed) {
        for (int i = 0; i < 200 && !(heard.events > 0 && heard.speed == speed); ++i) {
            Frame();
            WaitForAudioFrames(1);
        }
        return heard.speed.load();
    };
    EXPECT_EQ(heardSpeed(4473), 4473u);
    // The motion turns from x to y, so the result depends on the length of the velocity and not on
    // one axis. 5 m/s is 11.18 miles per hour, hence 1118.
    velocity = bVector3{0.0f, 5.0f, 0.0f, 0.0f};
    EXPECT_EQ(heardSpeed(1118), 1118u);
    // Past the word's range the module hears the range's end.
    velocity = bVector3{100.0f, 0.0f, 0.0f, 0.0f};
    // 100 m/s would be 22369 hundredths of a mile per hour, and the value is held at 15000.
    EXPECT_EQ(heardSpeed(15000), 15000u);
    e->mInUse = 0;
    // 60 frames are a full second, well over the quarter second the fade needs.
    for (int i = 0; i < 60 && Playing() != nullptr; ++i)
        Frame(1.0f / 60.0f);
    EXPECT_EQ(Playing(), nullptr);
    e->Release();
    // The listener and what it writes to are local variables, so the subscription must end before
    // they go out of scope.
    Vrisk::UnsubscribeEvent(&scraping, &listener);
    // Gives back the body obtained from the server above, while the server still exists.
    WorldConn::GetServer()->ReleaseBody(0x6001);
    WorldConn::Shutdown();
}

TEST(CollisionValues, TheFasterOfTwoObjectsAndTheImpactTable) {
    const float slow[3] = {20.0f, 0.0f, 0.0f}, fast[3] = {0.0f, 30.0f, 0.0f};
    // 30 m/s is 67.108 miles per hour, so 6710 after cutting the fraction. The speed is that of
    // the faster object, not the sum or the difference.
    EXPECT_EQ(LargerSpeedValue(slow, fast), 6710);
    // A null velocity counts as no object, and the other one decides.
    EXPECT_EQ(LargerSpeedValue(nullptr, slow), 4473);
    const ImpactClass* c = FindImpactClass(0xE1E4A474u);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->volumeOutput, 3);
    EXPECT_EQ(c->bank, 3);
    // The same key under which Begin registers the hit bank's file name.
    EXPECT_EQ(c->bankNameKey, 0xDE34FDCBu);
    EXPECT_EQ(FindImpactClass(0x12345678u), nullptr);
}

// The effect events as the sample writes them hold every entry the scrape
// module imports (its event, class and speed variable), and the speed set
// on the variable is what the module's input receives.
TEST(ScrapeEffectEvents, EveryImportOfTheScrapeModuleResolvesAndTheSpeedIsKept) {
    // The event system is shared by the whole process, so it is reset here and again at the end to
    // keep tests independent.
    Vrisk::ResetForTesting();
    ASSERT_EQ(Vrisk::Init(), VRISK_OK);
    std::vector<uint8_t> events = SoundModuleWriter::Write(
        kScrapeVriskModule, {{kScrapeEventEntry, kScrapeEventSymbol}},
        {{kScrapeClassEntry, kScrapeClassName}}, {{kScrapeSpeedEntry, kScrapeSpeedVariable}});
    // The module is later unregistered by this same address, so the vector must not be resized or
    // destroyed in between.
    ASSERT_EQ(Vrisk::RegisterModule(events.data(), uint32_t(events.size())), VRISK_OK);
    // Four arbitrary bytes serve as the sample, because only the import table of the image is read
    // here.
    const std::vector<uint8_t> image = WriteScrapeSoundModule({1, 2, 3, 4}).bytes;
    // Reads a word by copying, since a byte offset into the image need not be aligned for a 32-bit
    // value.
    auto word = [&](uint32_t at) {
        uint32_t v;
        std::memcpy(&v, &image[at], 4);
        return v;
    };
    // The word at the fixed offset holds the position of the table, which starts with its count
    // and continues with the records.
    const uint32_t table = word(kUlmaImportsOffset);
    ASSERT_EQ(word(table), 3u);
    int kinds[3] = {};
    VriskHandle variable{};
    for (uint32_t i = 0; i < 3; ++i) {
        // For record 0 the lookup position is read at table + 8 and the kind at table + 12. The
        // four bytes of the count come before the first record.
        const uint32_t at = table + 4 + kUlmaImportRecordBytes * i, lookup = word(at + 4);
        uint16_t ids[2];
        std::memcpy(ids, &image[lookup], 4);
        // A lookup entry is two 16-bit ids, module then entry, followed directly by the name. The
        // name pointer refers into the image, which outlives the loop.
        const VriskLookupRecord named{reinterpret_cast<const char*>(&image[lookup + 4]), ids[0], ids[1]};
        VriskHandle h;
        Vrisk::InitHandle(&h);
        const uint8_t kind = image[at + 8];
        // Kind 0 is a variable, 1 a class and anything else an event. Each is resolved by its own
        // call, so a wrong kind byte would fail to find its entry.
        const int32_t r = kind == 0   ? Vrisk::ResolveVariableHandle(&h, &named)
                          : kind == 1 ? Vrisk::ResolveClassHandle(&h, &named)
                                      : Vrisk::ResolveSymbolHandle(&h, &named);
        EXPECT_EQ(r, VRISK_OK) << named.name;
        // Kinds above 2 share the last slot, which keeps the index inside the array.
        ++kinds[kind < 2 ? kind : 2];
        if (kind == 0) variable = h;
    }
    EXPECT_EQ(kinds[0], 1);
    EXPECT_EQ(kinds[1], 1);
    EXPECT_EQ(kinds[2], 1);
    struct Kept {
        static void On(uint32_t* value, void* user) { *static_cast<uint32_t*>(user) = *value; }
    };
    // Starts at a value the variable does not have, so reading 0 after subscribing proves that the
    // callback is called at once with the current value.
    uint32_t kept = 99;
    VriskCallbackNode node{};
    node.callback.variable = Kept::On;
    node.userData = &kept;
    ASSERT_EQ(Vrisk::SubscribeVariable(&variable, &node), VRISK_OK);
    EXPECT_EQ(kept, 0u); // every variable starts at 0
    const uint32_t speed = 1234;
    ASSERT_EQ(Vrisk::SetVariable(&variable, &speed), VRISK_OK);
    // The new value is there as soon as SetVariable returns; no update has to run in between.
    EXPECT_EQ(kept, 1234u);
    // The subscription is removed while its module is still registered and before the local node
    // goes out of scope.
    Vrisk::UnsubscribeVariable(&variable, &node);
    Vrisk::UnregisterModule(events.data());
    Vrisk::ResetForTesting();
}

} // namespace
} // namespace sound_test
