/*
 * Builds the reverb voices from tables, joins them with sends and routes, and sweeps seven of
 * their parameters from a timer. A table row fixes both a voice's place in the voice arrays and
 * the position of each plug-in in its chain, and the Init methods wire by those positions, so
 * tables, enums and wiring must change together. A voice that cannot be built stays empty, and
 * connections or parameter changes aimed at it do nothing. The manager builds the positional
 * reverb first, because the world reverb sends into it, starts the timer last, and stops it before
 * destroying voices.
 */
#include "audio/game/SubMixMgr.h"

#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/modules/Ulma.h"
#include "audio/engine/plugins/Route.h"
#include "audio/engine/plugins/Send.h"
#include "audio/engine/plugins/SubMix.h"
#include "audio/game/GamePlugIns.h"
#include "audio/game/XJAudioCoreWrapper.h"
#include "core/Console.h"

#include <cmath>

using namespace xj::audio::core;
using namespace GamePlugInIds;

namespace {
// The delay argument matters to kDelay entries alone; BuildVoduVoice passes it to no other
// plug-in.
constexpr VoduPlugIn P(uint32_t id, uint8_t channels, float maxDelay = 0.0f) {
    return VoduPlugIn{id, channels, maxDelay};
}
} // namespace

// The number before the braces must equal the number of plug-ins listed: a smaller one cuts the
// tail of the chain, a larger one reaches zeroed entries.
const VoduVoiceSpec kMasterVoiceSpec = {kMasterVoiceName, "Master", 255, 2, {P(kSubMix, 6), P(kDac, 0)}};

// Rows follow VoduPosVoice, since Init builds mVoices[i] from row i. Positions in a row count from
// 0 and are used by the wiring: in the speech row 0 is the SubMix, 1 the peaking filter and 2 to 6
// the sends, while the extra Gain in the music row moves its filter to 2.
const VoduVoiceSpec kPosVerbSpecs[kPosVoiceCount] = {
    {"voduPosVerb::mpSpeechVerbSubVoice",
     "SpeechVerbSubMix",
     200,
     7,
     {P(kSubMix, 1), P(kPeakingIir2, 1), P(kSend, 1), P(kSend, 1), P(kSend, 1), P(kSend, 1), P(kSend, 1)}},
    {"voduPosVerb::mpMusicVerbSubVoice",
     "MusicVerbSubMix",
     201,
     8,
     {P(kSubMix, 1), P(kGain, 1), P(kPeakingIir2, 1), P(kSend, 1), P(kSend, 1), P(kSend, 1), P(kSend, 1),
      P(kSend, 1)}},
    {"voduPosVerb::mpDelayPosSubVoice[POSDELAY_0]",
     "PosDelaySubMix",
     202,
     7,
     {P(kSubMix, 1), P(kDelay, 1, 0.45f), P(kHighPassIir2, 1), P(kLowPassIir2, 1), P(kSend, 1), P(kPan2D, 6),
      P(kSend, 6)}},
    {"voduPosVerb::mpDelayPosSubVoice[POSDELAY_1]",
     "PosDelaySubMix",
     202,
     7,
     {P(kSubMix, 1), P(kDelay, 1, 0.45f), P(kHighPassIir2, 1), P(kLowPassIir2, 1), P(kSend, 1), P(kPan2D, 6),
      P(kSend, 6)}},
    {"voduPosVerb::mpDelayPosSubVoice[POSDELAY_2]",
     "PosDelaySubMix",
     202,
     7,
     {P(kSubMix, 1), P(kDelay, 1, 0.45f), P(kHighPassIir2, 1), P(kLowPassIir2, 1), P(kSend, 1), P(kPan2D, 6),
      P(kSend, 6)}},
    {"voduPosVerb::mpDelayPosSubVoice[POSDELAY_3]",
     "PosDelaySubMix",
     202,
     7,
     {P(kSubMix, 1), P(kDelay, 1, 0.45f), P(kHighPassIir2, 1), P(kLowPassIir2, 1), P(kSend, 1), P(kPan2D, 6),
      P(kSend, 6)}},
    {"Reverb Model 1 Sub",
     "rvrbmodel1",
     203,
     4,
     {P(kSubMix, 1), P(kReverbModel1, 2), P(kRoute, 2), P(kRoute, 2)}},
    {"voduPosVerb::mpReverbDelayVoice Left",
     "rvrbdelaysub",
     204,
     5,
     {P(kSubMix, 1), P(kSend, 1), P(kGain, 1), P(kDelay, 1, 0.46f), P(kSend, 1)}},
    {"voduPosVerb::mpReverbDelayVoice Right",
     "rvrbdelaysub",
     204,
     5,
     {P(kSubMix, 1), P(kSend, 1), P(kGain, 1), P(kDelay, 1, 0.46f), P(kSend, 1)}},
    {"voduPosVerb::mpReverbFilterVoice Left",
     "rvrbdelayfiltsub",
     205,
     6,
     {P(kSubMix, 1), P(kHighPassIir2, 1), P(kLowPassIir2, 1), P(kGain, 1), P(kPan2D, 6), P(kSend, 6)}},
    {"voduPosVerb::mpReverbFilterVoice Right",
     "rvrbdelayfiltsub",
     205,
     6,
     {P(kSubMix, 1), P(kHighPassIir2, 1), P(kLowPassIir2, 1), P(kGain, 1), P(kPan2D, 6), P(kSend, 6)}},
};

