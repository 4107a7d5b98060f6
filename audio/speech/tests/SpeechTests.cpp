// The game speech module over the whole sound system: its data loaded from
// the language's files, the request queue's rules and order, sentences
// played phrase after phrase on the speech voice, the shared samples, and
// the saved speech data.
#include "audio/codecs/CodecList.h"
#include "audio/engine/core/CodecService.h"
#include "audio/game/tests/support/SoundTestRig.h"
#include "audio/speech/GameSpeech.h"
#include "audio/speech/PersistantSpeechData.h"
#include "audio/speech/VoiceActor.h"
#include "audio/speech/soundai/Announcer.h"
#include "audio/speech/writers/SpeechDataWriter.h"
#include "audio/speech/writers/SpeechEventWriter.h"
#include "core/Hash.h"
#include "core/SlotPool.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/SimClock.h"
#include "game/sim/SimSystem.h"
#include "save/MemcardSavableImpl.h"
#include "save/SaveFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>

namespace sound_test {
namespace {

using namespace Speech;
using namespace SpeechDataWriter;
using SpeechEventWriter::SpeechEvent;

constexpr uint16_t kModule = 0x5150;

// A tone of `seconds` at 22,050 Hz.
std::vector<float> Tone(float seconds) {
    std::vector<float> s(size_t(seconds * 22050.0f));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = 0.3f * std::sin(float(i) * 0.1f);
    return s;
}

// Event e of the database: one sentence of `phrases` slots from bank 1.
Event SayEvent(uint16_t id, const std::string& name, int phrases = 1, int16_t bank = 1) {
    Event e;
    e.id = id;
    e.priority = 10;
    e.arguments = 1;
    e.soundObject = name;
    e.moduleId = kModule;
    e.entryId = id;
    Sentence s;
    for (int k = 0; k < phrases; ++k) {
        Slot slot;
        slot.bank = bank;
        s.slots.push_back(slot);
    }
    e.sentences.push_back(s);
    return e;
}

SpeechEvent Rule(const char* name, uint32_t id) {
    SpeechEvent e;
    e.name = name;
    e.id = id;
    return e;
}

struct Gate {
    std::vector<std::pair<uint32_t, const void*>> heard;
};
Gate* gGate = nullptr;
void Heard(const Hermes::Message& m) {
    const void* event = nullptr;
    std::memcpy(&event, m.GetPayload(), sizeof event);
    if (gGate != nullptr) gGate->heard.push_back({m.GetPort(), event});
}

class SpeechTest : public SoundSystemTest {
protected:
    void SetUp() override {
        SoundSystemTest::SetUp();
        InstallSpeech();
        ResetTimeCounters();
        Sim::Shutdown();
        Sim::Init(UCrc32(0), Sim::Param{});
        gGate = &gate;
        for (Hermes::PortKey port :
             {Hermes::Ports::kPlayStart, Hermes::Ports::kGameplay, Hermes::Ports::kNoSentence})
            ids.push_back(Hermes::SubscribeFunction(Heard, Hermes::MNotifySpeechStatus::kKind, port));
    }
    void TearDown() override {
        for (uint32_t id : ids)
            Hermes::Unsubscribe(id);
        gGate = nullptr;
        pump->Resume();
        ResetSpeechForTesting();
        SoundSystemTest::TearDown();
        vault.reset();
        Sim::Shutdown();
        ResetTimeCounters();
    }

