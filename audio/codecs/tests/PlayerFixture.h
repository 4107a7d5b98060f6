#pragma once
// The sample player on the frame driver: a voice of SndPlayer1 and a
// Rechannel, a stream pool of two streams reading the test folder, sample
// files from the tool's writer with their decoded reference.
#include "audio/codecs/tools/DecodeRun.h"
#include "audio/codecs/tools/PlayerRig.h"
#include "audio/codecs/tools/SampleFileWriter.h"
#include "audio/engine/core/StreamPool.h"
#include "audio/engine/plugins/Rechannel.h"
#include "audio/engine/plugins/SndPlayer1.h"
#include "files/Stream.h"
#include "files/tests/support/FileSysTestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace player_test {

using namespace audio_tool;
using xj::core::filesys::Stream;

constexpr uint32_t kPoolGuid = MakeFourCC('T', 'e', 's', 't');
constexpr uint32_t kPoolBytes = 32768;

// A sine per channel, distinct at every sample.
inline std::vector<float> Signal(uint32_t frames, uint32_t channels, float rate = 0.01f) {
    std::vector<float> v(size_t(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            v[size_t(i) * channels + c] = 0.6f * std::sin(rate * float(c + 1) * float(i) + 0.3f * float(c));
    return v;
}

struct Sample {
    SampleSpec spec;
    SampleFile file;
    int32_t length = 0;
    std::vector<std::vector<float>> reference; // per channel: the blocks decoded one by one
    std::string snsName;
};

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.Ok());
        System* s = rig.GetSystem();
        s->Lock();
        pool = StreamPool::Create(kPoolGuid, 2, kPoolBytes, 0, s, nullptr);
        s->Unlock();
        ASSERT_NE(pool, nullptr);
    }
    void TearDown() override {
        System* s = rig.GetSystem();
        if (pool) {
            s->Lock();
            StreamPool::Release(pool);
            s->Unlock();
            for (int i = 0; i < 5000; ++i) {
                s->Process();
                if (i > 0 && s->mPendingPoolReleases == 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_EQ(s->mPendingPoolReleases, 0u);
        }
        rig.Shutdown();
        EXPECT_EQ(rig.allocator.Live(), 0u) << "blocks left behind";
        EXPECT_FALSE(rig.allocator.foreignFree);
    }

    SndPlayer1* Build(float maxRequests = 4.0f, uint8_t channels = 2) {
        if (!rig.Build({&maxRequests, SndPlayer1::GetDescriptor(), channels},
                       {{nullptr, Rechannel::GetDescriptor(), channels}}))
            return nullptr;
        player = static_cast<SndPlayer1*>(rig.Source());
        return player;
    }

    // Writes the sample (its stream part as <name>.SNS in the folder) and
    // decodes its blocks one by one as the reference.
    Sample Make(const SampleSpec& spec, uint32_t frames, const std::string& name = "sample",
                float rate = 0.01f) {
        Sample s;
        s.spec = spec;
        s.length = int32_t(frames);
        s.file = WriteSampleFile(spec, Signal(frames, spec.channels, rate));
        s.snsName = name + ".SNS";
        if (!s.file.stream.empty()) folder.Write(s.snsName, s.file.stream);
        s.reference.assign(spec.channels, {});
        for (const WrittenBlock& b : s.file.blocks) {
            const std::vector<uint8_t>& part = b.inStream ? s.file.stream : s.file.ram;
            const std::vector<uint8_t> payload(part.begin() + b.offset + 8,
                                               part.begin() + b.offset + b.bytes);
            std::vector<float> decoded;
            DecodeOptions o;
            o.blockSamples = uint32_t(b.samples);
            EXPECT_TRUE(DecodeStream(rig, CodecIdForIndex(spec.codecIndex), spec.channels, payload,
                                     uint32_t(b.samples), o, &decoded));
            for (size_t i = 0; i < decoded.size(); ++i)
                s.reference[i % spec.channels].push_back(decoded[i]);
        }
        return s;
    }

    SndPlayer1::PlayParams1 Params(const Sample& s) {
        SndPlayer1::PlayParams1 p{};
        p.pRamData = s.file.ram.data();
        p.streamPoolGuid = kPoolGuid;
        p.pStreamFilePath = s.file.stream.empty() ? nullptr : s.snsName.c_str();
        return p;
    }
    float Play(SndPlayer1::PlayParams1 p) {
        rig.Event(SndPlayer1::EVENT_PLAY1, &p);
        return p.requestHandle;
    }
    float Play(const Sample& s) { return Play(Params(s)); }

    bool Done(float handle) {
        SndPlayer1::IsRequestDoneParams p{handle, -1.0f};
        rig.Event(SndPlayer1::EVENT_ISREQUESTDONE, &p);
        return p.isRequestDone == 1.0f;
    }

    // Waits until no pool stream is reading, so that every block a read can
    // cut is there by the next frame.
    void WaitStreams() {
        for (uint32_t i = 0; i < pool->GetEntryCount(); ++i)
            for (int t = 0; t < 5000 && Stream::GetState(pool->GetEntry(i)->mStream) == 1; ++t)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Frames, each followed by the streams' reads; the process step never
    // allocates.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            rig.Frame();
            EXPECT_EQ(rig.MixAllocations(), 0u) << "an allocation inside the mix";
            WaitStreams();
        }
    }
    int FramesUntilDone(float handle, int limit = 400) {
        int n = 0;
        while (!Done(handle) && n < limit) {
            Frames(1);
            ++n;
        }
        return n;
    }

    double Attribute(uint32_t index) {
        return index == 0 ? double(player->mAttributes[0].mFloat) : player->mAttributes[index].mDouble;
    }

    // Every sample played on a channel, in order, with the empty passes
    // and those of other channel counts as they came.
    std::vector<float> Played(uint32_t channel) { return rig.Joined(channel); }

    // Expects `played` to be the reference from `from`, for `count` samples.
    static void ExpectSame(const std::vector<float>& played, size_t at, const std::vector<float>& reference,
                           size_t from, size_t count, const char* what) {
        ASSERT_LE(at + count, played.size()) << what;
        ASSERT_LE(from + count, reference.size()) << what;
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(played[at + i], reference[from + i]) << what << ": sample " << i;
    }

    xj::core::testing::FileSysTestFolder folder;
    Rig rig;
    StreamPool* pool = nullptr;
    SndPlayer1* player = nullptr;
};

} // namespace player_test
