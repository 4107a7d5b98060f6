#pragma once
// The legacy sound library's system layer: its configuration record, the
// library state and processor probe, the voice table with voice handles,
// allocation by priority and voice groups, the calls that change a playing
// voice, the gain and pitch pipelines that feed the mixer, the per-voice
// pan rows, the library's sine and cosine, and the library's stop.
//
// Voice calls, configuration calls and TamselStop run on the game thread
// under the audio core's lock (LockAudioCoreSystem); the library takes the
// lock itself only around its allocations and frees.
#include <cstdint>

// Internal result codes (TamselTranslateResult gives the public ones).
constexpr int kTamselBadHandleCode = -8;
constexpr int kTamselNoVoiceCode = -9;
constexpr int kTamselNotStartedCode = -10;
constexpr int kTamselStopNotStartedCode = -14;

struct TamselConfig {
    uint8_t voiceLimit;      // upper limit of voiceCount
    uint32_t randomSeed;     // of the random-number state at start
    uint16_t bankCount;      // entries of the bank list
    uint8_t voiceCount;      // voices (clamped to voiceLimit)
    uint8_t stealEqual;      // 1: a voice of equal priority may be taken over
    uint8_t sseEnable;       // SSE kernels when set and the processor has SSE
    uint8_t resampleQuality; // 50 or more: cubic interpolation
    uint8_t streamCount;     // stream channels (at most 32 applied)
    uint8_t speakerCount;    // rows of the speaker table
    uint8_t extraChannels;   // mixer outputs = speakerCount + extraChannels
    uint8_t spareByte;
};

// Copies the library's record out (filled with the defaults and the
// processor probed on first use); returns the stored start result (0).
int TamselGetConfig(TamselConfig* config);
// Applies a record (voiceLimit is kept); while started only the resample
// quality changes. Returns 0.
int TamselSetConfig(const TamselConfig* config);
// The value the audio module loader reads (10.0 once a record is applied).
float TamselModuleLoaderValue();
// Feature flags of the library (bit 0 always, bit 1 SSE usable, bit 2
// extended feature bit 31).
uint8_t TamselFeatureFlags();
// The voice count in force.
uint16_t TamselVoiceCount();

// 1, plus 2 when the processor has SSE and the system is not Windows 95,
// plus 4 when extended leaf 0x80000001 reports bit 31. Uses the platform's
// (injectable) processor and version answers.
uint32_t TamselProbeCpu();

// Starts the library: configuration (the defaults when no voice count was
// applied), random seed, voice table and bank list, tick counter, frame
// callbacks, platform voices, mixer, speakers and speaker tables. 0 at once
// when started; a failed platform-voice set-up is undone and returned.
int TamselStart();
// -14 when not started; else runs the shutdown hooks, frees what the start
// made and returns 0.
int TamselStop();
bool TamselIsRunning();

// Hooks run by TamselStop, each when set.
struct TamselShutdownHooks {
    void (*first)();
    void (*second)();
    void (*closeStreams)();
    void (*final)(int code);
};
void TamselSetShutdownHooks(const TamselShutdownHooks& hooks);
// The first hook alone (the sound-module loader sets it).
void TamselSetFirstShutdownHook(void (*first)());
// The close-every-stream hook alone (the stream system sets and clears it).
void TamselSetCloseStreamsHook(void (*closeStreams)());

// The tick counter stamped on slots as they are taken and freed.
int32_t TamselTickCounter();
void TamselSetTickCounter(int32_t tick);

// Envelope segment {ticks (negative: hold), level}.
struct TamselEnvelopeSegment {
    int32_t ticks;
    int32_t level;
};

