// The interface sounds: UI sound indices routed to the common and
// front-end players with their levels, the one-shot override and the index
// 24 pulse; the common object's "MMiscSound" requests; the cinematic stream
// object's looping, pausing and refused indices.
#include "attrib/tests/support/VaultWriter.h"
#include "audio/codecs/tools/SampleFileWriter.h"
#include "audio/engine/modules/Vrisk.h"
#include "audio/engine/plugins/Resample.h"
#include "audio/game/PauseReasons.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/UlmaManager.h"
#include "audio/game/objects/FrontEndSound.h"
#include "audio/game/objects/MediaObjects.h"
#include "audio/game/tests/support/LogNodes.h"
#include "audio/game/tests/support/SoundTestRig.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace sound_test {
namespace {

struct Made {
    std::string cls;
    std::vector<int32_t> words; // the parameter record after its instance word
};
std::vector<Made> gMade;

void Constructed(VriskInstance* instance, void* payload, void*) {
    const auto* words = static_cast<const int32_t*>(payload);
    gMade.push_back({instance->classEntry->name.name, {words[1], words[2], words[3], words[4], words[5]}});
}

// A module with the classes the interface sounds make, each counted.
class Classes {
public:
    Classes() {
        image = VriskModuleImage(17028, {}, {{10589, "PlayCommonSample"}, {8908, "PlayFrontEndSample"}});
        others = VriskModuleImage(2139, {}, {{22730, "FX_Camera"}, {22736, "FX_UVES"}});
        EXPECT_EQ(Vrisk::RegisterModule(image.data(), uint32_t(image.size())), 0);
        EXPECT_EQ(Vrisk::RegisterModule(others.data(), uint32_t(others.size())), 0);
        const VriskLookupRecord records[4] = {{"PlayCommonSample", 17028, 10589},
                                              {"PlayFrontEndSample", 17028, 8908},
                                              {"FX_Camera", 2139, 22730},
                                              {"FX_UVES", 2139, 22736}};
        for (int i = 0; i < 4; ++i) {
            Vrisk::InitHandle(&handles[i]);
            EXPECT_EQ(Vrisk::ResolveClassHandle(&handles[i], &records[i]), 0);
            nodes[i].callback.constructor = &Constructed;
            Vrisk::SubscribeEvent(&handles[i], &nodes[i]);
        }
        gMade.clear();
    }
    ~Classes() {
        for (int i = 0; i < 4; ++i)
            Vrisk::UnsubscribeEvent(&handles[i], &nodes[i]);
        Vrisk::UnregisterModule(image.data());
        Vrisk::UnregisterModule(others.data());
    }
    std::vector<uint8_t> image, others;
    VriskHandle handles[4];
    VriskCallbackNode nodes[4] = {};
};

class InterfaceSoundTest : public SoundSystemTest {
protected:
    void SetUp() override {
        SoundSystemTest::SetUp();
        Start();
        ReloadAudioAttributes();
        LoadFrontEnd();
        classes = std::make_unique<Classes>();
        // The front-end object's mix levels: channel 1 (common) and 2.
        io.SetInputBlock(inputs);
        io.SetOutputBlock(&outputs);
        effect.mMixIO = &io;
        outputs.mOutputs[1] = 0x4000;
        outputs.mOutputs[2] = 0x2000;
        outputs.mActive = 1;
        QZXSound::RegisterMediaObject(&effect, 0, 6);
    }
    void TearDown() override {
        QZXSound::RegisterMediaObject(nullptr, 0, 6);
        classes.reset();
        SoundSystemTest::TearDown();
    }
    std::unique_ptr<Classes> classes;
    LogNode effect{FindSoundClassRecord("SFXObj_FEHUD"), "fehud"};
    Zandrel::DMixIO io;
    int32_t inputs[Zandrel::kMixInputs] = {};
    Zandrel::DMixOutputBlock outputs = {};
};

TEST_F(InterfaceSoundTest, IndicesGoToTheirPlayersAtTheirChannelsLevels) {
    struct Case {
        int index;
        const char* cls; // null: nothing plays
        int sampleIndex, volume;
    } cases[] = {{199, nullptr, 0, 0},
                 {399, nullptr, 0, 0},
                 {420, nullptr, 0, 0},
                 {400, "PlayCommonSample", 400, 0x4000},
                 {419, "PlayCommonSample", 419, 0x4000},
                 {-5, "PlayCommonSample", 0, 0x4000},
                 {198, "PlayCommonSample", 198, 0x4000},
                 {200, "PlayFrontEndSample", 200, 0x2000},
                 {398, "PlayFrontEndSample", 398, 0x2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        gMade.clear();
        QZXSound::PlayUISound(c.index);
        if (c.cls == nullptr) {
            EXPECT_TRUE(gMade.empty());
            continue;
        }
        ASSERT_EQ(gMade.size(), 1u);
        EXPECT_EQ(gMade[0].cls, c.cls);
        EXPECT_EQ(gMade[0].words[0], c.sampleIndex);
        EXPECT_EQ(gMade[0].words[1], c.volume);
        EXPECT_EQ(gMade[0].words[2], 4096);
    }
}

TEST_F(InterfaceSoundTest, TheOverrideScalesOnePlayAndParamsScaleByTheLevel) {
    QZXCommon* common = QZXSound::Get()->mCommon;
    ASSERT_NE(common, nullptr);
    UISoundOneShotOverride = 0.5f;
    gMade.clear();
    common->Play(5);
    common->Play(5);
    ASSERT_EQ(gMade.size(), 2u);
    EXPECT_EQ(gMade[0].words[1], 0x1FFF); // 0x4000 x 16383 >> 15
    EXPECT_EQ(gMade[1].words[1], 0x4000);
    // A full-volume request at level 0x4000 plays at 0x3fff; fields out of
    // range are held within them.
    gMade.clear();
    const UISoundParams p{0, 5000, 0x7fff, 9000, 70000};
    EXPECT_EQ(common->PlayWithParams(&p), -1);
    ASSERT_EQ(gMade.size(), 1u);
    EXPECT_EQ(gMade[0].words, (std::vector<int32_t>{2000, 0x3fff, 8191, 0xffff, 0}));
    // Index 24 pulses input 5 of an effect object whose output is inactive
    // for one frame.
    outputs.mActive = 0;
    common->Play(24);
    EXPECT_EQ(inputs[5], 0x7fff);
    common->Update(0);
    EXPECT_EQ(inputs[5], 0);
    EXPECT_EQ(common->PlayWithParams(&p), 0); // an inactive output plays nothing
    // Without the front-end object: a front-end play answers 0, a common one -1.
    QZXSound::RegisterMediaObject(nullptr, 0, 6);
    gMade.clear();
    EXPECT_EQ(QZXSound::Get()->mFrontEnd->Play(250), 0);
    EXPECT_EQ(common->Play(5), -1);
    EXPECT_TRUE(gMade.empty());
}

TEST_F(InterfaceSoundTest, MiscSoundRequestsPlayTheirSlotsOnce) {
    auto* found = static_cast<SFX_Common*>(QZXSound::FindObjectById(0x40000030));
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(found->GetClassRecord()->DerivesFrom(SFX_Common::ClassRecord()));
    SFX_Common& common = *found;
    Zandrel::DMixIO mix;
    int32_t in[Zandrel::kMixInputs] = {};
    Zandrel::DMixOutputBlock out = {};
    mix.SetInputBlock(in);
    mix.SetOutputBlock(&out);
    common.mMixIO = &mix;
    out.mOutputs[0] = 0x1234;
    auto send = [](int32_t id) {
        Hermes::MMiscSound m;
        m.SoundID = id;
        m.Send(Hermes::Ports::kSnd);
    };
    gMade.clear();
    send(1);
    send(1); // still playing: not restarted
    EXPECT_EQ(gMade.size(), 1u);
    send(3);
    send(3); // restarted every time
    EXPECT_EQ(gMade.size(), 3u);
    send(2);
    ASSERT_EQ(gMade.size(), 4u);
    EXPECT_EQ(gMade[3].cls, "FX_Camera");
    EXPECT_EQ(gMade[3].words[0], 0x1234);
    // 0 and 5 only set their inputs; outside 0..15 nothing is touched.
    send(0);
    send(5);
    send(16);
    send(-1);
    EXPECT_EQ(gMade.size(), 4u);
    EXPECT_EQ(in[0], 0x7fff);
    EXPECT_EQ(in[5], 0x7fff);
    // Processing clears inputs 0 to 4 and lets finished instances go.
    common.Process();
    EXPECT_EQ(in[0], 0);
    EXPECT_EQ(in[5], 0x7fff);
    EXPECT_EQ(common.mUves[0], nullptr); // only the object held it: ended
    common.mMixIO = nullptr;
}

// ---- The cinematic stream -----------------------------------------------------------------

constexpr uint32_t kNISClass = 0x4E150001u;

// Cinematics 1 (index 1, looping) and 3 (index 3, past the default
// language's table).
std::unique_ptr<Attrib::Test::LoadedVault> NISVault() {
    Attrib::VaultWriter w("nis");
    const uint32_t integer = Attrib::StringToKey("QZ::Reflection::Int32");
    const uint32_t boolean = Attrib::StringToKey("QZ::Reflection::Bool");
    w.AddClass(kNISClass, 0);
    w.Define(kNISClass, 0xDF2CF480u, integer, 4);
    w.Define(kNISClass, 0xAB5EA938u, boolean, 1);
    for (int32_t index : {1, 3}) {
        w.AddCollection(kNISClass, uint32_t(index));
        w.Set(kNISClass, uint32_t(index), 0xDF2CF480u, index);
        w.Set(kNISClass, uint32_t(index), 0xAB5EA938u, uint8_t(index == 1 ? 1 : 0));
    }
    return std::make_unique<Attrib::Test::LoadedVault>("nis", w.Build());
}

TEST_F(SoundSystemTest, ALoopingCinematicStreamKeepsTwoRequestsAndPausingStopsItsPitch) {
    // The language's header bank: three 32-byte stream headers, then the
    // byte positions of their audio in the stream file.
    audio_tool::SampleSpec spec;
    spec.storage = 1;
    const audio_tool::SampleFile sample = audio_tool::WriteSampleFile(spec, std::vector<float>(4800, 0.1f));
    std::vector<uint8_t> bank(3 * 36, 0), stream;
    for (uint32_t i = 0; i < 3; ++i) {
        std::memcpy(&bank[i * 32], sample.ram.data(), sample.ram.size());
        const uint32_t position = uint32_t(stream.size());
        std::memcpy(&bank[96 + i * 4], &position, 4);
        stream.insert(stream.end(), sample.stream.begin(), sample.stream.end());
    }
    Write("sound/NIS/nis.hdr", bank);
    Write("nis.str", stream);
    AudioAttributes a;
    a.languages = 1;
    a.languageTexts = {{kLanguageNISBank, "nis.hdr"}, {kLanguageNISStream, "nis.str"}};
    auto audio = LoadAudioVault(a);
    auto vault = NISVault();
    Start();
    ReloadAudioAttributes();
    LoadFrontEnd();
    SFXObj_NISStream* nis = NISStreamObject();
    ASSERT_NE(nis, nullptr);
    for (int i = 0; i < 100 && nis->mVoice == nullptr; ++i)
        Frame();
    ASSERT_NE(nis->mVoice, nullptr);
    QZXSound::Get()->PrepareNISStream(const_cast<Attrib::Collection*>(Attrib::FindCollection(kNISClass, 1)),
                                      0, nullptr);
    EXPECT_EQ(nis->mPendingIndex, 1);
    EXPECT_FALSE(IsNISStreamReady());
    for (int i = 0; i < 4; ++i) {
        Frame();
        WaitForAudioFrames(2);
    }
    // The deferred request, and the one queued behind it for the loop.
    EXPECT_EQ(nis->mPendingIndex, -1);
    EXPECT_EQ(nis->mCurrentIndex, 1);
    EXPECT_GT(nis->mPreviousRequest, 0.0f);
    EXPECT_GT(nis->mCurrentRequest, nis->mPreviousRequest);
    // Pausing the cinematic category stops the pitch; resuming restores it.
    SetSoundPauseReason(true, 1, "EPause");
    EXPECT_EQ(nis->mPitch, 0.0f);
    Frame();
    WaitForAudioFrames(2);
    float pitch = -1.0f;
    nis->mResampler->GetParameterFloat(xj::audio::core::Resample::ATTRIBUTE_SETPITCH, &pitch);
    EXPECT_EQ(pitch, 0.0f);
    SetSoundPauseReason(false, 1, "EPause");
    EXPECT_EQ(nis->mPitch, 1.0f);
    // An index past the language's table names no stream.
    const float before = nis->mCurrentRequest;
    nis->PrepareNis(Attrib::FindCollection(kNISClass, 3));
    EXPECT_EQ(nis->mPendingIndex, 3);
    Frame();
    EXPECT_EQ(nis->mPendingIndex, -1);
    EXPECT_EQ(nis->mCurrentRequest, before);
    EXPECT_EQ(NISTableSize(0), 3);
    EXPECT_EQ(NISTableSize(14), 60);
}

} // namespace
} // namespace sound_test
