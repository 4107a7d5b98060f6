#include "audio/codecs/legacy/TamselFilePlayers.h"
#include "audio/codecs/legacy/TamselLayer3.h"
#include "audio/codecs/legacy/TamselMixer.h"
#include "audio/codecs/legacy/TamselQueue.h"
#include "audio/codecs/legacy/TamselService.h"
#include "audio/codecs/legacy/TamselSystem.h"
#include "files/Stream.h"
#include "files/tests/support/FileSysTestFolder.h"
#include "platform/sys/Time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v, bool big) {
    if (big) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    } else {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
}
void Put32(Bytes& b, uint32_t v, bool big) {
    if (big) {
        Put16(b, v >> 16, true);
        Put16(b, v & 0xFFFF, true);
    } else {
        Put16(b, v & 0xFFFF, false);
        Put16(b, v >> 16, false);
    }
}
void Tag(Bytes& b, const char* id) {
    b.insert(b.end(), id, id + 4);
}

// A 16-bit-stereo-style AIFF of `frames` frames; `samples` interleaved.
Bytes Aiff(uint16_t channels, uint16_t bits, uint32_t frames, const Bytes& samples, uint32_t rate = 48000) {
    Bytes b;
    Tag(b, "FORM");
    Put32(b, 0, true);
    Tag(b, "AIFF");
    Tag(b, "COMM");
    Put32(b, 18, true);
    Put16(b, channels, true);
    Put32(b, frames, true);
    Put16(b, bits, true);
    // The 80-bit rate: exponent 16383 + floor(log2 rate), mantissa shifted up.
    uint32_t e = 0;
    while ((rate >> e) > 1)
        ++e;
    Put16(b, 16383 + e, true);
    Put32(b, rate << (31 - e), true);
    Put32(b, 0, true);
    Tag(b, "SSND");
    Put32(b, uint32_t(8 + samples.size()), true);
    Put32(b, 0, true);
    Put32(b, 0, true);
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

Bytes Wave(uint16_t channels, uint16_t align, const Bytes& samples, uint32_t rate = 48000) {
    Bytes b;
    Tag(b, "RIFF");
    Put32(b, uint32_t(36 + samples.size()), false);
    Tag(b, "WAVE");
    Tag(b, "fmt ");
    Put32(b, 16, false);
    Put16(b, 1, false);
    Put16(b, channels, false);
    Put32(b, rate, false);
    Put32(b, rate * align, false);
    Put16(b, align, false);
    Put16(b, uint16_t(align / (channels ? channels : 1) * 8), false);
    Tag(b, "data");
    Put32(b, uint32_t(samples.size()), false);
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

// MPEG-1 Layer III frames of 48 kHz at 128 kbit/s: 384 bytes each. Silent
// frames (all zero past the header: no reservoir, nothing coded) decode and
// play; the others carry each frame's number.
Bytes Frames(uint32_t count, bool mono = false, bool silent = false) {
    Bytes b;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t head[4] = {0xFF, 0xFB, 0x94, uint8_t(mono ? 0xC4 : 0x44)};
        b.insert(b.end(), head, head + 4);
        b.insert(b.end(), 380, silent ? uint8_t(0) : uint8_t(i));
    }
    return b;
}

class FilePlayers : public ::testing::Test {
protected:
    void SetUp() override {
        if (TamselIsRunning()) TamselStop();
        ASSERT_EQ(TamselStart(), 0);
        for (int c = 0; c < 6; ++c) {
            out[c].assign(256, 0.0f);
            pointers[c] = out[c].data();
        }
    }
    void TearDown() override {
        for (TamselFilePlayer* p : players)
            TamselPlayerOperationsOf(p)->destroy(p);
        TamselStop();
    }
    // The image stays alive with the fixture, as a player needs it to.
    TamselFilePlayer* Make(const TamselPlayerOperations* ops, const Bytes& given) {
        const Bytes& image = images.emplace_back(given);
        TamselFilePlayer* p = ops->createFromMemory(&params, image.data(), uint32_t(image.size()));
        if (p) players.push_back(p);
        return p;
    }
    void Frame() {
        TamselMix(pointers, 256);
        TamselDeliverQueueEvents();
        mixed.insert(mixed.end(), out[0].begin(), out[0].end());
    }
    // The mixed samples from the first sound on are the tone's, times one
    // gain (the resampler's last four wait for samples that do not come).
    void ExpectHeard(const std::vector<int16_t>& tone) {
        size_t first = 0;
        while (first < mixed.size() && mixed[first] == 0.0f)
            ++first;
        ASSERT_LT(first + tone.size(), mixed.size());
        const double gain = mixed[first] / double(tone[0]);
        ASSERT_GT(gain, 0.0);
        for (size_t i = 0; i + 4 < tone.size(); ++i)
            ASSERT_NEAR(mixed[first + i], tone[i] * gain, 2e-6) << i;
    }
    // The queue's ring entry `i` (in submission order).
    TamselQueueEntry Entry(TamselFilePlayer* p, uint32_t i) {
        TamselStreamQueue* q = TamselQueueAt(TamselPlayerQueue(p));
        return q->Ring()[i % uint32_t(q->capacity)];
    }

    TamselPlayerParams params{1.0f, 1.0f, 1.0f, nullptr, -1.0f, 0.0f};
    std::vector<TamselFilePlayer*> players;
    std::list<Bytes> images;
    std::vector<float> out[6];
    float* pointers[6] = {};
    std::vector<float> mixed;
};

TEST_F(FilePlayers, AStereoAiffIsCutIntoBlocksOf1024FramesDeinterleavedIntoItsDecodeBuffers) {
    const uint32_t frames = 5000;
    Bytes samples;
    for (uint32_t f = 0; f < frames; ++f) {
        Put16(samples, f, true);          // left: the frame number
        Put16(samples, 0x8000 | f, true); // right: negative
    }
    TamselFilePlayer* p = Make(TamselAiffPlayer(), Aiff(2, 16, frames, samples));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TamselPlayerFormat(p)->sampleRate, 48000);
    EXPECT_EQ(TamselPlayerFormat(p)->codecType, xj::audio::core::kCodecPcm16);
    EXPECT_GE(TamselPlayerVoiceHandle(p), 0);
    EXPECT_EQ(TamselPlayerReadOffset(p), 4u * 4096u); // four blocks primed
    for (uint32_t i = 0; i < 4; ++i) {
        const TamselQueueEntry e = Entry(p, i);
        EXPECT_EQ(e.countWord, 1024u | (i ? kTamselContinuation : 0u)) << i;
        EXPECT_EQ(e.data[1] - e.data[0], 2048);
        int16_t left, right;
        std::memcpy(&left, e.data[0] + 2 * 7, 2);
        std::memcpy(&right, e.data[1] + 2 * 7, 2);
        EXPECT_EQ(left, int16_t(i * 1024 + 7));
        EXPECT_EQ(right, int16_t(0x8000 | (i * 1024 + 7)));
    }
    EXPECT_FLOAT_EQ(TamselPlayerOperationsOf(p)->getDuration(p), 5000.0f / 48000.0f);
    EXPECT_FLOAT_EQ(TamselPlayerOperationsOf(p)->getPosition(p), 4096.0f / 48000.0f);
    // The mixer plays it out: the fifth, short block follows and the player
    // finishes once every block is back.
    for (int f = 0; f < 200 && TamselPlayerOperationsOf(p)->getState(p) != kTamselPlayerFinished; ++f)
        Frame();
    EXPECT_EQ(TamselPlayerOperationsOf(p)->getState(p), kTamselPlayerFinished);
    EXPECT_FLOAT_EQ(TamselPlayerOperationsOf(p)->getPosition(p), 5000.0f / 48000.0f);
}

