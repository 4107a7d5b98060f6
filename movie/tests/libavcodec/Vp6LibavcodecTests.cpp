// The test encoder's streams decoded by libavcodec's "vp6f" decoder (loop
// filter skipped) and by this decoder give identical planes.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
}

#include <cstring>
#include <deque>

#include "movie/writers/Vp6TestEncoder.h"
#include "movie/vp6/Vp6VideoDecoder.h"

namespace movie::vp6 {
namespace {

using test::Picture;
using test::TestStream;

const std::vector<TestStream>& Streams() {
    static const std::vector<TestStream> streams = test::FeatureStreams();
    return streams;
}

class QueuePort : public IVideoPacketPort {
public:
    std::deque<std::vector<uint8_t>> packets;
    std::vector<uint8_t> taken;
    bool TakeBlock(const uint8_t** data, size_t* size) override {
        if (packets.empty()) return false;
        taken = std::move(packets.front());
        packets.pop_front();
        *data = taken.data();
        *size = taken.size();
        return true;
    }
    void GiveBack() override {}
};

// A three-plane slot large enough for every stream's pictures.
struct Slot {
    static constexpr uint32_t kPitch = 128;
    std::vector<uint8_t> y = std::vector<uint8_t>(kPitch * kPitch);
    std::vector<uint8_t> u = std::vector<uint8_t>(kPitch * kPitch / 4);
    std::vector<uint8_t> v = std::vector<uint8_t>(kPitch * kPitch / 4);
    VideoRenderable r;
    Slot() { Reset(); }
    // The copy sets the plane sizes to the picture's; the slot's owner
    // gives the whole planes again before each decode.
    void Reset() {
        r.planeData[0] = y.data();
        r.planeData[1] = u.data();
        r.planeData[2] = v.data();
        r.planeSizes[0] = static_cast<uint32_t>(y.size());
        r.planeSizes[1] = r.planeSizes[2] = static_cast<uint32_t>(u.size());
        r.planePitches[0] = kPitch;
        r.planePitches[1] = r.planePitches[2] = kPitch / 2;
    }
    Picture Shown() const {
        Picture p(static_cast<int>(r.width), static_cast<int>(r.height));
        for (int row = 0; row < p.height; ++row)
            std::memcpy(&p.y[static_cast<size_t>(row) * p.width], &y[row * kPitch], p.width);
        for (int row = 0; row < p.height / 2; ++row) {
            std::memcpy(&p.u[static_cast<size_t>(row) * (p.width / 2)], &u[row * kPitch / 2], p.width / 2);
            std::memcpy(&p.v[static_cast<size_t>(row) * (p.width / 2)], &v[row * kPitch / 2], p.width / 2);
        }
        return p;
    }
};

Picture FromFrame(const AVFrame* f) {
    Picture p(f->width, f->height);
    for (int row = 0; row < p.height; ++row)
        std::memcpy(&p.y[static_cast<size_t>(row) * p.width], f->data[0] + row * f->linesize[0], p.width);
    for (int row = 0; row < p.height / 2; ++row) {
        std::memcpy(&p.u[static_cast<size_t>(row) * (p.width / 2)], f->data[1] + row * f->linesize[1],
                    p.width / 2);
        std::memcpy(&p.v[static_cast<size_t>(row) * (p.width / 2)], f->data[2] + row * f->linesize[2],
                    p.width / 2);
    }
    return p;
}

// Where two pictures first differ, for the failure message.
std::string FirstDifference(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height)
        return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + " against " +
               std::to_string(b.width) + "x" + std::to_string(b.height);
    const std::vector<uint8_t>* planes[3][2] = {{&a.y, &b.y}, {&a.u, &b.u}, {&a.v, &b.v}};
    for (int pl = 0; pl < 3; ++pl) {
        int w = pl ? a.width / 2 : a.width;
        for (size_t i = 0; i < planes[pl][0]->size(); ++i)
            if ((*planes[pl][0])[i] != (*planes[pl][1])[i])
                return std::string("plane ") + "YUV"[pl] + " at " + std::to_string(i % w) + "," +
                       std::to_string(i / w) + ": " + std::to_string((*planes[pl][0])[i]) + " against " +
                       std::to_string((*planes[pl][1])[i]);
    }
    return "none";
}

struct Reference {
    AVCodecContext* context = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    Reference() {
        // libavcodec's SIMD transforms work in 16-bit lanes that saturate on
        // large coefficients; its plain C transforms compute as this
        // decoder does, so the comparison runs them.
        av_force_cpu_flags(0);
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_VP6F);
        if (!codec) return;
        context = avcodec_alloc_context3(codec);
        context->thread_count = 1;
        context->skip_loop_filter = AVDISCARD_ALL;
        if (avcodec_open2(context, codec, nullptr) < 0) avcodec_free_context(&context);
    }
    ~Reference() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
    // Decodes one packet; false when libavcodec refuses it.
    bool Decode(const std::vector<uint8_t>& data) {
        if (av_new_packet(packet, static_cast<int>(data.size())) < 0) return false;
        std::memcpy(packet->data, data.data(), data.size());
        int sent = avcodec_send_packet(context, packet);
        av_packet_unref(packet);
        return sent >= 0 && avcodec_receive_frame(context, frame) >= 0;
    }
};

