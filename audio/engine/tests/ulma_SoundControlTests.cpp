// Sound controls stepped by their module, and the voices the built-in
// factory makes for them.
#include "audio/engine/core/CodecService.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/modules/UlmaSoundControl.h"
#include "audio/engine/plugins/Pan2D.h"
#include "audio/engine/plugins/Send.h"
#include "audio/engine/plugins/SubMix.h"
#include "audio/engine/tests/core_TestPlugIns.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace xj::audio::core;
using namespace audio_test;

namespace {

// Kept outside the voices, which delete themselves on Release, so the log can be read afterwards.
// One status array serves all voices of a factory.
struct Calls {
    std::vector<std::string> log;
    // Index 0 is the playing flag, 1 reaches Remaining() and 2 Position(). The eight from index 3
    // fill the status outputs, so the 7 at index 10 is read as Status(7).
    uint32_t status[11] = {1, 900, 100, 0, 0, 0, 0, 0, 0, 0, 7};
};

class RecordingVoice final : public UlmaVoice {
public:
    explicit RecordingVoice(Calls* c) : calls(c) {}
    void Release() override {
        calls->log.push_back("release");
        delete this;
    }
    void Pause() override { calls->log.push_back("pause"); }
    void Resume() override { calls->log.push_back("resume"); }
    void SetParameter(uint32_t type, int32_t value) override {
        calls->log.push_back("set " + std::to_string(type) + " " + std::to_string(value));
    }
    void SetPanning(int32_t base, const uint16_t*) override {
        calls->log.push_back("pan " + std::to_string(base));
    }
    void GetStatus(uint32_t count, uint32_t* outputs) override {
        for (uint32_t i = 0; i < count; ++i)
            outputs[i] = calls->status[i];
    }
    Calls* calls;
};

class RecordingFactory final : public UlmaVoiceFactory {
public:
    UlmaVoice* CreateVoice(const void* s, uint8_t p, const uint16_t a[6], const char* path,
                           uint32_t offset) override {
        sample = s;
        priority = p;
        // The size is taken from the member array, 12 bytes; the parameter a is a pointer, whose
        // own size would be wrong here.
        std::memcpy(angles, a, sizeof angles);
        streamPath = path;
        streamOffset = offset;
        // Counted before a failure, so a test can tell a factory that returned null from one that
        // was not asked.
        ++created;
        return fail ? nullptr : new RecordingVoice(&calls);
    }
    void ForgetDescriptors() override { ++forgotten; }
    void Destroy() override {}
    Calls calls;
    const void* sample = nullptr;
    uint8_t priority = 0;
    uint16_t angles[6] = {};
    const char* streamPath = nullptr;
    uint32_t streamOffset = 0;
    int created = 0, forgotten = 0;
    bool fail = false;
};

uint32_t Address(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p));
}

// A placed module's header and bank, a sound table and one control with
// three parameters and both kinds of outputs.
struct Fixture {
    std::vector<uint8_t> module = std::vector<uint8_t>(88 + 64, 0);
    std::vector<uint8_t> table;
    // Seven head words, three parameters of three words and ten outputs: remaining, position and
    // eight status words.
    std::vector<uint32_t> control = std::vector<uint32_t>(7 + 9 + 10, 0);
    const char* path = "sound/Damage/FX_SCRAPE.abk";

