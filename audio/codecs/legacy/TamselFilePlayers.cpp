#include "audio/codecs/legacy/TamselFilePlayers.h"

#include "audio/codecs/legacy/TamselChannels.h"
#include "audio/codecs/legacy/TamselMixer.h"
#include "audio/codecs/legacy/TamselQueue.h"
#include "audio/codecs/legacy/TamselService.h"
#include "audio/codecs/legacy/TamselSystem.h"
#include "audio/engine/core/AudioCoreLock.h"

#include <cmath>
#include <cstring>

using xj::audio::core::SampleFormat;
using xj::audio::core::SampleInfo;
using xj::core::filesys::Stream;
using xj::core::filesys::StreamBlock;
using xj::core::filesys::StreamPort;
using xj::core::filesys::StreamRead;

namespace {

constexpr uint32_t kDecodeBuffers = 4;
constexpr uint32_t kDecodeBufferBytes = 4096;
constexpr uint32_t kPcmQueueEntries = 12;
constexpr uint32_t kMp3QueueEntries = 10;
constexpr uint32_t kMp3HeldFrames = 10;
constexpr uint32_t kMp3StreamQueueEntries = 11;

constexpr uint32_t QueueBytes(uint32_t entries) {
    return kTamselQueueHeaderBytes + kTamselQueueEntryBytes * entries;
}

int32_t Nearest(float x) {
    if (!(x == x)) return 0;
    return int32_t(std::lround(x));
}

uint8_t Byte127(float x) {
    const int32_t v = Nearest(x * 127.0f);
    return uint8_t(v < 0 ? 0 : v > 127 ? 127 : v);
}

uint16_t PitchScale(float pitch) {
    const int32_t v = Nearest(pitch * 4096.0f);
    return uint16_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
}

// The stream start record from the player parameters.
TamselStartRecord StartRecord(const TamselPlayerParams* p) {
    TamselStartRecord r = TamselDefaultStreamStart();
    if (p == nullptr) return r;
    r.volume = Byte127(p->volume);
    r.pitchScale = PitchScale(p->pitch);
    r.subVolume = Byte127(p->subVolume);
    const int32_t low = Nearest(p->lowpass);
    r.lowpass = int16_t(low < -1 ? -1 : low > 0x7FFF ? 0x7FFF : low);
    const int32_t high = Nearest(p->highpass);
    r.highpassHz = uint16_t(high < 0 ? 0 : high > 0xFFFF ? 0xFFFF : high);
    r.sendLevel = p->sendLevels ? Byte127(p->sendLevels[0]) : 0;
    return r;
}

uint16_t Big16(const uint8_t* b) {
    return uint16_t(b[0] << 8 | b[1]);
}
uint32_t Big32(const uint8_t* b) {
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}
uint16_t Little16(const uint8_t* b) {
    return uint16_t(b[0] | b[1] << 8);
}
uint32_t Little32(const uint8_t* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// ---- Sample converters ----

struct Converter;
struct ConverterOperations {
    int (*setSource)(Converter* c, const uint8_t* data, uint32_t bytes, uint32_t frames);
    uint32_t (*convert)(Converter* c, int16_t* const* destinations, uint32_t frames);
    void (*setChannelCount)(Converter* c, uint32_t channels);
    void (*destroy)(Converter* c);
};

struct Converter {
    const ConverterOperations* operations;
    const uint8_t* source;
    int16_t* lastDestination;
    uint32_t framesLeft;
    uint32_t sourceBytes;
    uint32_t channelCount;
};

int SetSource(Converter* c, const uint8_t* data, uint32_t bytes, uint32_t frames) {
    if (data == nullptr || c->framesLeft != 0) return -1;
    c->source = data;
    c->sourceBytes = bytes;
    c->framesLeft = frames;
    return 0;
}

void SetChannelCount(Converter* c, uint32_t channels) {
    c->channelCount = channels;
}

void DestroyConverter(Converter* c) {
    TamselFreeHook(c);
}

// One sample of each kind to signed 16 bits; Width is the bytes it takes.
struct Aiff8 {
    static constexpr uint32_t kWidth = 1;
    static int16_t Read(const uint8_t* b) { return int16_t(int8_t(b[0]) * 256); }
};
struct Wave8 {
    static constexpr uint32_t kWidth = 1;
    static int16_t Read(const uint8_t* b) { return int16_t((int32_t(b[0]) - 128) * 256); }
};
struct Aiff16 {
    static constexpr uint32_t kWidth = 2;
    static int16_t Read(const uint8_t* b) { return int16_t(Big16(b)); }
};
struct Wave16 {
    static constexpr uint32_t kWidth = 2;
    static int16_t Read(const uint8_t* b) { return int16_t(Little16(b)); }
};
struct Aiff24 {
    static constexpr uint32_t kWidth = 3;
    static int16_t Read(const uint8_t* b) { return int16_t(Big16(b)); }
};
struct Wave24 {
    static constexpr uint32_t kWidth = 3;
    static int16_t Read(const uint8_t* b) { return int16_t(Little16(b + 1)); }
};

// De-interleaves up to `frames` frames (at most the frames left, and no
// byte past the source) into the channels' destinations.
template <class Kind> uint32_t Convert(Converter* c, int16_t* const* destinations, uint32_t frames) {
    const uint32_t frameBytes = Kind::kWidth * c->channelCount;
    uint32_t n = frames < c->framesLeft ? frames : c->framesLeft;
    if (frameBytes == 0) return 0;
    if (n > c->sourceBytes / frameBytes) n = c->sourceBytes / frameBytes;
    const uint8_t* s = c->source;
    for (uint32_t f = 0; f < n; ++f)
        for (uint32_t ch = 0; ch < c->channelCount; ++ch, s += Kind::kWidth)
            destinations[ch][f] = Kind::Read(s);
    c->source = s;
    c->sourceBytes -= n * frameBytes;
    c->framesLeft -= n;
    if (c->channelCount) c->lastDestination = destinations[c->channelCount - 1] + n;
    return n;
}

template <class Kind> const ConverterOperations* OperationsOf() {
    static const ConverterOperations kOps = {SetSource, Convert<Kind>, SetChannelCount, DestroyConverter};
    return &kOps;
}

Converter* MakeConverter(bool wave, uint32_t bytesPerSample, uint32_t channels) {
    const ConverterOperations* ops = nullptr;
    switch (bytesPerSample) {
    case 1:
        ops = wave ? OperationsOf<Wave8>() : OperationsOf<Aiff8>();
        break;
    case 2:
        ops = wave ? OperationsOf<Wave16>() : OperationsOf<Aiff16>();
        break;
    case 3:
        ops = wave ? OperationsOf<Wave24>() : OperationsOf<Aiff24>();
        break;
    default:
        return nullptr;
    }
    auto* c = static_cast<Converter*>(TamselAllocHook(sizeof(Converter)));
    if (c == nullptr) return nullptr;
    *c = {ops, nullptr, nullptr, 0, 0, 0};
    ops->setChannelCount(c, channels);
    return c;
}

} // namespace

// ---- Players ----

struct TamselFilePlayer {
    const TamselPlayerOperations* operations;
    uint32_t sourceRead; // PCM: source bytes converted; MP3: the next frame's offset
    uint32_t samplesSubmitted;
    uint32_t blocksSubmitted;
    int32_t state;
    uint8_t paused;
    uint8_t mp3;
    const TamselPlayerParams* params;
    TamselStartRecord start;
    SampleInfo info;
    SampleFormat format;
    uint32_t sourceLeft;
    uint32_t sourceSize;
    const uint8_t* source; // the sample data (PCM) or the whole image (MP3)
    int32_t queue;
    int32_t voiceHandle;
    // PCM
    Converter* converter;
    uint16_t channels;
    uint16_t bytesPerSample;
    uint32_t sampleFrames;
    uint32_t blockSize;
    uint8_t* decodeBuffers[kDecodeBuffers];
    uint8_t inFlight[kDecodeBuffers];
    uint8_t* decodeMemory;
    // MP3
    uint32_t frameBytes;
    uint32_t frameSamples;
    uint32_t mpegVersion;
    uint32_t frameRate;   // of the last parsed header
    uint32_t outstanding; // frames submitted and not yet handed back
    // From a file stream.
    uint8_t streamed;
    uint8_t streamEnded;   // the parser cut the read's last block (atomic)
    uint8_t refillPending; // the parser cut a block not yet taken (atomic)
    StreamPort* fileStream;
    StreamBlock* firstBlock; // PCM: the caller's first block, held back
    uint32_t firstBlockWait; // blocks submitted from it that have not played
    uint8_t fromFirst[kDecodeBuffers];
    uint32_t streamLeft; // PCM: sample bytes the parser has still to cut
    // Held file-stream blocks: PCM one per decode buffer; MP3 the frames in
    // flight, oldest first.
    StreamBlock* held[kMp3HeldFrames];
    uint32_t heldFirst;
    uint32_t heldCount;
    TamselServiceNode serviceNode;
    alignas(16) uint8_t queueRecord[QueueBytes(kPcmQueueEntries)];
};
static_assert(kMp3StreamQueueEntries <= kPcmQueueEntries);

namespace {

uint32_t InFlightCount(const TamselFilePlayer* p) {
    uint32_t n = 0;
    for (uint8_t f : p->inFlight)
        n += f;
    return n;
}

// Channel j of a decode buffer starts at j x (4096 / channels) bytes,
// rounded down to whole samples.
uint32_t ChannelStride(uint32_t channels) {
    return (kDecodeBufferBytes / channels) & ~1u;
}

// Whole sample frames of `bytes` converted from `from` into decode buffer i
// and submitted; the source bytes taken, 0 when not a frame fits (or the
// queue refused the block).
uint32_t ConvertInto(TamselFilePlayer* p, uint32_t i, const uint8_t* from, uint32_t bytes) {
    const uint32_t frameBytes = uint32_t(p->bytesPerSample) * p->channels;
    uint32_t frames = bytes / frameBytes;
    const uint32_t most = ChannelStride(p->channels) / 2;
    if (frames > most) frames = most;
    if (frames == 0) return 0;
    const uint32_t n = frames * frameBytes;
    int16_t* destinations[6];
    TamselQueueBlock block = {};
    for (uint32_t j = 0; j < p->channels; ++j) {
        destinations[j] = reinterpret_cast<int16_t*>(p->decodeBuffers[i] + j * ChannelStride(p->channels));
        block.data[j] = reinterpret_cast<uint8_t*>(destinations[j]);
    }
    Converter* c = p->converter;
    c->framesLeft = 0;
    if (c->operations->setSource(c, from, n, frames) != 0) return 0;
    const uint32_t converted = c->operations->convert(c, destinations, frames);
    block.span = kDecodeBufferBytes;
    block.countWord = converted | (p->blocksSubmitted != 0 ? kTamselContinuation : 0u);
    if (TamselQueueSubmit(p->queue, &block) < 0) return 0;
    p->samplesSubmitted += converted;
    ++p->blocksSubmitted;
    p->inFlight[i] = 1;
    return n;
}

// Converts up to `bytes` source bytes into decode buffer i and submits it.
bool SubmitPcmBlock(TamselFilePlayer* p, uint32_t i, uint32_t bytes) {
    const uint32_t n =
        ConvertInto(p, i, p->source + p->sourceRead, bytes < p->sourceLeft ? bytes : p->sourceLeft);
    if (n == 0) {
        p->sourceLeft = 0;
        return false;
    }
    p->sourceRead += n;
    p->sourceLeft -= n;
    if (p->streamed) {
        p->fromFirst[i] = 1;
        ++p->firstBlockWait;
    }
    return true;
}

// Decode buffer i takes the next filled file-stream block, held until the
// buffer comes back; false when none is ready.
bool SubmitStreamBlock(TamselFilePlayer* p, uint32_t i) {
    for (;;) {
        StreamBlock* b = Stream::AcquireBlock(p->fileStream);
        if (b == nullptr) return false;
        if (ConvertInto(p, i, b->data, b->size) != 0) {
            p->held[i] = b;
            return true;
        }
        Stream::ReleaseBlock(p->fileStream, b); // not one whole sample frame
    }
}

bool Ended(const TamselFilePlayer* p) {
    return __atomic_load_n(&p->streamEnded, __ATOMIC_ACQUIRE) != 0;
}

// Every free decode buffer takes the first block's samples, then the
// stream's; the player finishes once nothing is left and all have played.
void RefillPcm(TamselFilePlayer* p) {
    if (p->state != kTamselPlayerRunning) return;
    __atomic_store_n(&p->refillPending, 0, __ATOMIC_RELEASE);
    for (uint32_t i = 0; i < kDecodeBuffers; ++i) {
        if (p->inFlight[i]) continue;
        if (p->sourceLeft > 0) {
            const uint32_t bytes = p->bytesPerSample == 1 ? p->blockSize / 2 : p->blockSize;
            if (SubmitPcmBlock(p, i, bytes)) continue;
        }
        if (p->streamed && !SubmitStreamBlock(p, i)) break;
    }
    if (p->sourceLeft == 0 && InFlightCount(p) == 0 && (!p->streamed || Ended(p)))
        p->state = kTamselPlayerFinished;
}

// The queue handed a block back: its file-stream block (and, once all its
// samples have played, the first block) goes back, and the buffer refills.
void OnPcmRelease(void* data, void* userData) {
    auto* p = static_cast<TamselFilePlayer*>(userData);
    if (p->state == kTamselPlayerDestroyed) return;
    for (uint32_t i = 0; i < kDecodeBuffers; ++i) {
        if (p->decodeBuffers[i] != data) continue;
        p->inFlight[i] = 0;
        if (p->held[i] != nullptr) Stream::ReleaseBlock(p->fileStream, p->held[i]);
        p->held[i] = nullptr;
        if (p->fromFirst[i]) {
            p->fromFirst[i] = 0;
            if (--p->firstBlockWait == 0 && p->sourceLeft == 0 && p->firstBlock != nullptr) {
                Stream::ReleaseBlock(p->fileStream, p->firstBlock);
                p->firstBlock = nullptr;
            }
        }
    }
    RefillPcm(p);
}

void PcmService(void* userData) {
    RefillPcm(static_cast<TamselFilePlayer*>(userData));
}

TamselFilePlayer* NewPlayer(const TamselPlayerOperations* ops, const TamselPlayerParams* params,
                            const char* name, bool mp3, uint32_t entries,
                            TamselBlockReleaseCallback release) {
    auto* p = static_cast<TamselFilePlayer*>(TamselAllocate(sizeof(TamselFilePlayer), name));
    if (p == nullptr) return nullptr;
    std::memset(static_cast<void*>(p), 0, sizeof *p);
    p->operations = ops;
    p->params = params;
    p->mp3 = mp3 ? 1 : 0;
    p->start = StartRecord(params);
    xj::audio::core::ResetSampleInfo(&p->info);
    p->voiceHandle = -1;
    p->queue = TamselRegisterStreamQueue(release, nullptr, p, p->queueRecord, QueueBytes(entries));
    if (p->queue < 0) {
        TamselFree(p);
        return nullptr;
    }
    return p;
}

void DestroyPlayer(TamselFilePlayer* p) {
    if (p == nullptr) return;
    LockAudioCoreSystem();
    p->state = kTamselPlayerDestroyed;
    if (p->streamed) {
        if (p->serviceNode.backLink != nullptr) TamselUnlinkServiceNode(&p->serviceNode);
        for (StreamBlock*& b : p->held)
            if (b != nullptr) Stream::ReleaseBlock(p->fileStream, b);
        if (p->firstBlock != nullptr) Stream::ReleaseBlock(p->fileStream, p->firstBlock);
    }
    if (p->converter) p->converter->operations->destroy(p->converter);
    p->converter = nullptr;
    TamselStreamReleaseVoices(p->queue);
    TamselUnregisterStreamQueue(p->queue);
    UnlockAudioCoreSystem();
    // The file reads still queued name the player as their parse data, and
    // the worker may be cutting a block for it now: the stream is stopped
    // (waiting for that parse) before the player's memory goes. Outside the
    // core lock, so the mixer is not held up by a file read.
    if (p->streamed && p->fileStream != nullptr) Stream::Stop(p->fileStream->GetStream());
    LockAudioCoreSystem();
    TamselFree(p->decodeMemory);
    TamselFree(p);
    UnlockAudioCoreSystem();
}

void StartVoices(TamselFilePlayer* p) {
    for (uint32_t i = 0; i < p->format.channelCount; ++i)
        p->info.azimuths[i] = xj::audio::core::DefaultChannelAzimuth(p->format.channelCount, i);
    p->voiceHandle = TamselStartVoiceGroup(p->queue, &p->format, &p->info, &p->start);
}

// The container's description of PCM data, checked against the image.
struct PcmLayout {
    uint32_t channels;
    uint32_t frames;
    uint32_t bytesPerSample;
    uint32_t rate;
    const uint8_t* data;
    uint32_t dataBytes;     // in the image
    uint32_t declaredBytes; // as the chunk says (a stream holds the rest)
};

// The chunk with `id` whose head and `need` payload bytes lie in the image;
// its payload size is clipped to the image.
const uint8_t* Chunk(const uint8_t* image, uint32_t size, const char* id, bool big, uint32_t need,
                     uint32_t* payload) {
    const uint8_t* c = xj::audio::core::FindChunk(image, size, id);
    if (c == nullptr) return nullptr;
    const uint32_t at = uint32_t(c - image);
    if (size - at < 8) return nullptr;
    const uint32_t declared = big ? Big32(c + 4) : Little32(c + 4);
    const uint32_t room = size - at - 8;
    if (declared < need || room < need) return nullptr;
    *payload = declared < room ? declared : room;
    return c;
}

bool ParseAiff(const uint8_t* image, uint32_t size, PcmLayout* out) {
    uint32_t commBytes = 0, ssndBytes = 0;
    const uint8_t* comm = Chunk(image, size, "COMM", true, 18, &commBytes);
    const uint8_t* ssnd = Chunk(image, size, "SSND", true, 8, &ssndBytes);
    if (comm == nullptr || ssnd == nullptr) return false;
    out->channels = Big16(comm + 8);
    out->frames = Big32(comm + 10);
    const uint32_t bits = Big16(comm + 14);
    const double rate = xj::audio::core::ExtendedToDouble(comm + 16);
    if (bits < 1 || bits > 24) return false;
    out->bytesPerSample = (bits + 7) / 8;
    if (!(rate >= 1.0 && rate <= 65535.0)) return false;
    out->rate = uint32_t(rate);
    out->data = ssnd + 16;
    out->dataBytes = ssndBytes - 8;
    out->declaredBytes = Big32(ssnd + 4) - 8;
    return true;
}

bool ParseWave(const uint8_t* image, uint32_t size, PcmLayout* out) {
    uint32_t fmtBytes = 0, dataBytes = 0;
    const uint8_t* fmt = Chunk(image, size, "fmt ", false, 16, &fmtBytes);
    const uint8_t* data = Chunk(image, size, "data", false, 0, &dataBytes);
    if (fmt == nullptr || data == nullptr) return false;
    out->channels = Little16(fmt + 10);
    const uint32_t rate = Little32(fmt + 12);
    const uint32_t align = Little16(fmt + 20);
    if (out->channels == 0 || align == 0 || align % out->channels != 0) return false;
    out->bytesPerSample = align / out->channels;
    if (out->bytesPerSample < 1 || out->bytesPerSample > 3) return false;
    if (rate < 1 || rate > 65535) return false;
    out->rate = rate;
    out->data = data + 8;
    out->dataBytes = dataBytes;
    out->frames = dataBytes / align;
    out->declaredBytes = Little32(data + 4);
    return true;
}

// A PCM player of a checked layout, its voices started and up to four blocks
// of the `firstBytes` source bytes at hand submitted (the rest, from a file
// stream, the parser's); null when memory runs out. Under the audio-core lock.
TamselFilePlayer* StartPcm(const TamselPlayerOperations* ops, bool wave, const TamselPlayerParams* params,
                           const PcmLayout& layout, uint32_t needed, uint32_t firstBytes,
                           StreamPort* fileStream) {
    TamselFilePlayer* p = NewPlayer(ops, params, wave ? "WAVE Player Instance" : "AIFF Player Instance",
                                    false, kPcmQueueEntries, OnPcmRelease);
    if (p == nullptr) return nullptr;
    if (fileStream != nullptr) {
        p->streamed = 1;
        p->fileStream = fileStream;
        p->streamLeft = needed - firstBytes;
        if (p->streamLeft == 0) p->streamEnded = 1;
    }
    p->channels = uint16_t(layout.channels);
    p->bytesPerSample = uint16_t(layout.bytesPerSample);
    p->sampleFrames = layout.frames;
    p->source = layout.data;
    p->sourceSize = needed;
    p->sourceLeft = firstBytes;
    p->format = {uint16_t(layout.rate), uint8_t(layout.channels), xj::audio::core::kCodecPcm16};
    p->blockSize = layout.bytesPerSample * 2048;
    p->converter = MakeConverter(wave, layout.bytesPerSample, layout.channels);
    p->decodeMemory = static_cast<uint8_t*>(
        TamselAllocate(kDecodeBuffers * kDecodeBufferBytes,
                       wave ? "Wave Player decode buffers" : "Aiff Player decode buffers"));
    if (p->converter == nullptr || p->decodeMemory == nullptr) {
        UnlockAudioCoreSystem();
        DestroyPlayer(p);
        LockAudioCoreSystem();
        return nullptr;
    }
    for (uint32_t i = 0; i < kDecodeBuffers; ++i)
        p->decodeBuffers[i] = p->decodeMemory + i * kDecodeBufferBytes;
    StartVoices(p);
    for (uint32_t i = 0; i < kDecodeBuffers && p->sourceLeft > 0; ++i)
        SubmitPcmBlock(p, i, p->blockSize);
    return p;
}

TamselFilePlayer* CreatePcm(const TamselPlayerOperations* ops, bool wave, const TamselPlayerParams* params,
                            const uint8_t* image, uint32_t size) {
    if (image == nullptr || !TamselIsRunning()) return nullptr;
    PcmLayout layout = {};
    if (!(wave ? ParseWave(image, size, &layout) : ParseAiff(image, size, &layout))) return nullptr;
    if (layout.channels < 1 || layout.channels > 6) return nullptr;
    const uint64_t needed = uint64_t(layout.frames) * layout.channels * layout.bytesPerSample;
    if (needed > layout.dataBytes) return nullptr;

    LockAudioCoreSystem();
    TamselFilePlayer* p = StartPcm(ops, wave, params, layout, uint32_t(needed), uint32_t(needed), nullptr);
    if (p != nullptr && p->sourceLeft == 0 && InFlightCount(p) == 0) p->state = kTamselPlayerFinished;
    UnlockAudioCoreSystem();
    return p;
}

TamselFilePlayer* CreateAiff(const TamselPlayerParams* params, const uint8_t* image, uint32_t size) {
    return CreatePcm(TamselAiffPlayer(), false, params, image, size);
}
TamselFilePlayer* CreateWave(const TamselPlayerParams* params, const uint8_t* image, uint32_t size) {
    return CreatePcm(TamselWavePlayer(), true, params, image, size);
}

// The rest of a PCM file from a file stream: sample blocks of the player's
// block size in whole frames (the last one shorter; the read's end is the
// data's end). Runs on the file system's worker.
int PcmParse(uint8_t* data, uint32_t available, StreamRead* read, void* parseData,
             xj::core::filesys::ChunkTest test, void* testData, uint32_t* blockSize) {
    auto* p = static_cast<TamselFilePlayer*>(parseData);
    if (p == nullptr || blockSize == nullptr) return xj::core::filesys::kParseWait;
    if (test != nullptr && !test(data, testData)) return xj::core::filesys::kParseWait;
    const uint32_t frameBytes = uint32_t(p->bytesPerSample) * p->channels;
    uint32_t frames = p->blockSize / frameBytes;
    if (frames > ChannelStride(p->channels) / 2) frames = ChannelStride(p->channels) / 2;
    uint32_t want = frames * frameBytes;
    if (want > p->streamLeft) want = p->streamLeft;
    int result = xj::core::filesys::kParseBlock;
    if (available < want) {
        if (!xj::core::filesys::StreamReadAtEnd(read)) return xj::core::filesys::kParseWait;
        want = available / frameBytes * frameBytes; // the file ends short of its data
        p->streamLeft = want;
    }
    *blockSize = want;
    p->streamLeft -= want;
    if (p->streamLeft == 0) {
        result = xj::core::filesys::kParseLast;
        __atomic_store_n(&p->streamEnded, 1, __ATOMIC_RELEASE);
    }
    __atomic_store_n(&p->refillPending, 1, __ATOMIC_RELEASE);
    return result;
}

TamselFilePlayer* CreatePcmStream(const TamselPlayerOperations* ops, bool wave,
                                  const TamselPlayerParams* params, StreamBlock* first,
                                  StreamPort* fileStream, uint32_t* consumed) {
    if (first == nullptr || first->data == nullptr || fileStream == nullptr || !TamselIsRunning())
        return nullptr;
    PcmLayout layout = {};
    if (!(wave ? ParseWave(first->data, first->size, &layout) : ParseAiff(first->data, first->size, &layout)))
        return nullptr;
    // From a file stream only 16- and 24-bit samples are played.
    if (layout.channels < 1 || layout.channels > 6 || layout.bytesPerSample < 2) return nullptr;
    const uint32_t frameBytes = layout.bytesPerSample * layout.channels;
    if (wave) layout.frames = layout.declaredBytes / frameBytes;
    const uint64_t needed = uint64_t(layout.frames) * frameBytes;
    if (needed > layout.declaredBytes) return nullptr;
    const uint32_t here = layout.dataBytes < needed ? layout.dataBytes : uint32_t(needed);
    const uint32_t inFirst = here / frameBytes * frameBytes;

    LockAudioCoreSystem();
    TamselFilePlayer* p = StartPcm(ops, wave, params, layout, uint32_t(needed), inFirst, fileStream);
    if (p == nullptr) {
        UnlockAudioCoreSystem();
        return nullptr;
    }
    if (consumed != nullptr) *consumed = uint32_t(layout.data - first->data) + inFirst;
    // The first block is held while samples taken from it are queued.
    if (p->firstBlockWait > 0)
        p->firstBlock = first;
    else
        Stream::ReleaseBlock(fileStream, first);
    p->serviceNode = {nullptr, nullptr, PcmService, p};
    TamselLinkServiceNode(&p->serviceNode);
    if (p->sourceLeft == 0 && InFlightCount(p) == 0 && Ended(p)) p->state = kTamselPlayerFinished;
    UnlockAudioCoreSystem();
    return p;
}

TamselFilePlayer* CreateAiffStream(const TamselPlayerParams* params, StreamBlock* first,
                                   StreamPort* fileStream, uint32_t* consumed, int64_t) {
    return CreatePcmStream(TamselAiffPlayer(), false, params, first, fileStream, consumed);
}
TamselFilePlayer* CreateWaveStream(const TamselPlayerParams* params, StreamBlock* first,
                                   StreamPort* fileStream, uint32_t* consumed, int64_t) {
    return CreatePcmStream(TamselWavePlayer(), true, params, first, fileStream, consumed);
}

// ---- MP3 ----

constexpr uint16_t kMpegLayer3Tag = 0x0055;

// The start of the MPEG frames in the image, or `size` when there are none
// (an ID3v1 "TAG" first, no frame sync, or a RIFF container that is not
// MPEG Layer 3). `end` gets the end of the frame data.
uint32_t FindFirstFrame(const uint8_t* image, uint32_t size, uint32_t* end) {
    *end = size;
    uint32_t at = 0;
    while (*end - at >= 4) {
        const int32_t kind = xj::audio::core::ClassifyAudioWord(Big32(image + at));
        if (kind == -1) return size; // "TAG"
        if (kind == -2) {            // "ID3": 10 + the synchsafe size
            if (*end - at < 10) return size;
            const uint8_t* b = image + at;
            const uint32_t tag = uint32_t(b[6] & 0x7F) << 21 | uint32_t(b[7] & 0x7F) << 14 |
                                 uint32_t(b[8] & 0x7F) << 7 | uint32_t(b[9] & 0x7F);
            if (tag > *end - at - 10) return size;
            at += 10 + tag;
            continue;
        }
        if (kind == -3) { // "RIFF": only a WAVE of MPEG Layer 3 qualifies
            const uint8_t* riff = image + at;
            const uint32_t rest = *end - at;
            uint32_t fmtBytes = 0, dataBytes = 0;
            if (rest < 12 || std::memcmp(riff + 8, "WAVE", 4) != 0) return size;
            const uint8_t* fmt = Chunk(riff, rest, "fmt ", false, 2, &fmtBytes);
            if (fmt == nullptr || Little16(fmt + 8) != kMpegLayer3Tag) return size;
            const uint8_t* data = Chunk(riff, rest, "data", false, 0, &dataBytes);
            if (data == nullptr) return size;
            at = uint32_t(data + 8 - image);
            *end = at + dataBytes;
            continue;
        }
        if (kind != 0) return at;
        const uint8_t* sync = xj::audio::core::FindAudioSync(image + at, *end - at);
        if (sync == nullptr) return size;
        at = uint32_t(sync - image);
        if (xj::audio::core::ClassifyAudioWord(Big32(image + at)) == 0) return size;
    }
    return size;
}

// Submits the frame at the read offset; false at the end of the data, a
// "TAG" block or a bad header.
bool SubmitFrame(TamselFilePlayer* p) {
    if (p->sourceRead >= p->sourceSize) return false;
    xj::audio::core::MpegFrameInfo info = {};
    const uint8_t* at = p->source + p->sourceRead;
    const uint32_t left = p->sourceSize - p->sourceRead;
    const int32_t length = xj::audio::core::ParseMpegFrameHeader(at, left, &info);
    if (length <= 0 || uint32_t(length) > left) return false;
    TamselQueueBlock block = {};
    for (uint32_t j = 0; j < p->format.channelCount; ++j)
        block.data[j] = const_cast<uint8_t*>(at);
    block.span = uint32_t(length);
    block.countWord = info.samplesPerFrame | (p->blocksSubmitted != 0 ? kTamselContinuation : 0u);
    if (TamselQueueSubmit(p->queue, &block) < 0) return false;
    p->frameBytes = uint32_t(length);
    p->frameSamples = info.samplesPerFrame;
    p->mpegVersion = info.version;
    p->sourceRead += uint32_t(length);
    p->samplesSubmitted += info.samplesPerFrame;
    ++p->blocksSubmitted;
    ++p->outstanding;
    return true;
}

void Mp3Service(void* userData);

void OnFrameRelease(void*, void* userData) {
    auto* p = static_cast<TamselFilePlayer*>(userData);
    if (p->state == kTamselPlayerDestroyed) return;
    if (p->streamed) {
        // Frames play in the order they were submitted: the oldest held
        // block has played.
        if (p->outstanding) --p->outstanding;
        if (p->heldCount > 0) {
            Stream::ReleaseBlock(p->fileStream, p->held[p->heldFirst]);
            p->held[p->heldFirst] = nullptr;
            p->heldFirst = (p->heldFirst + 1) % kMp3HeldFrames;
            --p->heldCount;
        }
        Mp3Service(p);
        return;
    }
    if (p->outstanding) --p->outstanding;
    if (p->state == kTamselPlayerRunning && !SubmitFrame(p)) {
        p->sourceRead = p->sourceSize;
        if (p->outstanding == 0) p->state = kTamselPlayerFinished;
    }
    if (p->sourceRead >= p->sourceSize && p->outstanding == 0) p->state = kTamselPlayerFinished;
}

TamselFilePlayer* CreateMp3(const TamselPlayerParams* params, const uint8_t* image, uint32_t size) {
    if (image == nullptr || !TamselIsRunning()) return nullptr;
    LockAudioCoreSystem();
    TamselFilePlayer* p =
        NewPlayer(TamselMp3Player(), params, "MP3 Player Instance", true, kMp3QueueEntries, OnFrameRelease);
    if (p == nullptr) {
        UnlockAudioCoreSystem();
        return nullptr;
    }
    uint32_t end = size;
    const uint32_t first = FindFirstFrame(image, size, &end);
    p->source = image;
    p->sourceSize = end;
    xj::audio::core::MpegFrameInfo info = {};
    const int32_t length =
        first < end ? xj::audio::core::ParseMpegFrameHeader(image + first, end - first, &info) : -1;
    if (length <= 0 || uint32_t(length) > end - first) {
        // Nothing to play: a finished player without voices.
        p->state = kTamselPlayerFinished;
        p->sourceRead = end;
        UnlockAudioCoreSystem();
        return p;
    }
    p->sourceRead = first;
    p->format = {uint16_t(info.sampleRate), uint8_t(info.channels == 1 ? 1 : 2), xj::audio::core::kCodecMpeg};
    p->frameSamples = info.samplesPerFrame;
    p->frameBytes = uint32_t(length);
    p->mpegVersion = info.version;
    p->frameRate = info.sampleRate;
    StartVoices(p);
    for (uint32_t i = 0; i < kMp3HeldFrames; ++i)
        if (!SubmitFrame(p)) break;
    UnlockAudioCoreSystem();
    return p;
}

// Filled frames taken while fewer than ten are in flight: each block's
// header is checked (what is not one whole frame is given back at once), the
// voices start at the first frame and each frame is submitted.
void Mp3Service(void* userData) {
    auto* p = static_cast<TamselFilePlayer*>(userData);
    if (p->state != kTamselPlayerRunning) return;
    __atomic_store_n(&p->refillPending, 0, __ATOMIC_RELEASE);
    while (p->heldCount < kMp3HeldFrames) {
        StreamBlock* b = Stream::AcquireBlock(p->fileStream);
        if (b == nullptr) break;
        xj::audio::core::MpegFrameInfo info = {};
        const int32_t length = xj::audio::core::ParseMpegFrameHeader(b->data, b->size, &info);
        if (length <= 0 || uint32_t(length) != b->size) {
            Stream::ReleaseBlock(p->fileStream, b);
            continue;
        }
        if (p->format.sampleRate == 0) {
            p->format = {uint16_t(info.sampleRate), uint8_t(info.channels == 1 ? 1 : 2),
                         xj::audio::core::kCodecMpeg};
            StartVoices(p);
        }
        TamselQueueBlock block = {};
        for (uint32_t j = 0; j < p->format.channelCount; ++j)
            block.data[j] = b->data;
        block.span = b->size;
        block.countWord = info.samplesPerFrame | (p->blocksSubmitted != 0 ? kTamselContinuation : 0u);
        if (TamselQueueSubmit(p->queue, &block) < 0) {
            Stream::ReleaseBlock(p->fileStream, b);
            break;
        }
        p->frameBytes = b->size;
        p->frameSamples = info.samplesPerFrame;
        p->mpegVersion = info.version;
        p->frameRate = info.sampleRate;
        p->samplesSubmitted += info.samplesPerFrame;
        ++p->blocksSubmitted;
        ++p->outstanding;
        p->held[(p->heldFirst + p->heldCount) % kMp3HeldFrames] = b;
        ++p->heldCount;
    }
    if (Ended(p) && p->heldCount == 0 && xj::core::filesys::ReturnField12(p->fileStream) == 0)
        p->state = kTamselPlayerFinished;
}

// The rest of an MP3 file from a file stream, cut into whole frames; an
// "ID3" tag, a "RIFF"/"WAVE" header up to its "data" payload and bytes out
// of sync are cut apart (the player drops them); a "TAG" block, a container
// of another format tag or the read's end ends the data.
int Mp3Parse(uint8_t* data, uint32_t available, StreamRead* read, void* parseData,
             xj::core::filesys::ChunkTest test, void* testData, uint32_t* blockSize) {
    using namespace xj::core::filesys;
    auto* p = static_cast<TamselFilePlayer*>(parseData);
    if (p == nullptr || blockSize == nullptr) return kParseWait;
    if (test != nullptr && !test(data, testData)) return kParseWait;
    const bool atEnd = StreamReadAtEnd(read);
    auto cut = [&](uint32_t n, bool last) {
        if (n >= available && atEnd) last = true;
        *blockSize = n;
        if (last) __atomic_store_n(&p->streamEnded, 1, __ATOMIC_RELEASE);
        __atomic_store_n(&p->refillPending, 1, __ATOMIC_RELEASE);
        return last ? int(kParseLast) : int(kParseBlock);
    };
    // What is not whole yet: wait for more, or end with it at the read's end.
    auto partial = [&]() { return atEnd ? cut(available, true) : int(kParseWait); };
    if (available < 4) return partial();
    const int32_t kind = xj::audio::core::ClassifyAudioWord(Big32(data));
    if (kind == -1) return cut(available < 128 ? available : 128, true); // "TAG"
    if (kind == -2) {                                                    // "ID3"
        if (available < 10) return partial();
        const uint32_t tag = uint32_t(data[6] & 0x7F) << 21 | uint32_t(data[7] & 0x7F) << 14 |
                             uint32_t(data[8] & 0x7F) << 7 | uint32_t(data[9] & 0x7F);
        return available - 10 >= tag ? cut(10 + tag, false) : partial();
    }
    if (kind == -3) { // "RIFF": a WAVE of MPEG Layer 3 goes on at its data
        if (available < 12) return partial();
        if (std::memcmp(data + 8, "WAVE", 4) != 0) return cut(available, true);
        uint32_t fmtBytes = 0, dataBytes = 0;
        const uint8_t* fmt = Chunk(data, available, "fmt ", false, 2, &fmtBytes);
        const uint8_t* payload = Chunk(data, available, "data", false, 0, &dataBytes);
        if (fmt != nullptr && Little16(fmt + 8) != kMpegLayer3Tag) return cut(available, true);
        if (fmt == nullptr || payload == nullptr) return partial();
        return cut(uint32_t(payload + 8 - data), false);
    }
    xj::audio::core::MpegFrameInfo info = {};
    const int32_t length = kind != 0 ? xj::audio::core::ParseMpegFrameHeader(data, available, &info) : -1;
    if (length > 0) return uint32_t(length) <= available ? cut(uint32_t(length), false) : partial();
    // Out of sync (or a sync word without a usable header): the bytes up to
    // the next sync word go apart; the last few are kept while more may
    // come, a sync word may start there.
    const uint8_t* sync = xj::audio::core::FindAudioSync(data + 1, available - 1);
    if (sync != nullptr) return cut(uint32_t(sync - data), false);
    return available > 9 ? cut(available - 9, false) : partial();
}

TamselFilePlayer* CreateMp3Stream(const TamselPlayerParams* params, StreamBlock* first,
                                  StreamPort* fileStream, uint32_t* consumed, int64_t totalSize) {
    if (first == nullptr || first->data == nullptr || fileStream == nullptr || !TamselIsRunning())
        return nullptr;
    LockAudioCoreSystem();
    TamselFilePlayer* p = NewPlayer(TamselMp3Player(), params, "MP3 Player Instance", true,
                                    kMp3StreamQueueEntries, OnFrameRelease);
    if (p == nullptr) {
        UnlockAudioCoreSystem();
        return nullptr;
    }
    p->streamed = 1;
    p->fileStream = fileStream;
    uint32_t end = first->size;
    const uint32_t at = FindFirstFrame(first->data, first->size, &end);
    if (consumed != nullptr) *consumed = at;
    xj::audio::core::MpegFrameInfo info = {};
    const int32_t length =
        at < end ? xj::audio::core::ParseMpegFrameHeader(first->data + at, end - at, &info) : -1;
    if (length <= 0) {
        // Nothing to play: a finished player without voices.
        p->state = kTamselPlayerFinished;
        p->streamEnded = 1;
        UnlockAudioCoreSystem();
        Stream::ReleaseBlock(fileStream, first);
        return p;
    }
    // The duration's estimate: the file's size past the first frame.
    const uint64_t total =
        totalSize >= 0 ? uint64_t(totalSize) : xj::core::filesys::StreamGetSize(fileStream->GetStream());
    p->sourceSize = total > at ? uint32_t(total - at < 0xFFFFFFFFu ? total - at : 0xFFFFFFFFu) : 0;
    p->frameBytes = uint32_t(length);
    p->frameSamples = info.samplesPerFrame;
    p->mpegVersion = info.version;
    p->frameRate = info.sampleRate;
    p->serviceNode = {nullptr, nullptr, Mp3Service, p};
    TamselLinkServiceNode(&p->serviceNode);
    UnlockAudioCoreSystem();
    // The rest is read from the first frame on: nothing of the first block
    // is needed, and it goes back as the PCM players' does.
    Stream::ReleaseBlock(fileStream, first);
    return p;
}

// ---- The shared operations ----

void Pause(TamselFilePlayer* p) {
    LockAudioCoreSystem();
    TamselSetVoicePitchScale(p->voiceHandle, 0);
    p->paused = 1;
    UnlockAudioCoreSystem();
}

void Resume(TamselFilePlayer* p) {
    LockAudioCoreSystem();
    TamselSetVoicePitchScale(p->voiceHandle, PitchScale(p->params ? p->params->pitch : 1.0f));
    p->paused = 0;
    UnlockAudioCoreSystem();
}

int SetSubVolume(TamselFilePlayer* p, const TamselPlayerParams* params) {
    return TamselHandleSetSubVolume(p->voiceHandle, Byte127(params->subVolume));
}
int SetSendLevel(TamselFilePlayer* p, const TamselPlayerParams* params, uint32_t bus) {
    if (params->sendLevels == nullptr) return kTamselBadHandleCode;
    return TamselSetVoiceSend(p->voiceHandle, bus, Byte127(params->sendLevels[bus]));
}
int SetPitch(TamselFilePlayer* p, const TamselPlayerParams* params) {
    return TamselSetVoicePitchScale(p->voiceHandle, PitchScale(params->pitch));
}
int SetVolume(TamselFilePlayer* p, const TamselPlayerParams* params) {
    return TamselHandleSetVolume(p->voiceHandle, Byte127(params->volume));
}
int SetLowpass(TamselFilePlayer* p, const TamselPlayerParams* params) {
    return TamselSetVoiceLowpassHz(p->voiceHandle, Nearest(params->lowpass));
}
int SetHighpass(TamselFilePlayer* p, const TamselPlayerParams* params) {
    return TamselHandleSetHighpass(p->voiceHandle, Nearest(params->highpass));
}
int32_t GetState(const TamselFilePlayer* p) {
    return p->state;
}
float GetPosition(const TamselFilePlayer* p) {
    return p->format.sampleRate ? float(p->samplesSubmitted) / float(p->format.sampleRate) : 0.0f;
}
float GetPcmDuration(const TamselFilePlayer* p) {
    if (p->sampleFrames == 0 || p->format.sampleRate == 0) return -1.0f;
    if (p->streamed && p->state == kTamselPlayerFinished) return -1.0f;
    return float(p->sampleFrames) / float(p->format.sampleRate);
}
// Estimated from the byte size, the frame size and the samples per frame.
float GetMp3Duration(const TamselFilePlayer* p) {
    if (p->frameBytes == 0 || p->frameRate == 0) return -1.0f;
    const float frames = float(p->sourceSize) / float(p->frameBytes);
    return frames * float(p->frameSamples) / float(p->frameRate);
}

const TamselPlayerOperations kAiff = {CreateAiff,    CreateAiffStream, Pause,        Resume,
                                      DestroyPlayer, SetSubVolume,     SetSendLevel, SetPitch,
                                      SetVolume,     SetLowpass,       SetHighpass,  GetState,
                                      GetPosition,   GetPcmDuration,   PcmParse};
const TamselPlayerOperations kWave = {CreateWave,    CreateWaveStream, Pause,        Resume,
                                      DestroyPlayer, SetSubVolume,     SetSendLevel, SetPitch,
                                      SetVolume,     SetLowpass,       SetHighpass,  GetState,
                                      GetPosition,   GetPcmDuration,   PcmParse};
const TamselPlayerOperations kMp3 = {
    CreateMp3, CreateMp3Stream, Pause,       Resume,   DestroyPlayer, SetSubVolume,   SetSendLevel, SetPitch,
    SetVolume, SetLowpass,      SetHighpass, GetState, GetPosition,   GetMp3Duration, Mp3Parse};

} // namespace

const TamselPlayerOperations* TamselAiffPlayer() {
    return &kAiff;
}
const TamselPlayerOperations* TamselWavePlayer() {
    return &kWave;
}
const TamselPlayerOperations* TamselMp3Player() {
    return &kMp3;
}

const TamselPlayerOperations* TamselPlayerOperationsOf(const TamselFilePlayer* p) {
    return p->operations;
}
int32_t TamselPlayerQueue(const TamselFilePlayer* p) {
    return p->queue;
}
int32_t TamselPlayerVoiceHandle(const TamselFilePlayer* p) {
    return p->voiceHandle;
}
uint32_t TamselPlayerReadOffset(const TamselFilePlayer* p) {
    return p->sourceRead;
}
const SampleFormat* TamselPlayerFormat(const TamselFilePlayer* p) {
    return &p->format;
}
