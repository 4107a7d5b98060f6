// Decompression speed of the block codecs next to zlib's inflate (and LZ4's
// decoder where it is installed), on one 16 MiB corpus made here: text-like,
// structured binary records and random parts. Counters give each codec's
// packed size over the unpacked size.
#include "files/Compression.h"
#include "files/codecs/Comp.h"
#include "files/codecs/Huff.h"
#include "files/codecs/Jdlz.h"
#include "files/tests/support/CodecWriters.h"

#include <benchmark/benchmark.h>
#include <zlib.h>
#if defined(TM_BENCH_LZ4)
#include <lz4.h>
#endif

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kCorpusSize = 16u << 20;

const Bytes& Corpus() {
    static const Bytes corpus = [] {
        Bytes out;
        out.reserve(kCorpusSize);
        // Parts of 16 to 256 KiB: 45% text, 40% records, 15% random.
        for (uint32_t part = 0; out.size() < kCorpusSize; ++part) {
            const uint32_t pick = part * 2654435761u;
            size_t len = (16u << 10) + pick % (240u << 10);
            if (len > kCorpusSize - out.size()) len = kCorpusSize - out.size();
            const uint32_t kind = (pick >> 20) % 20;
            const Bytes piece = kind < 9    ? CodecTest::TextLike(len, part)
                                : kind < 17 ? CodecTest::Records(len, part)
                                            : CodecTest::RandomBytes(len, part);
            out.insert(out.end(), piece.begin(), piece.end());
        }
        return out;
    }();
    return corpus;
}

Bytes WithHeader(const char* magic, uint8_t version, const uint8_t* payload, size_t size) {
    CompressionHeader h;
    std::memcpy(h.magic, magic, 4);
    h.version = version;
    h.headerSize = 16;
    h.zero = 0;
    h.unpackedSize = static_cast<uint32_t>(Corpus().size());
    h.packedSize = static_cast<uint32_t>(16 + size);
    Bytes block(16 + size);
    std::memcpy(block.data(), &h, 16);
    std::memcpy(block.data() + 16, payload, size);
    return block;
}

const Bytes& Block(const std::string& magic) {
    static const Bytes jdlz = [] {
        const Bytes& c = Corpus();
        Bytes p(c.size() + 16);
        p.resize(static_cast<size_t>(Codec::JdlzEncode(c.data(), c.size(), p.data(), p.size())));
        return WithHeader("JDLZ", kJdlzVersion, p.data(), p.size());
    }();
    static const Bytes huff = [] {
        const Bytes& c = Corpus();
        Bytes p(Codec::HuffEncodedSize(c.data(), c.size()));
        Codec::HuffEncode(c.data(), c.size(), p.data());
        return WithHeader("HUFF", kHuffVersion, p.data(), p.size());
    }();
    static const Bytes comp = [] {
        const Bytes& c = Corpus();
        Bytes p(c.size() + c.size() / 8 + 16);
        p.resize(static_cast<size_t>(Codec::CompEncode(c.data(), c.size(), p.data(), p.size())));
        return WithHeader("COMP", kCompVersion, p.data(), p.size());
    }();
    static const Bytes raww = WithHeader("RAWW", kRawwVersion, Corpus().data(), Corpus().size());
    return magic == "JDLZ" ? jdlz : magic == "HUFF" ? huff : magic == "COMP" ? comp : raww;
}

const Bytes& Deflated() {
    static const Bytes z = [] {
        const Bytes& c = Corpus();
        uLongf size = compressBound(c.size());
        Bytes out(size);
        compress2(out.data(), &size, c.data(), c.size(), Z_DEFAULT_COMPRESSION);
        out.resize(size);
        return out;
    }();
    return z;
}

void Decode(benchmark::State& state, const std::string& magic) {
    const Bytes& block = Block(magic);
    Bytes out(Corpus().size());
    for (auto _ : state) {
        uint32_t n = DecompressBlock(block.data(), block.size(), out.data(), out.size());
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    if (out != Corpus()) state.SkipWithError("decoded data differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
    state.counters["ratio"] = static_cast<double>(block.size()) / static_cast<double>(out.size());
}

// The block at the end of its own output buffer.
void DecodeInPlace(benchmark::State& state, const std::string& magic) {
    const Bytes& block = Block(magic);
    Bytes buf(std::max(block.size(), Corpus().size()));
    const size_t at = buf.size() - block.size();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(buf.data() + at, block.data(), block.size());
        state.ResumeTiming();
        uint32_t n = DecompressBlock(buf.data() + at, block.size(), buf.data(), buf.size());
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    if (!std::equal(Corpus().begin(), Corpus().end(), buf.begin()))
        state.SkipWithError("decoded data differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Corpus().size()));
}

void BM_DecodeJdlz(benchmark::State& s) {
    Decode(s, "JDLZ");
}
void BM_DecodeHuff(benchmark::State& s) {
    Decode(s, "HUFF");
}
void BM_DecodeComp(benchmark::State& s) {
    Decode(s, "COMP");
}
void BM_DecodeRaww(benchmark::State& s) {
    Decode(s, "RAWW");
}
void BM_DecodeJdlzInPlace(benchmark::State& s) {
    DecodeInPlace(s, "JDLZ");
}

void BM_DecodeHuffInPlace(benchmark::State& s) {
    DecodeInPlace(s, "HUFF");
}

void BM_InflateZlib(benchmark::State& state) {
    const Bytes& z = Deflated();
    Bytes out(Corpus().size());
    for (auto _ : state) {
        uLongf size = out.size();
        int rc = uncompress(out.data(), &size, z.data(), z.size());
        benchmark::DoNotOptimize(rc);
        benchmark::ClobberMemory();
    }
    if (out != Corpus()) state.SkipWithError("inflated data differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
    state.counters["ratio"] = static_cast<double>(z.size()) / static_cast<double>(out.size());
}

#if defined(TM_BENCH_LZ4)
// LZ4's block decoder, the fast end of the byte-oriented LZ codecs, with its
// default compression level.
void BM_DecodeLz4(benchmark::State& state) {
    static const Bytes packed = [] {
        const Bytes& c = Corpus();
        Bytes out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(c.size()))));
        const int n =
            LZ4_compress_default(reinterpret_cast<const char*>(c.data()), reinterpret_cast<char*>(out.data()),
                                 static_cast<int>(c.size()), static_cast<int>(out.size()));
        out.resize(static_cast<size_t>(n));
        return out;
    }();
    Bytes out(Corpus().size());
    for (auto _ : state) {
        int n = LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()),
                                    reinterpret_cast<char*>(out.data()), static_cast<int>(packed.size()),
                                    static_cast<int>(out.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    if (out != Corpus()) state.SkipWithError("decoded data differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
    state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(out.size());
}
BENCHMARK(BM_DecodeLz4)->Unit(benchmark::kMillisecond);
#endif

void BM_CompressBlock(benchmark::State& state) {
    const Bytes& c = Corpus();
    Bytes out(CompressBound(c.size()));
    size_t total = 0;
    for (auto _ : state) {
        total = CompressBlock(c.data(), c.size(), out.data());
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.size()));
    state.counters["ratio"] = static_cast<double>(total) / static_cast<double>(c.size());
}

} // namespace

BENCHMARK(BM_DecodeJdlz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJdlzInPlace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeHuff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeHuffInPlace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeComp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRaww)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressBlock)->Unit(benchmark::kMillisecond)->Iterations(2);
