// The built-in module voice factory: an "Ulma Player" voice plays a sample
// of a module's bank (SndPlayer1, Rechannel, Resample for pitch, high- and
// low-pass filters, an optional effects Send, Gain, then a panning stage);
// a multichannel sample pans each channel through its own "Ulma Panner"
// voice (SubMix, Pan2D, Send).
#include "audio/engine/core/CodecService.h"
#include "audio/engine/core/System.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/modules/UlmaSoundControl.h"
#include "audio/engine/plugins/Gain.h"
#include "audio/engine/plugins/Iir2Filters.h"
#include "audio/engine/plugins/Pan2D.h"
#include "audio/engine/plugins/Rechannel.h"
#include "audio/engine/plugins/Resample.h"
#include "audio/engine/plugins/Route.h"
#include "audio/engine/plugins/Send.h"
#include "audio/engine/plugins/SndPlayer1.h"
#include "audio/engine/plugins/SubMix.h"

#include <new>

namespace {

using namespace xj::audio::core;

// With this unit a pitch value of 4096 gives a resampling ratio of 1.0, and 6144 gives 1.5.
constexpr double kPitchUnit = 0.000244140625;         // 1/4096
constexpr double kLevelUnit = 3.0518509447574615e-05; // 1/32767
// A quarter turn, 16384, comes out as 90 degrees.
constexpr double kDegreesPerAngle = 0.0054931640625;  // 360/65536
// One panner fewer than the six channels handled: the last channel of a six-channel sample is not
// panned.
constexpr uint32_t kMaxPanners = 5;

// Plug-in descriptors looked up once by Cache and reused for each voice. The pointers count only
// while cached is true; CreateVoice refills them before use otherwise.
struct Descriptors {
    const PlugInDescriptor* gain = nullptr;
    const PlugInDescriptor* highPass = nullptr;
    const PlugInDescriptor* lowPass = nullptr;
    const PlugInDescriptor* pan = nullptr;
    const PlugInDescriptor* route = nullptr;
    const PlugInDescriptor* player = nullptr;
    const PlugInDescriptor* rechannel = nullptr;
    const PlugInDescriptor* resample = nullptr;
    const PlugInDescriptor* send = nullptr;
    const PlugInDescriptor* subMix = nullptr;
    SubMix* defaultTarget = nullptr;
    bool cached = false;
};

// Owns its main voice and its panner voices. The plug-in pointers are borrowed from those voices'
// instance arrays, so they must not be used once the voices are destroyed. The factor fields keep
// the last requested values, from which Resume rebuilds the plug-in settings.
class ModuleVoice final : public UlmaVoice {
public:
    Voice* main = nullptr;
    SndPlayer1* player = nullptr;
    PlugIn* resample = nullptr;
    PlugIn* highPass = nullptr;
    PlugIn* lowPass = nullptr;
    PlugIn* send = nullptr;
    PlugIn* gain = nullptr;
    Voice* panners[kMaxPanners] = {};
    PlugIn* routes[6] = {};
    PlugIn* pans[kMaxPanners] = {}; // mono: the main voice's Pan2D
    PlugIn* pannerSends[kMaxPanners] = {};
    float pitch = 1.0f;
    float volume = 1.0f;
    float secondVolume = 1.0f;
    float sendLevel = 0.0f;
    // Stays at -1 until the play event has been sent; GetStatus compares it with the player's
    // current request.
    float requestHandle = -1.0f;
    double lengthSeconds = 0.0;
    uint8_t paused = 0;
    uint8_t channels = 0;
    // Stays 0 for mono; otherwise the channel count, capped at kMaxPanners.
    uint8_t pannerCount = 0;