// The world voice carries its own reverb model at position 5. The sends at 2 to 4 stand before it
// and pass on the mono signal, and the routes at 7 and 8 stand after it and pick from its two
// output channels.
const VoduVoiceSpec kWorldVerbSpecs[kWorldVoiceCount] = {
    {"voduWorldVerb::mpWorldVerbSubMix",
     "WorldReverbSubMix",
     210,
     9,
     {P(kSubMix, 1), P(kPeakingIir2, 1), P(kSend, 1), P(kSend, 1), P(kSend, 1), P(kReverbModel1, 2),
      P(kGain, 2), P(kRoute, 2), P(kRoute, 2)}},
    {"World Reverb Left Chain\n",
     "SplitDelaySubMix",
     212,
     7,
     {P(kSubMix, 1), P(kDelay, 1, 0.45f), P(kHighPassIir2, 1), P(kLowPassIir2, 1), P(kGain, 1), P(kPan2D, 6),
      P(kSend, 6)}},
    {"World Reverb Right Chain\n",
     "SplitDelaySubMix",
     212,
     7,
     {P(kSubMix, 1), P(kDelay, 1, 0.45f), P(kHighPassIir2, 1), P(kLowPassIir2, 1), P(kGain, 1), P(kPan2D, 6),
      P(kSend, 6)}},
};

// Looks up every descriptor before creating anything, so a missing plug-in leaves no half-built
// voice behind. Each failure returns the empty VoduVoice, whose At answers null.
VoduVoice BuildVoduVoice(System* system, const VoduVoiceSpec& spec) {
    VoduVoice built;
    PlugInRegistry* registry = system != nullptr ? system->GetPlugInRegistry() : nullptr;
    if (registry == nullptr) return built;
    // Nine matches the capacity of VoduVoiceSpec::plugIns; a spec with a greater count would
    // overrun these arrays.
    VoiceEntry entries[9];
    SubMixParams subMix{spec.subMixName};
    // The entries point at subMix and at these figures, so both must live until Voice::Create has
    // returned.
    float maxDelays[9];
    for (int i = 0; i < spec.count; ++i) {
        const VoduPlugIn& p = spec.plugIns[i];
        const PlugInDescriptor* descriptor = registry->FindById(p.id);
        if (descriptor == nullptr) {
            // Spells the id as four characters, highest byte first: 0x41424344 prints as ABCD.
            const char id[5] = {char(p.id >> 24), char(p.id >> 16), char(p.id >> 8), char(p.id), 0};
            ConsolePrintf("voice \"%s\" is not built: plug-in '%s' is not registered\n", spec.voiceName, id);
            return built;
        }
        maxDelays[i] = p.maxDelay;
        const void* parameters = nullptr;
        if (p.id == kSubMix)
            parameters = &subMix;
        else if (p.id == kDelay)
            parameters = &maxDelays[i];
        entries[i] = VoiceEntry{parameters, descriptor, p.channels};
    }
    PlugIn** instances = nullptr;
    Voice* voice = Voice::Create(spec.priority, spec.count, entries, &instances, system);
    if (voice == nullptr) {
        ConsolePrintf("voice \"%s\" could not be created\n", spec.voiceName);
        return built;
    }
    voice->SetName(spec.voiceName);
    built.voice = voice;
    built.instances = instances;
    return built;
}

