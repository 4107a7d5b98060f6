/*
 * Tests stream channels from end to end: stream files are written to a test folder, queued on a
 * channel, read through a real file stream and mixed in frames of 256 samples. The fixture starts
 * the library and makes one file stream that all the opened channels share, and its frame loop
 * keeps what output 0 played. Since file reads finish at their own pace, the playback tests run
 * frames until a condition holds, and check order and content, not frame counts.
 */
#include "audio/codecs/legacy/TamselChannels.h"
#include "audio/codecs/legacy/TamselMixer.h"
#include "audio/codecs/legacy/TamselSystem.h"
#include "audio/codecs/legacy/writers/TamselStreamWriter.h"
#include "files/Stream.h"
#include "files/tests/support/FileSysTestFolder.h"
#include "platform/sys/Time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using namespace xj::core::filesys;

// The first sample is 0 (the sine of 0), which is why the comparison below skips leading zeros on
// both sides.
std::vector<int16_t> Tone(uint32_t n, float step, float amplitude) {
    std::vector<int16_t> s(n);
    for (uint32_t i = 0; i < n; ++i)
        s[i] = int16_t(std::lround(amplitude * std::sin(float(i) * step)));
    return s;
}

// Holds all that the library works on during a test. The channel memory and the file stream are
// lent to the library, so they must stay alive until it has stopped.
class TamselChannelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A library left running would make TamselStart return at once with its old state.
        if (TamselIsRunning()) TamselStop();
        ASSERT_EQ(TamselStart(), 0);
        ring.assign(1 << 16, 0);
        stream = Stream::Create(4, ring.data(), uint32_t(ring.size()), 4096, TamselStreamChunkSize, nullptr);
        ASSERT_NE(stream, nullptr);
        for (int c = 0; c < 6; ++c) {
            out[c].assign(256, 0.0f);
            // These point into the vectors, so the outputs must not be resized after this.
            pointers[c] = out[c].data();
        }
    }
    void TearDown() override {
        // The library goes first, as its open channels still use the stream and the memory blocks.
        // A test that has already stopped it only gets an error code here, which is ignored.
        TamselStop();
        Stream::Destroy(stream);
        for (void* m : memories)
            std::free(m);
    }
    int Open(int plays = 2, int entries = 30) {
        const uint32_t bytes = TamselStreamMemorySize(plays, entries);
        // aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes would
        // become 112. The channel is still told the unrounded size.
        void* memory = std::aligned_alloc(16, (bytes + 15) & ~15u);
        // Recorded before the open is tried, so the block is freed in TearDown even when the open
        // fails.
        memories.push_back(memory);
        const TamselStreamStart start = TamselDefaultStreamStart();
        return TamselStreamOpenOnFileStream(stream, &start, plays, entries, memory, bytes);
    }
    // One audio-core frame of the library: the stream service, 256 samples
    // mixed, the queue's events delivered. Output 0's samples are kept.
    void Frame() {
        // The test mixes far faster than real time: before each frame the
        // file stream is given time to keep a few blocks queued.
        for (int i = 0; i < 20000 && waitFor >= 0 && Stream::GetState(stream) != 0; ++i) {
            const TamselStreamChannel* ch = TamselStreamChannelAt(waitFor);
            // 4096 samples are sixteen frames' worth. The loop's fixed number of tries keeps a
            // stream that delivers nothing from hanging the test.
            if (ch == nullptr || TamselQueueSampleTotal(ch->queue) >= 4096) break;
            TamselStreamService();
            platform::sys::SleepMs(0);
        }
        // Service comes before the mix so that newly read data can play in this frame, and events
        // come after it so that a condition tested next sees what this frame finished.
        TamselStreamService();
        TamselMix(pointers, 256);
        TamselDeliverQueueEvents();
        mixed.insert(mixed.end(), out[0].begin(), out[0].end());
    }
    // Frames until `done` holds (waiting for the file stream's reads).
    template <class Done> bool FramesUntil(Done done) {
        // A limit in real time, so a read that never completes fails the test instead of blocking
        // it. The condition is tested before each frame, so none is mixed when it already holds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            Frame();
            platform::sys::SleepMs(0);
        }
        return true;
    }
    // The mixed samples from the first one that is not silent.
    std::vector<float> Heard() const {
        // Drops the silence mixed while the first file reads were under way, whose length differs
        // from run to run.
        size_t first = 0;
        while (first < mixed.size() && mixed[first] == 0.0f)
            ++first;
        return std::vector<float>(mixed.begin() + long(first), mixed.end());
    }

    xj::core::testing::FileSysTestFolder folder;
    std::vector<uint8_t> ring;
    Stream* stream = nullptr;
    std::vector<void*> memories;
    std::vector<float> out[6];
    float* pointers[6] = {};
    std::vector<float> mixed;
    int waitFor = -1; // the channel whose stream Frame waits for
};

