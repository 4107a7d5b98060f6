#pragma once
// The trackside crowd: the environment state manager clusters the
// spectators along the track with an incremental k-means (a little every
// frame), keeps five crowd states on the five cluster centres nearest to the
// listeners and up to five grandstand states on the grandstands within reach,
// and runs the track and stands ambience for the whole race. Each of its
// states carries one crowd emitter (SFXOBJ_CrowdEmitter), which plays the
// crowd at its emitter and cheers after strong collisions and laps; the
// world-object node (SFXObj_WorldObject) only points its position
// controller at the world object its state serves.
#include "audio/game/StateManagers.h"
#include "core/FastMem.h"
#include "core/Vector.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

struct EffectVoice;
class SFXCTL_3DObjPos;
namespace Hermes {
class Message;
}

// A growable list on the small-block allocator that doubles when full (for
// records that may be copied as bytes).
template <class T> class AudioList : public AudioMemBase {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    explicit AudioList(int reserve = 0) { Reserve(reserve); }
    ~AudioList() override { Release(); }
    AudioList(const AudioList&) = delete;
    AudioList& operator=(const AudioList&) = delete;

    void Reserve(int capacity) {
        if (capacity <= mCapacity) return;
        T* grown = static_cast<T*>(FastMemAlloc(sizeof(T) * size_t(capacity), "AudioList"));
        if (mData != nullptr) {
            std::memcpy(static_cast<void*>(grown), mData, sizeof(T) * size_t(mCount));
            FastMemFree(mData, sizeof(T) * size_t(mCapacity), "AudioList");
        }
        mData = grown;
        mCapacity = capacity;
    }
    void PushBack(const T& value) {
        if (mCount == mCapacity) Reserve(mCapacity > 0 ? mCapacity * 2 : 4);
        mData[mCount++] = value;
    }
    void Clear() { mCount = 0; }
    // Frees the storage too.
    void Release() {
        if (mData != nullptr) FastMemFree(mData, sizeof(T) * size_t(mCapacity), "AudioList");
        mData = nullptr;
        mCount = mCapacity = 0;
    }
    int Size() const { return mCount; }
    int Capacity() const { return mCapacity; }
    T& operator[](int i) { return mData[i]; }
    const T& operator[](int i) const { return mData[i]; }
    T* begin() { return mData; }
    T* end() { return mData + mCount; }
    const T* begin() const { return mData; }
    const T* end() const { return mData + mCount; }
    bool operator==(const AudioList& other) const {
        return mCount == other.mCount &&
               (mCount == 0 || std::memcmp(mData, other.mData, sizeof(T) * size_t(mCount)) == 0);
    }

private:
    T* mData = nullptr;
    int mCount = 0;
    int mCapacity = 0;
};

// An emitter: a crowd cluster's centre (kind 1) or a grandstand (kind 2), in
// the audio frame.
struct EmitterRecord {
    float position[3];
    uint8_t kind;
};
inline constexpr uint8_t kCrowdEmitter = 1;
inline constexpr uint8_t kGrandstandEmitter = 2;

using WorldObjList = AudioList<CSTATE_Base*>;
// A cluster's members: indices into the workspace's points.
using ObjectList4Cluster = AudioList<int32_t>;
using EmitterPositions = AudioList<bVector3>;

struct KMeansCluster : AudioMemBase {
    float centre[3] = {};
    ObjectList4Cluster members;
    ObjectList4Cluster previous;
};
using ClusterList = AudioList<KMeansCluster*>;

// The clustering's state between frames. The spectators' positions are
// copied in (a section that streams out during the build leaves them valid).
struct KMeansWorkspace : AudioMemBase {
    ~KMeansWorkspace() override;
    void Reset();
    AudioList<Vector3> points;
    int pointCount = 0;
    int clusterCount = 0;
    int passes = 0;
    int unchanged = 0;
    int cursor = 0;
    ClusterList clusters;
    // The clusters' centres by coordinate, taken at the start of each pass
    // (the assignment's inner loop reads them four at a time).
    AudioList<float> centreX, centreY, centreZ;
};

