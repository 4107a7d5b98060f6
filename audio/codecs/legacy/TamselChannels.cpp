/*
 * Plays chunked sound streams on a fixed table of channels, each living in memory its caller
 * supplies. A play is queued as a stream request plus a node on the channel's pending list; once
 * per frame the service takes chunks from the file stream, lets a header chunk set the format and
 * start voices, and submits data chunks to the channel's mixer queue. The queue answers through
 * two callbacks, which give stream blocks back and move finished plays to the free list. The
 * functions that take a channel or play id work under AudioCoreSystemLock, and the helpers they
 * share rely on that lock being held. A channel has to be opened before plays are queued on it,
 * and its memory must stay valid until it is closed.
 */
#include "audio/codecs/legacy/TamselChannels.h"

#include "audio/codecs/legacy/TamselDecode.h"
#include "audio/codecs/legacy/TamselMixer.h"
#include "audio/codecs/legacy/TamselServices.h"
#include "audio/codecs/legacy/TamselSources.h"
#include "audio/codecs/legacy/TamselSystem.h"
#include "audio/codecs/legacy/TamselTimeStretch.h"
#include "audio/engine/core/AudioCoreLock.h"
#include "audio/engine/core/System.h"

#include <cmath>
#include <cstring>

using namespace xj::core::filesys;
using xj::audio::core::SampleFormat;
using xj::audio::core::SampleInfo;
using xj::audio::core::SampleLayout;