TEST_F(TamselChannelsTest, PcmAndAdpcmStreamsPlaySampleForSampleThroughTheMixer) {
    // Two seconds at the mixer's rate: the resampler passes them through.
    const uint32_t n = 96000;
    const std::vector<int16_t> tone = Tone(n, 0.031f, 12000.0f);
    for (uint8_t codec : {tamsel_writer::kPcm16, tamsel_writer::kAdpcm}) {
        SCOPED_TRACE(int(codec));
        Frame(); // the de-click tail of the voices before
        // Without this the previous codec's samples would be taken for the start of this one's.
        mixed.clear();
        folder.Write("tone.str", tamsel_writer::WriteStream({tone}, 48000, codec, 1024));
        const int channel = Open();
        ASSERT_GE(channel, 0);
        // Makes Frame wait for this channel's queue; a gap in the middle of the tone would shift
        // all later samples and break the comparison.
        waitFor = channel;
        const int play = TamselStreamQueue(channel, 0, "tone.str", 0, 0);
        ASSERT_GE(play, 0);
        TamselPlayStatus status{};
        ASSERT_TRUE(FramesUntil([&] {
            TamselStreamGetPlayStatus(play, &status);
            return status.state == 3;
        })) << "the play completes once all its samples have played";
        const TamselStreamChannel* ch = TamselStreamChannelAt(channel);
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->current.sampleRate, 48000);

        // Expected: source x gain x 3.05e-5, the gain the voice was given.
        std::vector<float> source(tone.begin(), tone.end());
        // ADPCM loses detail, so the tone itself cannot be the reference. It is coded and decoded
        // here in the same 1024-sample blocks as the file, and the decoded samples are compared.
        if (codec == tamsel_writer::kAdpcm) {
            source.clear();
            float s1 = 0.0f, s2 = 0.0f;
            for (uint32_t at = 0; at < n; at += 1024) {
                const uint32_t count = n - at < 1024 ? n - at : 1024;
                // Both histories are rounded to whole 16-bit values before each block, and the
                // decoder starts from the same values as the encoder. The encoder's history
                // carries on from block to block, so the blocks must be coded in order. The last
                // one has 96000 - 93 * 1024 = 768 samples.
                float e1 = s1 = float(int16_t(std::lround(s1))), e2 = s2 = float(int16_t(std::lround(s2)));
                const std::vector<uint8_t> coded =
                    tamsel_writer::EncodeAdpcm(tone.data() + at, count, &s1, &s2);
                const std::vector<float> decoded = tamsel_writer::DecodeAdpcm(coded.data(), count, &e1, &e2);
                source.insert(source.end(), decoded.begin(), decoded.end());
            }
        }
        // The product is 1.0 to within rounding, so a peak of 12000 is heard as about 0.366. The
        // tolerance of 2e-6 is well below one 16-bit step of 3.05e-5.
        const float gain = 255.0f * 0.003921569f * float(127 * 1.0f * 0.007874016f);
        const std::vector<float> heard = Heard();
        ASSERT_GE(heard.size(), size_t(n));
        // Trims the reference as Heard trims the output, so that both start at their first sample
        // that is not zero.
        size_t first = 0;
        while (first < source.size() && source[first] == 0.0f)
            ++first;
        // The resampler's four samples of look-ahead wait for data that
        // does not come: the stream's last four are not heard.
        for (size_t i = 0; i + first < n - 4; ++i)
            ASSERT_NEAR(heard[i], source[i + first] * gain * 3.05e-5f, 2e-6f) << i;
        EXPECT_EQ(TamselStreamClose(channel), 0);
    }
}

