/*
 * Holds the library's configuration, its start and stop, and the shared table of voices. Starting
 * sizes that table from the stored configuration, gives each slot its send levels and pan gains,
 * then sets up the mixer and the speakers; stopping runs the shutdown hooks and frees it all. A
 * voice is claimed by slot and named by a handle that also carries a generation; it may span up to
 * six slots and belong to a group. Setters check the handle, visit the group's voices and their
 * channel slots, and pass new gains or pitch on towards the mixer.
 */
#include "audio/codecs/legacy/TamselSystem.h"

#include "audio/codecs/legacy/TamselFilePlayers.h"
#include "audio/codecs/legacy/TamselMixer.h"
#include "audio/codecs/legacy/TamselNodes.h"
#include "audio/codecs/legacy/TamselQueue.h"
#include "audio/codecs/legacy/TamselService.h"
#include "audio/codecs/legacy/TamselServices.h"
#include "audio/engine/core/AudioCoreLock.h"
#include "audio/engine/core/System.h"
#include "platform/sys/Cpu.h"
#include "platform/sys/Process.h"

#include "core/Console.h"

#include <cmath>
#include <cstring>

namespace {

constexpr TamselConfig kDefaults = {255, 0, 16, 32, 1, 1, 25, 16, 5, 1, 0};

// Default channel layouts: azimuth in degrees per channel.
constexpr float kLayoutDegrees[7][6] = {
    {},
    {0},
    {315, 45},
    {1.40625f, 1.40625f, 1.40625f},
    {315, 45, 225, 135},
    {1.40625f, 1.40625f, 1.40625f, 1.40625f, 1.40625f},
    {315, 0, 45, 225, 135, 0},
};

// Maps a full circle to 65536 steps and wraps: 45 degrees gives 8192, 315 gives 57344 and 360
// comes back to 0.
uint16_t DegreesToAzimuth(float degrees) {
    return uint16_t(uint32_t(degrees * 65536.0f / 360.0f) & 0xFFFFu);
}

struct Library {
    bool started = false;
    bool configLoaded = false;
    TamselConfig config = {};
    TamselConfig saved = {}; // randomSeed to spareByte at the last save
    uint16_t voiceCount = 0;
    uint8_t features = 0;
    int32_t tick = 0;
    TamselVoice* voices = nullptr;
    float* platformVoices = nullptr;
    void* bankList = nullptr;
    // Grows by 256 per allocation, so its low byte stays 0 and leaves room for the slot number in
    // a handle.
    int32_t generation = 0;
    TamselShutdownHooks hooks = {};
    int startResult = 0;
    float loaderValue = 0.0f;
    float speakerAzimuths[5] = {};
    uint8_t outputChannels = 0;
    uint16_t offsetBase[7][6] = {};
};

Library gLib;

void SaveFields() {
    gLib.saved = gLib.config;
}

// Puts the saved configuration back, except for voiceLimit and resampleQuality, which keep their
// current values.
void RestoreFields() {
    const uint8_t limit = gLib.config.voiceLimit;
    const uint8_t quality = gLib.config.resampleQuality;
    gLib.config = gLib.saved;
    gLib.config.voiceLimit = limit;
    gLib.config.resampleQuality = quality;
}

// Takes effect once; without the flag, a later query would overwrite settings made since.
void LoadDefaults() {
    if (gLib.configLoaded) return;
    gLib.config = kDefaults;
    gLib.features = uint8_t(TamselProbeCpu());
    SaveFields();
    gLib.configLoaded = true;
}

bool Started() {
    return gLib.started && gLib.voices != nullptr;
}

TamselVoice* Slot(int32_t slot) {
    if (!Started() || slot < 0 || slot >= gLib.voiceCount) return nullptr;
    return &gLib.voices[slot];
}

// The slot of a valid handle, or -8.
int32_t CheckHandle(int32_t handle) {
    // A handle is slot | generation: 261 is slot 5 of generation 256. Comparing the whole stored
    // handle rejects one kept from before the slot was claimed again, and the sign test rejects
    // the -1 that the extra channels of a voice carry.
    if (handle < 0) return kTamselBadHandleCode;
    const int32_t slot = handle & 0xFF;
    const TamselVoice* v = Slot(slot);
    if (v == nullptr || v->inUse == 0 || v->handle != handle) return kTamselBadHandleCode;
    return slot;
}

// Main slots a call on `slot` visits: its group's playing voices in slot
// order, or the slot alone.
template <typename Visit> void ForEachVoice(int32_t slot, Visit visit) {
    // Copied before the visits, because a visitor may free this slot and so clear its group. In a
    // group walk, extra channels (handle -1) and a leader parked with inUse 2 are passed over, and
    // a visitor ends the walk by returning false.
    const uint8_t group = gLib.voices[slot].group;
    if (group == 0) {
        visit(slot);
        return;
    }
    for (int32_t s = 0; s < gLib.voiceCount; ++s) {
        const TamselVoice& v = gLib.voices[s];
        if (v.group == group && v.inUse == 1 && v.handle != -1)
            if (!visit(s)) return;
    }
}

// The slots of the voice whose main slot is `main`.
template <typename Visit> void ForEachChannel(int32_t main, Visit visit) {
    const TamselVoice& v = gLib.voices[main];
    // A count of 0 still visits the main slot, and a count above 6 is cut to the six entries of
    // channelSlots.
    const int count = v.channelCount == 0 ? 1 : (v.channelCount > 6 ? 6 : v.channelCount);
    for (int i = 0; i < count; ++i) {
        const int32_t s = i == 0 ? main : v.channelSlots[i];
        if (s >= 0 && s < gLib.voiceCount) visit(s);
    }
}

// The stamp lets TamselAllocVoices take the slot freed longest ago first. The old handle stays in
// the record; inUse 0 is what makes it invalid.
void FreeSlot(TamselVoice& v) {
    v.inUse = 0;
    v.group = 0;
    v.groupLeader = 0;
    v.tickStamp = gLib.tick;
}

// The send levels need no release of their own, as they lie in the same block as the voices.
void FreeTables() {
    LockAudioCoreSystem();
    TamselFree(gLib.platformVoices);
    gLib.platformVoices = nullptr;
    TamselFree(gLib.voices);
    gLib.voices = nullptr;
    TamselFree(gLib.bankList);
    gLib.bankList = nullptr;
    UnlockAudioCoreSystem();
}

uint32_t OutputRate() {
    if (xj::audio::core::System* system = GetAudioSystem()) {
        const float rate = system->GetSampleRate();
        if (rate >= 1.0f) return uint32_t(std::lround(rate));
    }
    return 48000;
}

// 256 x (2^(k/256) - 1), each entry 0 to 2 above its integer part.
constexpr uint8_t kOctaveSteps[256] = {
    0,   1,   2,   2,   3,   4,   4,   5,   6,   7,   7,   8,   9,   9,   10,  11,  12,  12,  13,  14,
    14,  15,  16,  17,  17,  18,  19,  20,  20,  21,  22,  23,  23,  24,  25,  26,  26,  27,  28,  29,
    30,  30,  31,  32,  33,  33,  34,  35,  36,  37,  37,  38,  39,  40,  41,  41,  42,  43,  44,  45,
    45,  46,  47,  48,  49,  50,  50,  51,  52,  53,  54,  55,  55,  56,  57,  58,  59,  60,  61,  61,
    62,  63,  64,  65,  66,  67,  67,  68,  69,  70,  71,  72,  73,  74,  75,  75,  76,  77,  78,  79,
    80,  81,  82,  83,  84,  85,  86,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,
    99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117,
    119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138,
    139, 140, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 154, 155, 156, 157, 158, 159, 160,
    161, 163, 164, 165, 166, 167, 168, 169, 171, 172, 173, 174, 175, 176, 178, 179, 180, 181, 182, 183,
    185, 186, 187, 188, 189, 191, 192, 193, 194, 196, 197, 198, 199, 200, 202, 203, 204, 205, 207, 208,
    209, 210, 212, 213, 214, 216, 217, 218, 219, 221, 222, 223, 225, 226, 227, 229, 230, 231, 232, 234,
    235, 236, 238, 239, 240, 242, 243, 245, 246, 247, 249, 250, 251, 253, 254, 255};

} // namespace