struct TamselVoice {
    int32_t handle;             // main slot: the voice handle; -1 on channel slots
    int16_t channelSlots[6];    // main slot: the slot of each channel
    uint16_t azimuth;           // 65536 per turn
    uint8_t sendByte;           // effect send at start, 0..127
    uint8_t extraChannel;       // plays only on the extra output
    uint16_t sampleRate;        // Hz
    uint8_t codecType;          // codec table row
    uint8_t channelCount;       // main slot
    uint8_t group;              // 0 none
    uint8_t groupLeader;        // set on the leading voice of a group
    int16_t pitchWobbleDepth;   // cents per 64 wobble steps
    int16_t mainSlot;           // -1 on the main slot
    uint8_t priority;           // 101 and more are never taken over
    int8_t subVolume;           // 0..127
    int32_t tickStamp;          // tick counter when taken or freed
    float fadeRate, fadeTarget; // the 100 Hz fade
    float volume;               // 0..1
    int32_t envelopeStep;       // per tick
    int32_t envelopeLevel;      // 16.16, 127.0 at start
    int32_t envelopeTicksLeft;  //
    float combinedGain;         // gain used by the mixer
    uint8_t volumeWobbleLength; //
    uint8_t pitchWobbleLength;  //
    uint8_t volumeWobbleIndex;  //
    int16_t azimuthOffsets[6];  // added to each channel's azimuth at start
    uint8_t envelopeSegments;   //
    uint8_t envelopeIndex;      //
    int8_t volumeByte;          // 0..127
    float* sendLevels;          // one per effect bus, 0..1
    uint8_t pitchWobbleIndex;   //
    uint8_t inUse;              // 0 free, 1 playing, 2 finished group leader
    const TamselEnvelopeSegment* envelope;
    const int8_t* volumeWobble; // or null
    const int8_t* pitchWobble;  // or null
    int16_t basePitch;          // cents
    uint16_t pitchRatio;        // 4.12; 0 = to be recomputed
    uint16_t pitchScale;        // 4.12, 4096 = 1.0
    uint16_t effectiveRatio;    // pitch ratio * pitch scale / 4096
};

// The record of slot `slot`, or null outside the table or when not started.
TamselVoice* TamselVoiceAt(int32_t slot);
// True for a handle that names a slot in use.
bool TamselVoiceHandleValid(int32_t handle);
// The slots of the voice whose slot is given (the main slot first); their
// count, 0 for a slot outside the table.
int TamselVoiceChannelSlots(int32_t slot, int32_t slots[6]);
// The six pan gains of the slot's platform voice, or null.
float* TamselPlatformVoice(int32_t slot);

// Takes `count` (1 to 6) slots of [first, end) with `priority`: free slots
// freed longest ago first, then voices of lower priority (or equal, with
// stealEqual) below 101, oldest first. Writes the handle and returns the
// first slot; -9 when not enough slots can be had (nothing changes), -8 for
// a count or range outside the table, -10 when not started.
int TamselAllocVoices(int count, int priority, int32_t* handle, int first, int end);
// The mixer's voice-finished callback: frees the slot (a group leader whose
// group plays on stays held, finished).
void TamselOnVoiceFinished(int32_t slot);

// Voice calls: -10 when not started, -8 for a bad or stale handle; else
// they apply to every voice of the handle's group (or its voice alone) and
// return the handle's slot.
int TamselStopVoice(int32_t handle);
int TamselSetVoicePitchScale(int32_t handle, uint16_t scale);
int TamselSetVoiceLowpassHz(int32_t handle, int32_t hz);
// Also -8 for a bus beyond the mixer's buses.
int TamselSetVoiceSend(int32_t handle, uint32_t bus, int32_t level);

// Gain pipeline: the slot's combined gain from its volume, sub-volume,
// envelope level and volume wobble; then its mixer voice's target gains.
void TamselUpdateCombinedGain(int32_t slot);
void TamselUpdateVoiceGains(int32_t slot);
// Pitch pipeline of a main slot: pitch ratio when 0, effective ratio, and
// the resample steps of every slot of the voice.
void TamselUpdatePitch(int32_t slot);
// The slot's pan row (the extra channel alone for an extra-channel slot,
// else the speaker gains of its azimuth), then its gains are pushed.
void TamselVoiceUpdateSpeakerGains(int32_t slot);

int TamselSetupPlatformVoices();
// Speaker azimuths (degrees) and the offset base of the channel layouts.
void TamselSetupSpeakers();
float TamselSpeakerAzimuth(int speaker);
// Default layout of `channels` (1 to 6): high byte of channel i's azimuth,
// and the whole 16-bit value used as the offset base.
uint8_t TamselLayoutAzimuth(int channels, int channel);
uint16_t TamselOffsetBase(int channels, int channel);
void TamselApplyChannelLayout(int32_t mainSlot);
int TamselChannelIndex(int32_t slot);

int32_t TamselCentsToRatio(int32_t cents);
float TamselSin(float x);
float TamselCos(float x);
