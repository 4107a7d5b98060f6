// The streamed player: its voice chain, segment queue, levels, sends,
// status record and data block.
#include "audio/speech/music/WayreavePlayer.h"

#include "audio/engine/core/AudioCoreLock.h"
#include "audio/engine/core/StreamPool.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/Route.h"
#include "audio/engine/plugins/Send.h"
#include "audio/engine/plugins/SndPlayer1.h"
#include "audio/speech/music/WayreaveInternal.h"
#include "audio/speech/music/WayreaveVectors.h"
#include "core/Console.h"
#include "files/DataFileReport.h"

#include <climits>
#include <cstring>
#include <new>

using namespace xj::audio::core;

namespace {

// A block the audio thread may still read, freed there after the commands
// queued before it.
struct DeferredFree {
    CommandHandler mHandler;
    void* mBlock;
    // Copied from gWayreave when the record is queued, so a later change of the callback does not
    // affect blocks already waiting.
    WayreaveFreeFunction mFree;
};

// The return value is the size of the record and must match what FreeAfterCommands reserves.
uint32_t RunDeferredFree(void* record) {
    auto* c = static_cast<DeferredFree*>(record);
    if (c->mFree) c->mFree(c->mBlock);
    return sizeof(DeferredFree);
}

// Without an audio system no thread is left to read the block, so it is freed at once. With a
// system but no room in the command buffer, the block is deliberately leaked: freeing it here
// could pull it from under a play command that has not run yet.
void FreeAfterCommands(System* system, void* block) {
    if (!block) return;
    auto* c =
        system ? static_cast<DeferredFree*>(CommandBuffer::Reserve(system, sizeof(DeferredFree))) : nullptr;
    if (!c) {
        if (!system)
            WayreaveFree(block);
        else
            ConsolePrintf("Wayreave: a player's entry copies are kept: the command buffer is full\n");
        return;
    }
    c->mHandler = RunDeferredFree;
    c->mBlock = block;
    c->mFree = gWayreave.mFree;
}

// Converts without the undefined behaviour of an out-of-range cast: NaN gives 0, 3e9 gives
// INT32_MAX and -3e9 gives INT32_MIN. The fraction is cut off towards zero.
int32_t Saturate(double v) {
    if (!(v == v)) return 0;
    if (v >= double(INT32_MAX)) return INT32_MAX;
    if (v <= double(INT32_MIN)) return INT32_MIN;
    return int32_t(v);
}

// Carries a float through the integer status words and return values bit for bit; memcpy avoids
// aliasing trouble. 1.0f becomes 0x3F800000, not 1.
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// The negative mStart is what marks an entry free; Refresh and GetRemaining test nothing else.
void FreeEntry(WayreaveQueueEntry* e) {
    e->mLength = 0;
    e->mStart = -1.0f;
    e->mRemaining = 0;
    e->mNode = -1;
    e->mExtra = -1;
}

} // namespace

// The player was built by placement new in WayreaveAlloc memory, so a plain delete would hand it
// to the wrong allocator. The virtual destructor runs first, while the memory is still valid.
void WayreaveDeletePlayer(WayreavePlayer* player) {
    if (!player) return;
    player->~WayreavePlayer();
    WayreaveFree(player);
}

WayreaveStreamedPlayer* WayreaveStreamedPlayer::Create(int32_t queueLength) {
    void* memory = WayreaveAlloc(sizeof(WayreaveStreamedPlayer));
    if (!memory) return nullptr;
    auto* p = new (memory) WayreaveStreamedPlayer();
    // Keeps the length within 1 to 255: a request for 0 gives 1, a request for 1000 gives 255.
    const int32_t n = queueLength < 1 ? 1 : (queueLength > 255 ? 255 : queueLength);
    p->mQueue = static_cast<WayreaveQueueEntry*>(WayreaveAlloc(uint32_t(n) * sizeof(WayreaveQueueEntry)));
    // Two slots per queue entry and two spare, so a header copy is overwritten only after 2n + 2
    // further plays. A queue of 4 gets 10 slots, 160 bytes.
    p->mHeaderSlots = 2u * uint32_t(n) + 2u;
    p->mHeaders = static_cast<uint8_t*>(WayreaveAlloc(p->mHeaderSlots * kWayreaveEntryBytes));
    // The player is still returned when either block fails. A length of 0 makes QueueSegment
    // answer WAYR_NOROOM before it touches the queue or the ring, and makes Refresh report no
    // room.
    if (!p->mQueue || !p->mHeaders) {
        // Nothing can be queued without them.
        p->mQueueLength = 0;
    } else {
        p->mQueueLength = n;
        // The memory comes raw from the allocator, so each entry has to be marked free before
        // Refresh first walks the queue.
        for (int32_t i = 0; i < n; ++i)
            FreeEntry(&p->mQueue[i]);
    }
    // BuildChain passes the address of this member as the player plug-in's creation parameter, so
    // it must be set before the first voice is made.
    p->mMaxRequests = float(n);
    p->mStatus.mWord[5] = 1;
    return p;
}