// Configuration.

int TamselGetConfig(TamselConfig* config) {
    LoadDefaults();
    if (config != nullptr) *config = gLib.config;
    return gLib.startResult;
}

int TamselSetConfig(const TamselConfig* in) {
    LoadDefaults();
    if (in == nullptr) return 0;
    const uint8_t limit = gLib.config.voiceLimit;
    gLib.config = *in;
    // A caller cannot change voiceLimit: the present value is put back and then caps the requested
    // voiceCount.
    gLib.config.voiceLimit = limit;
    if (gLib.config.streamCount > 32) gLib.config.streamCount = 32;
    if (gLib.config.voiceCount > limit) gLib.config.voiceCount = limit;
    // The voice table is sized at start: a started library keeps its count.
    if (!gLib.started) gLib.voiceCount = gLib.config.voiceCount;
    // Processor options.
    TamselSetResampleQuality(gLib.config.resampleQuality);
    // A running library keeps only the new resampleQuality; the other settings return to their
    // saved values. Before the start, sseEnable decides the feature flag of value 2, and is itself
    // cleared when the processor probe does not report that flag.
    if (gLib.started) {
        RestoreFields();
    } else if (gLib.config.sseEnable != 0 && (TamselProbeCpu() & 2u) != 0) {
        gLib.features |= 2u;
    } else {
        gLib.features &= uint8_t(~2u);
        gLib.config.sseEnable = 0;
    }
    gLib.loaderValue = 10.0f;
    SaveFields();
    return 0;
}