// The cast relies on the destination chain starting with a SubMix, as every spec table here does.
void ConnectSend(PlugIn* send, const VoduVoice& destination) {
    if (send == nullptr || destination.At(0) == nullptr) return;
    Send::ConnectByPointerParams params{static_cast<SubMix*>(destination.At(0))};
    send->HandleEvent(Send::EVENT_CONNECTBYPOINTER, &params);
}

// The source channel travels as a float. The reverb model's two routes pass 0 and 1, which splits
// its stereo output over a left and a right voice.
void ConnectRoute(PlugIn* route, const VoduVoice& destination, int sourceChannel) {
    if (route == nullptr || destination.At(0) == nullptr) return;
    Route::ConnectByPointerParams params{static_cast<SubMix*>(destination.At(0)), float(sourceChannel), 0.0f,
                                         1.0f};
    route->HandleEvent(Route::EVENT_CONNECTBYPOINTER, &params);
}

void SetVoduParameter(PlugIn* instance, uint32_t index, float value) {
    if (instance != nullptr) instance->SetParameter(index, value);
}

// Infinities are dropped as well as NaN, and the parameter keeps its former value.
void SetFiniteVoduParameter(PlugIn* instance, uint32_t index, float value) {
    if (std::isfinite(value)) SetVoduParameter(instance, index, value);
}

namespace {

// Clearing both pointers makes a second call do nothing and makes At answer null instead of an
// instance of a destroyed voice.
void DestroyVoice(VoduVoice& v) {
    if (v.voice != nullptr) Voice::Destroy(v.voice);
    v = VoduVoice{};
}

// The plug-ins both reverbs register; registering a registered descriptor
// returns the one registered.
void RegisterReverbPlugIns(PlugInRegistry* registry) {
    // This must run before the voices are built, because BuildVoduVoice finds descriptors by id
    // and gives up on the first one missing.
    const GamePlugInSet& set = GamePlugIns();
    PlugInDescriptor* const descriptors[] = {set.reverbModel1, set.peakingIir2, set.delay, set.highPassIir2,
                                             set.lowPassIir2,  set.route,       set.gain,  set.pan2D};
    for (PlugInDescriptor* d : descriptors)
        RegisterGamePlugIn(registry, d);
}

} // namespace

// ---- voduPosVerb -----------------------------------------------------------------

