/*
 * Builds many voices with one long chain of plug-ins, mixes them frame by frame and hashes the
 * resulting samples, so that two runs can be compared bit for bit. The constructor fills a shared
 * sample table, creates the voices and sets their parameters from the voice number alone, which
 * makes a scene repeatable. Frame starts the fades, runs the commands and mixes. The digest and
 * the control word are globals of this file that each new scene resets, so scenes must be run one
 * after the other.
 */
#include "audio/engine/tests/support/VoiceScene.h"

#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/System.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/ButterworthFilters.h"
#include "audio/engine/plugins/Delay.h"
#include "audio/engine/plugins/Fir64Filters.h"
#include "audio/engine/plugins/Gain.h"
#include "audio/engine/plugins/GainFader.h"
#include "audio/engine/plugins/Iir2Filters.h"
#include "audio/engine/plugins/Pan2D.h"
#include "audio/engine/plugins/Pan2D1.h"
#include "audio/engine/plugins/Pause.h"
#include "audio/engine/plugins/PlugInSupport.h"
#include "audio/engine/plugins/Resample.h"
#include "audio/engine/plugins/TimeStretch.h"
#include "core/Allocator.h"

#include <cmath>
#include <cstring>
#include <vector>
#include <xmmintrin.h>

namespace xj::audio::core {

namespace {

constexpr float kRate = 48000.0f;
// Must be a power of two, because positions wrap with `& (kTableSamples - 1)`.
constexpr uint32_t kTableSamples = VoiceScene::kSourceSamples;

// The samples past kTableSamples repeat the start of the table, so a read that crosses the end
// needs no split. A full frame from the last position ends at index kTableSamples + kFrameSamples
// - 2.
alignas(16) float gTable[kTableSamples + 2 * kFrameSamples];
void FillTable() {
    for (uint32_t i = 0; i < kTableSamples + 2 * kFrameSamples; ++i) {
        const float t = float(i % kTableSamples);
        gTable[i] =
            0.3f * std::sin(t * 0.0312f) + 0.15f * std::sin(t * 0.0937f) + 0.05f * std::sin(t * 0.41f);
    }
}

struct TableSource : PlugIn {
    // Next table index to read, wrapped after each frame.
    uint32_t mPosition;
    // Set by the request and used by the process call that follows, so the request has to come
    // first in each frame.
    uint32_t mWanted;
};
uint32_t TableSourceSize(const VoiceEntry*) {
    return sizeof(TableSource);
}
bool TableSourceCreate(PlugIn* p, const void* params) {
    // The parameters must point to the starting offset; the scene replaces the null in its chain
    // with one for each voice.
    static_cast<TableSource*>(p)->mPosition = *static_cast<const uint32_t*>(params);
    return true;
}
uint32_t TableSourceRequest(PlugIn* p, FrameContext*, bool, uint32_t wanted) {
    // Limited to one frame, which keeps the copy in TableSourceProcess inside the repeated end of
    // the table.
    static_cast<TableSource*>(p)->mWanted = wanted < kFrameSamples ? wanted : kFrameSamples;
    return wanted;
}
uint32_t TableSourceProcess(PlugIn* p, FrameContext* ctx, bool) {
    auto* s = static_cast<TableSource*>(p);
    std::memcpy(ctx->GetInput()->GetChannel(0), gTable + (s->mPosition & (kTableSamples - 1)),
                s->mWanted * sizeof(float));
    s->mPosition = (s->mPosition + s->mWanted) & (kTableSamples - 1);
    ctx->SetSampleCount(s->mWanted);
    ctx->SetChannelCount(1);
    // Differs from the system's 48000, so the resampler that follows has work to do even at pitch
    // 1.
    ctx->SetDataRate(44100.0f);
    return 1;
}

const int8_t kSourceChannels[] = {0, 1, kChannelsEnd, kChannelsEnd};
PlugInDescriptor gTableSource = {
    .mName = "TableSource",
    .mInstanceSize = TableSourceSize,
    .mCreate = TableSourceCreate,
    .mRequestSamples = TableSourceRequest,
    .mProcess = TableSourceProcess,
    .mChannelConfiguration = kSourceChannels,
    .mRanges = nullptr,
    .mEvents = nullptr,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('T', 'b', 'S', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_INPUT_SOURCE, 1, 0, 0),
    .mMapperMark = 0,
    .mPlayerMark = 1,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

// The tap: folds every sample it is given into the digest, the frame passing
// on untouched.
uint64_t gDigest = 0;
uint32_t gTapControlWord = 0;
uint32_t TapSize(const VoiceEntry*) {
    return sizeof(PlugIn);
}
bool TapCreate(PlugIn*, const void*) {
    return true;
}
uint32_t TapProcess(PlugIn* p, FrameContext* ctx, bool) {
    // Reads the SSE control and status register of the thread that mixes, so a caller can see the
    // floating-point modes in force there. The last tap to run leaves its value.
    gTapControlWord = _mm_getcsr();
    const uint32_t count = ctx->GetSampleCount();
    for (uint32_t c = 0; c < p->mInputChannels; ++c) {
        const float* channel = ctx->GetInput()->GetChannel(c);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t bits;
            // Hashes the bit pattern rather than the value: a change in the last bit, or -0.0 in
            // place of 0.0, changes the digest.
            std::memcpy(&bits, channel + i, sizeof bits);
            for (uint32_t k = 0; k < 4; ++k) {
                // Each byte is folded in before the multiplication, lowest byte first, so the
                // result depends on the order of voices, channels and samples as well as on their
                // values.
                gDigest ^= (bits >> (8 * k)) & 0xFFu;
                gDigest *= 0x100000001B3ull;
            }
        }
    }
    return 1;
}
// Any number of channels, passed on unchanged, which lets these stages stand in the mono part of
// the chain or after the six-channel panner.
const int8_t kTapChannels[] = {kChannelsAny, kChannelsSameAsInput, kChannelsEnd, kChannelsEnd};
PlugInDescriptor gTap = FilterDescriptor("DigestTap", TapSize, TapCreate, TapProcess, kTapChannels, nullptr,
                                         MakeFourCC('D', 'g', 'T', '0'), 0);

// A stage that ends its voice's frame every third frame: it says it has
// stopped and marks the voice's tail as played, so no silence follows.
struct GateInstance : PlugIn {
    uint32_t mFrames;
};
uint32_t GateSize(const VoiceEntry*) {
    return sizeof(GateInstance);
}
uint32_t GateProcess(PlugIn* p, FrameContext*, bool) {
    // The old value of the counter decides: 0, 3 and 6 stop the voice, while 1, 2, 4 and 5 let it
    // pass.
    if (static_cast<GateInstance*>(p)->mFrames++ % 3 != 0) return 1;
    p->mVoice->mSilenceProduced = 1e30f;
    return 0;
}
PlugInDescriptor gGate = FilterDescriptor("Gate", GateSize, TapCreate, GateProcess, kTapChannels, nullptr,
                                          MakeFourCC('G', 't', 'T', '0'), 0);

// A pass-through stage with no lane process: its voice runs it alone.
uint32_t PassProcess(PlugIn*, FrameContext*, bool) {
    return 1;
}
PlugInDescriptor gAlone = FilterDescriptor("Alone", TapSize, TapCreate, PassProcess, kTapChannels, nullptr,
                                           MakeFourCC('A', 'l', 'T', '0'), 0);

// Upper limit for the delay times set below: 0.1 + 0.001 * v stays under it for voices up to 349.
const float kDelayMaximum = 0.45f;
const TimeStretch::CreationParams kStretchParams{9.0f, 0.0f, 16.0f};

} // namespace

const float* VoiceScene::SourceTable() {
    // A function-local static, so the table is filled once, on the first call, however many scenes
    // are built.
    static const bool filled = (FillTable(), true);
    (void)filled;
    return gTable;
}

VoiceScene::VoiceScene(Settings settings, bool tap) {
    SourceTable();
    // The table source keeps to its own state, so the voices may run side by
    // side; the tap folds every voice into one digest, so it runs for one
    // voice after the other, in list order.
    RegisterLaneProcess(&gTableSource, ProcessLanesInTurn);
    // The gate's counter is in its own instance too. The tap is deliberately not registered here.
    RegisterLaneProcess(&gGate, ProcessLanesInTurn);
    // Restarts the hash, so the digest covers this scene's frames only.
    gDigest = 0xCBF29CE484222325ull;
    gTapControlWord = 0;
    system_ = System::CreateInstance(QZ::Allocator::GetDefaultCoreAllocator(), 0x20000);
    system_->SetSampleRate(kRate);
    FrameScratch::Attach(system_);
    context_ = FrameContext::Create(system_);
    // Kept in the scene as an untyped pointer, so the destructor has to cast it back to MixContext
    // before deleting it.
    auto* mix = new MixContext{};
    mix->mSampleRate = kRate;
    mix_ = mix;
    // The parameter settings below address stages by their index in this list, 0 to 19, so a
    // reordered or inserted stage means renumbering them. The signal is mono up to the delay, then
    // two channels, then six.
    std::vector<VoiceEntry> chain = {
        {nullptr, &gTableSource, 1},
        {nullptr, Resample::GetDescriptor(), 1},
        {&kStretchParams, TimeStretch::GetDescriptor(), 1},
        {nullptr, Pause::GetDescriptor(), 1},
        {nullptr, Gain::GetDescriptor(), 1},
        {nullptr, GainFader::GetDescriptor(), 1},
        {nullptr, LowPassIir2::GetDescriptor(), 1},
        {nullptr, HighPassIir2::GetDescriptor(), 1},
        {nullptr, BandPassIir2::GetDescriptor(), 1},
        {nullptr, LowShelfIir2::GetDescriptor(), 1},
        {nullptr, HighShelfIir2::GetDescriptor(), 1},
        {nullptr, PeakingIir2::GetDescriptor(), 1},
        {nullptr, LowPassFir64::GetDescriptor(), 1},
        {nullptr, HighPassFir64::GetDescriptor(), 1},
        {nullptr, BandPassFir64::GetDescriptor(), 1},
        {nullptr, LowPassButterworth::GetDescriptor(), 1},
        {nullptr, HighPassButterworth::GetDescriptor(), 1},
        {&kDelayMaximum, Delay::GetDescriptor(), 1},
        {nullptr, Pan2D::GetDescriptor(), 2},
        {nullptr, Pan2D1::GetDescriptor(), 6},
    };
    // The tap comes last, at index 20, and hashes the finished six channels.
    if (tap) chain.push_back({nullptr, &gTap, 6});
    const bool mixed = settings == Settings::kMixed;
    const bool varied = settings == Settings::kVaried || mixed;
    system_->Lock();
    for (uint32_t v = 0; v < kVoices; ++v) {
        // Spreads the starting points: voice 1 begins at 977, voice 2 at 1954, wrapped to the
        // table. The step is odd and the size a power of two, so no offset repeats within
        // kTableSamples voices.
        offsets_[v] = (v * 977u) & (kTableSamples - 1);
        // The chain's stages by their place in `chain`; in the mixed scene
        // some are left out and others put in.
        std::vector<VoiceEntry> entries;
        // Maps a chain index to its place in this voice's entries, or -1 when left out. In the
        // mixed scene, voice 1 has no time stretch, so Pause moves from 3 to 2; voice 6 has an
        // extra stage after Pause, so Gain moves from 4 to 5.
        int32_t at[32];
        for (uint32_t i = 0; i < chain.size(); ++i) {
            at[i] = -1;
            if (mixed && i == 2 && v % 3 == 1) continue; // no time stretch
            at[i] = int32_t(entries.size());
            entries.push_back(chain[i]);
            if (mixed && i == 3 && v % 13 == 6) entries.push_back({nullptr, &gAlone, 1});
            if (mixed && i == 4 && v % 7 == 3) entries.push_back({nullptr, &gGate, 1});
            if (mixed && i == 11 && v % 5 == 2) entries.push_back({nullptr, &gAlone, 1});
        }
        entries[0].mCreationParameters = &offsets_[v];
        PlugIn** instances = nullptr;
        // A voice that cannot be created is skipped and not counted in created_.
        if (!Voice::Create(10, uint8_t(entries.size()), entries.data(), &instances, system_)) continue;
        PlugIn* p[20];
        // Stops at 20 because the tap takes no parameters.
        for (uint32_t i = 0; i < 20; ++i)
            p[i] = at[i] < 0 ? nullptr : instances[at[i]];
        faders_[v] = p[5];
        // The varied scene: one voice in four has a stage at its identity
        // setting, a different one for each group of four.
        const uint32_t plain = varied && v % 4 == 3 ? v / 4 % 8 : 8;
        // In the varied and mixed scenes, voice 3 gets plain 0, a stretch ratio of 1; voice 7 gets
        // 1, unit gain; voice 31 gets 7, no delay; voice 35 starts again at 0. The value 8 matches
        // no test below. The pitch runs through 0.90 to 0.94 over five voices.
        p[1]->SetParameter(Resample::ATTRIBUTE_SETPITCH, varied ? 0.9f + 0.01f * float(v % 5) : 1.0f);
        // Only the time stretch is ever left out, so the other stages are used without a check.
        if (p[2]) p[2]->SetParameter(TimeStretch::ATTRIBUTE_STRETCHRATIO, plain == 0 ? 1.0f : 1.25f);
        p[4]->SetParameter(Gain::ATTRIBUTE_SETGAIN, plain == 1 ? 1.0f : 0.8f);
        // The varied cutoff falls by 97 for each voice, voice 10 getting 7030, and stays positive
        // up to voice 82.
        p[6]->SetParameter(0, plain == 2 ? 96000.0f : 8000.0f - (varied ? 97.0f * float(v) : 0.0f));
        p[7]->SetParameter(0, 100.0f);
        p[8]->SetParameter(0, 2000.0f);
        p[8]->SetParameter(1, 1000.0f);
        p[9]->SetParameter(0, 200.0f);
        p[9]->SetParameter(1, plain == 3 ? 1.0f : 2.0f);
        p[10]->SetParameter(0, 6000.0f);
        p[10]->SetParameter(1, 0.5f);
        p[11]->SetParameter(0, 1000.0f + (varied ? 13.0f * float(v) : 0.0f));
        p[11]->SetParameter(1, plain == 4 ? 1.0f : 2.0f);
        p[12]->SetParameter(0, plain == 5 ? 96000.0f : 12000.0f);
        p[13]->SetParameter(0, 200.0f);
        p[14]->SetParameter(0, 5000.0f);
        p[14]->SetParameter(1, 4000.0f);
        p[15]->SetParameter(0, plain == 6 ? 96000.0f : 10000.0f);
        p[16]->SetParameter(0, 300.0f);
        p[16]->SetParameter(1, 2.0f);
        p[17]->SetParameter(Delay::ATTRIBUTE_SETDELAYTIME, plain == 7 ? 0.0f : 0.1f + 0.001f * float(v));
        p[17]->SetParameter(Delay::ATTRIBUTE_SETFEEDBACK, 0.4f);
        p[18]->SetParameter(Pan2D::ATTRIBUTE_SETAZIMUTH, float(v * 5));
        // Wrapped to a full turn: voice 52 gives 364, which becomes 4.
        p[19]->SetParameter(Pan2D1::ATTRIBUTE_SETPANANGLE, float(v * 7 % 360));
        ++created_;
    }
    system_->Unlock();
}

VoiceScene::~VoiceScene() {
    FrameContext::Destroy(context_);
    System::DestroyInstance();
    delete static_cast<MixContext*>(mix_);
}

void VoiceScene::Frame() {
    // Every 375 frames, the very first included, each fader gets a new target: 0.2 at frame 0, 1.0
    // at frame 375, 0.2 again at frame 750. The events go out before Process, so they belong to
    // the frame about to be mixed.
    if (frame_ % 375 == 0) {
        system_->Lock();
        GainFader::StartFadeParams p{0.0, 2.0f, (frame_ / 375) & 1 ? 1.0f : 0.2f, 2.0f};
        for (uint32_t v = 0; v < kVoices; ++v)
            if (faders_[v]) faders_[v]->HandleEvent(GainFader::EVENT_STARTFADE, &p);
        system_->Unlock();
    }
    system_->Process();
    auto* mix = static_cast<MixContext*>(mix_);
    // Read again in each frame, after Process, since its commands can change the voice list.
    mix->mEngineTime = system_->GetTime();
    mix->mVoiceList = system_->GetVoiceList();
    mix->mVoiceCount = system_->GetVoiceCount();
    MixVoices(context_, mix);
    system_->AdvanceTime();
    ++frame_;
}

// Covers the frames mixed so far; without the tap it stays at its starting value.
uint64_t VoiceScene::Digest() const {
    return gDigest;
}

uint32_t VoiceScene::TapControlWord() {
    return gTapControlWord;
}

// Points into the context's own buffer, so the next Frame overwrites it and it ends with the
// scene.
const float* VoiceScene::Output() const {
    return context_->GetInput()->GetChannel(0);
}

} // namespace xj::audio::core