TEST_F(TamselChannelsTest, ASameFormatPlayContinuesAndAnotherFormatWaitsForTheDrain) {
    // 9000 samples at 48000 Hz last a little over 35 frames, long enough to look at the channel
    // between the end of one play and the end of the next.
    const std::vector<int16_t> a = Tone(9000, 0.05f, 8000.0f);
    folder.Write("a.str", tamsel_writer::WriteStream({a}, 48000, tamsel_writer::kPcm16, 1000));
    folder.Write("b.str", tamsel_writer::WriteStream({a, a}, 24000, tamsel_writer::kPcm16, 1000));
    // Three play nodes for three plays. No frame runs before the fourth is queued, so none of them
    // can have been freed.
    const int channel = Open(3);
    ASSERT_GE(channel, 0);
    const int first = TamselStreamQueue(channel, 0, "a.str", 0, 0);
    const int second = TamselStreamQueue(channel, 0, "a.str", 0, 0);
    const int third = TamselStreamQueue(channel, 0, "b.str", 0, 0);
    ASSERT_GE(third, 0);
    EXPECT_EQ(TamselStreamQueue(channel, 0, "a.str", 0, 0), kTamselNoPlayNode)
        << "every play node is pending";
    const TamselStreamChannel* ch = TamselStreamChannelAt(channel);
    // The handle is negative until the voices have started. The record pointer is used for the
    // rest of the test, during which the channel stays open.
    ASSERT_TRUE(FramesUntil([&] { return ch->voiceHandle >= 0; }));
    const int32_t handle = ch->voiceHandle;
    TamselPlayStatus s{};
    ASSERT_TRUE(FramesUntil([&] {
        TamselStreamGetPlayStatus(first, &s);
        return s.state == 3;
    }));
    TamselStreamGetPlayStatus(second, &s);
    EXPECT_NE(s.state, 3) << "the second play is still to finish";
    EXPECT_EQ(ch->voiceHandle, handle) << "same format: the voices play on";
    // The new format waits for the old samples to drain (how many frames it
    // waits depends on when the file reads come in, so only the order is
    // checked): the voices restart after the second play has ended.
    ASSERT_TRUE(FramesUntil([&] { return ch->current.channelCount == 2; }));
    EXPECT_EQ(ch->state, 1);
    EXPECT_NE(ch->voiceHandle, handle) << "restarted once the old samples had played";
    TamselStreamGetPlayStatus(second, &s);
    EXPECT_EQ(s.state, 3) << "the second play played to its end first";
    ASSERT_TRUE(FramesUntil([&] {
        TamselStreamGetPlayStatus(third, &s);
        return s.state == 3;
    }));
    TamselStreamStatus status{};
    ASSERT_EQ(TamselStreamGetStatus(channel, &status), 0);
    EXPECT_EQ(status.pendingPlays, 0);
}

TEST_F(TamselChannelsTest, PlayIdsStatusAndCallsOnBadChannels) {
    int channels[4];
    // One play node per channel, so a single request fills a channel.
    for (int& c : channels)
        c = Open(1);
    EXPECT_EQ(channels[3], 3);
    const int play = TamselStreamQueueRequest(3, -1, 77);
    // The channel number plus 256 for its first play, so the id is 259.
    EXPECT_EQ(play, 3 + 256);
    EXPECT_EQ(TamselStreamQueueRequest(3, 0, 77), kTamselNoPlayNode);
    // On a full channel the missing node is reported even for request 0; channel 2 below still has
    // its node free, and there the request itself is refused.
    EXPECT_EQ(TamselStreamQueueRequest(3, 0, 0), kTamselNoPlayNode);
    EXPECT_EQ(TamselStreamQueueRequest(2, 0, 0), kTamselRequestRefused);
    TamselStreamStatus status{};
    ASSERT_EQ(TamselStreamGetStatus(3, &status), 0);
    EXPECT_EQ(status.pendingPlays, 1);
    EXPECT_EQ(status.oldestPlayId, 259);
    TamselPlayStatus ps{};
    ASSERT_EQ(TamselStreamGetPlayStatus(play, &ps), 0);
    EXPECT_EQ(ps.state, 0) << "nothing submitted yet";
    EXPECT_EQ(TamselStreamSetPreBuffer(play, 0), 0);
    // 259 + 256 = 515 names the same channel but a play that was never made, so the id must match
    // in full and not just in its channel part.
    EXPECT_EQ(TamselStreamSetPreBuffer(play + 256, 0), kTamselBadHandleCode);
    // Stopping also ends a play that never received data: its state goes from 0 straight to 3, and
    // its id can still be queried.
    EXPECT_EQ(TamselStreamStop(3), 0);
    ASSERT_EQ(TamselStreamGetPlayStatus(play, &ps), 0);
    EXPECT_EQ(ps.state, 3);

    // Channels 0 to 3 are open, so these are a negative number, the first unopened channel, and
    // both sides of the limit of 32.
    for (int bad : {-1, 4, 31, 32}) {
        EXPECT_EQ(TamselStreamStop(bad), kTamselBadHandleCode) << bad;
        EXPECT_EQ(TamselStreamSetVolume(bad, -1, 1.0f), kTamselBadHandleCode) << bad;
        EXPECT_EQ(TamselSetStreamPitchScale(bad, 4096), kTamselBadHandleCode) << bad;
        EXPECT_EQ(TamselStreamQueueRequest(bad, 0, 1), kTamselBadHandleCode) << bad;
    }
    // A scale above the limit is accepted and clamped to 16384, which is 4.0 with 4096 as 1.0.
    EXPECT_EQ(TamselSetStreamPitchScale(0, 20000), 0);
    EXPECT_EQ(TamselStreamChannelAt(0)->start.pitchScale, 16384);
    EXPECT_EQ(TamselStreamSetVolume(1, 2, 0.5f), 0);
    EXPECT_EQ(TamselStreamChannelAt(1)->speakers[2].volume, 0.5f);
    // Setting speaker 2 must leave its neighbour at full volume.
    EXPECT_EQ(TamselStreamChannelAt(1)->speakers[1].volume, 1.0f);
    // The four open channels share a single frame callback.
    EXPECT_EQ(TamselFrameCallbackCount(), 1);
    for (int c : channels)
        EXPECT_EQ(TamselStreamClose(c), 0);
    EXPECT_EQ(TamselFrameCallbackCount(), 0) << "the service goes with the last channel";
    EXPECT_EQ(TamselStreamClose(0), kTamselBadHandleCode);
    TamselStop();
    // With the library stopped, the not-started code takes the place of the bad-handle code given
    // for the same closed channel just above.
    EXPECT_EQ(TamselStreamStop(0), kTamselNotStartedCode);
    EXPECT_EQ(Open(), kTamselNotStartedCode);
}