WayreaveStreamedPlayer::~WayreaveStreamedPlayer() {
    System* system = GetAudioSystem();
    // Cancels a load still in flight before the rest of the player is taken down.
    FreeData();
    AudioCoreSystemLock lock;
    if (mPool && system) StreamPool::Release(mPool);
    mPool = nullptr;
    WayreaveFree(mQueue);
    mQueue = nullptr;
    bool hadVoice = false;
    if (mVoices) {
        for (int32_t i = 0; i < mVoiceCount; ++i)
            if (mVoices[i].mVoice) {
                hadVoice = true;
                if (system) Voice::Destroy(mVoices[i].mVoice);
            }
    }
    // The free is queued after the Voice::Destroy calls, so it runs behind the commands already in
    // the buffer, including plays that still point into the ring.
    if (hadVoice && system)
        FreeAfterCommands(system, mHeaders);
    else
        WayreaveFree(mHeaders);
    // One free covers the voice records, their send slots and the track table, which
    // AllocateVoices lays out in a single block.
    WayreaveFree(mVoices);
    WayreaveFree(mPlugins);
}

// The one gate to the chain: a missing voice, a part that was not built (index 255) and an index
// past the chain all give null. Callers can therefore ask for optional parts without checking the
// configuration first.
PlugIn* WayreaveStreamedPlayer::Plugin(WayreaveVoiceRecord* voice, uint8_t index) const {
    if (!voice || !voice->mVoice || index == kWayreaveNoIndex || index >= mPluginCount) return nullptr;
    return voice->mInstances[index];
}

// ---- Queue and status ---------------------------------------------------------

void WayreaveStreamedPlayer::ClearQueue() {
    for (int32_t i = 0; i < mQueueLength; ++i)
        FreeEntry(&mQueue[i]);
}

// Call with the audio lock held, as Refresh and GetVoice do. The record itself stays and can take
// a new voice; only its voice, instances and send connections are dropped, since they belonged to
// the destroyed voice.
void WayreaveStreamedPlayer::DestroyFinishedVoices() {
    if (!mVoices) return;
    for (int32_t i = 0; i < mVoiceCount; ++i) {
        WayreaveVoiceRecord& r = mVoices[i];
        if (!r.mVoice || r.mVoice->mState != VOICE_RELEASED) continue;
        Voice::Destroy(r.mVoice);
        r.mVoice = nullptr;
        r.mInstances = nullptr;
        // Slots left taken would make FindSend return a slot that is not connected on the next
        // voice.
        for (int32_t s = 0; s < mSendsPerVoice; ++s)
            r.mSends[s] = {-1, -1};
        // What was queued on it will not play.
        ClearQueue();
    }
}

void WayreaveStreamedPlayer::Stop() {
    WayreaveVoiceRecord* r = mVoices;
    if (!r || !r->mVoice) return;
    {
        AudioCoreSystemLock lock;
        if (PlugIn* player = Plugin(r, mChainIndex[kPlayer]))
            player->HandleEvent(SndPlayer1::EVENT_STOP, nullptr);
    }
    // Freeing the newest entry is enough to hide the whole queue: Refresh walks from entry 0 and
    // ends at the first free one. The next QueueSegment shifts this free entry to index 1, where
    // it still shuts off the older ones.
    if (mQueueLength > 0) FreeEntry(&mQueue[0]);
    mStatus.mWord[5] = 1;
    mStale = 1;
}

// Pausing is a rate of 0. Only a rate above 0 is remembered, so pausing twice does not lose it:
// 2048 goes to 0, stays 0 on the second pause, and resuming gives 2048 again.
void WayreaveStreamedPlayer::Pause(int32_t pause) {
    if (mRate > 0) mRememberedRate = mRate;
    mRate = pause ? 0 : mRememberedRate;
    SetResampleRate();
}