TEST_F(FilePlayers, AMonoWaveThroughThePlayerIsHeardSampleForSample) {
    const uint32_t frames = 12000;
    std::vector<int16_t> tone(frames);
    Bytes samples;
    for (uint32_t i = 0; i < frames; ++i) {
        tone[i] = int16_t(std::lround(9000.0 * std::sin(0.03 * i + 0.5)));
        Put16(samples, uint16_t(tone[i]), false);
    }
    TamselFilePlayer* p = Make(TamselWavePlayer(), Wave(1, 2, samples));
    ASSERT_NE(p, nullptr);
    for (int f = 0; f < 80; ++f)
        Frame();
    ExpectHeard(tone);
}

TEST_F(FilePlayers, ConvertersReadEachLayoutAsSigned16Bits) {
    struct Case {
        const char* name;
        bool wave;
        uint16_t bits;
        Bytes sample; // one mono sample
        int16_t expected;
    };
    const Case cases[] = {
        {"WAVE 8-bit is unsigned", true, 8, {0x00}, -32768},
        {"WAVE 8-bit midpoint", true, 8, {0x80}, 0},
        {"AIFF 8-bit is signed", false, 8, {0xFF}, -256},
        {"WAVE 16-bit little-endian", true, 16, {0x34, 0x12}, 0x1234},
        {"AIFF 16-bit big-endian", false, 16, {0x12, 0x34}, 0x1234},
        {"WAVE 24-bit top bytes", true, 24, {0x99, 0x34, 0x12}, 0x1234},
        {"AIFF 24-bit top bytes", false, 24, {0x12, 0x34, 0x99}, 0x1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes samples;
        for (int i = 0; i < 3; ++i)
            samples.insert(samples.end(), c.sample.begin(), c.sample.end());
        const uint16_t width = uint16_t(c.bits / 8);
        TamselFilePlayer* p = c.wave ? Make(TamselWavePlayer(), Wave(1, width, samples))
                                     : Make(TamselAiffPlayer(), Aiff(1, c.bits, 3, samples));
        ASSERT_NE(p, nullptr);
        const TamselQueueEntry e = Entry(p, 0);
        EXPECT_EQ(e.countWord, 3u);
        int16_t v;
        std::memcpy(&v, e.data[0] + 4, 2);
        EXPECT_EQ(v, c.expected);
    }
}

TEST_F(FilePlayers, DamagedContainersRefuseThePlayer) {
    Bytes four(16, 0);
    const Bytes goodAiff = Aiff(1, 16, 8, four);
    Bytes shortComm = goodAiff;
    shortComm.resize(30); // "COMM" cut inside its fields
    Bytes framesPastData = Aiff(1, 16, 9, four);
    const struct {
        const char* name;
        const TamselPlayerOperations* ops;
        Bytes image;
    } cases[] = {
        {"AIFF of 32-bit samples", TamselAiffPlayer(), Aiff(1, 32, 4, four)},
        {"AIFF of 7 channels", TamselAiffPlayer(), Aiff(7, 16, 1, Bytes(14, 0))},
        {"AIFF of 0 channels", TamselAiffPlayer(), Aiff(0, 16, 1, four)},
        {"AIFF with a cut COMM chunk", TamselAiffPlayer(), shortComm},
        {"AIFF frames beyond the data", TamselAiffPlayer(), framesPastData},
        {"WAVE with block align 0", TamselWavePlayer(), Wave(1, 0, four)},
        {"WAVE with block align 3 for 2 channels", TamselWavePlayer(), Wave(2, 3, four)},
        {"WAVE of 32-bit samples", TamselWavePlayer(), Wave(1, 4, four)},
        {"WAVE without data", TamselWavePlayer(), Bytes(goodAiff.begin(), goodAiff.begin() + 12)},
        {"empty image", TamselWavePlayer(), Bytes{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Make(c.ops, c.image), nullptr) << c.name;
    EXPECT_NE(Make(TamselAiffPlayer(), goodAiff), nullptr);
    // A data size larger than the image is clipped to it.
    Bytes longData = Wave(1, 2, four);
    longData[40] = 0xFF;
    TamselFilePlayer* p = Make(TamselWavePlayer(), longData);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Entry(p, 0).countWord, 8u);
}

TEST_F(FilePlayers, Mp3FramesAreFoundPastTagsAndContainers) {
    // An ID3v2 tag of synchsafe size 1,000: the first frame is at 1,010.
    Bytes id3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x07, 0x68};
    id3.resize(1010, 0);
    const Bytes frames = Frames(12);
    id3.insert(id3.end(), frames.begin(), frames.end());
    TamselFilePlayer* p = Make(TamselMp3Player(), id3);
    ASSERT_NE(p, nullptr);
    const uint8_t* base = images.back().data();
    EXPECT_EQ(TamselPlayerOperationsOf(p)->getState(p), kTamselPlayerRunning);
    const TamselQueueEntry e = Entry(p, 0);
    EXPECT_EQ(e.data[0] - base, 1010);
    EXPECT_EQ(e.data[1], e.data[0]);
    EXPECT_EQ(e.countWord, 1152u);
    EXPECT_EQ(Entry(p, 1).countWord, 1152u | kTamselContinuation);
    EXPECT_EQ(TamselPlayerReadOffset(p), 1010u + 9u * 384u); // nine frames in a ring of ten
    EXPECT_EQ(TamselPlayerFormat(p)->sampleRate, 48000);
    EXPECT_EQ(TamselPlayerFormat(p)->channelCount, 2);
    EXPECT_EQ(TamselPlayerFormat(p)->codecType, xj::audio::core::kCodecMpeg);
    EXPECT_NEAR(TamselPlayerOperationsOf(p)->getDuration(p), (12.0f + 1010.0f / 384.0f) * 1152.0f / 48000.0f,
                1e-4);

    // Junk before the sync is skipped; a mono frame gives one channel.
    Bytes junk(37, 0x11);
    const Bytes mono = Frames(2, true);
    junk.insert(junk.end(), mono.begin(), mono.end());
    p = Make(TamselMp3Player(), junk);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Entry(p, 0).data[0] - images.back().data(), 37);
    EXPECT_EQ(TamselPlayerFormat(p)->channelCount, 1);

    // RIFF: format tag 0x0055 plays the data payload; tag 1 plays nothing.
    for (uint16_t tag : {uint16_t(0x0055), uint16_t(1)}) {
        Bytes riff;
        Tag(riff, "RIFF");
        Put32(riff, 0, false);
        Tag(riff, "WAVE");
        Tag(riff, "fmt ");
        Put32(riff, 16, false);
        Put16(riff, tag, false);
        riff.resize(riff.size() + 14, 0);
        Tag(riff, "data");
        const Bytes two = Frames(2);
        Put32(riff, uint32_t(two.size()), false);
        riff.insert(riff.end(), two.begin(), two.end());
        p = Make(TamselMp3Player(), riff);
        ASSERT_NE(p, nullptr);
        if (tag == 1) {
            EXPECT_EQ(TamselPlayerOperationsOf(p)->getState(p), kTamselPlayerFinished);
            EXPECT_EQ(TamselPlayerVoiceHandle(p), -1);
            EXPECT_EQ(TamselPlayerReadOffset(p), riff.size());
        } else {
            EXPECT_EQ(TamselPlayerOperationsOf(p)->getState(p), kTamselPlayerRunning);
            EXPECT_EQ(Entry(p, 0).data[0] - images.back().data(), 44);
        }
    }
    // "TAG" first, or no sync at all: finished at once.
    Bytes tag = {'T', 'A', 'G', 0};
    tag.resize(200, 0);
    p = Make(TamselMp3Player(), tag);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TamselPlayerOperationsOf(p)->getState(p), kTamselPlayerFinished);
    p = Make(TamselMp3Player(), Bytes(500, 0x22));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TamselPlayerOperationsOf(p)->getState(p), kTamselPlayerFinished);
    // A frame that claims more bytes than the image holds is not submitted.
    Bytes cut = Frames(1);
    cut.resize(200);
    p = Make(TamselMp3Player(), cut);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TamselPlayerOperationsOf(p)->getState(p), kTamselPlayerFinished);
}