    Fixture() {
        uint8_t* bank = module.data() + 88;
        auto put = [&](uint32_t at, uint32_t v) { std::memcpy(module.data() + at, &v, 4); };
        put(kUlmaBankAddressOffset, Address(bank));
        put(kUlmaBankSizeOffset, 64);
        put(kUlmaStreamPathOffset, Address(path));
        put(kUlmaStreamOffsetOffset, 1000);
        // Sample 0 at bank offset 40 (big-endian), sample 1 past the bank.
        bank[12 + 3] = 40;
        bank[16 + 2] = 1;
        // Entries: sample 0, priority 30, pans 1..5, stream offset 0x205; sample -1; sample 1.
        auto entry = [&](int16_t sample, uint8_t priority, uint32_t offset) {
            UlmaSoundEntry e{sample, priority, {1, 2, 3, 4, 5}, offset};
            const auto* b = reinterpret_cast<const uint8_t*>(&e);
            table.insert(table.end(), b, b + sizeof e);
        };
        // The count is in byte 0 and the entries begin at byte 4, so these four bytes have to
        // exist before entry appends.
        table.resize(4);
        table[0] = 3;
        entry(0, 30, 0x205);
        entry(-1, 0, 0);
        entry(1, 0, 0);
        auto* c = Control();
        c->module = module.data();
        // Taken after the last entry, because appending may move the vector's memory. The control
        // points into this Fixture, so a copy would still use the original's table and module.
        c->soundTable = table.data();
        c->parameterCount = 3;
        c->hasPositionOutputs = 1;
        c->hasStatusOutputs = 1;
        Parameter(0, 2, 40000); // volume past its range
        Parameter(1, 0, -5);    // pitch below 0
        Parameter(2, 200, 9);   // no such parameter
    }
    UlmaSoundControl* Control() { return reinterpret_cast<UlmaSoundControl*>(control.data()); }
    void Parameter(uint32_t i, uint32_t type, int32_t value) {
        control[7 + 3 * i] = type;
        control[7 + 3 * i + 2] = uint32_t(value);
    }
    // The outputs follow the parameters, so they start at word 7 + 3 * 3 = 16. Changing
    // parameterCount would move them and these indexes.
    int32_t Remaining() const { return int32_t(control[16]); }
    int32_t Position() const { return int32_t(control[17]); }
    int32_t Status(int i) const { return int32_t(control[18 + i]); }
    // Asks for a state, 0 to stop, 1 to play or 2 to pause, and returns the state reached, which
    // can differ from the request.
    int32_t Step(int32_t requested) {
        Control()->requestedState = requested;
        return UlmaStepSoundControl(Control());
    }
};

class UlmaSoundControls : public ::testing::Test {
protected:
    void SetUp() override { UlmaSetVoiceFactory(&factory); }
    void TearDown() override { UlmaSetVoiceFactory(nullptr); }
    RecordingFactory factory;
    Fixture f;
};

TEST_F(UlmaSoundControls, PlayPauseResumeAndStop) {
    EXPECT_EQ(f.Step(1), 1);
    ASSERT_EQ(factory.created, 1);
    EXPECT_EQ(factory.sample, f.module.data() + 88 + 40);
    EXPECT_EQ(factory.priority, 30);
    EXPECT_EQ(factory.streamPath, f.path);
    EXPECT_EQ(factory.streamOffset, 1000u + 0x205);
    // A pan byte becomes the high byte of a 16-bit angle, so pan 3 gives 3 * 256 = 768.
    const uint16_t angles[6] = {256, 512, 768, 1024, 1280, 0x0500};
    EXPECT_EQ(std::vector<uint16_t>(factory.angles, factory.angles + 6),
              std::vector<uint16_t>(angles, angles + 6));
    // Parameters applied clamped at the start; unknown types above 136 ignored.
    EXPECT_EQ(factory.calls.log, (std::vector<std::string>{"set 2 32767", "set 0 0"}));
    EXPECT_EQ(f.Remaining(), 900);
    EXPECT_EQ(f.Position(), 100);
    EXPECT_EQ(f.Status(7), 7);

    factory.calls.log.clear();
    // Parameter 0 changes from volume to panning. The pitch is unchanged and is not sent again, so
    // the log holds the pan alone.
    f.Parameter(0, 3, 16384); // panning follows a changed value
    EXPECT_EQ(f.Step(1), 1);
    EXPECT_EQ(factory.calls.log, (std::vector<std::string>{"pan 16384"}));
    factory.calls.log.clear();
    EXPECT_EQ(f.Step(2), 2);
    EXPECT_EQ(f.Step(7), 2); // clamped to paused
    EXPECT_EQ(f.Step(1), 1);
    EXPECT_EQ(f.Step(0), 0);
    // Four steps make three calls: the request of 7 finds the sound already paused and passes
    // nothing on.
    EXPECT_EQ(factory.calls.log, (std::vector<std::string>{"pause", "resume", "release"}));
    EXPECT_EQ(f.Remaining(), 0);
    EXPECT_EQ(f.Position(), 0);
    EXPECT_EQ(factory.created, 1);
}