// Rebuilds the status record and the time left in each entry from what the player plug-in reports.
// The result is a snapshot: the getters use it until mStale is set again. It is also the place
// where a running load is polled.
void WayreaveStreamedPlayer::Refresh() {
    if (Loading()) PollLoad();
    AudioCoreSystemLock lock;
    DestroyFinishedVoices();
    WayreaveStatus& w = mStatus;
    std::memset(&w, 0, sizeof(w));
    // These defaults describe an idle player: no node, nothing left to play, and room in word 5.
    // They stand when there is no voice.
    w.mWord[0] = -1;
    w.mWord[3] = -1;
    w.mWord[4] = int32_t(FloatBits(-1.0f));
    w.mWord[5] = 1;
    WayreaveVoiceRecord* r = mVoices;
    if (PlugIn* player = Plugin(r, mChainIndex[kPlayer])) {
        float playing = 0.0f;
        double position = 0.0;
        double length = 0.0;
        player->GetParameterFloat(SndPlayer1::ATTRIBUTE_GETCURRENTREQUEST, &playing);
        player->GetParameterDouble(SndPlayer1::ATTRIBUTE_GETSAMPLEPOSITION, &position);
        player->GetParameterDouble(SndPlayer1::ATTRIBUTE_GETSAMPLELENGTH, &length);
        bool visitedAll = true;
        // The queue runs from newest to oldest, so words 0 and 9 end up describing the oldest
        // entry still live, and word 13 the sum. Example: entry 0 has handle 2 and 4000 ms, entry
        // 1 has handle 1 and is playing at 1.0 of 3.0 s. Entry 0 counts in full, entry 1 gives
        // 2000, word 9 is 2000 and word 13 is 6000.
        for (int32_t i = 0; i < mQueueLength; ++i) {
            WayreaveQueueEntry& e = mQueue[i];
            if (e.mStart < 0.0f) {
                visitedAll = false;
                break;
            }
            int32_t remaining;
            // Handles order the requests: one below the playing handle is over, the playing one
            // itself has length minus position left, and a later one has not begun.
            if (e.mStart < playing)
                remaining = 0;
            else if (e.mStart == playing)
                remaining = Saturate((length - position) * 1000.0);
            else
                remaining = int32_t(e.mLength);
            // A finished entry is freed and ends the walk, because the entries behind it were
            // queued even earlier. The freed slot counts as room.
            if (remaining < 1) {
                FreeEntry(&e);
                visitedAll = false;
                break;
            }
            e.mRemaining = remaining;
            w.mWord[13] += remaining;
            w.mWord[9] = remaining;
            w.mWord[12] = 0;
            if (e.mNode >= 0) {
                w.mWord[0] = e.mNode;
                w.mWord[2] = e.mExtra;
            }
        }
        // Room is gone only when the walk met neither a free nor a finished entry.
        if (visitedAll) w.mWord[5] = 0;
    }
    // Words 3, 4 and 6 describe the newest segment, in contrast to words 0 and 9.
    if (mQueueLength > 0) {
        w.mWord[3] = mQueue[0].mNode;
        w.mWord[4] = int32_t(FloatBits(mQueue[0].mStart));
        w.mWord[6] = int32_t(mQueue[0].mLength);
    } else {
        w.mWord[5] = 0;
    }
    mStale = 0;
}

int32_t WayreaveStreamedPlayer::GetStatus(WayreaveStatus* status) {
    if (mStale) Refresh();
    // Works on a copy, so the bar figures and the rate scaling below never get into mStatus and
    // are not applied twice.
    WayreaveStatus w = mStatus;
    const int32_t f = w.mWord[6];
    int32_t bar = f;
    int32_t beat = f;
    // Splits the length evenly over the node's bars and beats. With one segment of 8000 ms, 4 bars
    // and 4 beats per bar, a bar is 2000 ms and a beat 500 ms. Without a node or bar count, the
    // whole length stands in for both.
    if (const uint8_t* p = WayreaveMap::Node(w.mWord[0])) {
        const WayreaveNode node(p);
        if (node.Bars()) {
            bar = f / int32_t(node.Bars());
            w.mWord[7] = bar;
            if (node.BeatsPerBar()) {
                beat = f / int32_t(node.Bars() * node.BeatsPerBar());
                w.mWord[8] = beat;
            }
        }
    }
    // With 3200 ms left of those 8000, word 2 is 4800 / 500 + 1 = 10, the beat counted from 1.
    // Word 10 is 3201 % 2000 = 1201 and word 11 is 3201 % 500 = 201. The guards keep a zero bar or
    // beat from being a divisor, as when the length is shorter than the number of beats.
    w.mWord[2] = w.mWord[8] ? (f - w.mWord[9]) / w.mWord[8] + 1 : 0;
    w.mWord[10] = bar >= 1 ? (w.mWord[9] + 1) % bar : 0;
    w.mWord[11] = beat >= 1 ? (w.mWord[9] + 1) % beat : 0;
    // Scaling comes last because the divisions above need the unscaled lengths. At rate 2048 the
    // factor is 2, so 3200 ms left is reported as 6400.
    if (mRate != 4096 || mSecondRate != 4096) {
        // Times on the player's time line in real milliseconds; a player
        // that stands still has all the time in the world.
        const double factor = mRate > 0 ? (4096.0 / double(mRate)) * (double(mSecondRate) / 4096.0) : 0.0;
        for (int32_t i = 6; i <= 13; ++i)
            w.mWord[i] = factor > 0.0 ? Saturate(double(w.mWord[i]) * factor) : INT32_MAX;
    }
    *status = w;
    return 1;
}

int32_t WayreaveStreamedPlayer::HasRoom() {
    if (mStale) Refresh();
    return mStatus.mWord[5];
}