// The scenery the crowd is collected from (installed by the world; without
// one there are no spectators and no grandstands).
struct CrowdScenery {
    virtual ~CrowdScenery() = default;
    // Calls `take` for every scenery instance of the type key (only those
    // with an enabled group when groups are filtered), in the audio frame.
    virtual void ForEach(uint32_t typeKey, void (*take)(void* user, const float position[3]), void* user) {
        (void)typeKey;
        (void)take;
        (void)user;
    }
};
CrowdScenery* InstallCrowdScenery(CrowdScenery* scenery);
// The scenery instances the world places over the track (the type key is
// the StringHash of the model's name).
void InstallWorldCrowdScenery();

class CSTATEMGR_Enviro : public CSTATEMGR_Base {
public:
    enum BuildFlags : uint8_t {
        kBuilding = 0x1,
        kAssigned = 0x2,
        kCompared = 0x4,
        kRecomputed = 0x8,
        kConverged = 0x10
    };
    static constexpr int kCrowdStates = 5;
    static constexpr int kGrandstandStates = 5;
    static constexpr int kPointsPerStep = 100;
    static constexpr uint32_t kEmitterObjectMask = 0x2;

    CSTATEMGR_Enviro();
    ~CSTATEMGR_Enviro() override;
    void Start(int audioMode) override;
    void Update(float dt) override;
    void Shutdown() override;
    // Starts a crowd build from the scenery (the world's crowd reset).
    void OnCrowdInit(const Hermes::Message& message);
    // One step of the clustering.
    void BuildStep();

    AudioList<EmitterRecord> mEmitters{512};
    AudioList<EmitterRecord> mGrandstands{100};
    WorldObjList mCrowdStates{kCrowdStates};
    WorldObjList mGrandstandStates{kGrandstandStates};
    EffectVoice* mTrackAmbience = nullptr;
    EffectVoice* mStandsAmbience = nullptr;
    KMeansWorkspace* mWorkspace = nullptr;
    uint8_t mBuildFlags = 0;
    uint32_t mSubscription = 0;
    float mGrandstandDistance = 50.0f;
    int mClusterSize = 10;

private:
    struct SortEntry {
        float distance;
        EmitterRecord record;
    };
    AudioList<SortEntry> mSortScratch{512};
    void SelectCrowd();
    void SelectGrandstands();
    void RefillEmitters();
};

class SFXOBJ_CrowdEmitter : public CARSFX {
public:
    enum Cheer : int { kNoCheer = 0, kCollisionCheer = 1, kLapCheer = 2 };

    SFXOBJ_CrowdEmitter();
    ~SFXOBJ_CrowdEmitter() override;
    const SoundClassRecord* GetClassRecord() const override;
    int GetDependencyType(int index) const override { return index == 0 ? 1 : (index == 1 ? 2 : -1); }
    void SetDependency(SndBase* controller) override;
    void Init() override;
    void Process() override;
    void Stop() override;
    void Detach() override;
    void Update(float) override {}
    void PostUpdate() override {}

    void OnCollisionCheer(const Hermes::Message& message);
    void OnLapCheer(const Hermes::Message& message);

    SFXCTL_3DObjPos* mCrowdPosition = nullptr;
    SFXCTL_3DObjPos* mGrandstandPosition = nullptr;
    EffectVoice* mClusterVoice = nullptr;
    EffectVoice* mGrandstandVoice = nullptr;
    int16_t mStartCounter = 0;
    int32_t mLastCheer = 0;
    int mCheerRequest = kNoCheer;
    uint32_t mSubscriptions[2] = {};

private:
    // True when the cheer interval has passed since the last cheer.
    bool CheerDue() const;
    void PlayVoice(EffectVoice* voice, bool cluster);
};

class SFXObj_WorldObject : public CARSFX {
public:
    const SoundClassRecord* GetClassRecord() const override;
    int GetDependencyType(int index) const override { return index == 0 ? 0 : -1; }
    void SetDependency(SndBase* controller) override;
    void Init() override;
    void Detach() override;

    SFXCTL_3DObjPos* mFountainPosition = nullptr;
};

AudioMemBase* CreateCrowdEmitterObject(int createArgument);
AudioMemBase* CreateWorldObjectObject(int createArgument);
