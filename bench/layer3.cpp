// Layer III decoding speed beside libmpg123 (float output, its default
// decoder) on the same lame streams (five seconds of a chord: 44.1 kHz
// stereo at 128 kbit/s, 320 kbit/s and V2; 22.05 kHz stereo; 44.1 kHz mono;
// and a sine sweep and a 1 kHz tone at 44.1 kHz stereo, 128 kbit/s):
//   Accurate   the core with exact powers and float synthesis (variant A on
//              a processor without MMX), the path that meets full accuracy;
//   MP30       'MP30' through Decoder::Read (the requantisation records);
//   QL31       'QL31' on the same granules as QZLayer3 packets;
//   FixedCore  the fixed-point synthesis of the legacy streams with MMX.
// Counters: samples_per_second (per channel), and psnr_db, the decoded
// stream against libmpg123's output (full scale 1.0, all channels).
#include <mpg123.h>

#include "audio/codecs/CodecList.h"
#include "audio/codecs/Layer3Codecs.h"
#include "audio/codecs/Layer3Core.h"
#include "audio/codecs/MpegFrame.h"
#include "audio/codecs/tools/Layer3Convert.h"
#include "audio/codecs/tools/Layer3Decode.h"
#include "audio/codecs/tools/Layer3Streams.h"
#include "audio/codecs/tools/PlayerRig.h"
#include "audio/engine/core/System.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace xj::audio::core;
using namespace audio_tool;

struct StreamSpec {
    const char* name;
    uint32_t rate;
    uint32_t channels;
    const char* options;
    Signal signal = Signal::kChord;
};

const StreamSpec kStreams[] = {
    {"44k_stereo_128", 44100, 2, "-m j -b 128"},
    {"44k_stereo_320", 44100, 2, "-m j -b 320"},
    {"44k_stereo_V2", 44100, 2, "-m j -V 2"},
    {"22k_stereo_64", 22050, 2, "-m j -b 64"},
    {"44k_mono_128", 44100, 1, "-m m -b 128"},
    {"44k_sweep_128", 44100, 2, "-m j -b 128", Signal::kSweep},
    {"44k_tone_128", 44100, 2, "-m j -b 128", Signal::kTone},
};
// Taken from the table, so a row added to kStreams is picked up by the registrations at the end,
// which pass the row index as range(0).
constexpr int kStreamCount = int(sizeof(kStreams) / sizeof(kStreams[0]));

// What the benchmarks need of one stream, built once by Stream. The sample counts are per channel,
// while reference holds the channels interleaved, so a stereo stream has about twice as many
// floats there.
struct Prepared {
    std::vector<uint8_t> mpeg;
    int32_t mpegSamples = 0;
    Packets ql31;
    int32_t ql31Samples = 0;
    std::vector<float> reference; // libmpg123's output, interleaved
};

// libmpg123's whole output of a stream, interleaved floats.
std::vector<float> DecodeWithMpg123(const std::vector<uint8_t>& mpeg) {
    std::vector<float> out;
    int error = 0;
    mpg123_handle* h = mpg123_new(nullptr, &error);
    if (!h) std::abort();
    mpg123_param(h, MPG123_FLAGS, MPG123_FORCE_FLOAT | MPG123_QUIET, 0.0);
    // Gapless trimming would cut the encoder's delay and padding from the start and end. Without
    // it the output keeps the plain frame timing, which the sample-by-sample PSNR relies on.
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    if (mpg123_open_feed(h) != MPG123_OK) std::abort();
    std::vector<unsigned char> buffer(1 << 16);
    size_t done = 0;
    // The whole stream goes in with the first call; the later calls pass no input and just draw
    // out what the handle still holds.
    int r = mpg123_decode(h, mpeg.data(), mpeg.size(), buffer.data(), buffer.size(), &done);
    for (;;) {
        const float* f = reinterpret_cast<const float*>(buffer.data());
        // Appending comes before the status test, so samples that arrive together with a final
        // status such as MPG123_NEED_MORE are kept. done counts bytes, so a full buffer of 65536
        // gives 16384 floats.
        out.insert(out.end(), f, f + done / sizeof(float));
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
        r = mpg123_decode(h, nullptr, 0, buffer.data(), buffer.size(), &done);
        // A new-format status may come with no samples, so an empty result ends the loop just when
        // the status is something else.
        if (done == 0 && r != MPG123_NEW_FORMAT) break;
    }
    mpg123_delete(h);
    return out;
}

// The decoded stream against libmpg123's, over the samples both give.
double PsnrAgainstReference(const std::vector<float>& decoded, const std::vector<float>& reference) {
    return Psnr(decoded.data(), reference.data(), std::min(decoded.size(), reference.size()));
}