namespace {

// Has to stay at 256 or below, because a play id carries the channel index in its low byte.
constexpr int kMaxChannels = 32;
// Bytes cleared for the channel record at the start of the caller's memory. The send levels follow
// directly, so the record must fit within this size.
constexpr uint32_t kRecordBytes = 520;
// Chunk limit for one turn while no voices are started; once they are, the free queue entries set
// the limit.
constexpr int kBlocksPerTurn = 8;
// Bounds the list walk for one position report. Samples still undistributed at that point are not
// carried over.
constexpr int kMaxPlaysPerReport = 200;
// With this cap, bytes * 1000 is at most 4,000,000,000, which still fits an unsigned 32-bit value.
constexpr uint32_t kFilledCap = 4000000;
// How often a voice group whose chains cannot be built is tried again.
constexpr int kGroupAttempts = 4;

// A null slot is free. A slot is filled as the last step of building a channel and cleared before
// its queue is unregistered, so a non-null entry is a complete channel.
TamselStreamChannel* gChannels[kMaxChannels] = {};

// Limits which slots a new channel may take. Lookups go through the whole table instead.
int ChannelSlots() {
    TamselConfig c;
    TamselGetConfig(&c);
    return c.streamCount < kMaxChannels ? c.streamCount : kMaxChannels;
}

// Gives null for an index out of range as well as for a free slot, so callers need one test for
// both.
TamselStreamChannel* Channel(int index) {
    if (index < 0 || index >= kMaxChannels) return nullptr;
    return gChannels[index];
}

// Compares pointers without reading through them, so the callbacks can test a channel pointer that
// may already have been closed.
int IndexOf(const TamselStreamChannel* ch) {
    for (int i = 0; i < kMaxChannels; ++i)
        if (gChannels[i] == ch) return i;
    return -1;
}

// Asked before the first slot is filled and after the last is cleared, to decide when the frame
// callback and the close hook come and go.
bool AnyOpen() {
    for (TamselStreamChannel* ch : gChannels)
        if (ch != nullptr) return true;
    return false;
}

// ---- Play lists ----

void Unlink(TamselPlayList& list, TamselPlayNode* node) {
    // The node must be on this very list: neither membership nor the count is checked. Its links
    // are cleared, so a loop has to read next before it calls this.
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        list.head = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        list.tail = node->prev;
    node->prev = node->next = nullptr;
    --list.count;
}

// Adding at the tail keeps the pending list in playing order, with the oldest play at the head.
void Append(TamselPlayList& list, TamselPlayNode* node) {
    node->next = nullptr;
    node->prev = list.tail;
    if (list.tail != nullptr)
        list.tail->next = node;
    else
        list.head = node;
    list.tail = node;
    ++list.count;
}

// Finished nodes go to the front, so the node freed last is the first to be reused.
void PushFront(TamselPlayList& list, TamselPlayNode* node) {
    node->prev = nullptr;
    node->next = list.head;
    if (list.head != nullptr)
        list.head->prev = node;
    else
        list.tail = node;
    list.head = node;
    ++list.count;
}

// The low byte of the id selects the channel: id 258 (0x102) is looked up on channel 2. Only
// pending plays are searched, so a finished or stopped play gives null.
TamselPlayNode* FindPlay(int32_t playId, TamselStreamChannel** owner) {
    TamselStreamChannel* ch = Channel(playId & 0xFF);
    if (ch == nullptr) return nullptr;
    for (TamselPlayNode* p = ch->pending.head; p != nullptr; p = p->next) {
        if (p->playId == playId) {
            if (owner != nullptr) *owner = ch;
            return p;
        }
    }
    return nullptr;
}

// Null for a stream the caller supplied, which is how stopping and closing leave such a stream's
// requests and lifetime alone.
Stream* OwnStream(TamselStreamChannel* ch) {
    return ch->ownStream && ch->fileStream != nullptr ? ch->fileStream->GetStream() : nullptr;
}

uint32_t Filled(TamselStreamChannel* ch) {
    Stream* s = ch->fileStream != nullptr ? ch->fileStream->GetStream() : nullptr;
    const uint32_t filled = s != nullptr ? s->GetFilledBytes() : 0;
    return filled < kFilledCap ? filled : kFilledCap;
}

// ---- Queue callbacks ----

void OnBlockRelease(void* data, void* userData) {
    auto* ch = static_cast<TamselStreamChannel*>(userData);
    if (data == nullptr || IndexOf(ch) < 0) return;
    StreamBlock* block = nullptr;
    std::memcpy(&block, static_cast<uint8_t*>(data) - 8, sizeof(block));
    if (block != nullptr) Stream::ReleaseBlock(ch->fileStream, block);
}

// Shares the played samples out over the pending plays, oldest first. With 100 and 500 samples
// queued, a report of 250 takes 100 from the first play and 150 from the second.
void OnPositionReport(int32_t, uint32_t samples, void* userData) {
    auto* ch = static_cast<TamselStreamChannel*>(userData);
    if (IndexOf(ch) < 0) return;
    uint32_t rest = samples;
    int plays = 0;
    TamselPlayNode* p = ch->pending.head;
    while (p != nullptr && rest > 0 && plays < kMaxPlaysPerReport) {
        // Retiring the node below rewrites its links, so the successor must be read first.
        TamselPlayNode* next = p->next;
        const uint32_t take = rest < p->unplayed ? rest : p->unplayed;
        p->unplayed -= take;
        p->played += take;
        rest -= take;
        // The length stays 0 until the play's header is parsed, and such a play must not count as
        // finished.
        if (p->played >= p->length && p->length != 0) {
            Unlink(ch->pending, p);
            PushFront(ch->freePlays, p);
            // Otherwise OnHeader would step on from a node that now sits on the free list. With
            // null it starts from the pending head.
            if (ch->currentPlay == p) ch->currentPlay = nullptr;
        }
        ++plays;
        p = next;
    }
}

// Reads byte by byte or through memcpy, so p may be unaligned. The second form gives a
// little-endian value on a little-endian machine.
uint32_t Read32(const uint8_t* p, bool bigEndian) {
    if (bigEndian) return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// ---- Voices ----

// Time-stretch copies come from the audio core's allocator.
void FreeInfoStretch(SampleInfo& info) {
    // The info owns its time-stretch copies until their pointers are moved elsewhere, so this must
    // run before an info is overwritten or cleared.
    xj::audio::core::FreeTimeStretchData(&info);
}

void StartVoices(TamselStreamChannel* ch) {
    // This also moves the time-stretch pointers out of currentInfo into the queue, which frees
    // them when the voices are released.
    const int handle = TamselStartVoiceGroup(ch->queue, &ch->current, &ch->currentInfo, &ch->start);
    ch->voiceHandle = handle;
    if (handle >= 0) {
        TamselVoice* main = TamselVoiceAt(handle & 0xFF);
        const int channels = ch->current.channelCount;
        for (int i = 0; i < channels && main != nullptr; ++i) {
            const int32_t slot = main->channelSlots[i];
            TamselVoice* v = TamselVoiceAt(slot);
            if (v == nullptr) continue;
            for (uint32_t b = 0; b < kTamselBusCount; ++b)
                v->sendLevels[b] = ch->sends[b];
            // The channel's own speaker volumes replace the start volume the group was given. A
            // channel without a speaker entry, as in the three- and five-channel layouts, gets
            // volume 0.
            const int entry = TamselLayoutSpeakerEntry(channels, i);
            const float volume = entry >= 0 ? ch->speakers[entry].volume : 0.0f;
            v->volume = volume;
            v->combinedGain = volume;
            TamselUpdateVoiceGains(slot);
        }
        if (ch->filter.process != nullptr) TamselAddUserFilter(handle & 0xFF, &ch->filter);
    }
    // Set even if no group could be started. voiceHandle is then negative, and its users test for
    // that before touching a voice.
    ch->state = 1;
}

// ---- The service's chunks ----

void OnHeader(TamselStreamChannel* ch, StreamBlock* block) {
    // Each header belongs to the next play in order: the one after the current play, or the oldest
    // pending one. The step is taken before parsing, so that a damaged header still uses up its
    // own play and later chunks are matched correctly.
    ch->currentPlay = ch->currentPlay != nullptr ? ch->currentPlay->next : ch->pending.head;
    TamselPlayNode* play = ch->currentPlay;
    // The parse below overwrites nextInfo, so copies still held from an earlier header are freed
    // first.
    FreeInfoStretch(ch->nextInfo);
    SampleLayout layout = {};
    uint8_t bigEndian = 0;
    // The header proper starts after the 8-byte tag and size. A chunk with nothing behind them
    // counts as a failed parse.
    const int32_t parsed =
        block->size > 8 ? xj::audio::core::ParseSampleHeader(0, block->data + 8, block->size - 8, &ch->next,
                                                             &ch->nextInfo, &layout, &bigEndian)
                        : -1;
    // From here on only the parsed results are used, so the block goes back once, ahead of the
    // different returns.
    Stream::ReleaseBlock(ch->fileStream, block);
    if (play == nullptr) return;
    if (parsed != 0) {
        // A damaged header: the play's data is given back as it arrives, so
        // the file stream keeps moving, and nothing of it is played.
        FreeInfoStretch(ch->nextInfo);
        std::memset(&ch->next, 0, sizeof(ch->next));
        play->damaged = 1;
        return;
    }
    play->damaged = 0;
    play->bigEndian = bigEndian;
    // The first data block of the play is submitted without the continuation flag; OnData sets
    // this once a block is accepted.
    play->continuation = 0;
    play->dataRate = xj::audio::core::EstimateByteRate(&ch->next);
    play->length = layout.sampleCount;
    // An identical format without time-stretch data lets the running voices carry on, so the new
    // play follows the old one in the same queue.
    if (std::memcmp(&ch->next, &ch->current, sizeof(SampleFormat)) == 0 &&
        std::memcmp(&ch->nextInfo, &ch->currentInfo, sizeof(SampleInfo)) == 0 &&
        ch->nextInfo.timeStretchData[0] == nullptr) {
        if (ch->state != 1) StartVoices(ch);
        return;
    }
    // The queue still belongs to another format. State 2 makes ServiceChannel read nothing more
    // until it has drained, and only then switch formats.
    if (ch->current.sampleRate != 0) {
        ch->state = 2;
        return;
    }
    ch->current = ch->next;
    ch->currentInfo = ch->nextInfo;
    // The time-stretch blocks now belong to the current format.
    for (auto& data : ch->nextInfo.timeStretchData)
        data = nullptr;
    if (ch->state != 1) StartVoices(ch);
    ch->state = 1;
}

// Bytes of channel data a block of `count` samples needs at least.
uint64_t MinimumBytes(uint8_t codec, uint32_t count) {
    // The 64-bit arithmetic keeps large counts from overflowing. ADPCM rounds up to whole blocks
    // of 28 samples: 100 samples need (100 + 27) / 28 = 4 blocks. For other codecs only the
    // presence of one byte is asked for.
    switch (codec) {
    case xj::audio::core::kCodecPcm16:
        return uint64_t(count) * 2;
    case xj::audio::core::kCodecAdpcm:
        return (uint64_t(count) + 27) / 28 * kTamselAdpcmBlockBytes;
    default:
        return 1;
    }
}

void OnData(TamselStreamChannel* ch, StreamBlock* block) {
    TamselPlayNode* play = ch->currentPlay;
    const uint32_t channels = ch->current.channelCount;
    const uint32_t size = block->size;
    // Six is the size of the per-channel tables. The size test covers the tag, size, count and one
    // offset per channel, so the reads below stay inside the block and size - base cannot wrap.
    if (play == nullptr || play->damaged != 0 || channels < 1 || channels > 6 || size < 12 + 4 * channels) {
        Stream::ReleaseBlock(ch->fileStream, block);
        return;
    }
    uint8_t* data = block->data;
    const bool big = play->bigEndian != 0;
    // Must be read before the block is written to: the eight bytes ahead of channel 0's samples
    // are overwritten further down. In a mono chunk with offset 0 those are bytes 8 to 15, this
    // count and the offset itself.
    const uint32_t count = Read32(data + 8, big) & 0x7FFFFFFFu;
    const uint32_t base = 12 + 4 * channels;
    TamselQueueBlock submit = {};
    bool ok = count != 0;
    for (uint32_t i = 0; i < channels && ok; ++i) {
        const uint32_t offset = Read32(data + 12 + 4 * i, big);
        // The first test keeps the subtraction in the second from wrapping. For a stereo PCM16
        // chunk of 1044 bytes with 256 samples, base is 20 and each channel needs 512 bytes, so
        // offset 512 just fits and 514 is refused.
        if (offset >= size - base || MinimumBytes(ch->current.codecType, count) > size - base - offset) {
            ok = false;
            break;
        }
        submit.data[i] = data + base + offset;
    }
    if (!ok) {
        Stream::ReleaseBlock(ch->fileStream, block);
        return;
    }
    uint8_t* first = submit.data[0];
    std::memcpy(first - 8, &block, sizeof(block));
    std::memcpy(first - 4, &play->playId, 4);
    submit.span = uint32_t(data + size - first);
    submit.countWord = count | (play->continuation != 0 ? kTamselContinuation : 0u);
    // A refused block still belongs to this function and goes back at once. An accepted one stays
    // with the queue until OnBlockRelease is called for it.
    if (TamselQueueSubmit(ch->queue, &submit) < 0) {
        Stream::ReleaseBlock(ch->fileStream, block);
        return;
    }
    // Counted only after the queue has accepted the block, because position reports subtract from
    // this figure.
    play->unplayed += count;
    play->continuation = 1;
}

// The data rate is known only after the header, so the hold starts behind the header chunk. It
// ends once and for all when preBuffer becomes 0; a buffer running low later does not bring it
// back.
bool HoldsForPreBuffer(TamselStreamChannel* ch) {
    TamselPlayNode* p = ch->currentPlay;
    if (p == nullptr || p->dataRate <= 0 || p->preBuffer == 0) return false;
    // A negative value holds the play until TamselStreamSetPreBuffer changes it.
    if (p->preBuffer < 0) return true;
    const int state = Stream::GetState(ch->fileStream);
    // Turns buffered bytes into milliseconds: 44100 bytes at 88200 bytes per second are 500 ms,
    // which satisfies a pre-buffer of 500. Stream state 2 ends the wait whatever the fill.
    if (uint64_t(Filled(ch)) * 1000 / uint32_t(p->dataRate) >= uint64_t(p->preBuffer) || state == 2) {
        p->preBuffer = 0;
        return false;
    }
    // Waiting goes on while another play could still be queued or the stream state is not 0. With
    // no free node left and state 0, the play starts with what is there.
    if (ch->freePlays.count > 0 || state != 0) return true;
    p->preBuffer = 0;
    return false;
}

void ServiceChannel(TamselStreamChannel* ch) {
    if (ch->pending.count == 0) return;
    if (ch->state == 2) {
        // Samples of the old format are still queued; switching now would cut them off.
        if (TamselQueueSampleTotal(ch->queue) > 0) return;
        // Frees what currentInfo still holds, then hands it the new copies. Clearing the pointers
        // in nextInfo leaves them a single owner, so they are not freed twice.
        FreeInfoStretch(ch->currentInfo);
        ch->current = ch->next;
        ch->currentInfo = ch->nextInfo;
        for (auto& data : ch->nextInfo.timeStretchData)
            data = nullptr;
        // Has to precede StartVoices, which resets the queue and replaces its voice handle and
        // time-stretch pointers.
        TamselStreamReleaseVoices(ch->queue);
        StartVoices(ch);
    }
    if (HoldsForPreBuffer(ch)) return;
    int n = kBlocksPerTurn;
    // Taking no more blocks than the queue has entries for leaves room for each submit. With no
    // free entry, the file stream is left untouched this turn.
    if (ch->state == 1) n = TamselQueueFreeEntries(ch->queue);
    for (int i = 0; i < n; ++i) {
        StreamBlock* block = Stream::AcquireBlock(ch->fileStream);
        if (block == nullptr) break;
        if (block->size >= 8 && std::memcmp(block->data, "SCDl", 4) == 0) {
            OnData(ch, block);
        } else if (block->size >= 8 && std::memcmp(block->data, "SCHl", 4) == 0) {
            OnHeader(ch, block);
            // Stops after a header so that the next turn checks the new play's pre-buffer and any
            // format change before its data is taken.
            break;
        } else {
            // Chunks with another tag, such as the closing SCEl, carry nothing to play but must
            // still be given back.
            Stream::ReleaseBlock(ch->fileStream, block);
        }
    }
}

// The caller holds the lock, and the channel must still be in the table, since the callbacks
// ignore a channel they cannot find there.
void StopLocked(TamselStreamChannel* ch) {
    // Comes first because it delivers outstanding queue events, and these still work on the
    // pending plays that are recycled below.
    TamselStreamReleaseVoices(ch->queue);
    ch->voiceHandle = -1;
    if (Stream* own = OwnStream(ch)) StreamDropPending(own);
    FreeInfoStretch(ch->nextInfo);
    FreeInfoStretch(ch->currentInfo);
    while (TamselPlayNode* p = ch->pending.head) {
        Unlink(ch->pending, p);
        PushFront(ch->freePlays, p);
    }
    ch->currentPlay = nullptr;
    ch->state = 0;
    // A sample rate of 0 marks the channel as having no format, so the next header starts voices
    // directly instead of waiting for a drain.
    std::memset(&ch->current, 0, sizeof(ch->current));
    std::memset(&ch->next, 0, sizeof(ch->next));
    std::memset(&ch->currentInfo, 0, sizeof(ch->currentInfo));
    std::memset(&ch->nextInfo, 0, sizeof(ch->nextInfo));
}

// A non-zero rate doubles as the mark that the fade node is linked; resetting it keeps the node
// from being unlinked twice.
void CancelFade(TamselSpeakerEntry& e) {
    if (e.fadeRate != 0.0f) {
        TamselUnlinkServiceNode(&e.fade);
        e.fadeRate = 0.0f;
    }
}

int32_t RoundMs(float f, uint32_t samples) {
    return int32_t(std::lround(f * float(samples)));
}

} // namespace

// ---- Layouts ----------------------------------------------------------------------------------------

int TamselLayoutSpeakerEntry(int channels, int channel) {
    // Rows are channel counts, columns are channels, and -1 means no entry. In the six-channel
    // layout channel 0 maps to entry 1 and channel 1 to entry 0.
    static const int8_t kEntries[7][6] = {
        {-1, -1, -1, -1, -1, -1}, {0, -1, -1, -1, -1, -1},  {1, 2, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1},
        {1, 2, 3, 4, -1, -1},     {-1, -1, -1, -1, -1, -1}, {1, 0, 2, 3, 4, 5}};
    if (channels < 0 || channels > 6 || channel < 0 || channel >= 6) return -1;
    return kEntries[channels][channel];
}

// The inverse lookup: for six channels, entry 0 gives channel 1. The test on entry keeps -1 from
// matching an unused column.
int TamselLayoutChannelOfEntry(int channels, int entry) {
    for (int i = 0; i < 6; ++i)
        if (TamselLayoutSpeakerEntry(channels, i) == entry && entry >= 0) return i;
    return -1;
}

TamselStreamStart TamselDefaultStreamStart() {
    TamselStreamStart start;
    TamselDefaultStartRecord(&start);
    return start;
}

TamselStreamChannel* TamselStreamChannelAt(int channel) {
    return Channel(channel);
}

// ---- Open and close ---------------------------------------------------------------------------------

int TamselStreamOpen(const TamselStreamStart* start, int plays, int queueEntries, void* memory,
                     uint32_t memoryBytes, StreamPort* fileStream, bool useGiven, uint32_t bufferOption) {
    if (!TamselIsRunning()) return kTamselNotStartedCode;
    // The record and the stream buffer are laid directly into this memory, hence the alignment and
    // size conditions. They are checked before anything is written.
    if (start == nullptr || memory == nullptr || plays < 1 || queueEntries < 2 ||
        reinterpret_cast<uintptr_t>(memory) % 16 != 0 ||
        memoryBytes < TamselStreamMemorySize(plays, queueEntries) || (useGiven && fileStream == nullptr))
        return kTamselNoVoiceCode;
    int index = -1;
    TamselStreamChannel* ch = nullptr;
    {
        AudioCoreSystemLock lock;
        const int slots = ChannelSlots();
        for (int i = 0; i < slots; ++i) {
            if (gChannels[i] == nullptr) {
                index = i;
                break;
            }
        }
        if (index < 0) return kTamselNoVoiceCode;
        auto* bytes = static_cast<uint8_t*>(memory);
        std::memset(bytes, 0, kRecordBytes);
        ch = reinterpret_cast<TamselStreamChannel*>(bytes);
        // Running offset into the caller's memory: the record, the send levels, the play nodes,
        // the queue, then the channel's own stream in whatever remains.
        uint32_t at = kRecordBytes;
        ch->sends = reinterpret_cast<float*>(bytes + at);
        at += 4 * kTamselBusCount;
        auto* nodes = reinterpret_cast<TamselPlayNode*>(bytes + at);
        std::memset(static_cast<void*>(nodes), 0, sizeof(TamselPlayNode) * size_t(plays));
        for (int i = 0; i < plays; ++i)
            Append(ch->freePlays, &nodes[i]);
        at += 40u * uint32_t(plays);
        const uint32_t queueBytes = 32u * uint32_t(queueEntries) + kTamselQueueHeaderBytes;
        // The channel is not in the table yet, so a callback arriving before the slot is filled is
        // ignored.
        const int queue =
            TamselRegisterStreamQueue(OnBlockRelease, OnPositionReport, ch, bytes + at, queueBytes);
        if (queue < 0) return queue;
        ch->queue = queue;
        at += queueBytes;
        // Rounds up to a multiple of 16 for the stream buffer: 1001 becomes 1008.
        at = (at + 15u) & ~15u;
        if (useGiven) {
            ch->fileStream = fileStream;
            ch->ownStream = 0;
        } else {
            // The comparison guards the unsigned subtraction in the size argument, which would
            // wrap if nothing were left.
            Stream* own = at < memoryBytes ? Stream::Create(plays + 2, bytes + at, memoryBytes - at,
                                                            bufferOption, TamselStreamChunkSize, nullptr)
                                           : nullptr;
            // The queue lies in memory that returns to the caller on failure, so it has to be
            // unregistered first.
            if (own == nullptr) {
                TamselUnregisterStreamQueue(queue);
                return kTamselNoVoiceCode;
            }
            ch->fileStream = own;
            ch->ownStream = 1;
        }
        ch->sequence = 0;
        ch->voiceHandle = -1;
        ch->start = *start;
        for (uint32_t b = 0; b < kTamselBusCount; ++b)
            ch->sends[b] = float(start->sendLevel) / 127.0f;
        for (TamselSpeakerEntry& e : ch->speakers)
            e.volume = float(start->volume) / 127.0f;
        // Tested before the slot is filled, so the service and the hook are registered once, by
        // the first channel.
        if (!AnyOpen()) {
            TamselAddFrameCallback(TamselStreamService);
            TamselSetCloseStreamsHook(TamselStreamCloseAll);
        }
        gChannels[index] = ch;
        if (Stream* own = OwnStream(ch)) StreamSetRefillThreshold(own, StreamGetFreeSpace(own) / 3);
    }
    // Takes the lock itself and gives a new channel the same idle state as a stopped one.
    TamselStreamStop(index);
    return index;
}

int TamselStreamOpenOnFileStream(StreamPort* fileStream, const TamselStreamStart* start, int plays,
                                 int queueEntries, void* memory, uint32_t memoryBytes) {
    return TamselStreamOpen(start, plays, queueEntries, memory, memoryBytes, fileStream, true, 0);
}

// The channel stays open and can take new plays; ids handed out earlier are no longer found.
int TamselStreamStop(int channel) {
    if (!TamselIsRunning()) return kTamselNotStartedCode;
    AudioCoreSystemLock lock;
    TamselStreamChannel* ch = Channel(channel);
    if (ch == nullptr) return kTamselBadHandleCode;
    StopLocked(ch);
    return 0;
}

int TamselStreamClose(int channel) {
    if (!TamselIsRunning()) return kTamselNotStartedCode;
    Stream* destroy = nullptr;
    {
        AudioCoreSystemLock lock;
        TamselStreamChannel* ch = Channel(channel);
        if (ch == nullptr) return kTamselBadHandleCode;
        // Done while the slot is still filled, so that block releases raised by the stop reach the
        // file stream.
        StopLocked(ch);
        // The fade nodes lie inside the channel's memory, which the caller may reuse after
        // closing, so none may stay linked.
        for (TamselSpeakerEntry& e : ch->speakers)
            CancelFade(e);
        gChannels[channel] = nullptr;
        if (!AnyOpen()) {
            TamselRemoveFrameCallback(TamselStreamService);
            TamselSetCloseStreamsHook(nullptr);
        }
        TamselUnregisterStreamQueue(ch->queue);
        destroy = OwnStream(ch);
    }
    // Destroyed after the lock is left, when neither the table nor a queue refers to the channel
    // any more.
    if (destroy != nullptr) Stream::Destroy(destroy);
    return 0;
}

// Each close takes the lock for itself, and the last one also clears the hook that leads here.
void TamselStreamCloseAll() {
    for (int i = 0; i < kMaxChannels; ++i)
        if (gChannels[i] != nullptr) TamselStreamClose(i);
}

// ---- Plays ------------------------------------------------------------------------------------------

int TamselStreamQueue(int channel, int32_t preBufferMs, const void* nameOrSource, uint32_t offsetOrRequest,
                      int mode) {
    if (!TamselIsRunning()) return kTamselNotStartedCode;
    AudioCoreSystemLock lock;
    TamselStreamChannel* ch = Channel(channel);
    if (ch == nullptr) return kTamselBadHandleCode;
    // Checked before a request is made, so no stream request is left without a node to play it.
    if (ch->freePlays.count == 0) return kTamselNoPlayNode;
    Stream* stream = ch->fileStream != nullptr ? ch->fileStream->GetStream() : nullptr;
    // The offset is sign-extended to 64 bits, so values from 0x80000000 up turn into very large
    // offsets.
    const uint64_t offset = uint64_t(int64_t(int32_t(offsetOrRequest)));
    uint32_t request = 0;
    switch (mode) {
    case 0:
        if (stream != nullptr && nameOrSource != nullptr)
            request = OpenStream(stream, static_cast<const char*>(nameOrSource), nullptr, offset,
                                 TamselStreamChunkSize, nullptr);
        break;
    case 1:
        if (stream != nullptr && nameOrSource != nullptr)
            request = StreamQueueFile(stream, const_cast<File*>(static_cast<const File*>(nameOrSource)),
                                      offset, TamselStreamChunkSize, nullptr);
        break;
    case 2:
        // The request is already on the stream; here the argument is its number, not an offset.
        request = offsetOrRequest;
        break;
    default:
        break;
    }
    if (request == 0) return kTamselRequestRefused;
    ch->lastRequest = request;
    TamselPlayNode* play = ch->freePlays.head;
    Unlink(ch->freePlays, play);
    // Recycled nodes keep old counts and flags. Clearing also wipes the links, so it has to happen
    // between the two lists.
    std::memset(static_cast<void*>(play), 0, sizeof(*play));
    Append(ch->pending, play);
    play->request = request;
    // Steps of 256 leave the low byte free for the channel: the first play on channel 3 gets 256 |
    // 3 = 259. After 0x7FFFFF00 the next step would pass INT32_MAX, so the sequence returns to 0
    // and ids stay non-negative.
    const int64_t sequence = int64_t(ch->sequence) + 256;
    ch->sequence = sequence > INT32_MAX ? 0 : int32_t(sequence);
    play->playId = channel | ch->sequence;
    // Stored in 16 bits, so a wait can be 32767 ms at most; 0 means no wait.
    play->preBuffer = int16_t(preBufferMs);
    return play->playId;
}

int TamselStreamQueueRequest(int channel, int32_t preBufferMs, uint32_t request) {
    return TamselStreamQueue(channel, preBufferMs, nullptr, request, 2);
}

int TamselStreamSetPreBuffer(int32_t playId, int32_t ms) {
    if (!TamselIsRunning()) return kTamselNotStartedCode;
    AudioCoreSystemLock lock;
    TamselPlayNode* play = FindPlay(playId, nullptr);
    if (play == nullptr) return kTamselBadHandleCode;
    play->preBuffer = int16_t(ms);
    return 0;
}

// ---- Settings and status ------------------------------------------------------------------------------

int TamselStreamSetVolume(int channel, int entry, float volume) {
    if (!TamselIsRunning()) return kTamselNotStartedCode;
    AudioCoreSystemLock lock;
    TamselStreamChannel* ch = Channel(channel);
    if (ch == nullptr || entry < -1 || entry > 5) return kTamselBadHandleCode;
    for (int e = 0; e < 6; ++e) {
        if (entry != -1 && e != entry) continue;
        // Kept in the channel as well as in the voices, because StartVoices reads it for each
        // later group. The fade is cancelled so that the new volume stands.
        ch->speakers[e].volume = volume;
        CancelFade(ch->speakers[e]);
    }
    TamselVoice* main = ch->voiceHandle >= 0 && TamselVoiceHandleValid(ch->voiceHandle)
                            ? TamselVoiceAt(ch->voiceHandle & 0xFF)
                            : nullptr;
    // Not an error: the stored volume applies when voices start.
    if (main == nullptr) return 0;
    const int channels = ch->current.channelCount;
    for (int i = 0; i < channels && i < 6; ++i) {
        // Entry -1 reaches every channel. Otherwise the entry is mapped back to its channel, so
        // entry 1 in stereo changes channel 0.
        if (entry != -1 && TamselLayoutChannelOfEntry(channels, entry) != i) continue;
        const int32_t slot = main->channelSlots[i];
        TamselVoice* v = TamselVoiceAt(slot);
        if (v == nullptr) continue;
        v->fadeRate = 0.0f;
        if (v->volume != volume) {
            v->volume = volume;
            v->combinedGain = volume;
        }
        TamselUpdateVoiceGains(slot);
    }
    return 0;
}

int TamselSetStreamPitchScale(int channel, uint32_t scale) {
    if (!TamselIsRunning()) return kTamselNotStartedCode;
    AudioCoreSystemLock lock;
    TamselStreamChannel* ch = Channel(channel);
    if (ch == nullptr) return kTamselBadHandleCode;
    // 4096 is unity, since the scale is applied as a product shifted right by 12; the limit is
    // therefore four times the pitch. The value is stored for later groups too.
    if (scale > 16384) scale = 16384;
    ch->start.pitchScale = uint16_t(scale);
    if (ch->voiceHandle >= 0) TamselSetVoicePitchScale(ch->voiceHandle, uint16_t(scale));
    return 0;
}

int TamselStreamGetStatus(int channel, TamselStreamStatus* out) {
    if (out != nullptr) *out = TamselStreamStatus{};
    if (!TamselIsRunning()) return kTamselNotStartedCode;
    AudioCoreSystemLock lock;
    TamselStreamChannel* ch = Channel(channel);
    if (ch == nullptr || out == nullptr) return kTamselBadHandleCode;
    out->pendingPlays = ch->pending.count;
    TamselPlayNode* oldest = ch->pending.head;
    if (oldest == nullptr) return 0;
    out->oldestPlayId = oldest->playId;
    if (ch->current.sampleRate != 0) {
        const int32_t total = TamselQueueSampleTotal(ch->queue);
        out->bufferedMs = total > 0 ? int32_t(int64_t(total) * 1000 / ch->current.sampleRate) : 0;
    }
    // With nothing queued in the mixer, the estimate comes from unread stream bytes and the oldest
    // play's byte rate.
    if (out->bufferedMs == 0 && oldest->dataRate > 0)
        out->bufferedMs = int32_t(uint64_t(Filled(ch)) * 1000 / uint32_t(oldest->dataRate));
    return 0;
}

int TamselStreamGetPlayStatus(int32_t playId, TamselPlayStatus* out) {
    if (out != nullptr) *out = TamselPlayStatus{};
    if (!TamselIsRunning()) return kTamselNotStartedCode;
    if (out == nullptr) return kTamselBadHandleCode;
    AudioCoreSystemLock lock;
    TamselStreamChannel* ch = nullptr;
    TamselPlayNode* play = FindPlay(playId, &ch);
    // State 3 covers each id that is not pending, whether it finished, was stopped or was never
    // handed out.
    if (play == nullptr) {
        out->state = 3;
        return 0;
    }
    if (play->unplayed == 0 && play->played == 0) return 0;
    const bool oldest = play == ch->pending.head;
    out->state = oldest ? 2 : 1;
    // The oldest play is measured at the current format's rate, a later one at that of the most
    // recently parsed header. A rate of 0 leaves the times at 0.
    const uint16_t rate = oldest ? ch->current.sampleRate : ch->next.sampleRate;
    if (rate == 0) return 0;
    const float f = 1000.0f / float(rate);
    out->playedMs = RoundMs(f, play->played);
    // The comparison avoids an unsigned wrap when more samples were played than the header
    // announced.
    out->remainingMs = RoundMs(f, play->length > play->played ? play->length - play->played : 0);
    out->queuedMs = RoundMs(f, play->unplayed);
    return 0;
}

// ---- The service ------------------------------------------------------------------------------------

void TamselStreamService() {
    AudioCoreSystemLock lock;
    for (TamselStreamChannel* ch : gChannels)
        if (ch != nullptr) ServiceChannel(ch);
}

// Cuts the stream into blocks. The size at byte 4 includes the 8 header bytes, and *blockSize is
// written only when a block is ready.
int TamselStreamChunkSize(uint8_t* chunk, uint32_t available, StreamRead* read, void*, ChunkTest accept,
                          void* acceptData, uint32_t* blockSize) {
    if (available < 8 || chunk == nullptr) return kParseWait;
    if (accept != nullptr && !accept(chunk, acceptData)) return kParseWait;
    uint32_t size;
    std::memcpy(&size, chunk + 4, 4);
    // A size that no chunk can have, or a chunk the read can never complete,
    // ends the play: what is left of it is cut as one last block, which the
    // channel gives back.
    if (size < 8 || (available < size && read != nullptr && StreamReadAtEnd(read))) {
        *blockSize = available;
        // For example, a chunk of 200 bytes with 100 available waits while the read goes on, but
        // becomes a last block of 100 once the read is at its end.
        return kParseLast;
    }
    if (available < size) return kParseWait;
    *blockSize = size;
    return std::memcmp(chunk, "SCEl", 4) == 0 ? kParseLast : kParseBlock;
}

// ---- Voice groups -----------------------------------------------------------------------------------

namespace {

// On failure the chains built so far are left in place; the caller releases the voices of the
// whole group.
bool BuildGroupChains(int32_t mainSlot, uint16_t ratio, int16_t lowpass, uint16_t highpass,
                      struct TamselStreamQueue* q, const SampleInfo* info) {
    TamselVoice* main = TamselVoiceAt(mainSlot);
    const int channels = main->channelCount;
    for (int i = 0; i < channels; ++i) {
        const int32_t slot = main->channelSlots[i];
        if (!TamselCreateVoiceNodes(slot, main->codecType, kTamselStreamed, nullptr, nullptr,
                                    q->timeStretchData[i], q->timeStretchBytes[i], channels, 0, -1, -1,
                                    info->headerRevision, i))
            return false;
        TamselVoiceUpdateSpeakerGains(slot);
    }
    TamselSetVoiceResample(mainSlot);
    for (int i = 0; i < channels; ++i) {
        TamselMixerVoice* m = TamselMixerVoiceAt(main->channelSlots[i]);
        if (m != nullptr && m->timeStretchNode != nullptr)
            reinterpret_cast<TamselStretchNode*>(m->timeStretchNode)->rate = float(ratio) / 4096.0f;
    }
    TamselSetSlotLowpassHz(mainSlot, lowpass);
    for (int i = 0; i < channels; ++i)
        TamselSetVoiceHighpass(main->channelSlots[i], highpass);
    // Started in a pass of their own, so no channel runs before the chains and filters of the
    // whole group are set.
    for (int i = 0; i < channels; ++i)
        TamselStartVoiceState(main->channelSlots[i]);
    return true;
}

} // namespace

int TamselStartVoiceGroup(int queue, const SampleFormat* format, SampleInfo* info,
                          const TamselStreamStart* start) {
    if (!TamselIsRunning()) return kTamselNotStartedCode;
    struct TamselStreamQueue* q = TamselQueueAt(queue);
    const int channels = format->channelCount;
    if (q == nullptr || channels < 1 || channels > 6) return kTamselBadHandleCode;
    uint16_t ratio = start->stretch;
    // Keeps the stretch rate between 0.5 and 2.0, as 4096 stands for 1.0.
    ratio = ratio < 2048 ? 2048 : ratio > 8192 ? 8192 : ratio;
    TamselQueueReset(queue);
    q->format = *format;
    q->channelCount = uint8_t(channels);
    // Ownership of the time-stretch buffers moves to the queue even if no group can be built;
    // TamselStreamReleaseVoices frees them.
    for (int i = 0; i < 6; ++i) {
        q->timeStretchData[i] = info->timeStretchData[i];
        q->timeStretchBytes[i] = info->timeStretchLengths[i];
        info->timeStretchData[i] = nullptr;
        info->timeStretchLengths[i] = 0;
    }
    // Only a failed chain build is tried again; when no voices can be allocated, the loop ends at
    // once.
    for (int attempt = 0; attempt < kGroupAttempts; ++attempt) {
        int32_t handle = -1;
        if (TamselAllocVoices(channels, 101, &handle, 0, TamselVoiceCount()) < 0) break;
        const int32_t mainSlot = handle & 0xFF;
        TamselVoice* main = TamselVoiceAt(mainSlot);
        int highest = 0;
        // Picks the channel in the highest slot: slots 5, 9 and 7 make it channel 1.
        for (int i = 1; i < channels; ++i)
            if (main->channelSlots[i] > main->channelSlots[highest]) highest = i;
        q->reportingChannel = uint8_t(highest);
        main->handle = handle;
        main->sampleRate = format->sampleRate;
        main->codecType = format->codecType;
        main->channelCount = uint8_t(channels);
        main->group = 0;
        main->groupLeader = 0;
        main->pitchWobble = nullptr;
        main->basePitch = int16_t(info->wordA);
        main->pitchScale = start->pitchScale;
        main->sendByte = start->sendLevel;
        main->sendLevels[0] = float(start->sendLevel) / 127.0f;
        const float volume = float(start->volume) / 127.0f;
        main->pitchRatio = uint16_t(TamselCentsToRatio(main->basePitch));
        // Both factors have 12 fraction bits: 4096 * 8192 >> 12 = 8192, twice the base rate.
        const uint16_t effective = uint16_t((uint32_t(main->pitchRatio) * main->pitchScale) >> 12);
        for (int i = 0; i < channels; ++i) {
            TamselVoice* v = TamselVoiceAt(main->channelSlots[i]);
            v->subVolume = int8_t(start->subVolume);
            v->volumeByte = int8_t(info->byteC);
            v->volume = volume;
            v->combinedGain = volume;
            v->fadeRate = 0.0f;
            // One segment with step 0 and the longest tick count holds the envelope level
            // constant.
            v->envelopeLevel = 0x7F0000;
            v->envelopeStep = 0;
            v->envelopeTicksLeft = 0x7FFFFFFF;
            v->envelopeSegments = 1;
            v->envelopeIndex = 0;
            v->envelope = nullptr;
            v->volumeWobble = nullptr;
            v->extraChannel = i == 5 ? 1 : 0;
            v->effectiveRatio = effective;
            const uint16_t base =
                channels == 1 ? uint16_t(start->azimuth) : uint16_t(TamselLayoutAzimuth(channels, i) * 256u);
            // The difference is taken modulo 65536, so it survives wrap-around: 0x0100 - 0xFF00
            // gives 0x0200.
            const int16_t offset = int16_t(uint16_t(info->azimuths[i]) - TamselOffsetBase(channels, i));
            v->azimuthOffsets[i] = offset;
            v->azimuth = uint16_t(base + uint16_t(offset));
        }
        main->effectiveRatio = effective;
        q->voiceHandle = handle;
        if (BuildGroupChains(mainSlot, ratio, start->lowpass, start->highpassHz, q, info)) return handle;
        // Each slot of the failed group is released before the next attempt allocates again.
        int32_t slots[6];
        const int n = TamselVoiceChannelSlots(mainSlot, slots);
        for (int i = 0; i < n; ++i) {
            TamselReleaseVoiceState(slots[i]);
            TamselOnVoiceFinished(slots[i]);
        }
    }
    q->voiceHandle = kTamselNoVoiceCode;
    return kTamselNoVoiceCode;
}

int TamselStreamReleaseVoices(int queue) {
    if (!TamselIsRunning()) return kTamselNotStartedCode;
    struct TamselStreamQueue* q = TamselQueueAt(queue);
    if (q == nullptr) return kTamselBadHandleCode;
    // The order matters: the voices stop first, then the queue gives up its blocks, then the
    // callbacks run, and the time-stretch buffers the voices were built on are freed last. A
    // negative handle means there is no voice to stop.
    if (q->voiceHandle >= 0) TamselStopVoice(q->voiceHandle);
    TamselQueueReleaseAll(queue);
    TamselDeliverQueueEvents();
    q->voiceHandle = -1;
    xj::audio::core::System* system = GetAudioSystem();
    for (int i = 0; i < 6; ++i) {
        if (q->timeStretchData[i] != nullptr && system != nullptr) system->Free(q->timeStretchData[i]);
        q->timeStretchData[i] = nullptr;
        q->timeStretchBytes[i] = 0;
    }
    return 0;
}
