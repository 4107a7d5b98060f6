#pragma once
// The player interface of the music library and its streamed player.
//
// A player turns the segments its stream queues into sound. The streamed
// player owns one audio-core voice whose chain streams the stream's music
// file from disc (SndPlayer1), folds its channels (Rechannel), resamples it
// (Resample), routes it (six Routes) and sends it on (one Send per send
// slot, then the dry Send); it keeps a short queue of the segments handed to
// it and reports how much of them is left.
//
// The music file starts with the data block the player loads (or the
// caller gives): from byte 40 on, seek records of seven 32-bit words (word 2
// the number of a 16-byte entry in the block, word 3 the segment's position
// in 128-byte units), and the 16-byte entries themselves, each the header
// of a SndPlayer1 sample whose stream part starts at that position.
#include "audio/speech/music/Wayreave.h"

#include <cstdint>

namespace xj::audio::core {
class PlugIn;
class Voice;
class StreamPool;
struct VoiceEntry;
} // namespace xj::audio::core

struct WayreaveSendSlot {
    int32_t mKey; // -1 free
    int32_t mLevel;
};

struct WayreaveVoiceRecord {
    xj::audio::core::PlugIn** mInstances;
    xj::audio::core::Voice* mVoice;
    WayreaveSendSlot* mSends;
};

// The operations in slot order.
class WayreavePlayer {
public:
    virtual ~WayreavePlayer() = default;
    virtual void SetStreamDef(const uint8_t* definition) = 0;
    virtual void Invalidate() = 0;
    virtual void Stop() = 0;
    virtual void Pause(int32_t pause) = 0;
    virtual void Refresh() = 0;
    virtual int32_t GetStatus(WayreaveStatus* status) = 0;
    virtual int32_t HasRoom() = 0;
    virtual int32_t GetRemaining(int32_t entry) = 0;
    virtual int32_t GetQueuedFloor() = 0;
    virtual int32_t QueueSegment(int32_t node, uint32_t position, int32_t reserved1, int32_t reserved2,
                                 uint32_t lengthMs) = 0;
    virtual float GetGain() = 0;
    virtual int32_t SetGain(float gain) = 0;
    virtual int32_t GetVolume() = 0;
    virtual int32_t SetVolume(int32_t volume) = 0;
    virtual int32_t GetTrackVolume(int32_t track) = 0;
    virtual int32_t SetTrackVolume(int32_t track, int32_t volume, int32_t a, int32_t b, int32_t c) = 0;
    virtual int32_t GetTrackPan(int32_t track, int32_t index) = 0;
    virtual int32_t SetTrackPan(int32_t track, int32_t index, int32_t value) = 0;
    virtual int32_t GetTrackSend(int32_t track, int32_t send) = 0;
    virtual int32_t SetTrackSend(int32_t track, int32_t send, int32_t level) = 0;
    virtual int32_t SetTrackMute(int32_t track, int32_t mute) = 0;
    virtual int32_t GetDryLevel() = 0;
    virtual int32_t SetDryLevel(int32_t level) = 0;
    virtual int32_t GetSendLevel() = 0;
    virtual int32_t SetSendLevel(int32_t key, int32_t level) = 0;
    virtual int32_t GetRate() = 0;
    virtual int32_t SetRate(int32_t rate) = 0;
    virtual int32_t GetSecondRate() = 0;
    virtual int32_t SetSecondRate(int32_t rate) = 0;
    virtual int32_t GetQueueLength() = 0;
    virtual int32_t GetLastEntry() = 0;
    virtual void SetName(const char* name) = 0;
    virtual void SetPath(const char* path) = 0;
    virtual int32_t SetData(void* block, int32_t size) = 0;
    virtual int32_t GetData(void** block, uint32_t* size, int32_t take) = 0;
    virtual int32_t Reserved36() = 0;
    virtual int32_t GetFileCount() = 0;
    virtual const void* FindSegmentFile(int32_t file) = 0;
    virtual int32_t AddSegmentFile(int32_t file, void* block, uint32_t bytes) = 0;
    virtual int32_t DropSegmentFile(int32_t file) = 0;
    virtual int32_t GetSegmentFileCount() = 0;
    virtual uint32_t GetSegmentFileBytes(int32_t file) = 0;
    virtual int32_t EvictSegmentFile() = 0;
    virtual int32_t CacheSegmentFile(int32_t file) = 0;
    virtual int32_t SetChannelCount(int32_t channels) = 0;
    virtual int32_t SetSendCount(int32_t sends) = 0;
    virtual int32_t GetSendCount() = 0;
    virtual WayreaveSendSlot* FindSend(int32_t key, WayreaveVoiceRecord* voice, int32_t allocate) = 0;
    virtual int32_t GetTrackRoute(int32_t track) = 0;
    virtual int32_t SetTrackRoute(int32_t track, int32_t route) = 0;
    virtual void SetRechannel(int32_t flag) = 0;
    virtual int32_t GetTrackCount() = 0;
    virtual int32_t AllocateVoices() = 0;
    virtual WayreaveVoiceRecord* GetVoice(int32_t create) = 0;
    virtual void ApplyLevels() = 0;
    virtual void DisconnectSend(int32_t key, WayreaveVoiceRecord* voice) = 0;
    virtual WayreaveSendSlot* ConnectSend(int32_t key, WayreaveVoiceRecord* voice) = 0;
    virtual int32_t BuildChain() = 0;
    virtual int32_t CreateVoice(WayreaveVoiceRecord* voice) = 0;
    virtual int32_t AttachPool(uint32_t id) = 0;
    virtual int32_t DetachPool(uint32_t* id) = 0;
    virtual void SetPool(xj::audio::core::StreamPool* pool) = 0;
};

