// VP6 decoding speed: this decoder against libavcodec's "vp6f" decoder (loop
// filter skipped, its normal processor-specific code) on the same 640 x 480
// packets from the test encoder, in one run. Streams: mostly intra (key
// frames with a few inter frames), and a pan (every macroblock moves by a
// quarter-pixel vector in both directions), each with boolean and with
// Huffman coefficient coding. The copy of a decoded picture into a
// three-plane slot is measured on its own.
//
// Counter: fps, decoded frames per second (the copy: copies per second).
// The ratio of interest is Vp6Ours/<stream> fps over Vp6Libavcodec/<stream>.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "movie/writers/Vp6TestEncoder.h"
#include "movie/vp6/Vp6Decoder.h"
#include "movie/vp6/Vp6VideoDecoder.h"

namespace {

using movie::vp6::test::Encoder;
using movie::vp6::test::FrameOptions;
using movie::vp6::test::MacroblockPlan;
using movie::vp6::test::SyntheticPicture;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 12;

using Packets = std::vector<std::vector<uint8_t>>;

enum StreamKind { kIntraBool, kIntraHuffman, kPanBool, kPanHuffman };

Packets MakeStream(StreamKind kind) {
    bool huffman = kind == kIntraHuffman || kind == kPanHuffman;
    bool pan = kind == kPanBool || kind == kPanHuffman;
    Encoder enc(kWidth, kHeight);
    Packets out;
    for (int f = 0; f < kFrames; ++f) {
        FrameOptions o;
        o.huffman = huffman;
        o.detail = 1;
        o.quantiser = 24;
        o.seed = static_cast<uint32_t>(f + 1);
        auto src = SyntheticPicture(kWidth, kHeight, f);
        if (f == 0 || (!pan && f % 4 != 3)) {
            out.push_back(enc.EncodeKey(src, o));
        } else {
            // Pan: type 2 everywhere; after the first macroblock the
            // neighbours predict the vector, so the coded deltas are zero.
            out.push_back(enc.EncodeInter(src, o, [pan](int, int) {
                MacroblockPlan p;
                p.type = pan ? 2 : 0;
                p.vector = {5, 3};
                return p;
            }));
        }
    }
    return out;
}

const Packets& Stream(StreamKind kind) {
    static Packets streams[4];
    if (streams[kind].empty()) streams[kind] = MakeStream(kind);
    return streams[kind];
}

void Vp6Ours(benchmark::State& state) {
    const Packets& packets = Stream(static_cast<StreamKind>(state.range(0)));
    movie::vp6::Vp6SelectProcessorVariant();
    movie::vp6::Vp6Decoder* d = movie::vp6::Vp6CreateDecoder(kWidth, kHeight);
    for (auto _ : state) {
        for (const auto& p : packets)
            movie::vp6::Vp6DecodeFrame(d, p.data(), p.size());
        benchmark::DoNotOptimize(movie::vp6::Vp6GetPicture(d).luma[0]);
    }
    movie::vp6::Vp6DestroyDecoder(d);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations() * packets.size()),
                                               benchmark::Counter::kIsRate);
}

void Vp6Libavcodec(benchmark::State& state) {
    const Packets& packets = Stream(static_cast<StreamKind>(state.range(0)));
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_VP6F);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx) {
        state.SkipWithError("libavcodec has no vp6f decoder");
        return;
    }
    ctx->thread_count = 1;
    ctx->skip_loop_filter = AVDISCARD_ALL;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        state.SkipWithError("libavcodec's vp6f decoder did not open");
        return;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (auto _ : state) {
        for (const auto& p : packets) {
            av_new_packet(pkt, static_cast<int>(p.size()));
            std::memcpy(pkt->data, p.data(), p.size());
            avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
            avcodec_receive_frame(ctx, frame);
        }
        benchmark::DoNotOptimize(frame->data[0]);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations() * packets.size()),
                                               benchmark::Counter::kIsRate);
}

// The copy of one decoded 640 x 480 picture into a three-plane slot
// (layout 0: the visible area only).
void Vp6CopyToSlot(benchmark::State& state) {
    const Packets& packets = Stream(kIntraBool);
    movie::vp6::Vp6Decoder* d = movie::vp6::Vp6CreateDecoder(kWidth, kHeight);
    movie::vp6::Vp6DecodeFrame(d, packets[0].data(), packets[0].size());
    movie::vp6::Vp6Picture picture = movie::vp6::Vp6GetPicture(d);
    std::vector<uint8_t> y(kWidth * kHeight), u(kWidth * kHeight / 4), v(kWidth * kHeight / 4);
    movie::VideoRenderable slot;
    slot.planeData[0] = y.data();
    slot.planeData[1] = u.data();
    slot.planeData[2] = v.data();
    slot.planeSizes[0] = static_cast<uint32_t>(y.size());
    slot.planeSizes[1] = slot.planeSizes[2] = static_cast<uint32_t>(u.size());
    slot.planePitches[0] = kWidth;
    slot.planePitches[1] = slot.planePitches[2] = kWidth / 2;
    for (auto _ : state) {
        movie::vp6::CopyPictureToRenderable(&slot, picture, 0);
        benchmark::ClobberMemory();
    }
    movie::vp6::Vp6DestroyDecoder(d);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void StreamArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"stream"});
    for (int k = kIntraBool; k <= kPanHuffman; ++k)
        b->Arg(k);
    b->Unit(benchmark::kMillisecond);
}

} // namespace

// stream: 0 intra/bool, 1 intra/Huffman, 2 pan/bool, 3 pan/Huffman.
BENCHMARK(Vp6Ours)->Apply(StreamArgs);
BENCHMARK(Vp6Libavcodec)->Apply(StreamArgs);
BENCHMARK(Vp6CopyToSlot)->Unit(benchmark::kMicrosecond);