// Encoding and reference decoding are slow, so each stream is prepared on first request and kept.
// Callers may hold the returned reference while other entries are added, because std::map does not
// move its elements.
const Prepared& Stream(int index) {
    static std::map<int, Prepared> cache;
    auto it = cache.find(index);
    if (it != cache.end()) return it->second;
    const StreamSpec& s = kStreams[index];
    Encoding e;
    e.signal = s.signal;
    e.rate = s.rate;
    e.channels = s.channels;
    e.seconds = 5.0;
    e.options = s.options;
    Prepared p;
    p.mpeg = EncodeWithLame(e);
    if (p.mpeg.empty()) std::abort();
    // Layer III frames carry two granules of 576 samples at 32 kHz and above and one below, so
    // 44.1 kHz gives 1152 and 22.05 kHz gives 576.
    const uint32_t frameSamples = s.rate >= 32000 ? 1152 : 576;
    p.mpegSamples = int32_t((MpegFrameOffsets(p.mpeg).size() - 1) * frameSamples);
    QzStream qz;
    if (!SplitMpegStream(p.mpeg, &qz)) std::abort();
    const uint32_t granules = uint32_t(qz.granules.size());
    p.ql31 = WriteQL31Packets({&qz}, 0, granules);
    p.ql31Samples = int32_t(granules * 576 - kLayer3StartupDelay);
#if MPG123_API_VERSION < 46
    // Versions of the API before 46 need this call before mpg123_new; later ones do without it.
    mpg123_init();
#endif
    p.reference = DecodeWithMpg123(p.mpeg);
    return cache.emplace(index, std::move(p)).first->second;
}

Rig& TheRig() {
    static Rig rig;
    if (!rig.Ok()) std::abort();
    return rig;
}