// Destroys a player the library made (destructor, then the free callback).
void WayreaveDeletePlayer(WayreavePlayer* player);

// One segment handed to the player.
struct WayreaveQueueEntry {
    uint32_t mLength; // ms
    float mStart;     // on the player's time line (its request handle); -1 free
    int32_t mRemaining;
    int32_t mNode;
    int32_t mExtra;
};
static_assert(sizeof(WayreaveQueueEntry) == 20);

constexpr uint32_t kWayreaveNoLoad = 0xBEDFACEDu;
constexpr uint32_t kWayreaveLoadDone = 0xBEEFDEAFu;
constexpr uint8_t kWayreaveNoIndex = 255;
constexpr uint32_t kWayreaveTracks = 6;
constexpr uint32_t kWayreaveSeekRecordsAt = 40;
constexpr uint32_t kWayreaveSeekRecordBytes = 28;
constexpr uint32_t kWayreaveEntryBytes = 16;

class WayreaveStreamedPlayer final : public WayreavePlayer {
public:
    // Queue of max(queueLength, 1) entries; null when memory runs out.
    static WayreaveStreamedPlayer* Create(int32_t queueLength);
    ~WayreaveStreamedPlayer() override;

    void SetStreamDef(const uint8_t* definition) override { mDefinition = definition; }
    void Invalidate() override { mStale = 1; }
    void Stop() override;
    void Pause(int32_t pause) override;
    void Refresh() override;
    int32_t GetStatus(WayreaveStatus* status) override;
    int32_t HasRoom() override;
    int32_t GetRemaining(int32_t entry) override;
    int32_t GetQueuedFloor() override { return mStatus.mWord[12]; }
    int32_t QueueSegment(int32_t node, uint32_t position, int32_t reserved1, int32_t reserved2,
                         uint32_t lengthMs) override;
    float GetGain() override { return mGain; }
    int32_t SetGain(float gain) override;
    int32_t GetVolume() override { return mVolume; }
    int32_t SetVolume(int32_t volume) override;
    // The six track slots carry no voices here: reads give -1, writes change
    // nothing.
    int32_t GetTrackVolume(int32_t) override { return -1; }
    int32_t SetTrackVolume(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t GetTrackPan(int32_t, int32_t) override { return -1; }
    int32_t SetTrackPan(int32_t, int32_t, int32_t) override { return 0; }
    int32_t GetTrackSend(int32_t, int32_t) override { return -1; }
    int32_t SetTrackSend(int32_t, int32_t, int32_t) override { return 0; }
    int32_t SetTrackMute(int32_t, int32_t) override { return 0; }
    int32_t GetDryLevel() override { return mDryLevel; }
    int32_t SetDryLevel(int32_t level) override;
    int32_t GetSendLevel() override { return mSendLevel; }
    int32_t SetSendLevel(int32_t key, int32_t level) override;
    int32_t GetRate() override { return mRate; }
    int32_t SetRate(int32_t rate) override;
    int32_t GetSecondRate() override { return mSecondRate; }
    int32_t SetSecondRate(int32_t) override { return WAYR_BADARG; }
    int32_t GetQueueLength() override { return mQueueLength; }
    int32_t GetLastEntry() override { return mLastEntry; }
    void SetName(const char* name) override;
    void SetPath(const char* path) override;
    int32_t SetData(void* block, int32_t size) override;
    int32_t GetData(void** block, uint32_t* size, int32_t take) override;
    int32_t Reserved36() override { return -1; }
    int32_t GetFileCount() override;
    // No segment-file cache: lookups find none, additions are refused.
    const void* FindSegmentFile(int32_t) override { return nullptr; }
    int32_t AddSegmentFile(int32_t, void*, uint32_t) override { return WAYR_BADARG; }
    int32_t DropSegmentFile(int32_t) override { return WAYR_BADARG; }
    int32_t GetSegmentFileCount() override { return 0; }
    uint32_t GetSegmentFileBytes(int32_t) override { return 0; }
    int32_t EvictSegmentFile() override { return WAYR_BADARG; }
    int32_t CacheSegmentFile(int32_t) override { return WAYR_BADARG; }
    int32_t SetChannelCount(int32_t channels) override;
    int32_t SetSendCount(int32_t sends) override;
    int32_t GetSendCount() override { return mSendsPerVoice; }
    WayreaveSendSlot* FindSend(int32_t key, WayreaveVoiceRecord* voice, int32_t allocate) override;
    int32_t GetTrackRoute(int32_t) override { return -1; }
    int32_t SetTrackRoute(int32_t, int32_t) override { return 0; }
    void SetRechannel(int32_t flag) override;
    int32_t GetTrackCount() override { return int32_t(mTrackCount); }
    int32_t AllocateVoices() override;
    WayreaveVoiceRecord* GetVoice(int32_t create) override;
    void ApplyLevels() override;
    void DisconnectSend(int32_t key, WayreaveVoiceRecord* voice) override;
    WayreaveSendSlot* ConnectSend(int32_t key, WayreaveVoiceRecord* voice) override;
    int32_t BuildChain() override;
    int32_t CreateVoice(WayreaveVoiceRecord* voice) override;
    int32_t AttachPool(uint32_t id) override;
    int32_t DetachPool(uint32_t* id) override;
    void SetPool(xj::audio::core::StreamPool* pool) override { mPool = pool; }

    // Read-only views for the library and its tests.
    xj::audio::core::StreamPool* GetPool() const { return mPool; }
    const WayreaveQueueEntry* Queue() const { return mQueue; }
    bool Loading() const { return mLoadHandle != kWayreaveNoLoad; }
    enum ChainPart : uint32_t { kPlayer = 0, kRechannel, kResample, kFirstSend, kDrySend, kFirstRoute };
    // The plug-in instance of a part of the voice's chain, null without a
    // voice.
    xj::audio::core::PlugIn* ChainInstance(ChainPart part) const {
        return Plugin(mVoices, mChainIndex[part]);
    }

private:
    WayreaveStreamedPlayer() = default;
    void PollLoad();
    void StartLoad(int32_t size);
    void FreeData();
    void DestroyFinishedVoices();
    void ClearQueue();
    void SetResampleRate();
    xj::audio::core::PlugIn* Plugin(WayreaveVoiceRecord* voice, uint8_t index) const;
    // The seek record for a position: the 16-byte entry and the byte
    // position of the segment in the file; false when the block has none.
    bool Seek(uint32_t position, const uint8_t** entry, uint32_t* bytePosition) const;

    int32_t mPoolId = -1;
    int32_t mSendLevel = 0;
    int32_t mDryLevel = 127;
    int32_t mVolume = 127;
    float mGain = 1.0f;
    int32_t mQueueLength = 1;
    int32_t mLastEntry = 0;
    int32_t mStale = 1;
    WayreaveStatus mStatus{};
    uint32_t mTrackCount = kWayreaveTracks;
    uint32_t mTracksInUse = 0;
    uint32_t mFirstRouteTrack = 0;
    int32_t* mTracks = nullptr; // the six track slots (no voices in this system)
    char mName[16] = {};
    char mPath[128] = {};
    int32_t mRate = 4096;
    int32_t mSecondRate = 4096;
    int32_t mRememberedRate = 4096;
    WayreaveQueueEntry* mQueue = nullptr;
    WayreaveVoiceRecord* mVoices = nullptr;
    xj::audio::core::VoiceEntry* mPlugins = nullptr;
    uint8_t mPluginCount = 0;
    int32_t mVoiceCount = 1;
    int32_t mSendKey = -1;
    int32_t mSendsPerVoice = 1;
    int32_t mPriority = 0;
    int32_t mChannelCount = 6;
    int32_t mRechannel = 1;
    uint8_t mChainIndex[6] = {kWayreaveNoIndex, kWayreaveNoIndex, kWayreaveNoIndex,
                              kWayreaveNoIndex, kWayreaveNoIndex, kWayreaveNoIndex};
    const uint8_t* mDefinition = nullptr;
    xj::audio::core::StreamPool* mPool = nullptr;
    uint8_t* mData = nullptr;
    uint32_t mDataSize = 0;
    uint32_t mLoadHandle = kWayreaveNoLoad;
    bool mOwnsData = false;
    float mMaxRequests = 1.0f; // SndPlayer1's creation parameter
    // Copies of the 16-byte entries handed to SndPlayer1, one ring slot per
    // play: the audio thread reads them when it runs the play command, after
    // the data block may have gone. Freed on the audio thread after the
    // voice.
    uint8_t* mHeaders = nullptr;
    uint32_t mHeaderSlots = 0;
    uint32_t mNextHeader = 0;
};