// The streams compared against libavcodec: not the interlaced ones, which it
// refuses (checked below), nor those checked elsewhere.
std::vector<size_t> ComparedStreams(bool interlaced) {
    std::vector<size_t> picked;
    for (size_t i = 0; i < Streams().size(); ++i)
        if (Streams()[i].differsElsewhere.empty() && Streams()[i].interlaced == interlaced)
            picked.push_back(i);
    return picked;
}

std::string StreamName(const ::testing::TestParamInfo<size_t>& info) {
    return Streams()[info.param].name;
}

class Vp6AgainstLibavcodec : public ::testing::TestWithParam<size_t> {};

TEST_P(Vp6AgainstLibavcodec, SamePlanes) {
    const TestStream& s = Streams()[GetParam()];
    Reference ref;
    ASSERT_NE(ref.context, nullptr) << "libavcodec has no vp6f decoder";

    QueuePort port;
    port.packets.assign(s.packets.begin(), s.packets.end());
    Vp6VideoDecoder ours(0);
    ASSERT_TRUE(ours.Init(nullptr, s.pictures[0].width, s.pictures[0].height));
    ours.SetPort(&port);
    Slot slot;
    Picture theirs;
    for (size_t i = 0; i < s.packets.size(); ++i) {
        slot.Reset();
        ASSERT_TRUE(ours.DecodeNext(static_cast<int>(i), &slot.r));
        Picture mine = slot.Shown();
        ASSERT_EQ(mine, s.pictures[i]) << "packet " << i << ": this decoder against the encoder, first at "
                                       << FirstDifference(mine, s.pictures[i]);
        // libavcodec's send/receive calls read an empty packet as the end of
        // the stream, so an empty packet is not given to it: its last
        // picture stays shown, as ours does.
        if (!s.packets[i].empty()) {
            ASSERT_TRUE(ref.Decode(s.packets[i])) << "libavcodec refused packet " << i;
            theirs = FromFrame(ref.frame);
        }
        ASSERT_EQ(mine, theirs) << "packet " << i << ": this decoder against libavcodec, first at "
                                << FirstDifference(mine, theirs);
    }
    ours.Close();
}

INSTANTIATE_TEST_SUITE_P(Streams, Vp6AgainstLibavcodec, ::testing::ValuesIn(ComparedStreams(false)),
                         StreamName);

// libavcodec refuses interlaced VP6 streams from their first packet, so they
// are not compared; this decoder still gives the encoder's pictures.
class Vp6InterlacedAgainstLibavcodec : public ::testing::TestWithParam<size_t> {};

TEST_P(Vp6InterlacedAgainstLibavcodec, RefusedThereDecodedHere) {
    const TestStream& s = Streams()[GetParam()];
    Reference ref;
    ASSERT_NE(ref.context, nullptr) << "libavcodec has no vp6f decoder";
    ASSERT_FALSE(s.packets.empty());
    EXPECT_FALSE(ref.Decode(s.packets[0])) << "libavcodec now decodes interlaced streams: compare them";

    QueuePort port;
    port.packets.assign(s.packets.begin(), s.packets.end());
    Vp6VideoDecoder ours(0);
    ASSERT_TRUE(ours.Init(nullptr, s.pictures[0].width, s.pictures[0].height));
    ours.SetPort(&port);
    Slot slot;
    for (size_t i = 0; i < s.packets.size(); ++i) {
        slot.Reset();
        ASSERT_TRUE(ours.DecodeNext(static_cast<int>(i), &slot.r));
        ASSERT_EQ(slot.Shown(), s.pictures[i]) << "packet " << i;
    }
    ours.Close();
}

INSTANTIATE_TEST_SUITE_P(Streams, Vp6InterlacedAgainstLibavcodec, ::testing::ValuesIn(ComparedStreams(true)),
                         StreamName);

} // namespace
} // namespace movie::vp6
