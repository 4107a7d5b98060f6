#pragma once
// The dynamic mixer: once per audio frame it turns the 15-bit inputs that
// controllers and sound objects write into their mixer connections into the
// volumes, pitches, filter cutoffs and pan angles it writes back into their
// output blocks, through the graph a mix map describes. The map's format is
// described in audio/game/writers/MixMapWriter.h.
//
// A map is checked whole before anything is built; a map that fails the
// check is refused and the mixer stays idle. Every array of a built map is
// counted first and allocated once; processing allocates nothing.
#include "audio/game/mixer/DMixIO.h"
#include "core/Allocator.h"

#include <cstddef>
#include <cstdint>

namespace Zandrel {

// Reference kinds (the top three bits).
constexpr uint32_t kRefKindMask = 0xE0000000u;
constexpr uint32_t kRefMixController = 0x00000000u; // bit 28: linear form
constexpr uint32_t kRefMix = 0x20000000u;           // bit 28 clear: sub-mix, set: master mix
constexpr uint32_t kRefObjectInput = 0x40000000u;
constexpr uint32_t kRefControllerInput = 0x60000000u;
constexpr uint32_t kRefPositional = 0x80000000u;
constexpr uint32_t kRefEvent = 0xA0000000u; // bit 28: linear form
constexpr uint32_t kRefLinearBit = 0x10000000u;

constexpr uint32_t RefGroup(uint32_t ref) {
    return (ref >> 16) & 0xFF;
}
constexpr uint32_t RefInstance(uint32_t ref) {
    return (ref >> 11) & 31;
}
constexpr uint32_t WithInstance(uint32_t ref, uint32_t instance) {
    return (ref & ~(31u << 11)) | ((instance & 31) << 11);
}
// The connection id a reference to a node's input names: kind bits and the
// node's object id, the curve-type bits, bit 28 and the input bits clear.
constexpr uint32_t ConnectionIdOf(uint32_t ref) {
    return (ref & 0x60000000u) | (ref & 0x00FFFFF0u);
}

// Most output entries one output-entry list may hold.
constexpr int kMaxOutputEntries = 31;
// Most instances (states) of one group.
constexpr int kMaxInstances = 32;

// What the mixer asks of the game: the states of a group (a sound-state
// manager) and the binding of a connection to the node of its id.
class IDynamicMixer {
public:
    virtual ~IDynamicMixer() = default;
    // Makes the connection the node's mixer connection; true when handled.
    virtual bool AttachConnection(DMixIO* connection) = 0;
    virtual int InstanceCount(int group) = 0;
    virtual int Reserved() { return 0; }
};

// Checks a whole map: offsets, counts and record sizes inside the data,
// reference kinds, group bits below the group count, at most 31 entries
// per output-entry list and output indices inside the block. False, with
// the reason when asked, when the map cannot be built.
bool CheckMixMap(const void* data, uint32_t size, const char** reason = nullptr);

} // namespace Zandrel

// The mixer's allocator: the audio pool when its largest free block holds
// the size, else the main pool (the first fallback prints the audio pool's
// blocks; every fallback is counted).
class QRVDMixAllocator final : public QZ::Allocator::ICoreAllocator {
public:
    void* Alloc(size_t size, const char* name, unsigned flags, unsigned alignment,
                unsigned alignmentOffset) override;
    void* Alloc(size_t size, const char* name, unsigned flags) override;
    void Free(void* block, size_t size) override;

    int mFallbacks = 0;
};

// A built map: its element arrays and their processing.
class QRVMixMap {
public:
    QRVMixMap() = default;
    ~QRVMixMap();
    QRVMixMap(const QRVMixMap&) = delete;
    QRVMixMap& operator=(const QRVMixMap&) = delete;

    // Checks and builds; false (nothing kept) when the map is refused or
    // memory is short.
    bool Build(const void* data, uint32_t size, Zandrel::IDynamicMixer& mixer,
               QZ::Allocator::ICoreAllocator& allocator);
    void Process(int mode, float dt);
    void Free();
    bool IsBuilt() const { return mBuilt; }

    // The connection of an id, or null.
    Zandrel::DMixIO* FindConnection(uint32_t id) const;
    int ConnectionCount() const { return mConnectionCount; }
    Zandrel::DMixIO* ConnectionAt(int i) const {
        return i >= 0 && i < mConnectionCount ? mConnections[i] : nullptr;
    }
    uint32_t KeptWord() const { return mKeptWord; }

    struct Arrays;

private:
    bool mBuilt = false;
    uint32_t mKeptWord = 0;
    int mMode = -1;
    int mPreviousMode = -1;
    float mDt = 0.0f;
    float mDtMs = 0.0f;
    Zandrel::DMixIO** mConnections = nullptr;
    int mConnectionCount = 0;
    Arrays* mArrays = nullptr;
    QZ::Allocator::ICoreAllocator* mAllocator = nullptr;
};

// The master the mixer registers (one for the process) and the snapshot
// mixer, which is made idle and never activated.
struct QRVMixMaster {
    int mGroups = 0;
};
struct QRVSnapshotMixer {
    uint8_t mActive = 0;
};
QRVMixMaster* GetMixMaster();

// The sound system's mixer: binds connections to the sound nodes of the
// state managers and answers their state counts.
class GameDMixImp : public Zandrel::IDynamicMixer {
public:
    ~GameDMixImp() override;

    bool AttachConnection(Zandrel::DMixIO* connection) override;
    int InstanceCount(int group) override;

    // Creates the master with the group count and the snapshot mixer.
    void Init(int first, int groups, void* allocatorRecord);
    // Builds the map (kept by pointer, not owned); false when refused.
    bool LoadMap(const void* data, uint32_t size);
    // Processes a built map with the mode stored before the update.
    void Update(float dt);
    void UnloadMap();
    void Shutdown();
    void SetMode(int mode) { mMode = mode; }
    // The number of updates so far.
    int Updates() const { return mUpdates; }
    int GetMode() const { return mMode; }
    bool HasMap() const { return mMap != nullptr && mMap->IsBuilt(); }
    QRVMixMap* GetMap() const { return mMap; }
    QRVDMixAllocator& Allocator() { return mAllocator; }

private:
    QRVDMixAllocator mAllocator;
    QRVMixMaster* mMaster = nullptr;
    QRVSnapshotMixer* mSnapshot = nullptr;
    QRVMixMap* mMap = nullptr;
    const void* mData = nullptr;
    int mMode = 0;
    int mUpdates = 0;
};