void voduPosVerb::Init(XJAudioCoreWrapper* wrapper) {
    // One lock covers registration, building and wiring; BuildVoduVoice expects its caller to hold
    // it.
    System* system = wrapper->mCore;
    AudioCoreLock lock(system);
    RegisterReverbPlugIns(system->GetPlugInRegistry());
    for (int i = 0; i < kPosVoiceCount; ++i)
        mVoices[i] = BuildVoduVoice(system, kPosVerbSpecs[i]);

    const VoduVoice& speech = mVoices[kSpeechVerb];
    const VoduVoice& music = mVoices[kMusicVerb];
    const VoduVoice& model = mVoices[kReverbModel];
    // Wraps the master voice in the form ConnectSend takes. Without a master voice the instances
    // are null too, and the sends to it stay unconnected.
    const VoduVoice master{wrapper->mMasterVoice,
                           wrapper->mMasterVoice != nullptr ? wrapper->mMasterInstances : nullptr};
    ConnectSend(speech.At(2), model);
    // Music positions are one higher than speech positions because of the Gain in the music chain.
    // For d = 2, speech send 5 and music send 6 both feed kPosDelay2.
    for (int d = 0; d < 4; ++d) {
        ConnectSend(speech.At(3 + d), mVoices[kPosDelay0 + d]);
        ConnectSend(music.At(4 + d), mVoices[kPosDelay0 + d]);
    }
    // Send 4 stands before the pan and feeds the mono reverb model; send 6 stands after it and
    // takes the six-channel result to the master.
    for (int d = 0; d < 4; ++d) {
        const VoduVoice& delay = mVoices[kPosDelay0 + d];
        ConnectSend(delay.At(4), model);
        ConnectSend(delay.At(6), master);
    }
    ConnectRoute(model.At(2), mVoices[kReverbDelayLeft], 0);
    ConnectRoute(model.At(3), mVoices[kReverbDelayRight], 1);
    // Relies on each Right enumerator directly following its Left one. The filter voice is fed
    // twice: by send 1, ahead of the gain and the delay, and by send 4, behind them, so it gets
    // the direct and the delayed signal.
    for (int side = 0; side < 2; ++side) {
        const VoduVoice& delay = mVoices[kReverbDelayLeft + side];
        const VoduVoice& filter = mVoices[kReverbFilterLeft + side];
        ConnectSend(delay.At(1), filter);
        ConnectSend(delay.At(4), filter);
        ConnectSend(filter.At(5), master);
    }
    SetVoduParameter(model.At(1), 1, kReverbSpaceSize);
    SetVoduParameter(model.At(1), 0, kReverbTime);
}

void voduPosVerb::DestroyVoices(System* system) {
    AudioCoreLock lock(system);
    for (VoduVoice& v : mVoices)
        DestroyVoice(v);
}

// ---- voduWorldVerb -----------------------------------------------------------------

void voduWorldVerb::Init(XJAudioCoreWrapper* wrapper, const voduPosVerb& posVerb) {
    // Needs posVerb.Init to have run, as one send below targets its reverb model; an empty voice
    // there would leave that send unconnected.
    System* system = wrapper->mCore;
    AudioCoreLock lock(system);
    PlugInRegistry* registry = system->GetPlugInRegistry();
    RegisterReverbPlugIns(registry);
    RegisterGamePlugIn(registry, Send::GetDescriptor());
    for (int i = 0; i < kWorldVoiceCount; ++i)
        mVoices[i] = BuildVoduVoice(system, kWorldVerbSpecs[i]);

    const VoduVoice& world = mVoices[kWorldVerb];
    const VoduVoice master{wrapper->mMasterVoice,
                           wrapper->mMasterVoice != nullptr ? wrapper->mMasterInstances : nullptr};
    // Each side chain gets one channel of the world reverb through a route and the signal from
    // before the reverb through send 3 or 4.
    ConnectRoute(world.At(7), mVoices[kWorldLeftChain], 0);
    ConnectRoute(world.At(8), mVoices[kWorldRightChain], 1);
    ConnectSend(world.At(2), posVerb.mVoices[kReverbModel]);
    ConnectSend(world.At(3), mVoices[kWorldLeftChain]);
    ConnectSend(world.At(4), mVoices[kWorldRightChain]);
    ConnectSend(mVoices[kWorldLeftChain].At(6), master);
    ConnectSend(mVoices[kWorldRightChain].At(6), master);
    SetVoduParameter(world.At(5), 1, kReverbSpaceSize);
    SetVoduParameter(world.At(5), 0, kReverbTime);
    UlmaSetReverbDestination(world.At(0));
}

void voduWorldVerb::DestroyVoices(System* system) {
    AudioCoreLock lock(system);
    for (VoduVoice& v : mVoices)
        DestroyVoice(v);
}

// ---- voduSubMixMgr ---------------------------------------------------------------------

