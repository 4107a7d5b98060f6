#pragma once
// The splicer: one-shot sound groups built from data. A splice bank holds
// groups of up to 15 entries, each naming a recorded sample with its gain,
// pitch, delay, random spreads and fades. An effect object makes a splice
// set for a group, starts it, feeds it gain, pitch, pan and the frame time
// every frame and drops it once it has finished. The manager owns the
// registered banks and a pool of ready-made mono voices (a sample builds a
// voice of its own when the pool of its kind is empty).
//
// Splice bank file (little-endian, used in place, 4-byte aligned):
//   0   version (1)
//   4   offset of the sample table, counted from byte 12
//   8   number of groups G
//   12  G group records (24 bytes), then the entry records (44 bytes) of
//       group 0, group 1, ...
//   12 + [4]: number of samples S, S sample offsets counted from the end of
//       that table, then the sample files of the sample player.
#include "audio/game/AudioMemory.h"

#include <cstdint>

namespace xj::audio::core {
class PlugIn;
class SubMix;
class Voice;
} // namespace xj::audio::core

inline constexpr uint32_t kSpliceDataVersion = 1;
inline constexpr int kSpliceBanks = 5;
inline constexpr int kSpliceGroupEntries = 15;
inline constexpr int kSplicePoolMax = 64;

struct SpliceGroupRecord {
    uint8_t unread0[6];
    uint8_t bank;       // set at registration
    uint8_t entryCount; // at most 15
    uint8_t unread8[12];
    uint32_t firstEntry; // set at registration: the first entry's address (32-bit builds)
};
static_assert(sizeof(SpliceGroupRecord) == 24);

struct SpliceEntryRecord {
    uint16_t sample;
    uint8_t bank; // set at registration
    uint8_t unread3;
    float gain;
    float pitch;
    float delay;    // seconds
    float panScale; // -127: a stereo entry
    float endTime;
    float fadeInLength;
    float fadeOutStart;
    float gainSpread;
    float pitchSpread;
    float unread40;
};
static_assert(sizeof(SpliceEntryRecord) == 44);

// Why a bank was refused ("" when it was not).
const char* SpliceBankProblem();
// The checks of a bank file before registration: the tables, every entry's
// sample number and every sample's header and blocks lie inside the file.
bool CheckSpliceBank(const void* data, uint32_t size);

// Where the version mismatch is reported (expression, message, source,
// line); the default prints it.
using SpliceReportFunction = void (*)(const char* expression, const char* message, const char* source,
                                      int line);
void SetSpliceReport(SpliceReportFunction report);

struct SpliceVoice {
    xj::audio::core::Voice* voice = nullptr;
    xj::audio::core::PlugIn** instances = nullptr;
};

class SpliceManager;

class SpliceSample : public AudioMemBase {
public:
    SpliceSample(const SpliceEntryRecord* entry, xj::audio::core::SubMix* destination, bool stereo);
    ~SpliceSample() override;
    void Arm(SpliceManager& manager, float pitchInput);
    void Update(SpliceManager& manager, float gain, float pitch, float pan, float dt, float panInput);
    bool Finished() const;
    bool Active() const;
    void ReleaseVoice(SpliceManager& manager);
    // The gain factor of the fades at an elapsed play time (seconds at the
    // pitch played): 1 - cos(t / fade-in) during the fade-in, then 1, and
    // after a non-zero fade-out start 1 - cos(1 - (t - start) / (end -
    // start)), at least 0.
    static float FadeFactor(const SpliceEntryRecord& entry, float elapsed);

    SpliceVoice mOwnVoice;
    SpliceVoice* mVoice = nullptr;
    xj::audio::core::SubMix* mDestination = nullptr;
    float mPitchRatio = 1.0f;
    float mGainRatio = 1.0f;
    float mDelayLeft = -1.0f;
    float mElapsed = 0.0f;
    const SpliceEntryRecord* mEntry = nullptr;
    float mLastPitchInput = 0.0f;
    float mRequest = 0.0f;
    bool mOwnsVoice = false;
    bool mNeedsPlay = false;
    bool mStereo = false;
    SpliceManager* mManager = nullptr;

private:
    void AcquireVoice(SpliceManager& manager);
};

struct SpliceSet {
    SpliceSample* mSamples[kSpliceGroupEntries] = {};
    const SpliceGroupRecord* mGroup = nullptr;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(SpliceSet) == 64);
#endif

class SpliceManager : public AudioMemBase {
public:
    // Builds the pooled voices under the audio-core lock (none without an
    // audio core).
    SpliceManager(int monoVoices, int stereoVoices);
    ~SpliceManager() override;

    // Registers a bank file as bank number 0..4; false (nothing registered,
    // the slot emptied) when the file fails its checks. A version other
    // than 1 is reported and registered all the same.
    bool RegisterBank(const void* data, uint32_t size, int bank);
    // The bank file in data[0, size) is about to be freed: every bank
    // registered from it is emptied, and every sample playing or waiting
    // from it lets go of its voice (the audio core has stopped the voice
    // when this returns) and ends at its next update.
    void LetGoOfData(const void* data, uint32_t size);
    bool HasBank(int bank) const;
    // Clears the set and fills it with the samples of the group (clamped
    // to the bank's groups); false for a bank not registered.
    bool CreateSet(SpliceSet& set, int bank, int group, xj::audio::core::SubMix* destination);
    void StartSet(SpliceSet& set, float a, float pitchInput, float c, float d);
    void UpdateSet(SpliceSet& set, float gain, float pitch, float pan, float dt, float panInput = 0.0f);
    bool IsSetActive(const SpliceSet& set) const;
    void DestroySet(SpliceSet& set);

    // A 15-bit draw (0..32767) of the sound system's generator.
    static int Rand();

    // Pool of a kind (0 mono, 1 stereo).
    SpliceVoice* Pop(bool stereo);
    void Push(SpliceVoice* voice, bool stereo);
    int FreeVoices(bool stereo) const { return stereo ? mStereoTop + 1 : mMonoTop + 1; }
    static SpliceVoice BuildVoice(bool stereo);
    static void DestroyVoice(SpliceVoice& voice);
    const uint8_t* SampleData(int bank, int sample) const;

    struct Bank {
        const uint8_t* sampleData = nullptr;
        const uint32_t* sampleOffsets = nullptr;
        int groups = 0;
        int samples = 0;
        const SpliceGroupRecord* groupRecords = nullptr;
        const SpliceEntryRecord* entries = nullptr;
        const void* file = nullptr; // the registered file and size (checked once)
        uint32_t size = 0;
    };
    Bank mBanks[kSpliceBanks];

private:
    SpliceVoice mMono[kSplicePoolMax];
    SpliceVoice mStereo[kSplicePoolMax];
    int mMonoStack[kSplicePoolMax] = {};
    int mStereoStack[kSplicePoolMax] = {};
    int mMonoCount = 0, mStereoCount = 0;
    int mMonoTop = -1, mStereoTop = -1;
};

// The sound system's splice manager, or null.
SpliceManager* TheSpliceManager();
void CreateSpliceManager(int monoVoices, int stereoVoices);
void DestroySpliceManager();