// A negative entry asks for the total over the live queue, otherwise index 0 is the newest
// segment. The times are not scaled by the rate, unlike those of GetStatus. A free or out-of-range
// entry gives WAYR_BADARG.
int32_t WayreaveStreamedPlayer::GetRemaining(int32_t entry) {
    if (mStale) Refresh();
    if (entry < 0) return mStatus.mWord[13];
    if (entry < mQueueLength && mQueue[entry].mStart >= 0.0f) return mQueue[entry].mRemaining;
    return WAYR_BADARG;
}

namespace {

// A stream file whose segments cannot be played is named once; the music of
// that stream stays silent.
void ReportStreamFile(const char* path, DataFileFault fault, const char* why) {
    if (path != nullptr && path[0] != '\0') ReportDataFileFault(path, fault, why, "the music stays silent");
}

} // namespace

// Takes the first record whose position is not below the one asked for, so the records must be in
// ascending order. Positions count 128-byte units: with records at 10 and 50, asking for 20 skips
// the first and yields byte 6400. The outputs are written only on success.
bool WayreaveStreamedPlayer::Seek(uint32_t position, const uint8_t** entry, uint32_t* bytePosition) const {
    if (!mData) return false;
    for (uint32_t at = kWayreaveSeekRecordsAt; at + kWayreaveSeekRecordBytes <= mDataSize;
         at += kWayreaveSeekRecordBytes) {
        const uint32_t number = WayreaveRead32(mData + at + 8);
        const uint32_t where = WayreaveRead32(mData + at + 12);
        // A record without a position of its own is compared by its entry number instead.
        if (where != 0 ? where < position : number < position) continue;
        // The entry number comes from the file, so it is checked in 64 bits: a huge number would
        // wrap in 32 bits and pass. The next check likewise keeps the byte position within 32
        // bits.
        if (uint64_t(number) * kWayreaveEntryBytes + kWayreaveEntryBytes > mDataSize) return false;
        if (uint64_t(where) * 128u > 0xFFFFFFFFu) return false;
        *entry = mData + number * kWayreaveEntryBytes;
        *bytePosition = where * 128u;
        return true;
    }
    return false;
}

// Starts one segment and records it as the newest queue entry. On success it returns the bits of
// the float request handle, so handle 1 comes back as 0x3F800000. The first call without a data
// block only starts the load and answers WAYR_NOTREADY; the caller has to ask again.
int32_t WayreaveStreamedPlayer::QueueSegment(int32_t node, uint32_t position, int32_t, int32_t,
                                             uint32_t lengthMs) {
    // A load under way is moved on by Refresh, not here, so retrying this call alone does not
    // complete it.
    if (Loading()) return WAYR_NOTREADY;
    if (!mData) {
        // The top bit of the definition's size word is masked off. A size of 0 lets StartLoad fall
        // back to the size of the file.
        const int32_t size = mDefinition ? int32_t(WayreaveRead32(mDefinition + 12) & 0x7FFFFFFFu) : 0;
        StartLoad(size);
        return WAYR_NOTREADY;
    }
    if (mQueueLength < 1) return WAYR_NOROOM;
    const uint8_t* entry;
    uint32_t bytePosition;
    if (!Seek(position, &entry, &bytePosition)) {
        ReportStreamFile(mPath, DataFileFault::Damaged, "its seek table names no segment");
        return WAYR_FAILED;
    }
    // SndPlayer1 reads the entry when it runs the play command, later on the
    // audio thread: it gets a copy that lives as long as the voice.
    uint8_t* header = mHeaders + (mNextHeader % mHeaderSlots) * kWayreaveEntryBytes;
    std::memcpy(header, entry, kWayreaveEntryBytes);
    if (!SndPlayer1::CheckSampleFile(header, kWayreaveEntryBytes)) {
        ReportStreamFile(mPath, DataFileFault::Damaged, "a segment's header is damaged");
        return WAYR_FAILED;
    }
    // The segment's data must start inside the file.
    if (WayreaveFileSystemVector* files = gWayreave.mFileSystem; files != nullptr) {
        // A negative size means the file system cannot tell, and the check is passed over.
        const int64_t fileSize = files->Size(mPath);
        if (fileSize >= 0 && int64_t(bytePosition) >= fileSize) {
            ReportStreamFile(mPath, DataFileFault::Damaged, "a segment lies past its end");
            return WAYR_FAILED;
        }
    }
    // The ring moves on only after the checks, so a rejected segment leaves its slot to be reused
    // by the next attempt.
    ++mNextHeader;

    // Held from finding the voice to recording the entry. GetVoice and ApplyLevels take the same
    // lock again inside, so it has to be recursive.
    AudioCoreSystemLock lock;
    WayreaveVoiceRecord* r = GetVoice(1);
    if (!r) return WAYR_NOROOM;
    SndPlayer1::PlayParams play{};
    play.startTime = 0.001;
    play.streamFileOffset = double(bytePosition);
    play.pStreamFilePath = mPath;
    play.pRamData = header;
    play.streamPoolGuid = uint32_t(mPoolId);
    play.expelMode = float(SndPlayer1::EXPELMODE_LIVE);
    // Preset to a failing value, so an event that leaves the handle alone is not mistaken for a
    // queued request.
    play.requestHandle = -1.0f;
    Plugin(r, mChainIndex[kPlayer])->HandleEvent(SndPlayer1::EVENT_PLAY, &play);
    const float result = play.requestHandle;
    // Handles start at 1; 0 means the request could not be queued.
    const bool queued = result > 0.0f;
    if (queued && mQueueLength > 0) {
        // Moves the entries from the back so that none is overwritten before it is copied. On a
        // full queue the oldest record drops out.
        for (int32_t i = mQueueLength - 1; i > 0; --i)
            mQueue[i] = mQueue[i - 1];
        mQueue[0] = {lengthMs, result, 0, node, -1};
        mLastEntry = mQueueLength - 1;
        mStatus.mWord[5] = 0;
    }
    mStale = 1;
    ApplyLevels();
    return queued ? int32_t(FloatBits(result)) : WAYR_FAILED;
}