float TamselModuleLoaderValue() {
    return gLib.loaderValue;
}

uint8_t TamselFeatureFlags() {
    LoadDefaults();
    return gLib.features;
}

uint16_t TamselVoiceCount() {
    return gLib.voiceCount;
}

// The result is a set of flags: 1 is always there, 2 means usable SSE and 4 follows extendedEdx31,
// so a processor with both gives 7. Windows 95 (platform 1, minor version 0) does not preserve SSE
// registers across task switches, so SSE is not reported there. An unknown system version is not
// taken for Windows 95.
uint32_t TamselProbeCpu() {
    uint32_t result = 1;
    const platform::sys::CpuInfo info = platform::sys::GetCpuInfo();
    if (!info.hasCpuid) return result;
    platform::sys::OsVersion os;
    const bool known = platform::sys::QueryOsVersion(&os);
    const bool windows95 = known && os.platform == 1 && os.minor == 0;
    if (info.sse && !windows95) result = 3;
    if (info.extendedEdx31) result |= 4;
    return result;
}

// Start and stop.

int TamselStart() {
    if (gLib.started) return 0;
    // The count is 0 until TamselSetConfig has run, so the current configuration is passed through
    // it to set the count and the processor options.
    if (gLib.voiceCount == 0) {
        TamselConfig config;
        TamselGetConfig(&config);
        TamselSetConfig(&config);
    }
    TamselSeedRandom(gLib.config.randomSeed);
    // Raised before the tables exist, so each failure return below has to clear it again.
    gLib.started = true;
    const uint32_t voices = gLib.voiceCount;
    const uint32_t recordBytes = voices * uint32_t(sizeof(TamselVoice));
    // One block holds the voice records and, behind them, a row of kTamselBusCount floats for each
    // voice. sendLevels points into those rows, so it is valid just as long as the voices are.
    const uint32_t tableBytes = recordBytes + voices * kTamselBusCount * uint32_t(sizeof(float));
    LockAudioCoreSystem();
    gLib.voices = static_cast<TamselVoice*>(TamselAllocate(tableBytes, "Common Voice State"));
    gLib.bankList = TamselAllocate(uint32_t(gLib.config.bankCount) * 8u, "Bank List Array");
    UnlockAudioCoreSystem();
    if (gLib.voices == nullptr || gLib.bankList == nullptr || voices == 0) {
        FreeTables();
        gLib.started = false;
        return kTamselNoVoiceCode;
    }
    std::memset(static_cast<void*>(gLib.voices), 0, tableBytes);
    std::memset(gLib.bankList, 0, uint32_t(gLib.config.bankCount) * 8u);
    float* sends = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(gLib.voices) + recordBytes);
    for (uint32_t i = 0; i < voices; ++i) {
        gLib.voices[i].sendLevels = sends + i * kTamselBusCount;
        for (uint32_t b = 0; b < kTamselBusCount; ++b)
            gLib.voices[i].sendLevels[b] = 1.0f;
    }
    gLib.generation = 0;
    gLib.tick = 0;
    TamselClearFrameCallbacks();
    const int platform = TamselSetupPlatformVoices();
    if (platform < 0) {
        FreeTables();
        gLib.started = false;
        return platform;
    }
    const uint32_t outputs = uint32_t(gLib.config.speakerCount) + gLib.config.extraChannels;
    TamselMixerSetup setup = {int32_t(OutputRate()), &TamselOnVoiceFinished, uint8_t(voices),
                              uint8_t(outputs > 255 ? 255 : outputs), 0};
    // A mixer or speaker table that cannot be set up is only logged; the start still succeeds with
    // 0.
    if (TamselMixerInit(&setup) != 0) ConsolePrintf("Tamsel: the mixer could not be set up\n");
    gLib.outputChannels = uint8_t(TamselMixerOutputCount());
    TamselSetupSpeakers();
    if (TamselBuildSpeakerTables() != 0) ConsolePrintf("Tamsel: no memory for the speaker tables\n");
    return 0;
}