TEST_F(FilePlayers, SettersReachTheVoicesAndRefuseBadHandles) {
    Bytes samples(4096, 0);
    TamselFilePlayer* p = Make(TamselWavePlayer(), Wave(2, 4, samples));
    ASSERT_NE(p, nullptr);
    const int32_t handle = TamselPlayerVoiceHandle(p);
    ASSERT_GE(handle, 0);
    TamselVoice* v = TamselVoiceAt(handle & 0xFF);
    ASSERT_NE(v, nullptr);
    TamselVoice* second = TamselVoiceAt(v->channelSlots[1]);
    ASSERT_NE(second, nullptr);

    TamselPlayerParams changed = params;
    changed.volume = 0.5f;
    changed.subVolume = 0.25f;
    changed.pitch = 2.0f;
    EXPECT_EQ(TamselPlayerOperationsOf(p)->setVolume(p, &changed), handle & 0xFF);
    EXPECT_FLOAT_EQ(second->volume, 64.0f / 127.0f);
    EXPECT_EQ(TamselPlayerOperationsOf(p)->setSubVolume(p, &changed), handle & 0xFF);
    EXPECT_EQ(second->subVolume, 32);
    TamselPlayerOperationsOf(p)->setPitch(p, &changed);
    EXPECT_EQ(v->pitchScale, 8192);
    TamselPlayerOperationsOf(p)->pause(p);
    EXPECT_EQ(v->pitchScale, 0);
    TamselPlayerOperationsOf(p)->resume(p); // back to the creation parameters' pitch
    EXPECT_EQ(v->pitchScale, 4096);

    EXPECT_EQ(TamselHandleSetVolume(-1, 10), kTamselBadHandleCode);
    EXPECT_EQ(TamselHandleSetSubVolume(handle + 0x100, 10), kTamselBadHandleCode);
    EXPECT_EQ(TamselHandleSetHighpass(-5, 100), kTamselBadHandleCode);
    EXPECT_EQ(TamselHandleSetHighpass(handle, 200), handle & 0xFF);
    TamselStop();
    EXPECT_EQ(TamselHandleSetVolume(handle, 10), kTamselNotStartedCode);
    ASSERT_EQ(TamselStart(), 0);
    // Destroying the player after the stop only frees its memory.
}