// ---- Levels and sends ---------------------------------------------------------------

int32_t WayreaveStreamedPlayer::SetGain(float gain) {
    // Written as a negated range test so that NaN is refused as well.
    if (!(gain >= 0.0f && gain <= 1.0f)) return WAYR_BADARG;
    if (gain != mGain) {
        mGain = gain;
        ApplyLevels();
    }
    return WAYR_OK;
}

int32_t WayreaveStreamedPlayer::SetVolume(int32_t volume) {
    if (volume > 127) return WAYR_BADARG;
    if (mVolume < 0) return WAYR_FAILED;
    // An unchanged level skips the parameter write. Without a voice the value is just kept, and
    // CreateVoice applies it later.
    if (volume != mVolume) {
        mVolume = volume;
        ApplyLevels();
    }
    return WAYR_OK;
}

int32_t WayreaveStreamedPlayer::SetDryLevel(int32_t level) {
    if (level > 127) return WAYR_BADARG;
    if (mDryLevel < 0) return WAYR_FAILED;
    if (level != mDryLevel) {
        mDryLevel = level;
        ApplyLevels();
    }
    return WAYR_OK;
}

// The dry gain is the product of three factors: gain 0.5, dry level 127 and volume 64 give 0.5 *
// 1.0 * 0.504, about 0.252. Chains without a dry send, as with more than 6 channels, are left
// alone.
void WayreaveStreamedPlayer::ApplyLevels() {
    PlugIn* dry = Plugin(mVoices, mChainIndex[kDrySend]);
    if (!dry) return;
    AudioCoreSystemLock lock;
    dry->SetParameter(Send::ATTRIBUTE_SETGAIN,
                      mGain * (float(mDryLevel) / 127.0f) * (float(mVolume) / 127.0f));
}

int32_t WayreaveStreamedPlayer::SetSendLevel(int32_t key, int32_t level) {
    // Remembered even without a voice; CreateVoice replays this pair on the voice it makes.
    mSendLevel = level;
    mSendKey = key;
    if (!mVoices) return WAYR_OK;
    int32_t result = WAYR_OK;
    AudioCoreSystemLock lock;
    for (int32_t v = 0; v < mVoiceCount; ++v) {
        WayreaveVoiceRecord* r = &mVoices[v];
        if (!r->mVoice) continue;
        // A slot is allocated only for a level above 0. Silencing a key that is not connected is
        // therefore no error and takes no slot.
        WayreaveSendSlot* slot = FindSend(key, r, level > 0);
        if (!slot) {
            if (level > 0) result = WAYR_BADARG;
            continue;
        }
        slot->mLevel = level;
        // Slot s of a voice is driven by the s-th send in the chain, so the distance from the
        // first slot gives the plug-in index.
        const uint8_t index = uint8_t(mChainIndex[kFirstSend] + (slot - r->mSends));
        if (PlugIn* send = Plugin(r, index))
            send->SetParameter(Send::ATTRIBUTE_SETGAIN, mGain * float(level) / 127.0f);
        // Done after the gain has been set to silence, and it frees the slot for another key.
        if (level <= 0) DisconnectSend(key, r);
    }
    return result;
}

WayreaveSendSlot* WayreaveStreamedPlayer::FindSend(int32_t key, WayreaveVoiceRecord* voice,
                                                   int32_t allocate) {
    for (int32_t s = 0; s < mSendsPerVoice; ++s)
        if (voice->mSends[s].mKey == key) return &voice->mSends[s];
    return allocate ? ConnectSend(key, voice) : nullptr;
}