int TamselStop() {
    if (!gLib.started) return kTamselStopNotStartedCode;
    // The hooks run while the library still counts as started and the voices exist, so they can
    // still stop voices by handle. closeStreams is read from the library rather than from this
    // copy, so a change made to it by the first two hooks takes effect.
    const TamselShutdownHooks hooks = gLib.hooks;
    if (hooks.first) hooks.first();
    if (hooks.second) hooks.second();
    if (gLib.hooks.closeStreams) gLib.hooks.closeStreams();
    TamselFreeSpeakerTables();
    if (hooks.final) hooks.final(-1);
    TamselFreeMixer();
    FreeTables();
    gLib.started = false;
    TamselResetStreamQueues();
    return 0;
}

bool TamselIsRunning() {
    return gLib.started;
}

void TamselSetShutdownHooks(const TamselShutdownHooks& hooks) {
    gLib.hooks = hooks;
}

void TamselSetFirstShutdownHook(void (*first)()) {
    gLib.hooks.first = first;
}

void TamselSetCloseStreamsHook(void (*closeStreams)()) {
    gLib.hooks.closeStreams = closeStreams;
}

int32_t TamselTickCounter() {
    return gLib.tick;
}

void TamselSetTickCounter(int32_t tick) {
    gLib.tick = tick;
}

TamselVoice* TamselVoiceAt(int32_t slot) {
    return Slot(slot);
}

bool TamselVoiceHandleValid(int32_t handle) {
    return CheckHandle(handle) >= 0;
}

// Accepts any slot of a voice and goes to its main slot first, so the result is in channel order.
// ForEachChannel visits at most six slots, which is why an array of six is enough.
int TamselVoiceChannelSlots(int32_t slot, int32_t slots[6]) {
    const TamselVoice* v = Slot(slot);
    if (v == nullptr) return 0;
    const int32_t main = v->mainSlot >= 0 ? v->mainSlot : slot;
    if (Slot(main) == nullptr) return 0;
    int n = 0;
    ForEachChannel(main, [&](int32_t s) { slots[n++] = s; });
    return n;
}

// Each slot owns six consecutive pan gains: those of slot 3 start at float 18. Null until
// TamselSetupPlatformVoices has made the table.
float* TamselPlatformVoice(int32_t slot) {
    if (Slot(slot) == nullptr || gLib.platformVoices == nullptr) return nullptr;
    return gLib.platformVoices + slot * 6;
}

// Voices.