// ---- From a file stream ----

using namespace xj::core::filesys;

// The caller's first read: one block of at most `first` bytes, the read's last.
int FirstBlockParse(uint8_t*, uint32_t available, StreamRead* read, void* parseData, ChunkTest, void*,
                    uint32_t* blockSize) {
    const uint32_t want = *static_cast<uint32_t*>(parseData);
    if (available < want && !StreamReadAtEnd(read)) return kParseWait;
    *blockSize = available < want ? available : want;
    return kParseLast;
}

class StreamedFilePlayers : public FilePlayers {
protected:
    void SetUp() override {
        FilePlayers::SetUp();
        ring.assign(1 << 16, 0);
        stream = Stream::Create(4, ring.data(), uint32_t(ring.size()), 4096, nullptr, nullptr);
        ASSERT_NE(stream, nullptr);
    }
    void TearDown() override {
        FilePlayers::TearDown();
        Stream::Destroy(stream);
    }
    // The file written, its first block read and the player made from it;
    // the rest queued with the player's parser from the offset it took.
    TamselFilePlayer* Open(const TamselPlayerOperations* ops, const Bytes& file, uint32_t firstBytes) {
        folder.Write("sound.bin", file);
        if (OpenStream(stream, "sound.bin", nullptr, 0, FirstBlockParse, &firstBytes) == 0) return nullptr;
        StreamBlock* first = nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((first = Stream::AcquireBlock(stream)) == nullptr &&
               std::chrono::steady_clock::now() < deadline)
            platform::sys::SleepMs(1);
        if (first == nullptr) return nullptr;
        consumed = 0;
        TamselFilePlayer* p = ops->createFromStream(&params, first, stream, &consumed, int64_t(file.size()));
        if (p == nullptr) {
            Stream::ReleaseBlock(stream, first);
            return nullptr;
        }
        players.push_back(p);
        if (consumed < file.size() && TamselPlayerOperationsOf(p)->getState(p) != kTamselPlayerFinished) {
            EXPECT_NE(OpenStream(stream, "sound.bin", nullptr, consumed, ops->parser, p), 0u);
            // The file fits in the ring: it is all read before the first mix,
            // so that a loaded machine's slow reads cannot starve the player
            // (an underrun plays silence, which is not what these tests ask).
            if (file.size() <= ring.size()) {
                const auto read = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!StreamIsAtEnd(stream) && std::chrono::steady_clock::now() < read)
                    platform::sys::SleepMs(1);
            }
        }
        return p;
    }
    // The library's frame: its service list (the players' refills), the mix
    // and the queue's events; the file stream is given time to read.
    void StreamFrame() {
        for (TamselServiceNode* n = TamselServiceListHead(); n != nullptr; n = n->next)
            n->callback(n->userData);
        Frame();
        platform::sys::SleepMs(1);
    }
    bool FramesUntilFinished(TamselFilePlayer* p) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (TamselPlayerOperationsOf(p)->getState(p) != kTamselPlayerFinished) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            StreamFrame();
        }
        return true;
    }

    xj::core::testing::FileSysTestFolder folder;
    std::vector<uint8_t> ring;
    Stream* stream = nullptr;
    uint32_t consumed = 0;
};