TEST_F(UlmaSoundControls, AFinishedSoundStartsAgainOnlyAfterAStop) {
    EXPECT_EQ(f.Step(1), 1);
    // The voice now reports itself finished, so the state falls to 0 although the request stays at
    // 1.
    factory.calls.status[0] = 0;
    EXPECT_EQ(f.Step(1), 0);
    EXPECT_EQ(f.Remaining(), 0);
    EXPECT_EQ(f.Step(1), 0);
    EXPECT_EQ(f.Step(2), 0);
    EXPECT_EQ(f.Step(1), 0); // paused after playing: nothing starts
    EXPECT_EQ(factory.created, 1);
    // The second voice reads the same status array, so it must say playing again before that voice
    // is made.
    factory.calls.status[0] = 1;
    EXPECT_EQ(f.Step(0), 0);
    EXPECT_EQ(f.Step(1), 1);
    EXPECT_EQ(factory.created, 2);
    // Stopping releases the voice, which then deletes itself; TearDown does not do this.
    f.Step(0);
}

TEST_F(UlmaSoundControls, NoSoundStartsForAnEmptyEntryABadSampleOrAFailedVoice) {
    struct Case {
        const char* what;
        int32_t selected;
        bool fail;
        int created;
    } cases[] = {
        {"sample number -1", 1, false, 0},
        {"sample past the bank", 2, false, 0},
        {"index clamped to the last entry", 99, false, 0},
        {"the factory fails", 0, true, 1},
    };
    for (const Case& c : cases) {
        Fixture g;
        RecordingFactory made;
        made.fail = c.fail;
        UlmaSetVoiceFactory(&made);
        // The old values of 5 show that a failed start clears the outputs instead of leaving them
        // as they were.
        g.control[16] = 5;
        g.control[18] = 5;
        // An index of 99 is clamped to 2, the last entry. That one names sample 1, which lies past
        // the bank, so the factory is not asked.
        g.Control()->selectedSound = c.selected;
        EXPECT_EQ(g.Step(1), 0) << c.what;
        EXPECT_EQ(made.created, c.created) << c.what;
        EXPECT_EQ(g.Remaining(), 0) << c.what;
        EXPECT_EQ(g.Status(0), 0) << c.what;
        EXPECT_EQ(g.Control()->voice, nullptr) << c.what;
    }
}

TEST_F(UlmaSoundControls, TheLibraryShutdownGoesBackToTheBuiltInFactory) {
    EXPECT_EQ(UlmaCurrentVoiceFactory(), &factory);
    // The factory in use is told to forget its descriptors as the built-in one takes its place.
    UlmaResetVoiceFactory();
    EXPECT_EQ(factory.forgotten, 1);
    EXPECT_EQ(UlmaCurrentVoiceFactory(), UlmaBuiltInVoiceFactory());
}

TEST(UlmaChannelOffsets, AnglesByChannelCount) {
    EXPECT_EQ(UlmaChannelOffsets(1)[0], 0);
    // A full turn is 65536, so 57344 is 315 degrees, 8192 is 45 and 24576 is 135.
    EXPECT_EQ(UlmaChannelOffsets(2)[0], 57344);
    EXPECT_EQ(UlmaChannelOffsets(2)[1], 8192);
    EXPECT_EQ(UlmaChannelOffsets(2)[2], 256);
    EXPECT_EQ(UlmaChannelOffsets(3)[0], 256);
    EXPECT_EQ(UlmaChannelOffsets(4)[3], 24576);
    EXPECT_EQ(UlmaChannelOffsets(6)[1], 0);
    EXPECT_EQ(UlmaChannelOffsets(6)[4], 24576);
}

// A RAM sample header: version 1, codec 0, channels, 48 kHz, length.
std::vector<uint8_t> Sample(uint32_t channels, uint32_t length) {
    // The fields fill the word exactly: 4 + 4 + 6 + 18 + 2 + 1 + 29 = 64 bits. Widening one means
    // narrowing another, or the first ones are shifted out.
    uint64_t bits = 0;
    // The mask keeps a value that is too large from spilling into the fields pushed before it.
    auto push = [&](uint64_t v, int n) { bits = bits << n | (v & ((uint64_t(1) << n) - 1)); };
    push(1, 4);
    push(0, 4);
    // Stored as one less than the count, so stereo is 1.
    push(channels - 1, 6);
    push(48000, 18);
    push(0, 2);
    push(0, 1);
    push(length, 29);
    std::vector<uint8_t> s(64, 0);
    // Written high byte first: i = 0 takes the top eight bits. The other 56 bytes of the sample
    // stay zero.
    for (int i = 0; i < 8; ++i)
        s[i] = uint8_t(bits >> (56 - 8 * i));
    return s;
}