WayreaveSendSlot* WayreaveStreamedPlayer::ConnectSend(int32_t key, WayreaveVoiceRecord* voice) {
    WayreaveSendSlot* slot = nullptr;
    for (int32_t s = 0; s < mSendsPerVoice && !slot; ++s)
        if (voice->mSends[s].mKey == -1) slot = &voice->mSends[s];
    // Everything that can fail comes before the slot is written, so a failed connection leaves the
    // slot free.
    if (!slot || !gWayreave.mAudioCore) return nullptr;
    void* target = gWayreave.mAudioCore->GetSendTarget(key);
    if (!target) return nullptr;
    PlugIn* send = Plugin(voice, uint8_t(mChainIndex[kFirstSend] + (slot - voice->mSends)));
    if (!send) return nullptr;
    AudioCoreSystemLock lock;
    slot->mKey = key;
    slot->mLevel = 0;
    Send::ConnectByPointerParams connect{static_cast<SubMix*>(target)};
    send->HandleEvent(Send::EVENT_CONNECTBYPOINTER, &connect);
    // The connection starts silent; SetSendLevel raises the gain once it has the slot.
    send->SetParameter(Send::ATTRIBUTE_SETGAIN, 0.0f);
    return slot;
}

void WayreaveStreamedPlayer::DisconnectSend(int32_t key, WayreaveVoiceRecord* voice) {
    for (int32_t s = 0; s < mSendsPerVoice; ++s) {
        WayreaveSendSlot& slot = voice->mSends[s];
        if (slot.mKey != key) continue;
        if (PlugIn* send = Plugin(voice, uint8_t(mChainIndex[kFirstSend] + s))) {
            AudioCoreSystemLock lock;
            // Connecting to null detaches the send from its target before the slot is marked free.
            Send::ConnectByPointerParams none{nullptr};
            send->HandleEvent(Send::EVENT_CONNECTBYPOINTER, &none);
        }
        slot = {-1, -1};
    }
}

// 4096 is normal speed, so the limit of 16384 is four times that. Setting the rate already in
// force returns WAYR_FAILED rather than WAYR_OK.
int32_t WayreaveStreamedPlayer::SetRate(int32_t rate) {
    if (rate > 16384) return WAYR_BADARG;
    if (rate == mRate || mRate < 0) return WAYR_FAILED;
    mRate = rate;
    SetResampleRate();
    return WAYR_OK;
}

void WayreaveStreamedPlayer::SetResampleRate() {
    PlugIn* resample = Plugin(mVoices, mChainIndex[kResample]);
    if (!resample) return;
    AudioCoreSystemLock lock;
    // Turns the fixed-point rate into a ratio: 4096 gives 1.0, 2048 gives 0.5, and 0 is the pause.
    resample->SetParameter(0, float(mRate) / 4096.0f);
}

// ---- Names, data block ---------------------------------------------------------------

void WayreaveStreamedPlayer::SetName(const char* name) {
    // Clearing first and copying at most 15 characters keeps the name terminated; longer names are
    // cut, and null gives an empty one. SetPath does the same with 127.
    std::memset(mName, 0, sizeof(mName));
    if (name) std::memcpy(mName, name, strnlen(name, sizeof(mName) - 1));
}

void WayreaveStreamedPlayer::SetPath(const char* path) {
    std::memset(mPath, 0, sizeof(mPath));
    if (path) std::memcpy(mPath, path, strnlen(path, sizeof(mPath) - 1));
}

int32_t WayreaveStreamedPlayer::GetFileCount() {
    return mDefinition ? int32_t(WayreaveRead16(mDefinition + 4)) : 0;
}

// Cancels before freeing, because a running load still works on mData. A block the caller owns is
// only forgotten, not freed.
void WayreaveStreamedPlayer::FreeData() {
    if (Loading() && gWayreave.mFileSystem) gWayreave.mFileSystem->Cancel(mLoadHandle);
    mLoadHandle = kWayreaveNoLoad;
    if (mOwnsData) WayreaveFree(mData);
    mData = nullptr;
    mDataSize = 0;
    mOwnsData = false;
}

void WayreaveStreamedPlayer::StartLoad(int32_t size) {
    WayreaveFileSystemVector* files = gWayreave.mFileSystem;
    if (!files || Loading()) return;
    const int64_t fileSize = files->Size(mPath);
    if (fileSize == 0) ReportStreamFile(mPath, DataFileFault::Empty, nullptr);
    // A caller without a size gets the whole file, provided its size is known and fits in 32
    // signed bits.
    if (size <= 0) size = fileSize > 0 && fileSize <= INT32_MAX ? int32_t(fileSize) : 0;
    if (size <= 0) return;
    if (fileSize >= 0 && fileSize < size) {
        ReportStreamFile(mPath, DataFileFault::Damaged, "it is shorter than its map says");
        return;
    }
    // If Load returns a block but leaves the handle untouched, Loading stays false and the data
    // counts as ready at once.
    uint32_t handle = kWayreaveNoLoad;
    void* block = files->Load(mPath, &handle, size);
    if (!block) return;
    mData = static_cast<uint8_t*>(block);
    mDataSize = uint32_t(size);
    mOwnsData = true;
    mLoadHandle = handle;
    PollLoad();
}