TEST_F(StreamedFilePlayers, AMonoWaveFromAFileStreamIsHeardSampleForSampleAndGivesEveryBlockBack) {
    const uint32_t frames = 30000;
    std::vector<int16_t> tone(frames);
    Bytes samples;
    for (uint32_t i = 0; i < frames; ++i) {
        tone[i] = int16_t(std::lround(9000.0 * std::sin(0.021 * i + 0.5)));
        Put16(samples, uint16_t(tone[i]), false);
    }
    // A first block of 1,000 bytes: the 44-byte header and 478 whole
    // sample frames, the last byte left to the stream.
    TamselFilePlayer* p = Open(TamselWavePlayer(), Wave(1, 2, samples), 1001);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(consumed, 44u + 956u);
    EXPECT_EQ(TamselPlayerFormat(p)->codecType, xj::audio::core::kCodecPcm16);
    EXPECT_FLOAT_EQ(TamselPlayerOperationsOf(p)->getDuration(p), 30000.0f / 48000.0f);
    ASSERT_TRUE(FramesUntilFinished(p));
    for (int f = 0; f < 4; ++f)
        Frame();
    ExpectHeard(tone);
    EXPECT_FLOAT_EQ(TamselPlayerOperationsOf(p)->getPosition(p), 30000.0f / 48000.0f);
    // Finished from a file stream: no duration.
    EXPECT_EQ(TamselPlayerOperationsOf(p)->getDuration(p), -1.0f);
    // Every block, the first one too, is back: the ring is free again.
    EXPECT_EQ(StreamGetFreeSpace(stream), uint32_t(ring.size()));
}