// Creates, feeds, drains and destroys a decoder within each timed iteration, so setup is part of
// the measured time. What MP30 and QL31 pass in differs in the codec id, the data and the sample
// count.
void DecodeThrough(benchmark::State& state, uint32_t codecId, const uint8_t* data, uint32_t bytes,
                   int32_t samples, uint32_t channels) {
    Rig& rig = TheRig();
    System* system = rig.GetSystem();
    CodecRegistry* list = system->GetCodecRegistry();
    const CodecDescriptor* codec = Layer3Descriptor(codecId);
    constexpr int32_t kRead = 1152;
    std::vector<float> buffer(size_t(kRead) * channels);
    BufferSet out = {};
    out.mData = buffer.data();
    out.mChannelStride = kRead;
    for (auto _ : state) {
        Decoder* d = Decoder::Create(list, codec, uint8_t(channels), 2, system);
        if (!d) std::abort();
        Decoder::AddBlock(d, data, bytes, samples, 0, 0, nullptr, 0);
        int32_t got = 0;
        while (got < samples) {
            const int32_t n = Decoder::Read(d, &out, kRead);
            // A decoder may end short of the requested samples; leaving here keeps the loop from
            // spinning forever when nothing more comes.
            if (n <= 0) break;
            got += n;
        }
        benchmark::DoNotOptimize(buffer.data());
        Decoder::Destroy(d);
    }
    state.counters["samples_per_second"] =
        benchmark::Counter(double(samples) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The frames through an MPEG frame decoder of the core, as the accurate
// path decodes them.
void Accurate(benchmark::State& state) {
    const Prepared& p = Stream(int(state.range(0)));
    // Called for its effect: the rig is built, if it was not yet, before the MMX setting is
    // changed.
    TheRig();
    // SetHasMmx hands back the earlier setting, which is restored after the PSNR decode. The timed
    // loop and the PSNR decode so take the same path, and later benchmarks find the setting as it
    // was.
    const bool mmx = SetHasMmx(false);
    const uint8_t* const end = p.mpeg.data() + p.mpeg.size();
    for (auto _ : state) {
        MpegFrameDecoder d(Layer3Variant::kA, nullptr);
        d.SetDataEnd(end);
        if (d.BeginMpegStream(p.mpeg.data()) < 0) std::abort();
        // mNextFrame is the shared cursor: DecodeMpegFrame moves it on, and a null or a position
        // at the end finishes the stream. If it has not moved, the break below prevents an endless
        // loop.
        while (d.mNextFrame && d.mNextFrame < end) {
            const uint8_t* before = d.mNextFrame;
            d.DecodeMpegFrame(&d.mOutput[0][0]);
            if (d.mNextFrame == before) break;
            benchmark::DoNotOptimize(d.mOutput);
        }
    }
    uint32_t channels = 0;
    // A separate decode outside the timed loop collects the whole output, since the loop above
    // reuses mOutput for one frame after another.
    const std::vector<float> decoded = DecodeMpegWithCore(Layer3Variant::kA, p.mpeg, &channels);
    SetHasMmx(mmx);
    state.counters["samples_per_second"] =
        benchmark::Counter(double(p.mpegSamples) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["psnr_db"] = PsnrAgainstReference(decoded, p.reference);
    state.SetLabel(kStreams[state.range(0)].name);
}

void MP30(benchmark::State& state) {
    const Prepared& p = Stream(int(state.range(0)));
    DecodeThrough(state, MakeFourCC('M', 'P', '3', '0'), p.mpeg.data(), uint32_t(p.mpeg.size()),
                  p.mpegSamples, kStreams[state.range(0)].channels);
    std::vector<float> decoded;
    const std::vector<Layer3Block> blocks = {
        {p.mpeg.data(), uint32_t(p.mpeg.size()), p.mpegSamples, 0, 0, nullptr}};
    if (DecodeBlocks(TheRig(), MakeFourCC('M', 'P', '3', '0'), kStreams[state.range(0)].channels, blocks,
                     1152, &decoded))
        state.counters["psnr_db"] = PsnrAgainstReference(decoded, p.reference);
    state.SetLabel(kStreams[state.range(0)].name);
}

void QL31(benchmark::State& state) {
    const Prepared& p = Stream(int(state.range(0)));
    DecodeThrough(state, MakeFourCC('Q', 'L', '3', '1'), p.ql31.bytes.data(), uint32_t(p.ql31.bytes.size()),
                  p.ql31Samples, kStreams[state.range(0)].channels);
    state.SetLabel(kStreams[state.range(0)].name);
}

// The core of the legacy streams with MMX: fixed-point synthesis.
void FixedCore(benchmark::State& state) {
    const Prepared& p = Stream(int(state.range(0)));
    TheRig();
    const bool mmx = SetHasMmx(true);
    uint32_t channels = 0;
    for (auto _ : state) {
        // The timed call also gathers the whole decoded stream in a new vector, work the loop in
        // Accurate does not have.
        std::vector<float> out = DecodeMpegWithCore(Layer3Variant::kA, p.mpeg, &channels);
        benchmark::DoNotOptimize(out.data());
    }
    SetHasMmx(mmx);
    state.counters["samples_per_second"] =
        benchmark::Counter(double(p.mpegSamples) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(kStreams[state.range(0)].name);
}

void Libmpg123(benchmark::State& state) {
    const Prepared& p = Stream(int(state.range(0)));
#if MPG123_API_VERSION < 46
    mpg123_init();
#endif
    std::vector<unsigned char> buffer(1 << 16);
    int64_t total = 0;
    for (auto _ : state) {
        int error = 0;
        mpg123_handle* h = mpg123_new(nullptr, &error);
        if (!h) std::abort();
        mpg123_param(h, MPG123_FLAGS, MPG123_FORCE_FLOAT | MPG123_QUIET, 0.0);
        mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
        if (mpg123_open_feed(h) != MPG123_OK) std::abort();
        size_t done = 0;
        int r = mpg123_decode(h, p.mpeg.data(), p.mpeg.size(), buffer.data(), buffer.size(), &done);
        // Bytes are summed over the iterations and averaged as bytes_out, which shows how much was
        // really decoded: 221184 stereo samples as floats make 221184 * 2 * 4 = 1769472 bytes.
        total += int64_t(done);
        while (r == MPG123_OK || r == MPG123_NEW_FORMAT) {
            r = mpg123_decode(h, nullptr, 0, buffer.data(), buffer.size(), &done);
            total += int64_t(done);
            if (done == 0 && r != MPG123_NEW_FORMAT) break;
        }
        benchmark::DoNotOptimize(buffer.data());
        mpg123_delete(h);
    }
    state.counters["samples_per_second"] =
        benchmark::Counter(double(p.mpegSamples) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes_out"] = double(total) / double(state.iterations());
    state.SetLabel(kStreams[state.range(0)].name);
}

// DenseRange includes its upper end, hence the minus 1: seven streams give the arguments 0 to 6.
BENCHMARK(Accurate)->DenseRange(0, kStreamCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(MP30)->DenseRange(0, kStreamCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(Libmpg123)->DenseRange(0, kStreamCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(QL31)->DenseRange(0, kStreamCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(FixedCore)->DenseRange(0, kStreamCount - 1)->Unit(benchmark::kMillisecond);

} // namespace