    // Also cleans up a half-built voice when CreateVoice fails, hence the null tests. The object
    // lives in a System block through placement new, so its destructor is called by hand before
    // the block is freed, and the System pointer is fetched first.
    void Release() override {
        if (main != nullptr) Voice::Destroy(main);
        if (channels > 1)
            for (Voice* p : panners)
                if (p != nullptr) Voice::Destroy(p);
        System* system = GetAudioSystem();
        this->~ModuleVoice();
        if (system != nullptr) system->Free(this);
    }
    // Silences both outputs and sets the resampling ratio to zero without touching the stored
    // pitch, volume and send level, which Resume needs.
    void Pause() override {
        Set(gain, 0.0f);
        Set(send, 0.0f);
        Set(resample, 0.0f);
        paused = 1;
    }
    void Resume() override {
        // The second volume scales only the gain; the effects send follows the first volume alone.
        Set(gain, volume * secondVolume);
        Set(send, sendLevel * volume);
        Set(resample, pitch);
        paused = 0;
    }
    // Each value is scaled to a float, stored if other settings depend on it, and passed on to the
    // plug-ins it affects. Types without a case are ignored.
    void SetParameter(uint32_t type, int32_t value) override {
        switch (type) {
        case 0:
            pitch = float(value * kPitchUnit);
            Set(resample, pitch);
            break;
        // The first volume feeds two products, so both are refreshed. A value of 16384 gives about
        // 0.5; with a second volume of 0.5 the gain becomes about 0.25.
        case 2:
            volume = float(value * kLevelUnit);
            Set(gain, volume * secondVolume);
            Set(send, sendLevel * volume);
            break;
        case 5:
            sendLevel = float(value * kLevelUnit);
            Set(send, sendLevel * volume);
            break;
        // Filter values go through unscaled and are not stored, since pausing leaves the filters
        // alone.
        case 6:
            Set(lowPass, float(value));
            break;
        case 7:
            Set(highPass, float(value));
            break;
        case 8:
            secondVolume = float(value * kLevelUnit);
            Set(gain, secondVolume * volume);
            break;
        default:
            break;
        }
    }
    void SetPanning(int32_t base, const uint16_t* table) override {
        // The table has rows of six offsets indexed by channel count; a count above six falls back
        // to row 0.
        const uint16_t* offsets = table + 6 * (channels <= 6 ? channels : 0);
        // Mono has no panner voices but still has one Pan2D, in pans[0], so one angle is set.
        const uint32_t count = channels < 2 ? 1 : pannerCount;
        // Unsigned addition with the mask wraps the angle into one turn, for negative bases too.
        // Base 60000 plus offset 10000 is 70000, which wraps to 4464, about 24.5 degrees; base
        // -16384 with offset 0 gives 49152, or 270 degrees.
        for (uint32_t i = 0; i < count; ++i)
            Set(pans[i], float(((uint32_t(base) + offsets[i]) & 0xFFFF) * kDegreesPerAngle));
    }
    // Fills outputs with a playing flag, the remaining time and the position, both in
    // milliseconds. Everything is zeroed first, so each early return reports a voice that is not
    // playing.
    void GetStatus(uint32_t count, uint32_t* outputs) override {
        for (uint32_t i = 0; i < count; ++i)
            outputs[i] = 0;
        if (count < 3) return;
        if (main == nullptr || main->mState == VOICE_RELEASED) return;
        // A multichannel sound counts as playing only while all its panner voices are alive as
        // well as the main one.
        for (uint32_t i = 0; i < pannerCount && channels > 1; ++i)
            if (panners[i] == nullptr || panners[i]->mState == VOICE_RELEASED) return;
        outputs[0] = 1;
        float current = 0.0f;
        player->GetParameterFloat(SndPlayer1::ATTRIBUTE_GETCURRENTREQUEST, &current);
        // The player has not reached this voice's request yet, so the position is zero and the
        // whole length remains. Afterwards, a 2.5 s sample at 1.0 s reports 1000 and 1500.
        if (current < requestHandle) {
            outputs[2] = 0;
            outputs[1] = uint32_t(int32_t(lengthSeconds * 1000.0));
        } else {
            double position = 0.0;
            player->GetParameterDouble(SndPlayer1::ATTRIBUTE_GETSAMPLEPOSITION, &position);
            outputs[2] = uint32_t(int32_t(position * 1000.0));
            outputs[1] = uint32_t(int32_t((lengthSeconds - position) * 1000.0));
        }
    }

private:
    // Every plug-in driven here takes its main value as parameter 0. The null test covers the
    // effects send, which is absent when there was no destination at creation.
    static void Set(PlugIn* plugIn, float value) {
        if (plugIn != nullptr) plugIn->SetParameter(0, value);
    }
};

template <typename T> const PlugInDescriptor* Registered(PlugInRegistry* registry) {
    return registry->Register(T::GetDescriptor());
}

class BuiltInFactory final : public UlmaVoiceFactory {
public:
    // Builds the main voice, starts the sample on it and then connects its output: mono through
    // its own Pan2D and Send, more channels through one Route each into panner voices. It returns
    // null on failure, after releasing whatever was already made.
    UlmaVoice* CreateVoice(const void* sample, uint8_t priority, const uint16_t angles[6],
                           const char* streamPath, uint32_t streamOffset) override {
        System* system = GetAudioSystem();
        if (system == nullptr) return nullptr;
        // The System lock is re-entrant: callers on the audio thread hold it.
        struct Held {
            // Unlocks on every return path below, including the early failures.
            System* s;
            ~Held() { s->Unlock(); }
        } held{system};
        system->Lock();
        if (!d.cached && !Cache(system)) return nullptr;

        SampleHeader header;
        // A zero sample rate is refused here because the length is divided by it below; nothing
        // has been allocated yet, so there is nothing to undo.
        if (!ParseSampleHeader(sample, 20, &header) || header.mSampleRate == 0) return nullptr;
        void* block = system->Allocate(sizeof(ModuleVoice), "UlmaVoice", 16);
        if (block == nullptr) return nullptr;
        auto* v = new (block) ModuleVoice();
        const uint8_t c = header.mChannels;
        v->channels = c;
        // For example, a length of 88200 at a rate of 44100 gives 2.0 seconds.
        v->lengthSeconds = double(header.mLength) / double(header.mSampleRate);

        // The main voice.
        VoiceEntry entries[6 + 7];
        // The array fits the longest chain exactly: seven plug-ins up to the gain, counting the
        // optional send, plus six routes make 13.
        uint8_t n = 0;
        entries[n++] = {nullptr, d.player, c};
        entries[n++] = {nullptr, d.rechannel, c};
        entries[n++] = {nullptr, d.resample, c};
        entries[n++] = {nullptr, d.highPass, c};
        entries[n++] = {nullptr, d.lowPass, c};
        SubMix* effects = static_cast<SubMix*>(UlmaGetReverbDestination());
        // Decided once per voice: a reverb destination that appears later does not give an
        // existing voice a send.
        const bool hasSend = UlmaLibraryStarted() && effects != nullptr;
        if (hasSend) entries[n++] = {nullptr, d.send, c};
        entries[n++] = {nullptr, d.gain, c};
        // Index of the first plug-in after the gain: 7 with the effects send, 6 without. Later
        // lookups use it because the send shifts what follows.
        const uint8_t stage = n;
        if (c < 2) {
            entries[n++] = {nullptr, d.pan, 6};
            entries[n++] = {nullptr, d.send, 6};
        } else {
            for (uint8_t i = 0; i < c && i < 6; ++i)
                entries[n++] = {nullptr, d.route, c};
        }
        PlugIn** instances = nullptr;
        v->main = Voice::Create(0, n, entries, &instances, system);
        if (v->main == nullptr) {
            v->Release();
            return nullptr;
        }
        v->main->SetName("Ulma Player");
        // The instances come back in entry order. Indices 0 to 4 are fixed because the optional
        // send comes after them.
        v->player = static_cast<SndPlayer1*>(instances[0]);
        v->resample = instances[2];
        v->highPass = instances[3];
        v->lowPass = instances[4];
        v->send = hasSend ? instances[5] : nullptr;
        v->gain = instances[stage - 1];
        // A priority of 50 gives 0.5. The panners get the same value below, so all voices of one
        // sound rank alike.
        const float steal = float(priority) * 0.01f;
        Voice::SetStealValue(v->main, steal);

        // A stream offset that is negative when read as signed 32-bit is replaced by 0.
        SndPlayer1::PlayParams play{0.0,
                                    double(int32_t(streamOffset) < 0 ? 0 : streamOffset),
                                    streamPath,
                                    sample,
                                    uint32_t('U') << 24 | uint32_t('L') << 16 | uint32_t('M') << 8 | 'A',
                                    1.0f,
                                    -1.0f};
        v->player->HandleEvent(SndPlayer1::EVENT_PLAY, &play);
        // The handle is read back from the parameters after the play event, so this must follow
        // HandleEvent.
        v->requestHandle = play.requestHandle;
        if (v->send != nullptr) {
            Send::ConnectByPointerParams connect{effects};
            v->send->HandleEvent(Send::EVENT_CONNECTBYPOINTER, &connect);
            // The send starts silent, matching the initial sendLevel, until a type 5 parameter
            // raises it.
            v->send->SetParameter(0, 0.0f);
        }

        // Mono ends here: only the first angle is used, and the voice sends its panned output to
        // the master mix itself.
        if (c < 2) {
            v->pans[0] = instances[stage];
            v->pans[0]->SetParameter(0, float(angles[0] * 0.0054931640625));
            Send::ConnectByPointerParams connect{d.defaultTarget};
            instances[stage + 1]->HandleEvent(Send::EVENT_CONNECTBYPOINTER, &connect);
            return v;
        }
        for (uint8_t i = 0; i < c && i < 6; ++i)
            v->routes[i] = instances[stage + i];
        v->pannerCount = c > kMaxPanners ? uint8_t(kMaxPanners) : c;
        if (c == 6) {
            // The sixth channel goes straight to the master mix.
            Route::ConnectByPointerParams connect{d.defaultTarget, 5.0f, 5.0f, 1.0f};
            v->routes[5]->HandleEvent(Route::EVENT_CONNECTBYPOINTER, &connect);
        }
        // Each panner takes one channel into its SubMix, pans it and sends the result to the
        // master mix.
        const VoiceEntry layout[3] = {{nullptr, d.subMix, 1}, {nullptr, d.pan, 6}, {nullptr, d.send, 6}};
        for (uint8_t i = 0; i < v->pannerCount; ++i) {
            PlugIn** p = nullptr;
            v->panners[i] = Voice::Create(1, 3, layout, &p, system);
            if (v->panners[i] == nullptr) {
                // Release destroys the main voice and the panners made so far; the remaining slots
                // are still null.
                v->Release();
                return nullptr;
            }
            v->panners[i]->SetName("Ulma Panner");
            Voice::SetStealValue(v->panners[i], steal);
            v->pans[i] = p[1];
            v->pannerSends[i] = p[2];
            v->pans[i]->SetParameter(0, float(angles[i] * 0.0054931640625));
            Send::ConnectByPointerParams send{d.defaultTarget};
            p[2]->HandleEvent(Send::EVENT_CONNECTBYPOINTER, &send);
            // The route is connected last because its target, the panner's SubMix, exists only
            // once the panner voice does. Channel i of the main voice goes to the SubMix's only
            // channel, 0.
            Route::ConnectByPointerParams route{static_cast<SubMix*>(p[0]), float(i), 0.0f, 1.0f};
            v->routes[i]->HandleEvent(Route::EVENT_CONNECTBYPOINTER, &route);
        }
        return v;
    }
    // Only the flag is cleared. The next CreateVoice runs Cache again, which also fetches the
    // master mix anew; voices already made keep no descriptors.
    void ForgetDescriptors() override { d.cached = false; }
    // The built-in factory is a static object, so there is nothing to free.
    void Destroy() override {}

private:
    // Module banks hold 'Zav0' and 'Zav1' samples. The codecs belong to the
    // codec library, reached through its service, whose built-in set holds
    // both and registers each id only when it is not listed yet.
    static void RegisterSampleCodecs(System* system) {
        CodecRegistry* codecs = system->GetCodecRegistry();
        if (codecs == nullptr) return;
        if (Codecs().Find(codecs, MakeFourCC('Z', 'a', 'v', '0')) == nullptr ||
            Codecs().Find(codecs, MakeFourCC('Z', 'a', 'v', '1')) == nullptr)
            Codecs().RegisterBuiltInCodecs(codecs);
    }
    // Runs with the System lock held by CreateVoice. On failure cached stays false, so the next
    // CreateVoice tries again.
    bool Cache(System* system) {
        PlugInRegistry* registry = system->GetPlugInRegistry();
        if (registry == nullptr) return false;
        d.gain = Registered<Gain>(registry);
        d.highPass = Registered<HighPassIir2>(registry);
        d.lowPass = Registered<LowPassIir2>(registry);
        d.pan = Registered<Pan2D>(registry);
        d.route = Registered<Route>(registry);
        d.player = Registered<SndPlayer1>(registry);
        d.rechannel = Registered<Rechannel>(registry);
        d.resample = Registered<Resample>(registry);
        // Send and SubMix are looked up rather than registered, so they must already be in the
        // registry; without either, no voice can be made.
        d.send = registry->FindById(Send::GetDescriptor()->mId);
        d.subMix = registry->FindById(SubMix::GetDescriptor()->mId);
        d.defaultTarget = static_cast<SubMix*>(system->GetMasterSubMix());
        RegisterSampleCodecs(system);
        if (d.send == nullptr || d.subMix == nullptr) return false;
        d.cached = true;
        return true;
    }

    Descriptors d;
};

BuiltInFactory gBuiltIn;

} // namespace

// The dynamic_cast yields null for a null pointer or another factory's voice; parts is then left
// unwritten.
bool UlmaVoicePartsForTesting(UlmaVoice* voice, UlmaVoiceParts* parts) {
    auto* v = dynamic_cast<ModuleVoice*>(voice);
    if (v == nullptr) return false;
    *parts = UlmaVoiceParts{v->main, {}, {}, v->resample, v->send, v->gain, v->channels, v->pannerCount};
    for (uint32_t i = 0; i < kMaxPanners; ++i) {
        parts->panners[i] = v->panners[i];
        parts->pans[i] = v->pans[i];
    }
    return true;
}

UlmaVoiceFactory* UlmaBuiltInVoiceFactory() {
    return &gBuiltIn;
}