// Poll gives 0 while the load runs, a negative value on failure and a positive one when done.
void WayreaveStreamedPlayer::PollLoad() {
    if (!Loading()) return;
    const int32_t r = gWayreave.mFileSystem ? gWayreave.mFileSystem->Poll(mLoadHandle, mData) : 1;
    if (r == 0) return;
    // Cleared before FreeData, which would otherwise cancel a load that has already ended.
    mLoadHandle = kWayreaveNoLoad;
    // A load that failed leaves no block; the next queueing starts another.
    if (r < 0) FreeData();
}

// A block given here stays the caller's and must outlive its use by the player. A null block with
// a size of 0 or more asks for a load from the path instead, and leaves a load already running
// undisturbed.
int32_t WayreaveStreamedPlayer::SetData(void* block, int32_t size) {
    if (size < 0) {
        FreeData();
        mData = static_cast<uint8_t*>(block);
        return WAYR_OK;
    }
    if (!block) {
        if (!Loading()) {
            FreeData();
            StartLoad(size);
        }
        return WAYR_OK;
    }
    FreeData();
    mData = static_cast<uint8_t*>(block);
    mDataSize = uint32_t(size);
    return WAYR_OK;
}

int32_t WayreaveStreamedPlayer::GetData(void** block, uint32_t* size, int32_t take) {
    if (block) *block = mData;
    if (size) *size = mDataSize;
    // Taking passes the duty to free the block to the caller, but the player goes on reading it
    // until SetData or the destructor lets go of it.
    if (take) mOwnsData = false;
    return WAYR_OK;
}

// ---- Voices ---------------------------------------------------------------------------

int32_t WayreaveStreamedPlayer::SetChannelCount(int32_t channels) {
    // Refused once voices or the chain exist, because the chain is built for this count and is not
    // rebuilt. SetSendCount has the further reason that the slots are laid out for its count.
    if (mVoices || mPlugins || channels < 1 || channels > 64) return WAYR_BADARG;
    mChannelCount = channels;
    return WAYR_OK;
}

int32_t WayreaveStreamedPlayer::SetSendCount(int32_t sends) {
    if (mVoices || mPlugins || sends < 0 || sends > 8) return WAYR_BADARG;
    mSendsPerVoice = sends;
    return WAYR_OK;
}

void WayreaveStreamedPlayer::SetRechannel(int32_t flag) {
    if (!mPlugins) mRechannel = flag ? 1 : 0;
}

int32_t WayreaveStreamedPlayer::AllocateVoices() {
    if (mVoices) return WAYR_OK;
    const uint32_t records = uint32_t(mVoiceCount) * sizeof(WayreaveVoiceRecord);
    const uint32_t sends = uint32_t(mVoiceCount * mSendsPerVoice) * sizeof(WayreaveSendSlot);
    const uint32_t tracks = kWayreaveTracks * sizeof(int32_t);
    // Records, send slots and track table share one block in that order. With 8-byte pointers, one
    // voice and one send it is 24 + 8 + 24 = 56 bytes.
    auto* block = static_cast<uint8_t*>(WayreaveAlloc(records + sends + tracks));
    if (!block) return WAYR_NOMEMORY;
    mVoices = reinterpret_cast<WayreaveVoiceRecord*>(block);
    auto* slots = reinterpret_cast<WayreaveSendSlot*>(block + records);
    for (int32_t v = 0; v < mVoiceCount; ++v) {
        mVoices[v] = {nullptr, nullptr, slots + v * mSendsPerVoice};
        for (int32_t s = 0; s < mSendsPerVoice; ++s)
            mVoices[v].mSends[s] = {-1, -1};
    }
    mTracks = reinterpret_cast<int32_t*>(block + records + sends);
    for (uint32_t t = 0; t < kWayreaveTracks; ++t)
        mTracks[t] = -1;
    return WAYR_OK;
}

