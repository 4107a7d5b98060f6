#pragma once
// The engine-sound track mixer: a few engine inputs (rpm, rpm change, load,
// gear value, throttle) turned into the gains of a set of sound sources by
// the track data a sound bank carries. Scalers turn inputs into 0..1
// factors, zones cross-fade sources over an input range, curves map an
// input piecewise-linearly, and the sources are granular ('HVL ') or
// recorded ('SNR ', 'CTRL') sounds. Every bound block works on its own copy
// of the data's per-block part; the sources' sound data stays in the
// shared tail of the loaded data. The format is described in
// audio/game/writers/TrackDataWriter.h.
#include <cstdint>

namespace xj::audio::core {
class PlugIn;
class SubMix;
class Voice;
} // namespace xj::audio::core

namespace TMIX {

constexpr uint32_t kHVL = 0x204C5648u;  // "HVL " as a little-endian word
constexpr uint32_t kSNR = 0x20524E53u;  // "SNR "
constexpr uint32_t kCTRL = 0x4C525443u; // "CTRL"

// Most sources a sound-playing block holds, curve outputs included.
constexpr int kMaxSources = 12;

// The shaping functions of curve types 0..9 at u (other types give 0).
float Shape(int type, float u);
// T[i] = cos(i pi / 1024) to six decimals, T[511] = 0.
float ShapeTable(int i);

// Checks a whole track-data block: every record inside the per-block part,
// every id and index resolving, at most `maxSources` sources and curve
// outputs, no zero widths or scales, finite figures, and each source's sound
// data inside the tail and passing its player's check. False, with the
// reason when asked, otherwise.
bool CheckTrackData(const void* data, uint32_t size, int maxSources, const char** reason = nullptr);

class Sys;

// Before sound data goes: every registered block bound to data inside
// [data, data + size) stops its voices and lets go of its working copy; the
// call returns once the audio core has run every voice stop made so far, so
// nothing mixes from the data afterwards.
void LetGoOfData(const void* data, uint32_t size);

class TrackBlock {
public:
    TrackBlock() = default;
    // Releases the block when bound, and forgets the data.
    virtual ~TrackBlock();
    // The input's values and its record (of 8 words).
    virtual void BindInput(float* values, uint32_t* record);
    virtual void AddSource(uint32_t* record);
    virtual void SourceKindCount(uint32_t kind, int sources, int curveOutputs);
    virtual void SourceSwitchedOn(uint32_t* record);
    // Whether the block took the event (the history is then cleared).
    virtual bool SourceEvent(uint32_t* record, uint32_t mask);
    virtual void Stop(int a, int b);
    virtual void Spare() {}

    TrackBlock(const TrackBlock&) = delete;
    TrackBlock& operator=(const TrackBlock&) = delete;

    // Checks the data (with this block's source limit) and keeps it; with
    // `registerBlock` the block gets its working copy from the registry.
    // False, the block left unbound and silent, when the data is refused.
    bool Bind(const void* data, uint32_t size, bool registerBlock);
    // Leaves the registry and frees the working copy.
    void Release();
    // One evaluation of the working copy (nothing without one).
    void Evaluate();

    bool IsBound() const { return mBound; }
    int InstanceIndex() const { return mInstance; }
    uint32_t* WorkingCopy() const { return mCopy; }
    // The value of source `index` in source order, 0 outside.
    float SourceValue(int index) const;
    int SourceCount() const;

protected:
    // The most sources and curve outputs this block accepts.
    virtual int SourceLimit() const { return 1 << 20; }

private:
    friend class Sys;
    friend void LetGoOfData(const void* data, uint32_t size);
    bool SameData(const TrackBlock& other) const;
    void Initialise();

    int mInstance = 0;
    const uint8_t* mData = nullptr;
    uint32_t mSize = 0;
    uint32_t* mCopy = nullptr;
    uint32_t mCopyBytes = 0;
    const uint8_t* mTail = nullptr;
    bool mBound = false;
    TrackBlock* mNextInSys = nullptr;
};

// The registry of bound blocks: made on the first registration, gone with
// the last block.
class Sys {
public:
    static Sys* Get();
    // Lists the block (again) and gives it a fresh working copy.
    bool Add(TrackBlock* block);
    // Unlists it and frees its copy; the number of blocks left.
    int Remove(TrackBlock* block);
    int Count() const;

private:
    friend void LetGoOfData(const void* data, uint32_t size);
    static Sys* Create();
    static void Destroy();
    void Renumber(const TrackBlock& like);
    TrackBlock* mBlocks = nullptr;
    friend class TrackBlock;
};

} // namespace TMIX

// The track block that plays its sources on audio-core voices: granular
// sources through HarvelPlayer, the others through SndPlayer1, each with a
// Resample and a Send into the destination sub-mix.
class BandAidPlayer : public TMIX::TrackBlock {
public:
    ~BandAidPlayer() override;

    void BindInput(float* values, uint32_t* record) override;
    void AddSource(uint32_t* record) override;
    bool SourceEvent(uint32_t*, uint32_t) override { return false; }
    // Destroys every voice under the audio-core lock and forgets the sources
    // and inputs.
    void Stop(int a, int b) override;

    void SetEngine(float rpm, float rpmChange, float load, float gear, float throttle) {
        mRpm = rpm;
        mRpmChange = rpmChange;
        mLoad = load;
        mGear = gear;
        mThrottle = throttle;
    }
    // Evaluates and makes each source heard (a voice while its value is
    // above 0) at the pitch multiplier and synthesis density.
    void Update(float pitch, float density);

    xj::audio::core::SubMix* mDestination = nullptr;

    struct VoiceSlot {
        xj::audio::core::PlugIn* source = nullptr;
        xj::audio::core::PlugIn* resample = nullptr;
        xj::audio::core::PlugIn* send = nullptr;
        xj::audio::core::Voice* voice = nullptr;
    };
    const VoiceSlot& Slot(int i) const { return mSlots[i]; }
    int Sources() const { return mSourceCount; }
    // The rpm range of the recordings (the engine input's first range);
    // false while no engine input is bound.
    bool RpmRange(float& lowest, float& highest) const;

protected:
    int SourceLimit() const override { return TMIX::kMaxSources; }

private:
    bool MakeVoice(int i, uint32_t* record);
    void DestroyVoice(int i);

    uint32_t* mSources[TMIX::kMaxSources] = {};
    VoiceSlot mSlots[TMIX::kMaxSources];
    int mSourceCount = 0;
    float* mEngineValues = nullptr;
    float* mEngineRange = nullptr;
    uint32_t mEngineElements = 0;
    float mRpm = 0.0f;
    float mLoad = 0.0f;
    float mThrottle = 0.0f;
    float mRpmChange = 0.0f;
    float mGear = 0.0f;
};