TEST_F(StreamedFilePlayers, AStereoAiffFromAFileStreamTakesBlocksOf1024FramesAndAShortLast) {
    const uint32_t frames = 5000;
    Bytes samples;
    for (uint32_t f = 0; f < frames; ++f) {
        Put16(samples, f, true);
        Put16(samples, 0x8000 | f, true);
    }
    // The first block holds the header only: the samples all come through
    // the parser, 4,096 bytes a block and 3,616 in the last.
    TamselFilePlayer* p = Open(TamselAiffPlayer(), Aiff(2, 16, frames, samples), 54);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(consumed, 54u);
    ASSERT_TRUE(FramesUntilFinished(p));
    uint32_t total = 0;
    for (uint32_t i = 0; i < 5; ++i) {
        const TamselQueueEntry e = Entry(p, i);
        const uint32_t count = e.countWord & ~kTamselContinuation;
        EXPECT_EQ(count, i < 4 ? 1024u : 904u) << i;
        EXPECT_EQ(e.countWord & kTamselContinuation, i ? kTamselContinuation : 0u) << i;
        total += count;
    }
    EXPECT_EQ(total, frames);
    EXPECT_EQ(StreamGetFreeSpace(stream), uint32_t(ring.size()));
}

TEST_F(StreamedFilePlayers, DestroyingAPlayerWhoseFileIsStillBeingReadStopsItsStream) {
    // Four times the ring: most of the file's reads are still to come when
    // the player goes, and each would be parsed into the player's memory.
    Bytes samples(4 * ring.size(), 0);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint8_t(i * 7);
    TamselFilePlayer* p = Open(TamselWavePlayer(), Wave(1, 2, samples), 1000);
    ASSERT_NE(p, nullptr);
    StreamFrame();
    players.pop_back();
    TamselPlayerOperationsOf(p)->destroy(p);
    EXPECT_EQ(Stream::GetState(stream), kStreamIdle);
    EXPECT_EQ(StreamGetFreeSpace(stream), uint32_t(ring.size()));
    // Nothing of the file is read after it (the sanitizer build sees any
    // write into the freed player).
    platform::sys::SleepMs(20);
    EXPECT_EQ(stream->GetFilledBytes(), 0u);
}