int TamselAllocVoices(int count, int priority, int32_t* handle, int first, int end) {
    if (!Started()) return kTamselNotStartedCode;
    if (count < 1 || count > 6 || first < 0 || end > gLib.voiceCount || first >= end)
        return kTamselBadHandleCode;
    // Advanced before the search, so a request that then fails uses up a generation too. Going
    // past INT32_MAX restarts at 0, which keeps handles from turning negative.
    const int64_t next = int64_t(gLib.generation) + 256;
    gLib.generation = next > INT32_MAX ? 0 : int32_t(next);
    int chosen[6];
    int found = 0;
    const auto taken = [&](int s) {
        for (int i = 0; i < found; ++i)
            if (chosen[i] == s) return true;
        return false;
    };
    // Free slots, freed longest ago first.
    while (found < count) {
        int best = -1;
        for (int s = first; s < end; ++s) {
            const TamselVoice& v = gLib.voices[s];
            if (v.inUse != 0 || taken(s)) continue;
            // The strict comparison leaves a tie with the lowest slot.
            if (best < 0 || v.tickStamp < gLib.voices[best].tickStamp) best = s;
        }
        if (best < 0) break;
        chosen[found++] = best;
    }
    // Then voices of lower (or equal) priority, oldest first.
    while (found < count) {
        // The threshold drops to the priority of each better candidate, so the scan ends on the
        // lowest priority and, within it, the oldest stamp. With priority 50 and stealEqual off it
        // starts at 49. Voices of priority 101 or more are not taken whatever the request.
        int threshold = gLib.config.stealEqual ? priority : priority - 1;
        int best = -1;
        for (int s = first; s < end; ++s) {
            const TamselVoice& v = gLib.voices[s];
            if (taken(s) || v.priority >= 101 || int(v.priority) > threshold) continue;
            if (best < 0 || v.priority < gLib.voices[best].priority ||
                (v.priority == gLib.voices[best].priority && v.tickStamp < gLib.voices[best].tickStamp)) {
                best = s;
                threshold = v.priority;
            }
        }
        if (best < 0) break;
        chosen[found++] = best;
    }
    // No voice has been stopped up to here, so a request that cannot be met in full leaves the
    // playing ones alone.
    if (found < count) return kTamselNoVoiceCode;
    // Sorting makes the lowest slot the main one. An extra channel can then never be slot 0, so
    // TamselChannelIndex cannot confuse it with the 0 that fills unused channelSlots.
    for (int i = 1; i < found; ++i)
        for (int j = i; j > 0 && chosen[j - 1] > chosen[j]; --j)
            std::swap(chosen[j - 1], chosen[j]);
    const int32_t newHandle = chosen[0] | gLib.generation;
    for (int i = 0; i < found; ++i) {
        TamselVoice& v = gLib.voices[chosen[i]];
        if (v.inUse != 0) {
            // An extra channel has handle -1, so its voice is stopped through the main slot. That
            // stop covers the voice's other slots as well, so a slot chosen later may already be
            // free when its turn comes.
            const int32_t owner = v.mainSlot >= 0 ? gLib.voices[v.mainSlot].handle : v.handle;
            TamselStopVoice(owner);
        }
        v.inUse = 1;
        v.tickStamp = gLib.tick;
        v.priority = uint8_t(priority);
    }
    TamselVoice& main = gLib.voices[chosen[0]];
    main.handle = newHandle;
    main.mainSlot = -1;
    for (int i = 0; i < 6; ++i)
        main.channelSlots[i] = int16_t(i < found ? chosen[i] : 0);
    for (int i = 1; i < found; ++i) {
        gLib.voices[chosen[i]].handle = -1;
        gLib.voices[chosen[i]].mainSlot = int16_t(chosen[0]);
    }
    if (handle != nullptr) *handle = newHandle;
    return chosen[0];
}

// A group holds on to its leader's slot until the other voices are done. Take leader L with
// members A and B: L ends first and is parked with inUse 2, its handle still valid; A ends with n
// at 3 and is simply freed; B ends with n at 2 and frees both itself and L. Without a leader, or
// with one voice left, the slot is freed at once.
void TamselOnVoiceFinished(int32_t slot) {
    TamselVoice* v = Slot(slot);
    if (v == nullptr) return;
    const uint8_t group = v->group;
    if (group == 0) {
        FreeSlot(*v);
        return;
    }
    int n = 0;
    int32_t leader = -1;
    for (int32_t s = 0; s < gLib.voiceCount; ++s) {
        const TamselVoice& o = gLib.voices[s];
        if (o.group != group || o.inUse == 0 || o.mainSlot != -1) continue;
        ++n;
        if (o.groupLeader) leader = s;
    }
    if (n == 1 || leader < 0) {
        FreeSlot(*v);
    } else if (gLib.voices[leader].inUse == 2 && slot != leader && n == 2) {
        FreeSlot(*v);
        FreeSlot(gLib.voices[leader]);
    } else if (slot == leader && gLib.voices[leader].inUse == 1) {
        gLib.voices[leader].inUse = 2;
    } else {
        FreeSlot(*v);
    }
}

int TamselStopVoice(int32_t handle) {
    if (!Started()) return kTamselNotStartedCode;
    const int32_t slot = CheckHandle(handle);
    if (slot < 0) return slot;
    ForEachVoice(slot, [](int32_t main) {
        // All slots of a voice are released before the first of them is reported as finished.
        ForEachChannel(main, [](int32_t s) { TamselReleaseVoiceState(s); });
        int32_t slots[6];
        int n = 0;
        ForEachChannel(main, [&](int32_t s) { slots[n++] = s; });
        for (int i = 0; i < n; ++i)
            TamselOnVoiceFinished(slots[i]);
        return true;
    });
    return slot;
}