TEST_F(TamselChannelsTest, BadChunksAreGivenBackAndPlayNothing) {
    std::vector<uint8_t> bytes;
    tamsel_writer::AppendChunk(bytes, "SCHl", {'P', 'T', 0, 0, 130, 1, 9, 0xFF}); // 9 channels
    std::vector<uint8_t> data = {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 1, 2, 3, 4};
    tamsel_writer::AppendChunk(bytes, "SCDl", data);
    tamsel_writer::AppendChunk(bytes, "SCEl", {});
    folder.Write("bad.str", bytes);
    // A header that reads, then data whose counts and offsets do not fit.
    std::vector<uint8_t> next;
    // A well-formed two-channel header, used again below so that only the chunks after it are at
    // fault.
    const std::vector<uint8_t> header = tamsel_writer::PtHeader(48000, 2, tamsel_writer::kPcm16, 100);
    tamsel_writer::AppendChunk(next, "SCHl", header);
    tamsel_writer::AppendChunk(next, "SCDl", {100, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0xFF, 0, 0, 1, 2});
    tamsel_writer::AppendChunk(next, "SCDl", {200, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4, 5, 6});
    // A chunk with an unknown tag must be passed over as well, or the end chunk after it would not
    // be reached.
    tamsel_writer::AppendChunk(next, "JUNK", {1, 2, 3});
    tamsel_writer::AppendChunk(next, "SCEl", {});
    folder.Write("next.str", next);
    const int channel = Open(4);
    ASSERT_GE(TamselStreamQueue(channel, 0, "bad.str", 0, 0), 0);
    ASSERT_GE(TamselStreamQueue(channel, 0, "next.str", 0, 0), 0);
    const TamselStreamChannel* ch = TamselStreamChannelAt(channel);
    // Two channels show that the header of next.str was read after the bad file. An idle stream
    // with no filled bytes shows that each chunk was given back, as a chunk still held would keep
    // its bytes in the ring.
    ASSERT_TRUE(FramesUntil([&] {
        return ch->current.channelCount == 2 && Stream::GetState(stream) == 0 &&
               stream->GetFilledBytes() == 0;
    }));
    EXPECT_EQ(TamselQueueSampleTotal(ch->queue), 0) << "nothing was submitted";
    // Checks every frame since the test began, so a short burst of noise from either file would be
    // caught.
    for (float v : mixed)
        ASSERT_EQ(v, 0.0f);
    // A chunk size below 8, or one larger than the stream's ring, ends the
    // read instead of stalling it.
    std::vector<uint8_t> broken;
    tamsel_writer::AppendChunk(broken, "SCHl", header);
    // A size of 3 is less than the chunk's own 8 bytes of tag and size, so stepping on by it would
    // never get past the head.
    broken.insert(broken.end(), {'S', 'C', 'D', 'l', 3, 0, 0, 0, 9, 9, 9, 9});
    folder.Write("huge.str", [&] {
        std::vector<uint8_t> huge;
        tamsel_writer::AppendChunk(huge, "SCHl", header);
        // The size reads as 1000000, low byte first, against a ring of 65536 bytes, so the whole
        // chunk could never be buffered at once.
        huge.insert(huge.end(), {'S', 'C', 'D', 'l', 0x40, 0x42, 0x0F, 0});
        huge.resize(huge.size() + 200000, 7);
        return huge;
    }());
    ASSERT_GE(TamselStreamQueue(channel, 0, "huge.str", 0, 0), 0);
    folder.Write("broken.str", broken);
    ASSERT_GE(TamselStreamQueue(channel, 0, "broken.str", 0, 0), 0);
    // Reaching the idle, empty state is the check itself: a stalled read would run into the time
    // limit of FramesUntil.
    ASSERT_TRUE(FramesUntil([&] { return Stream::GetState(stream) == 0 && stream->GetFilledBytes() == 0; }));
    EXPECT_EQ(TamselStreamClose(channel), 0);
}

} // namespace