class UlmaBuiltInVoices : public ::testing::Test {
protected:
    void SetUp() override {
        system = System::CreateInstance(&allocator, 0x40000);
        ASSERT_NE(system, nullptr);
        system->Lock();
        system->RegisterBuiltIns();
        SubMixParams name{"Master"};
        const VoiceEntry entries[] = {{&name, SubMix::GetDescriptor(), 6}};
        PlugIn** instances = nullptr;
        // Create hands back the voice's plug-ins through instances; the first is the SubMix that
        // becomes the master.
        master = Voice::Create(255, 1, entries, &instances, system);
        system->SetMasterSubMix(instances[0]);
        system->Unlock();
        // The built-in factory is shared by the tests and caches what it has looked up. It has to
        // forget that before it meets a new System, and again before the old one is destroyed.
        UlmaBuiltInVoiceFactory()->ForgetDescriptors();
    }
    void TearDown() override {
        UlmaBuiltInVoiceFactory()->ForgetDescriptors();
        System::DestroyInstance();
    }
    void NextFrame() {
        system->Lock();
        system->ExecuteCommands();
        system->Unlock();
    }
    UlmaVoice* Make(uint32_t channels, std::vector<uint8_t>& sample) {
        sample = Sample(channels, 24000);
        const uint16_t angles[6] = {0, 16384, 0, 0, 0, 0};
        return UlmaBuiltInVoiceFactory()->CreateVoice(sample.data(), 50, angles, nullptr, 0);
    }
    static float Attribute(PlugIn* p) {
        // Starts at -1, a value that no check expects, so a read that leaves it unset makes the
        // test fail.
        float v = -1.0f;
        p->GetParameterFloat(0, &v);
        return v;
    }
    CountingAllocator allocator;
    System* system = nullptr;
    Voice* master = nullptr;
    std::vector<uint8_t> sample; // outlives the System's queued plays
};

TEST_F(UlmaBuiltInVoices, MonoSamplesPanInTheirPlayerVoice) {
    UlmaVoice* voice = Make(1, sample);
    ASSERT_NE(voice, nullptr);
    UlmaVoiceParts parts;
    ASSERT_TRUE(UlmaVoicePartsForTesting(voice, &parts));
    EXPECT_STREQ(parts.main->mName, "Ulma Player");
    ASSERT_EQ(parts.main->mPlugInCount, 8);
    // Six plug-ins come first, then one Pan2D and one Send make eight. A mono sample is panned
    // inside this voice, so pannerCount is 0.
    EXPECT_EQ(parts.main->GetInstance(6)->mDescriptor, Pan2D::GetDescriptor());
    EXPECT_EQ(parts.main->GetInstance(7)->mDescriptor, Send::GetDescriptor());
    EXPECT_EQ(parts.send, nullptr); // no effects-send target
    NextFrame();
    // The priority of 50 given in Make becomes 50 / 100 = 0.5.
    EXPECT_FLOAT_EQ(parts.main->mStealValue, 0.5f);
    EXPECT_EQ(parts.pannerCount, 0);
    uint32_t status[11];
    voice->GetStatus(11, status);
    EXPECT_EQ(status[0], 1u);
    voice->Release();
}

// A codec service that lists what it was asked to register.
struct RecordingCodecs final : CodecService {
    void RegisterBuiltInCodecs(CodecRegistry* list) override {
        ++registrations;
        registeredIn = list;
    }
    const CodecDescriptor* Find(const CodecRegistry*, uint32_t id) override {
        // Lookups are logged in order and find nothing until a registration has been made, which
        // is what prompts the factory to register.
        looked.push_back(id);
        // The descriptor belongs to the codec library; the factory only asks whether it is listed.
        return registrations > 0 ? reinterpret_cast<const CodecDescriptor*>(&found) : nullptr;
    }
    int registrations = 0;
    CodecRegistry* registeredIn = nullptr;
    std::vector<uint32_t> looked;
    alignas(8) uint8_t found[64] = {};
};