void TamselUpdatePitch(int32_t slot) {
    TamselVoice* v = Slot(slot);
    if (v == nullptr) return;
    // A pitchRatio of 0 asks for a rebuild from cents; any other value is reused as it is. Wobble
    // values are centred on 64 and scaled by the depth: a value of 96 with depth 50 adds (32 * 50)
    // >> 6 = 25 cents.
    if (v->pitchRatio == 0) {
        int32_t cents = v->basePitch;
        if (v->pitchWobble != nullptr)
            cents += ((int32_t(v->pitchWobble[v->pitchWobbleIndex]) - 64) * v->pitchWobbleDepth) >> 6;
        v->pitchRatio = uint16_t(TamselCentsToRatio(cents));
    }
    // Both factors are 4.12 fixed point, so the product is shifted back by 12: ratio 4096 with
    // scale 6144 gives 6144, a factor of 1.5.
    v->effectiveRatio = uint16_t((uint32_t(v->pitchRatio) * v->pitchScale) >> 12);
    const uint16_t ratio = v->effectiveRatio;
    ForEachChannel(slot, [&](int32_t s) { gLib.voices[s].effectiveRatio = ratio; });
    TamselSetVoiceResample(slot);
}

int TamselSetVoicePitchScale(int32_t handle, uint16_t scale) {
    if (!Started()) return kTamselNotStartedCode;
    const int32_t slot = CheckHandle(handle);
    if (slot < 0) return slot;
    bool unchanged = false;
    ForEachVoice(slot, [&](int32_t main) {
        TamselVoice& v = gLib.voices[main];
        if (v.pitchScale == scale) {
            unchanged = true;
            return false;
        }
        v.pitchScale = scale;
        TamselUpdatePitch(main);
        return true;
    });
    return unchanged ? 0 : slot;
}

int TamselSetVoiceLowpassHz(int32_t handle, int32_t hz) {
    if (!Started()) return kTamselNotStartedCode;
    const int32_t slot = CheckHandle(handle);
    if (slot < 0) return slot;
    ForEachVoice(slot, [&](int32_t main) {
        TamselSetSlotLowpassHz(main, hz);
        return true;
    });
    return slot;
}

int TamselSetVoiceSend(int32_t handle, uint32_t bus, int32_t level) {
    if (!Started()) return kTamselNotStartedCode;
    const int32_t slot = CheckHandle(handle);
    if (slot < 0) return slot;
    if (bus >= kTamselBusCount) return kTamselBadHandleCode;
    // The constant is 1 / 127, so level 127 becomes a send of about 1.0.
    const float send = float(level) * 0.007874016f;
    ForEachVoice(slot, [&](int32_t main) {
        ForEachChannel(main, [&](int32_t s) {
            TamselVoice& v = gLib.voices[s];
            v.sendLevels[bus] = send;
            // The level is kept even when the slot has no mixer voice; TamselUpdateVoiceGains
            // later forms the same product from it.
            if (TamselMixerVoice* m = TamselMixerVoiceAt(s)) {
                m->targetSend[bus] = send * v.combinedGain;
                m->gainsChanged = 1;
            }
        });
        return true;
    });
    return slot;
}

// Handle setters of the file players.

int TamselHandleSetVolume(int32_t handle, int32_t volume) {
    if (!Started()) return kTamselNotStartedCode;
    const int32_t slot = CheckHandle(handle);
    if (slot < 0) return slot;
    const float value = float(volume) / 127.0f;
    ForEachVoice(slot, [&](int32_t main) {
        ForEachChannel(main, [&](int32_t s) {
            TamselVoice& v = gLib.voices[s];
            // Cleared even when the volume stays the same, so that a fade does not carry on from
            // the value just set.
            v.fadeRate = 0.0f;
            if (v.volume != value) {
                v.volume = value;
                // The combined gain has to come first, because the voice gains are computed from
                // it.
                TamselUpdateCombinedGain(s);
                TamselUpdateVoiceGains(s);
            }
        });
        return true;
    });
    return slot;
}

int TamselHandleSetSubVolume(int32_t handle, uint8_t subVolume) {
    if (!Started()) return kTamselNotStartedCode;
    const int32_t slot = CheckHandle(handle);
    if (slot < 0) return slot;
    ForEachVoice(slot, [&](int32_t main) {
        ForEachChannel(main, [&](int32_t s) {
            gLib.voices[s].subVolume = int8_t(subVolume);
            TamselUpdateCombinedGain(s);
            TamselUpdateVoiceGains(s);
        });
        return true;
    });
    return slot;
}

int TamselHandleSetHighpass(int32_t handle, int32_t hz) {
    if (!Started()) return kTamselNotStartedCode;
    const int32_t slot = CheckHandle(handle);
    if (slot < 0) return slot;
    ForEachVoice(slot, [&](int32_t main) {
        ForEachChannel(main, [&](int32_t s) { TamselSetVoiceHighpass(s, hz); });
        return true;
    });
    return slot;
}