    // The speech data of the events and a bank of `phrases` phrases of 0.2 s.
    void WriteData(const std::vector<Event>& events, int phrases = 8, bool withModule = true) {
        Database d;
        d.events = events;
        for (const Event& e : events)
            entries[e.soundObject] = e.entryId;
        BankData bank;
        bank.name = "race.hdr";
        bank.bank.id = 1;
        bank.bank.features = 1;
        for (int i = 0; i < phrases; ++i)
            bank.phrases.push_back({{uint8_t(i)}, Tone(0.2f)});
        const SpeechData data = WriteSpeechData(d, {bank}, kModule);
        Write("speech/events.bin", data.events);
        Write("speech/headers.big", data.headers);
        if (withModule) Write("speech/module.bin", data.module);
        Write("speech/tables.big", data.sampleTables);
        Write("speech/stream.big", data.stream);
    }
    // The vault naming the files and the events' rules; then the audio up
    // to a race on a track, and frames until the module is ready.
    void Begin(const std::vector<SpeechEvent>& rules, int mode = 1) {
        AudioAttributes a;
        a.languages = 1;
        a.languageTexts = {{kLanguageEvents, "speech/events.bin"},
                           {kLanguageHeaderData, "speech/headers.big"},
                           {kLanguageModule, "speech/module.bin"},
                           {kLanguageSampleTables, "speech/tables.big"},
                           {kLanguageStreamArchive, "speech/stream.big"}};
        a.more = [rules](Attrib::VaultWriter& w) {
            SpeechEventWriter::DefineClass(w);
            for (const SpeechEvent& e : rules)
                SpeechEventWriter::AddEvent(w, e);
        };
        vault = LoadAudioVault(a);
        Start();
        ReloadAudioAttributes();
        options.splitScreen = mode == 3 ? 1 : 0;
        LoadTrack();
        StartRaceAudio();
        // From here the audio clock moves with the frames.
        pump->Pause();
        for (int i = 0; i < 200 && mode == 1 && !SpeechModules().ready; ++i)
            Step();
    }
    // A frame of the game with its simulated time; the audio thread plays
    // the same time.
    void Step(float dt = 1.0f / 60.0f) {
        Sim::AdvanceTime(dt);
        UpdateSimTimeCounters();
        ++RealTimeFrameCount;
        Frame(dt);
        clockScope.clock().AdvanceNs(uint64_t(dt * 1e9f));
        clockScope.clock().Settle(2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Frames for a while of simulated time, running the queue each frame.
    void Run(float seconds) {
        for (float t = 0.0f; t < seconds; t += 1.0f / 60.0f) {
            SpeechUpdate();
            Step();
        }
    }
    int Post(const char* name, VoiceActor* speaker = nullptr, uint32_t argument = 1) {
        handles.push_back(std::make_unique<VriskHandle>());
        Vrisk::InitHandle(handles.back().get());
        lookups.push_back(
            std::make_unique<VriskLookupRecord>(VriskLookupRecord{name, kModule, entries[name]}));
        return PostSpeechRequest(4, &argument, lookups.back().get(), handles.back().get(), speaker);
    }
    int HeardOn(Hermes::PortKey port) const {
        int n = 0;
        for (const auto& h : gate.heard)
            if (h.first == port.GetValue()) ++n;
        return n;
    }
    GameSpeech* Module() { return GetSpeechModule(1); }

    // The phrases decode through the codec library.
    xj::audio::core::ScopedCodecService codecs{xj::audio::core::GetCodecLibraryService()};
    std::shared_ptr<void> vault;
    std::vector<std::unique_ptr<VriskHandle>> handles;
    std::vector<std::unique_ptr<VriskLookupRecord>> lookups;
    std::map<std::string, uint16_t> entries;
    Gate gate;
    std::vector<uint32_t> ids;
};

TEST_F(SpeechTest, TheModuleLoadsItsFilesBindsItsBanksAndRequestsAreChecked) {
    WriteData({SayEvent(1, "SPCH_Hello")});
    Begin({Rule("SPCH_Hello", 3)});
    ASSERT_NE(Module(), nullptr);
    EXPECT_TRUE(Module()->IsLoaded());
    EXPECT_TRUE(SpeechModules().ready);
    ASSERT_EQ(Module()->GetBankCount(), 1);
    EXPECT_STREQ(Module()->FindBank(0)->name, "race.dat");
    // Post results, table-driven.
    const uint32_t zero = 0;
    const uint32_t big[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    VriskLookupRecord hello{"SPCH_Hello", kModule, 0}, unknown{"SPCH_Nothing", kModule, 0};
    VriskHandle h;
    Vrisk::InitHandle(&h);
    EXPECT_EQ(PostSpeechRequest(4, &zero, &hello, &h, nullptr), -7);
    EXPECT_EQ(PostSpeechRequest(64, big, &hello, &h, nullptr), -7);
    EXPECT_EQ(PostSpeechRequest(4, big, &unknown, &h, nullptr), -2);
    // Two posts of one event: one request; another speaker refreshes it.
    PAAnnouncer a(1), b(2);
    EXPECT_EQ(Post("SPCH_Hello", &a), 0);
    ASSERT_EQ(IncomingRequests().size(), 1u);
    ScheduledSpeechEvent* r = IncomingRequests()[0];
    EXPECT_EQ(r->eventId, 3u);
    Step();
    const int32_t first = r->referenceTime;
    EXPECT_EQ(Post("SPCH_Hello", &b, 5), -4);
    EXPECT_EQ(IncomingRequests().size(), 1u);
    EXPECT_EQ(r->speaker, &b);
    EXPECT_GT(r->referenceTime, first);
    EXPECT_EQ(r->arguments[1], 5u);
    // The same speaker again changes nothing.
    EXPECT_EQ(Post("SPCH_Hello", &b, 6), -4);
    EXPECT_EQ(r->arguments[1], 5u);
    // A speaker that goes leaves its request without one.
    { PAAnnouncer c(3); }
    EXPECT_EQ(r->speaker, &b);
    ClearAllRequests();
}

TEST_F(SpeechTest, ASentencePlaysItsPhrasesAndIsReportedStartedAndFinished) {
    WriteData({SayEvent(1, "SPCH_Two", 2)});
    SpeechEvent rule = Rule("SPCH_Two", 4);
    rule.hold = 1.5f;
    Begin({rule});
    ASSERT_NE(Module(), nullptr);
    ASSERT_NE(Module()->SoundObject(), nullptr);
    ASSERT_EQ(Post("SPCH_Two"), 0);
    Run(0.1f);
    ASSERT_NE(Module()->Current(), nullptr);
    EXPECT_EQ(HeardOn(Hermes::Ports::kPlayStart), 1);
    EXPECT_EQ(Module()->mVoiceSamples.size(), 2u);
    EXPECT_TRUE(IsCurrentSpeechEvent(4));
    // 0.4 s of phrases, then the hold of 1.5 s keeps it current.
    for (int i = 0; i < 600 && Module()->Current() != nullptr && Module()->Current()->finishTime == 0; ++i)
        Run(1.0f / 60.0f);
    ASSERT_NE(Module()->Current(), nullptr);
    EXPECT_EQ(HeardOn(Hermes::Ports::kGameplay), 1); // finished
    EXPECT_EQ(PlayCount(4), 1);
    EXPECT_EQ(RecentEvents().front(), 4u);
    Run(1.2f);
    EXPECT_NE(Module()->Current(), nullptr);
    Run(0.5f);
    EXPECT_EQ(Module()->Current(), nullptr);
    // Every sample went back once nothing held it.
    EXPECT_EQ(SampleMap().Count(), 0);
    EXPECT_EQ(SamplePool()->NumAllocated, 0);
}

TEST_F(SpeechTest, AStartDelayHoldsARequestForItsTime) {
    WriteData({SayEvent(1, "SPCH_Late")});
    SpeechEvent rule = Rule("SPCH_Late", 5);
    rule.startDelay = 2.0f;
    Begin({rule});
    ASSERT_EQ(Post("SPCH_Late"), 0);
    Run(1.8f);
    EXPECT_EQ(Module()->Current(), nullptr);
    EXPECT_EQ(IncomingRequests().size(), 1u);
    // Past the delay its phrases load on the loader's thread, which a busy
    // machine may keep waiting: give the start frames, not a fixed time.
    Run(0.4f);
    for (int i = 0; i < 600 && Module()->Current() == nullptr; ++i)
        Run(1.0f / 60.0f);
    EXPECT_NE(Module()->Current(), nullptr);
}

TEST_F(SpeechTest, Priority101CutsInAnd100Waits) {
    WriteData({SayEvent(1, "SPCH_Long", 7), SayEvent(2, "SPCH_Urgent"), SayEvent(3, "SPCH_Next")});
    SpeechEvent longer = Rule("SPCH_Long", 10);
    longer.priority = 50;
    longer.interruptible = true;
    SpeechEvent urgent = Rule("SPCH_Urgent", 11);
    urgent.priority = 1;
    urgent.interrupting = true; // 101
    SpeechEvent next = Rule("SPCH_Next", 12);
    next.priority = 100;
    Begin({longer, urgent, next});
    ASSERT_EQ(Post("SPCH_Long"), 0);
    Run(0.1f);
    ASSERT_NE(Module()->Current(), nullptr);
    EXPECT_EQ(Module()->Current()->eventId, 10u);
    // Priority 100 waits for the voice.
    ASSERT_EQ(Post("SPCH_Next"), 0);
    Run(0.2f);
    EXPECT_EQ(Module()->Current()->eventId, 10u);
    // Priority 101 stops it and starts at once.
    ASSERT_EQ(Post("SPCH_Urgent"), 0);
    Run(0.05f);
    ASSERT_NE(Module()->Current(), nullptr);
    EXPECT_EQ(Module()->Current()->eventId, 11u);
    // The waiting one plays after it.
    for (int i = 0; i < 300 && (Module()->Current() == nullptr || Module()->Current()->eventId != 12u); ++i)
        Run(1.0f / 60.0f);
    ASSERT_NE(Module()->Current(), nullptr);
    EXPECT_EQ(Module()->Current()->eventId, 12u);
}

TEST_F(SpeechTest, WithoutASentenceTheNoSentencePortHearsOnce) {
    // The event's slot names a bank the data does not hold.
    WriteData({SayEvent(1, "SPCH_Lost", 1, 9)});
    Begin({Rule("SPCH_Lost", 6)});
    ASSERT_EQ(Post("SPCH_Lost"), 0);
    Run(0.1f);
    EXPECT_EQ(HeardOn(Hermes::Ports::kNoSentence), 1);
    EXPECT_EQ(RequestPool()->NumAllocated, 0);
    EXPECT_EQ(Module()->Current(), nullptr);
}

TEST_F(SpeechTest, ASentenceOfMorePhrasesThanARequestHoldsIsRefused) {
    WriteData({SayEvent(1, "SPCH_Eight", 8)});
    SpeechEvent rule = Rule("SPCH_Eight", 7);
    rule.timeOut = 0.05f;
    Begin({rule});
    ASSERT_EQ(Post("SPCH_Eight"), 0);
    Run(0.2f);
    EXPECT_EQ(Module()->Current(), nullptr);
    EXPECT_EQ(RequestPool()->NumAllocated, 0);
    EXPECT_EQ(SampleMap().Count(), 0);
}

TEST_F(SpeechTest, TwoRequestsOfOnePhraseShareOneSample) {
    // Both events' sentences pick from a bank of one phrase.
    WriteData({SayEvent(1, "SPCH_A"), SayEvent(2, "SPCH_B")}, 1);
    Begin({Rule("SPCH_A", 20), Rule("SPCH_B", 21)});
    ASSERT_EQ(Post("SPCH_A"), 0);
    ASSERT_EQ(Post("SPCH_B"), 0);
    SpeechUpdate();
    ASSERT_EQ(PlayQueue().size(), 2u);
    SpeechSampleData* a = PlayQueue()[0]->samples[0];
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, PlayQueue()[1]->samples[0]);
    EXPECT_EQ(a->uses, 2u);
    // The first reset leaves the sample to the other request.
    ScheduledSpeechEvent* first = PlayQueue()[0];
    ResetRequest(first);
    FreeRequest(first);
    EXPECT_EQ(a->uses, 1u);
    EXPECT_EQ(SampleMap().Count(), 1);
    ClearAllRequests();
    EXPECT_EQ(SampleMap().Count(), 0);
}

TEST_F(SpeechTest, ModeThreeMakesNothingAndTheSeedMovesOnByOne) {
    WriteData({SayEvent(1, "SPCH_Hello")});
    Begin({Rule("SPCH_Hello", 3)}, 3);
    EXPECT_EQ(Module(), nullptr);
    EXPECT_EQ(Post("SPCH_Hello"), -6);
    const int32_t seed = SpeechModules().seed;
    UnloadTrackAudio(0);
    LoadTrack();
    EXPECT_EQ(SpeechModules().seed, seed + 1);
}

TEST_F(SpeechTest, WithoutItsSoundObjectModuleTheModuleNeverBecomesReady) {
    WriteData({SayEvent(1, "SPCH_Hello")}, 8, false);
    Begin({Rule("SPCH_Hello", 3)});
    Run(0.5f);
    ASSERT_NE(Module(), nullptr);
    EXPECT_FALSE(Module()->IsLoaded());
    EXPECT_FALSE(SpeechModules().ready);
    EXPECT_EQ(SpeechModules().registry, nullptr);
    ASSERT_EQ(Post("SPCH_Hello"), 0);
    Run(0.2f);
    EXPECT_EQ(Module()->Current(), nullptr);
}

// ---- The saved speech data -------------------------------------------------------------

TEST(SpeechData, TheSavedListsRoundTripWithoutZerosAndAnotherShapeGivesDefaults) {
    using namespace QZ::Memcard;
    PersistantSpeechData& d = PersistantSpeechData::Get();
    EXPECT_EQ(d.ChunkId(), StringHash("SPEECH DATA"));
    auto& career = RegisteredSavables(kFileKindCareer);
    ASSERT_NE(std::find(career.begin(), career.end(), &d), career.end());
    // Lists of 3, 0, 7 and 1 values.
    const std::vector<std::vector<uint32_t>> lists = {
        {0x11111111, 0x22222222, 0x33333333}, {}, {4, 5, 6, 8, 9, 10, 12}, {13}};
    auto fill = [&] {
        for (int i = 0; i < 4; ++i) {
            d.mSaved[i].Clear();
            for (uint32_t v : lists[size_t(i)])
                d.mSaved[i].PushBack(v);
        }
    };
    auto contents = [&](int i) { return std::vector<uint32_t>(d.mSaved[i].begin(), d.mSaved[i].end()); };
    fill();
    d.mRaceFlags[0] = 1;
    std::vector<uint8_t> block(kCareerDataSize, 0);
    ASSERT_GT(MemcardSavableImpl(kFileKindCareer).Write(block.data()), 0);
    auto load = [&](std::vector<uint8_t> bytes) {
        for (auto& l : d.mSaved)
            l.Clear();
        MemcardSavableImpl(kFileKindCareer).Read(bytes.data(), 0);
    };
    load(block);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(contents(i), lists[size_t(i)]) << i;
    EXPECT_EQ(d.mRaceFlags[0], 1); // not saved
    // The value records (16 bytes, the value in the last word): the row
    // count sits right before the first list's first value.
    size_t first = 0;
    for (size_t at = 0; at + 16 <= block.size() && first == 0; at += 16) {
        uint32_t v;
        std::memcpy(&v, &block[at + 12], 4);
        if (v == 0x11111111u) first = at;
    }
    ASSERT_GT(first, 16u);
    // A stored zero is dropped and the values after it move up.
    std::vector<uint8_t> zero = block;
    std::memset(&zero[first + 16 * 4 + 12], 0, 4); // row 1 of list 0
    load(zero);
    EXPECT_EQ(contents(0), (std::vector<uint32_t>{0x11111111, 0x33333333}));
    EXPECT_EQ(contents(2), lists[2]);
    // A first value other than 7 loads the defaults.
    std::vector<uint8_t> other = block;
    const uint32_t six = 6;
    std::memcpy(&other[first - 16 + 12], &six, 4);
    fill();
    load(other);
    EXPECT_EQ(d.mRaceFlags[0], 0);
    for (auto& l : d.mSaved)
        EXPECT_TRUE(l.IsEmpty());
}

} // namespace
} // namespace sound_test