void voduSubMixMgr::Init(XJAudioCoreWrapper* wrapper) {
    // Both reverbs must exist before the oscillator table below, which takes plug-in instances out
    // of their voices.
    mWrapper = wrapper;
    mPosVerb = new voduPosVerb();
    mPosVerb->Init(wrapper);
    mWorldVerb = new voduWorldVerb();
    mWorldVerb->Init(wrapper, *mPosVerb);

    struct LfoSpec {
        const VoduVoice* voice;
        int plugIn;
        float centre;
        float scale;
    };
    const VoduVoice* pos = mPosVerb->mVoices;
    // The second figure is a position in the voice's chain: the peaking filters for speech (1),
    // music (2) and world (1), the delay at 3 of the reverb delay voices and the pan at 4 of the
    // filter voices.
    const LfoSpec specs[kLfoCount] = {
        {&pos[kSpeechVerb], 1, 1.0f, 1.0f},
        {&pos[kMusicVerb], 2, 1.0f, 1.0f},
        {&pos[kReverbDelayLeft], 3, 0.3f, 0.3f},
        {&pos[kReverbDelayRight], 3, 0.3f, 0.3f},
        {&pos[kReverbFilterLeft], 4, 0.3f, 0.3f},
        {&pos[kReverbFilterRight], 4, 0.3f, 0.3f},
        {&mWorldVerb->mVoices[kWorldVerb], 1, 0.3f, 0.3f},
    };
    // The starting depth of 0.5 gives a swing of half the scale: 0.5 to 1.5 for a centre and scale
    // of 1, and 0.15 to 0.45 for 0.3.
    for (int i = 0; i < kLfoCount; ++i)
        mLfos[i] = VoduLfo{
            1.0f, 0.0f, 0.5f, specs[i].centre, specs[i].scale, 0.0f, specs[i].voice->At(specs[i].plugIn), 0};
    // The timer comes last because its callback walks the whole of mLfos. It keeps this pointer,
    // so the manager must stay at its address until the timer is removed. AddTimer answers 0 on
    // success.
    AudioCoreLock lock(wrapper->mCore);
    mTimerAdded = wrapper->mCore->AddTimer(&mTimer, LfoTimer, this, kLfoTimerName, 0, 0) == 0;
}

void voduSubMixMgr::StepLfos(float elapsed) {
    for (VoduLfo& l : mLfos) {
        // A period of 0 (a preset's rate of 0, or a preset the data lacks)
        // stands still at the centre: the phase would be NaN.
        if (l.period > 0.0f) {
            // Wrapping keeps the phase below the period, so it does not lose precision as time
            // passes: 0.9 plus 0.2 with a period of 1 gives 0.1.
            l.phase = std::fmod(l.phase + elapsed, l.period);
            // The phase becomes a fraction of a full turn. With centre and scale 0.3, depth 0.5
            // and a quarter of the period gone, the sine is 1 and the result 0.45.
            l.last = l.centre + l.depth * l.scale * std::sin(l.phase / l.period * 6.2831855f);
        } else {
            l.last = l.centre;
        }
        SetVoduParameter(l.target, l.parameter, l.last);
    }
}

// The timer hands back the pointer given to AddTimer, which must therefore be a voduSubMixMgr.
void voduSubMixMgr::LfoTimer(void* manager, float elapsed) {
    static_cast<voduSubMixMgr*>(manager)->StepLfos(elapsed);
}

// The timer goes first, since its callback writes to plug-in instances of the voices destroyed
// below. The lock ends with this block, and DestroyVoices takes its own.
voduSubMixMgr::~voduSubMixMgr() {
    System* system = mWrapper != nullptr ? mWrapper->mCore : nullptr;
    if (system != nullptr && mTimerAdded) {
        AudioCoreLock lock(system);
        system->RemoveTimer(&mTimer);
        mTimerAdded = false;
    }
    // Both reverbs are null when Init never ran, so DestroyVoices is not reached with the null
    // system of that case.
    if (mPosVerb != nullptr) {
        mPosVerb->DestroyVoices(system);
        delete mPosVerb;
    }
    if (mWorldVerb != nullptr) {
        mWorldVerb->DestroyVoices(system);
        delete mWorldVerb;
    }
}