// Gains.

void TamselUpdateCombinedGain(int32_t slot) {
    TamselVoice* v = Slot(slot);
    if (v == nullptr) return;
    // The envelope is the signed upper half of envelopeLevel, so 127 is held as 127 << 16. The
    // constant below is 1 / (127 * 127): volume 1.0 with subVolume and envelope both at 127 gives
    // a gain of about 1.
    const int32_t envelope = int16_t(uint32_t(v->envelopeLevel) >> 16);
    const float product = v->volume * float(v->subVolume) * float(envelope);
    float gain = float(double(product) * 0.000062000123);
    if (v->volumeWobble != nullptr) gain = gain * float(v->volumeWobble[v->volumeWobbleIndex]) * 0.007874016f;
    v->combinedGain = gain;
}

void TamselVoiceUpdateSpeakerGains(int32_t slot) {
    TamselVoice* v = Slot(slot);
    float* pan = TamselPlatformVoice(slot);
    if (v == nullptr || pan == nullptr) return;
    // An extra channel skips the azimuth and goes at full gain to output 5 alone.
    if (v->extraChannel != 0) {
        for (int c = 0; c < 6; ++c)
            pan[c] = 0.0f;
        pan[5] = 1.0f;
    } else {
        TamselAzimuthToGains(v->azimuth, pan);
    }
    TamselUpdateVoiceGains(slot);
}

void TamselUpdateVoiceGains(int32_t slot) {
    TamselVoice* v = Slot(slot);
    TamselMixerVoice* m = TamselMixerVoiceAt(slot);
    const float* pan = TamselPlatformVoice(slot);
    if (v == nullptr || m == nullptr || pan == nullptr) return;
    const float level = float(float(v->volumeByte) * v->combinedGain * 0.007874016f);
    const uint32_t outputs = TamselMixerOutputCount();
    for (uint32_t c = 0; c < outputs && c < kTamselMaxOutputs; ++c)
        m->targetGain[c] = level * pan[c];
    // The sends follow combinedGain but neither volumeByte nor the pan gains, so those two shape
    // the direct outputs only.
    for (uint32_t b = 0; b < kTamselBusCount; ++b)
        m->targetSend[b] = v->sendLevels[b] * v->combinedGain;
    m->gainsChanged = 1;
}

// Platform voices and speakers.

int TamselSetupPlatformVoices() {
    LockAudioCoreSystem();
    // The previous table is released first, so a repeated call does not leak it. The new one is
    // zeroed, which keeps a slot silent on the direct outputs until its speaker gains are worked
    // out.
    TamselFree(gLib.platformVoices);
    const uint32_t bytes = uint32_t(gLib.voiceCount) * 6u * uint32_t(sizeof(float));
    gLib.platformVoices = static_cast<float*>(TamselAllocate(bytes, "Platform voices"));
    if (gLib.platformVoices != nullptr) std::memset(gLib.platformVoices, 0, bytes);
    UnlockAudioCoreSystem();
    return gLib.platformVoices != nullptr ? 0 : kTamselNoVoiceCode;
}

void TamselSetupSpeakers() {
    static const float kSpeakers[5] = {0.0f, 45.0f, 135.0f, 225.0f, 315.0f};
    std::memcpy(gLib.speakerAzimuths, kSpeakers, sizeof kSpeakers);
    for (int channels = 1; channels <= 6; ++channels)
        for (int i = 0; i < 6; ++i) {
            const float degrees = kLayoutDegrees[channels][i];
            // The near-zero azimuth of the three- and five-channel layouts
            // gives no offset.
            gLib.offsetBase[channels][i] = degrees < 2.0f ? 0 : DegreesToAzimuth(degrees);
        }
}

float TamselSpeakerAzimuth(int speaker) {
    return speaker >= 0 && speaker < 5 ? gLib.speakerAzimuths[speaker] : 0.0f;
}

// Returns the high byte of the 16-bit azimuth: 45 degrees gives 32. Unlike TamselOffsetBase it
// keeps the near-zero angle, as 1.40625 degrees is 256 steps and so gives 1.
uint8_t TamselLayoutAzimuth(int channels, int channel) {
    if (channels < 1 || channels > 6 || channel < 0 || channel >= channels) return 0;
    return uint8_t(DegreesToAzimuth(kLayoutDegrees[channels][channel]) >> 8);
}