TEST_F(StreamedFilePlayers, EightBitOrDamagedHeadersRefuseTheStreamedPlayer) {
    EXPECT_EQ(Open(TamselWavePlayer(), Wave(1, 1, Bytes(5000, 0x80)), 500), nullptr); // 8-bit
    EXPECT_EQ(Open(TamselAiffPlayer(), Aiff(1, 8, 5000, Bytes(5000, 0)), 500), nullptr);
    Bytes noData = Wave(2, 4, Bytes(400, 0));
    noData[36] = 'x'; // no "data" chunk
    EXPECT_EQ(Open(TamselWavePlayer(), noData, 400), nullptr);
    // A header that claims more samples than its chunk holds.
    EXPECT_EQ(Open(TamselAiffPlayer(), Aiff(2, 16, 100000, Bytes(4000, 0)), 54), nullptr);
}

TEST_F(StreamedFilePlayers, Mp3FramesComeThroughTheServiceListPastTagsJunkAndContainers) {
    // An ID3v2 tag (skipped at creation: the read starts at the first frame),
    // three frames, junk, a RIFF/WAVE header of MPEG Layer 3 in the middle,
    // three more frames and a "TAG" block.
    Bytes file = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x07, 0x68};
    file.resize(1010, 0);
    const Bytes three = Frames(3, false, true);
    file.insert(file.end(), three.begin(), three.end());
    file.insert(file.end(), 37, 0x11);
    Tag(file, "RIFF");
    Put32(file, 0, false);
    Tag(file, "WAVE");
    Tag(file, "fmt ");
    Put32(file, 16, false);
    Put16(file, 0x0055, false);
    file.resize(file.size() + 14, 0);
    Tag(file, "data");
    Put32(file, uint32_t(three.size()), false);
    file.insert(file.end(), three.begin(), three.end());
    Tag(file, "TAG");
    file.resize(file.size() + 125, 0);
    TamselRegisterMpeg(); // the frames decode and play
    TamselFilePlayer* p = Open(TamselMp3Player(), file, 2000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(consumed, 1010u);
    // The voices wait for the first frame that comes through the stream.
    EXPECT_EQ(TamselPlayerVoiceHandle(p), -1);
    EXPECT_NEAR(TamselPlayerOperationsOf(p)->getDuration(p),
                float(file.size() - 1010) / 384.0f * 1152.0f / 48000.0f, 1e-4);
    ASSERT_TRUE(FramesUntilFinished(p));
    EXPECT_GE(TamselPlayerVoiceHandle(p), 0);
    EXPECT_EQ(TamselPlayerFormat(p)->sampleRate, 48000);
    EXPECT_EQ(TamselPlayerFormat(p)->codecType, xj::audio::core::kCodecMpeg);
    // Six frames, nothing else, were submitted.
    EXPECT_FLOAT_EQ(TamselPlayerOperationsOf(p)->getPosition(p), 6.0f * 1152.0f / 48000.0f);
    EXPECT_EQ(Entry(p, 0).countWord, 1152u);
    EXPECT_EQ(Entry(p, 5).countWord, 1152u | kTamselContinuation);
    EXPECT_EQ(StreamGetFreeSpace(stream), uint32_t(ring.size()));

    // A container of PCM (tag 1) in the first block: finished, nothing read.
    Bytes pcm;
    Tag(pcm, "RIFF");
    Put32(pcm, 0, false);
    Tag(pcm, "WAVE");
    Tag(pcm, "fmt ");
    Put32(pcm, 16, false);
    Put16(pcm, 1, false);
    pcm.resize(pcm.size() + 14, 0);
    Tag(pcm, "data");
    Put32(pcm, uint32_t(three.size()), false);
    pcm.insert(pcm.end(), three.begin(), three.end());
    p = Open(TamselMp3Player(), pcm, 2000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TamselPlayerOperationsOf(p)->getState(p), kTamselPlayerFinished);
    EXPECT_EQ(TamselPlayerVoiceHandle(p), -1);
}

} // namespace