// Builds the plug-in list once and keeps it for each later voice, noting in mChainIndex where each
// part sits. With the defaults the player is 0, Rechannel 1, Resample 2, the routes 3 to 8, the
// send 9 and the dry send 10.
int32_t WayreaveStreamedPlayer::BuildChain() {
    if (mPlugins) return WAYR_OK;
    System* system = GetAudioSystem();
    if (!system) return WAYR_NOROOM;
    PlugInRegistry* registry = system->GetPlugInRegistry();
    if (!registry) return WAYR_NOROOM;
    const PlugInDescriptor* player = registry->FindById(MakeFourCC('S', 'n', 'P', '1'));
    const PlugInDescriptor* rechannel = registry->FindById(MakeFourCC('R', 'c', 'h', '0'));
    const PlugInDescriptor* resample = registry->FindById(MakeFourCC('R', 's', 'p', '0'));
    const PlugInDescriptor* route = registry->FindById(MakeFourCC('R', 'o', 'u', '0'));
    if (!route) route = registry->Register(Route::GetDescriptor());
    const PlugInDescriptor* send = registry->FindById(MakeFourCC('S', 'e', 'n', '0'));
    // Above 6 channels the chain has no sends at all; their indices stay 255, and Plugin answers
    // null for them.
    const bool sends = mChannelCount <= 6;
    // A missing plug-in fails the voice; no entry is left without one.
    if (!player || (mRechannel && !rechannel) || !resample || !route || (sends && !send)) return WAYR_NOROOM;
    // Must agree with the entries written below: by default 2 + 1 + 6 + 2 = 11.
    const uint32_t count =
        2u + (mRechannel ? 1u : 0u) + kWayreaveTracks + (sends ? uint32_t(mSendsPerVoice) + 1u : 0u);
    auto* entries = static_cast<VoiceEntry*>(WayreaveAlloc(count * sizeof(VoiceEntry)));
    if (!entries) return WAYR_NOMEMORY;
    const uint8_t channels = uint8_t(mChannelCount);
    const uint8_t sendChannels = uint8_t(mChannelCount < 6 ? mChannelCount : 6);
    uint32_t n = 0;
    mChainIndex[kPlayer] = uint8_t(n);
    entries[n++] = {&mMaxRequests, player, channels};
    if (mRechannel) {
        mChainIndex[kRechannel] = uint8_t(n);
        entries[n++] = {nullptr, rechannel, channels};
    }
    mChainIndex[kResample] = uint8_t(n);
    entries[n++] = {nullptr, resample, channels};
    mChainIndex[kFirstRoute] = uint8_t(n);
    for (uint32_t t = 0; t < kWayreaveTracks; ++t)
        entries[n++] = {nullptr, route, channels};
    if (sends) {
        mChainIndex[kFirstSend] = uint8_t(n);
        for (int32_t s = 0; s < mSendsPerVoice; ++s)
            entries[n++] = {nullptr, send, sendChannels};
        mChainIndex[kDrySend] = uint8_t(n);
        entries[n++] = {nullptr, send, sendChannels};
    }
    mPlugins = entries;
    mPluginCount = uint8_t(n);
    return WAYR_OK;
}

// Expects the first voice record, since ApplyLevels and SetResampleRate work on mVoices itself.
int32_t WayreaveStreamedPlayer::CreateVoice(WayreaveVoiceRecord* voice) {
    System* system = GetAudioSystem();
    if (!system) return WAYR_NOROOM;
    const int32_t built = BuildChain();
    if (built != WAYR_OK) return built;
    AudioCoreSystemLock lock;
    PlugIn** instances = nullptr;
    Voice* v = Voice::Create(uint8_t(mPriority), mPluginCount, mPlugins, &instances, system);
    if (!v) return WAYR_NOROOM;
    v->SetName(mName);
    // The record is filled in before anything is set on the chain, because Plugin finds instances
    // through it.
    voice->mVoice = v;
    voice->mInstances = instances;
    if (PlugIn* dry = Plugin(voice, mChainIndex[kDrySend])) {
        void* output = gWayreave.mAudioCore ? gWayreave.mAudioCore->GetOutput() : nullptr;
        // Falls back to the master submix when the audio core names no output.
        if (!output) output = system->GetMasterSubMix();
        Send::ConnectByPointerParams connect{static_cast<SubMix*>(output)};
        dry->HandleEvent(Send::EVENT_CONNECTBYPOINTER, &connect);
    }
    // The new voice takes the levels, rate and send the player holds.
    ApplyLevels();
    SetResampleRate();
    if (mSendKey >= 0 && mSendLevel > 0) SetSendLevel(mSendKey, mSendLevel);
    return WAYR_OK;
}

// Sweeps finished voices first, so a released one is never handed out. Without create it returns a
// record only if its voice is live.
WayreaveVoiceRecord* WayreaveStreamedPlayer::GetVoice(int32_t create) {
    if (!GetAudioSystem()) return nullptr;
    if (!mVoices && AllocateVoices() != WAYR_OK) return nullptr;
    AudioCoreSystemLock lock;
    DestroyFinishedVoices();
    if (create && !mVoices[0].mVoice && CreateVoice(&mVoices[0]) != WAYR_OK) return nullptr;
    return mVoices[0].mVoice ? &mVoices[0] : nullptr;
}

// Holds one pool at a time; another id needs DetachPool first. QueueSegment passes the id, not the
// pointer, to the play request, so a lookup that finds no pool does not fail here.
int32_t WayreaveStreamedPlayer::AttachPool(uint32_t id) {
    if (mPoolId != -1) return WAYR_PRESENT;
    mPoolId = int32_t(id);
    mPool = StreamPool::FindByGuid(id);
    mStale = 1;
    return WAYR_OK;
}

int32_t WayreaveStreamedPlayer::DetachPool(uint32_t* id) {
    if (mPoolId == -1) return WAYR_NOTHING;
    if (id) *id = uint32_t(mPoolId);
    mPoolId = -1;
    mPool = nullptr;
    return WAYR_OK;
}