uint16_t TamselOffsetBase(int channels, int channel) {
    if (channels < 1 || channels > 6 || channel < 0 || channel >= 6) return 0;
    return gLib.offsetBase[channels][channel];
}

void TamselApplyChannelLayout(int32_t mainSlot) {
    TamselVoice* v = Slot(mainSlot);
    // Only a main slot lists the channels of its voice, so a call for an extra channel changes
    // nothing.
    if (v == nullptr || v->mainSlot != -1) return;
    int i = 0;
    const int channels = v->channelCount;
    ForEachChannel(mainSlot, [&](int32_t s) {
        gLib.voices[s].azimuth = uint16_t(TamselLayoutAzimuth(channels, i) * 256u);
        ++i;
    });
}

int TamselChannelIndex(int32_t slot) {
    const TamselVoice* v = Slot(slot);
    if (v == nullptr || v->mainSlot < 0) return 0;
    const TamselVoice* main = Slot(v->mainSlot);
    if (main == nullptr) return 0;
    // Entry 0 is the main slot itself, which has already been answered with 0.
    for (int i = 1; i < 6; ++i)
        if (main->channelSlots[i] == slot) return i;
    return 0;
}

// Pitch and series.

int32_t TamselCentsToRatio(int32_t cents) {
    // 64-bit so that extreme arguments cannot overflow; the octave shifts
    // stop once the ratio has run out of bits either way.
    int64_t x = cents;
    int64_t a = 4096;
    if (x >= 1200) {
        // Whole octaves become doublings and the rest goes through the table: 1900 cents gives q =
        // 1, leaving x = 700 and a = 8192.
        const int64_t q = x / 1200;
        x -= q * 1200;
        for (int64_t i = 0; i < q && a < (int64_t(1) << 40); ++i)
            a *= 2;
    } else if (x <= -1200) {
        // The octave count leaves a remainder between -1199 and 0: -1200 gives q = 1 and x = 0,
        // and -1300 gives q = 1 and x = -100.
        const int64_t q = (-1200 - x) / 1200 + 1;
        x += q * 1200;
        for (int64_t i = 0; i < q && a != 0; ++i)
            a >>= 1;
    }
    // 13981 / 65536 is about 256 / 1200, which turns cents into table steps. 700 cents gives step
    // 149 with entry 128, so (4096 * 384) >> 8 = 6144. -600 rounds down to -128 and reads entry
    // 107 at index 128, so (4096 * 363) >> 9 = 2904; the ninth shift takes off the octave that the
    // wrapped index added.
    int64_t i = (x * 13981) >> 16;
    // -1199 cents rounds down to -256, which this holds at -255, table index 1.
    if (i < -255) i = -255;
    const int64_t r = i >= 0 ? (a * (kOctaveSteps[i] + 256)) >> 8 : (a * (kOctaveSteps[256 + i] + 256)) >> 9;
    return r > INT32_MAX ? INT32_MAX : int32_t(r);
}

float TamselCos(float x) {
    // The Taylor series below, with even powers up to x^12, is centred on 0, so whole turns are
    // taken off first. The loop makes one pass per turn, so its cost grows with the angle.
    while (x > 6.2831855f)
        x -= 6.2831855f;
    const float x2 = x * x, x4 = x2 * x2, x6 = x4 * x2, x8 = x4 * x4, x10 = x8 * x2, x12 = x8 * x4;
    const long double sum = 1.0L - (long double)x2 * 0.5f + (long double)x4 * 0.041666668f -
                            (long double)x6 * 0.0013888889f + (long double)x8 * 0.000024801588f -
                            (long double)x10 * 2.755732e-7f + (long double)x12 * 2.0876758e-9f;
    return float(sum);
}

float TamselSin(float x) {
    // Same reduction as in TamselCos, here for the odd powers up to x^13.
    while (x > 6.2831855f)
        x -= 6.2831855f;
    const float x2 = x * x, x3 = x2 * x, x5 = x3 * x2, x7 = x5 * x2, x9 = x7 * x2, x11 = x9 * x2,
                x13 = x11 * x2;
    const long double sum = (long double)x - (long double)x3 * 0.16666667f + (long double)x5 * 0.00833333f -
                            (long double)x7 * 0.0001984127f + (long double)x9 * 2.7557319e-6f -
                            (long double)x11 * 2.5052108e-8f + (long double)x13 * 1.6059e-10f;
    return float(sum);
}
