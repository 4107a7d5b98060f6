// VP6 decoding speed: this decoder against libavcodec's "vp6f" decoder (loop
// filter skipped, its normal processor-specific code) on the same 640 x 480
// packets from the test encoder, in one run. Streams: mostly intra (key
// frames with a few inter frames), a pan (every macroblock moves by one
// quarter-pixel vector), and varied motion (each macroblock its own vector
// or the candidates', four-vector and intra macroblocks among them), each
// with boolean and with Huffman coefficient coding. Every picture of every
// stream is compared with libavcodec's, and a stream whose pictures differ
// fails its benchmark. The copy of a decoded picture into a three-plane slot
// is measured on its own.
//
// Counter: fps, decoded frames per second (the copy: copies per second).
// The ratio of interest is Vp6Ours/<stream> fps over Vp6Libavcodec/<stream>.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "movie/vp6/Vp6Decoder.h"
#include "movie/vp6/Vp6VideoDecoder.h"
#include "movie/writers/Vp6TestEncoder.h"

namespace {

using movie::vp6::test::Encoder;
using movie::vp6::test::FrameOptions;
using movie::vp6::test::MacroblockPlan;
using movie::vp6::test::MotionVector;
using movie::vp6::test::Picture;
using movie::vp6::test::SyntheticPicture;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 12;

using Packets = std::vector<std::vector<uint8_t>>;

enum StreamKind {
    kIntraBool,
    kIntraHuffman,
    kPanBool,
    kPanHuffman,
    kMotionBool,
    kMotionHuffman,
    kStreamKinds
};

// Varied motion: most macroblocks move by vectors of their own (up to two
// pixels, in quarter pixels), which change across the picture and from
// frame to frame; some take a neighbour's vector, stand still, split into
// four vectors or are coded afresh.
MacroblockPlan VariedMotion(int frame, int row, int column) {
    MacroblockPlan p;
    const int pick = (row * 31 + column * 17 + frame * 13) % 20;
    const MotionVector own{(column * 5 + frame * 3 + row % 3) % 17 - 8,
                           (row * 3 + column + frame * 2) % 13 - 6};
    if (pick < 12) {
        p.type = 2;
        p.vector = own;
    } else if (pick < 14) {
        p.type = 3;
    } else if (pick < 15) {
        p.type = 4;
    } else if (pick < 17) {
        p.type = 0;
    } else if (pick < 19) {
        p.type = 7;
        const int types[4] = {2, 0, 2, 3};
        for (int b = 0; b < 4; ++b) {
            p.blockTypes[b] = types[b];
            p.blockVectors[b] = MotionVector{own.x + b - 2, own.y - b + 1};
        }
    } else {
        p.type = 1;
    }
    return p;
}

Packets MakeStream(StreamKind kind) {
    const bool huffman = kind == kIntraHuffman || kind == kPanHuffman || kind == kMotionHuffman;
    const bool pan = kind == kPanBool || kind == kPanHuffman;
    const bool motion = kind == kMotionBool || kind == kMotionHuffman;
    Encoder enc(kWidth, kHeight);
    Packets out;
    for (int f = 0; f < kFrames; ++f) {
        FrameOptions o;
        o.huffman = huffman;
        o.detail = 1;
        o.quantiser = 24;
        o.seed = static_cast<uint32_t>(f + 1);
        auto src = SyntheticPicture(kWidth, kHeight, f);
        if (f == 0 || (!pan && !motion && f % 4 != 3)) {
            out.push_back(enc.EncodeKey(src, o));
        } else if (motion) {
            out.push_back(
                enc.EncodeInter(src, o, [f](int row, int column) { return VariedMotion(f, row, column); }));
        } else {
            // Pan: type 2 everywhere; after the first macroblock the
            // neighbours predict the vector, so the coded deltas are zero.
            // The intra stream's inter frames stand still (type 0).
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
    static Packets streams[kStreamKinds];
    if (streams[kind].empty()) streams[kind] = MakeStream(kind);
    return streams[kind];
}

// libavcodec's vp6f decoder as the benchmarks and the comparison use it.
struct Libavcodec {
    AVCodecContext* ctx = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    Libavcodec() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_VP6F);
        ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (ctx == nullptr) return;
        ctx->thread_count = 1;
        ctx->skip_loop_filter = AVDISCARD_ALL;
        if (avcodec_open2(ctx, codec, nullptr) < 0) avcodec_free_context(&ctx);
    }
    ~Libavcodec() {
        av_frame_free(&frame);
        av_packet_free(&pkt);
        if (ctx) avcodec_free_context(&ctx);
    }
    // Decodes one packet; false when no picture came out.
    bool Decode(const std::vector<uint8_t>& p) {
        av_new_packet(pkt, static_cast<int>(p.size()));
        std::memcpy(pkt->data, p.data(), p.size());
        avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        return avcodec_receive_frame(ctx, frame) == 0;
    }
};

bool SamePlane(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int width, int height) {
    for (int row = 0; row < height; ++row)
        if (std::memcmp(a + static_cast<ptrdiff_t>(row) * aStride, b + static_cast<ptrdiff_t>(row) * bStride,
                        static_cast<size_t>(width)) != 0)
            return false;
    return true;
}

// Every picture of the stream, this decoder's against libavcodec's: an
// empty string when they are all the same, else which differs.
std::string CompareWithLibavcodec(StreamKind kind) {
    const Packets& packets = Stream(kind);
    Libavcodec reference;
    if (reference.ctx == nullptr) return "libavcodec's vp6f decoder did not open";
    movie::vp6::Vp6SelectProcessorVariant(); // the variant the benchmark times
    movie::vp6::Vp6Decoder* d = movie::vp6::Vp6CreateDecoder(kWidth, kHeight);
    std::string result;
    for (size_t i = 0; i < packets.size() && result.empty(); ++i) {
        movie::vp6::Vp6DecodeFrame(d, packets[i].data(), packets[i].size());
        const movie::vp6::Vp6Picture ours = movie::vp6::Vp6GetPicture(d);
        const AVFrame* f = reference.frame;
        if (!reference.Decode(packets[i]) || f->width != ours.width || f->height != ours.height ||
            !SamePlane(ours.luma, ours.lumaStride, f->data[0], f->linesize[0], ours.width, ours.height) ||
            !SamePlane(ours.u, ours.chromaStride, f->data[1], f->linesize[1], ours.chromaWidth,
                       ours.chromaHeight) ||
            !SamePlane(ours.v, ours.chromaStride, f->data[2], f->linesize[2], ours.chromaWidth,
                       ours.chromaHeight))
            result = "picture " + std::to_string(i) + " differs from libavcodec's";
    }
    movie::vp6::Vp6DestroyDecoder(d);
    return result;
}

void Vp6Ours(benchmark::State& state) {
    const StreamKind kind = static_cast<StreamKind>(state.range(0));
    if (const std::string why = CompareWithLibavcodec(kind); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const Packets& packets = Stream(kind);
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
    Libavcodec reference;
    if (reference.ctx == nullptr) {
        state.SkipWithError("libavcodec's vp6f decoder did not open");
        return;
    }
    for (auto _ : state) {
        for (const auto& p : packets)
            reference.Decode(p);
        benchmark::DoNotOptimize(reference.frame->data[0]);
    }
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
    for (int k = kIntraBool; k < kStreamKinds; ++k)
        b->Arg(k);
    b->Unit(benchmark::kMillisecond);
}

} // namespace

// stream: 0 intra/bool, 1 intra/Huffman, 2 pan/bool, 3 pan/Huffman, 4 varied
// motion/bool, 5 varied motion/Huffman.
BENCHMARK(Vp6Ours)->Apply(StreamArgs);
BENCHMARK(Vp6Libavcodec)->Apply(StreamArgs);
BENCHMARK(Vp6CopyToSlot)->Unit(benchmark::kMicrosecond);