TEST_F(UlmaBuiltInVoices, TheFirstVoiceRegistersTheSampleCodecsOnlyWhenTheyAreMissing) {
    RecordingCodecs codecs;
    ScopedCodecService scoped(&codecs);
    UlmaVoice* voice = Make(1, sample);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(codecs.registrations, 1);
    EXPECT_EQ(codecs.registeredIn, system->GetCodecRegistry());
    ASSERT_FALSE(codecs.looked.empty());
    EXPECT_EQ(codecs.looked[0], MakeFourCC('Z', 'a', 'v', '0'));
    voice->Release();
    NextFrame(); // the queued play reads the sample
    // Cached: the next voice registers nothing; once forgotten, both ids are
    // found listed and nothing is registered again.
    voice = Make(1, sample);
    ASSERT_NE(voice, nullptr);
    voice->Release();
    NextFrame(); // the queued play reads the sample
    UlmaBuiltInVoiceFactory()->ForgetDescriptors();
    // Make refills the one sample vector, so a play still queued would read changed bytes. That is
    // why a frame runs before each new voice.
    voice = Make(1, sample);
    ASSERT_NE(voice, nullptr);
    voice->Release();
    NextFrame(); // the queued play reads the sample
    EXPECT_EQ(codecs.registrations, 1);
    EXPECT_EQ(codecs.looked.size(), 3u); // 'Zav0' missing, then 'Zav0' and 'Zav1' found
}

TEST_F(UlmaBuiltInVoices, SixChannelsGetFivePannersAndAStraightSixth) {
    UlmaVoice* voice = Make(6, sample);
    ASSERT_NE(voice, nullptr);
    UlmaVoiceParts parts;
    ASSERT_TRUE(UlmaVoicePartsForTesting(voice, &parts));
    EXPECT_EQ(parts.main->mPlugInCount, 6 + 6);
    ASSERT_EQ(parts.pannerCount, 5);
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(parts.panners[i], nullptr);
        EXPECT_STREQ(parts.panners[i]->mName, "Ulma Panner");
        EXPECT_EQ(parts.panners[i]->mPriority, 1);
    }
    voice->Release();
}

TEST_F(UlmaBuiltInVoices, PanningPausingAndParameters) {
    UlmaVoice* voice = Make(2, sample);
    ASSERT_NE(voice, nullptr);
    UlmaVoiceParts parts;
    ASSERT_TRUE(UlmaVoicePartsForTesting(voice, &parts));
    ASSERT_EQ(parts.pannerCount, 2);
    NextFrame();
    EXPECT_FLOAT_EQ(Attribute(parts.pans[1]), 90.0f); // angle 16384 at creation
    // A channel count of 0 gives the stereo angles: 57344 * 360 / 65536 = 315 degrees and 8192 *
    // 360 / 65536 = 45.
    voice->SetPanning(0, UlmaChannelOffsets(0));
    voice->SetParameter(0, 8192);  // pitch 2
    voice->SetParameter(2, 16384); // volume about 0.5
    // The changes are checked after a frame, since they go through the System's queued commands.
    NextFrame();
    EXPECT_FLOAT_EQ(Attribute(parts.pans[0]), 315.0f);
    EXPECT_FLOAT_EQ(Attribute(parts.pans[1]), 45.0f);
    EXPECT_FLOAT_EQ(Attribute(parts.resample), 2.0f);
    // The factor is 1 / 32767, so the largest volume gives a gain of 1 and 16384 gives about
    // 0.50002.
    const float volume = float(16384 * 3.0518509447574615e-05);
    EXPECT_FLOAT_EQ(Attribute(parts.gain), volume);
    // Pausing sets pitch and gain to 0. The voice keeps the values set earlier, and Resume puts
    // them back without the caller sending them again.
    voice->Pause();
    NextFrame();
    EXPECT_EQ(Attribute(parts.resample), 0.0f);
    EXPECT_EQ(Attribute(parts.gain), 0.0f);
    voice->Resume();
    NextFrame();
    EXPECT_FLOAT_EQ(Attribute(parts.resample), 2.0f);
    EXPECT_FLOAT_EQ(Attribute(parts.gain), volume);
    voice->Release();
}

} // namespace
