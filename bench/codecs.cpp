// Decompression speed of the block codecs next to zlib's inflate (and LZ4's
// decoder where it is installed), on two 16 MiB corpora: one made here
// (text-like, structured binary records and random parts) and one of real
// files every Debian machine with a compiler has (system headers, then
// shared libraries). Counters give each codec's packed size over the
// unpacked size.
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
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Packs each corpus once with a codec's encoder and then times only the unpacking, with zlib and
// LZ4 measured on the same bytes. Corpus and Block build their data on first use and keep it for
// the whole run, so the codec benchmarks share it and no encoder runs inside a decode loop. Decode
// writes to a separate buffer, DecodeInPlace over its own input, and both compare the result with
// the corpus once timing is over. The benchmark argument chooses the corpus, and HasCorpus must be
// asked before it is used.
constexpr size_t kCorpusSize = 16u << 20;

// The values are the benchmark's argument and also the index into the array in Corpus, whose
// initialisers must keep this order.
enum CorpusKind { kMadeUp = 0, kRealFiles = 1, kCorpusKinds = 2 };

Bytes MadeUp() {
    Bytes out;
    out.reserve(kCorpusSize);
    // Parts of 16 to 256 KiB: 45% text, 40% records, 15% random.
    for (uint32_t part = 0; out.size() < kCorpusSize; ++part) {
        // The multiplication wraps at 32 bits and scatters the part numbers, with no random state,
        // so the corpus is the same on each run. Part 0 gives 0: 16384 bytes of text. Part 1 gives
        // 2654435761: 16384 + 227761 = 244145 bytes, and kind 2531 % 20 = 11, so records.
        const uint32_t pick = part * 2654435761u;
        size_t len = (16u << 10) + pick % (240u << 10);
        // Cuts the last part so that the corpus ends at exactly 16 MiB.
        if (len > kCorpusSize - out.size()) len = kCorpusSize - out.size();
        const uint32_t kind = (pick >> 20) % 20;
        const Bytes piece = kind < 9    ? CodecTest::TextLike(len, part)
                            : kind < 17 ? CodecTest::Records(len, part)
                                        : CodecTest::RandomBytes(len, part);
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

// Appends the regular files under root, in name order, until out holds limit
// bytes (the last file cut there).
void AppendFiles(const std::filesystem::path& root, bool (*wanted)(const std::filesystem::path&),
                 size_t limit, Bytes& out) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // Errors are reported through ec instead of being thrown. A root that is missing or cannot be
    // opened simply adds no files.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Links are left out, so a library that is reachable under several linked names is taken
        // once from a directory tree.
        if (it->is_regular_file(ec) && !it->is_symlink(ec) && wanted(it->path())) files.push_back(it->path());
    }
    // Directory order is unspecified; sorting gives the same corpus again on a machine whose files
    // have not changed.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        if (out.size() >= limit) return;
        std::ifstream in(f, std::ios::binary);
        Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The limit counts all of out, not just this call's share. The check above ensures that
        // the subtraction cannot wrap.
        const size_t take = std::min(data.size(), limit - out.size());
        out.insert(out.end(), data.begin(), data.begin() + static_cast<ptrdiff_t>(take));
    }
}

// System headers (8 MiB) followed by shared libraries: source text and
// machine code as the files hold them. Empty when the machine has too few.
Bytes RealFiles() {
    Bytes out;
    out.reserve(kCorpusSize);
    AppendFiles(
        "/usr/include", [](const std::filesystem::path& p) { return p.extension() == ".h"; }, kCorpusSize / 2,
        out);
    // The libraries fill whatever the headers left, which is more than 8 MiB if there were few
    // headers. Once the limit is reached, the remaining directories add nothing.
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/i386-linux-gnu", "/usr/lib"}) {
        AppendFiles(
            dir,
            [](const std::filesystem::path& p) {
                // Looks for ".so" anywhere in the name, since versioned libraries such as
                // libc.so.6 do not end in it.
                return p.filename().string().find(".so") != std::string::npos;
            },
            kCorpusSize, out);
    }
    // A short corpus is dropped altogether, so a result is never based on fewer bytes than the
    // others; HasCorpus takes empty as the sign to skip.
    if (out.size() < kCorpusSize) out.clear();
    return out;
}

const Bytes& Corpus(int kind) {
    // Both corpora are made on the first call, whichever is asked for, and live until the program
    // ends, so the references stay valid.
    static const Bytes corpora[kCorpusKinds] = {MadeUp(), RealFiles()};
    return corpora[kind];
}

Bytes WithHeader(const char* magic, uint8_t version, size_t unpacked, const uint8_t* payload, size_t size) {
    CompressionHeader h;
    std::memcpy(h.magic, magic, 4);
    h.version = version;
    h.headerSize = 16;
    h.zero = 0;
    h.unpackedSize = static_cast<uint32_t>(unpacked);
    // The packed size includes the 16-byte header, the unpacked size does not: a payload of 1000
    // bytes is stored as 1016.
    h.packedSize = static_cast<uint32_t>(16 + size);
    Bytes block(16 + size);
    std::memcpy(block.data(), &h, 16);
    std::memcpy(block.data() + 16, payload, size);
    return block;
}

Bytes MakeBlock(const std::string& magic, const Bytes& c) {
    if (magic == "JDLZ") {
        Bytes p(c.size() + 16);
        // The encoder is given the full buffer and returns the packed length, to which the buffer
        // is then cut. The arguments are evaluated before resize runs, so data() and size() still
        // describe the full buffer.
        p.resize(static_cast<size_t>(Codec::JdlzEncode(c.data(), c.size(), p.data(), p.size())));
        return WithHeader("JDLZ", kJdlzVersion, c.size(), p.data(), p.size());
    }
    if (magic == "HUFF") {
        // The exact size is worked out beforehand, so this buffer needs no cutting afterwards.
        Bytes p(Codec::HuffEncodedSize(c.data(), c.size()));
        Codec::HuffEncode(c.data(), c.size(), p.data());
        return WithHeader("HUFF", kHuffVersion, c.size(), p.data(), p.size());
    }
    if (magic == "COMP") {
        // Leaves room for growth of one byte in eight plus 16; for 16 MiB that is 2 MiB and 16
        // bytes more.
        Bytes p(c.size() + c.size() / 8 + 16);
        p.resize(static_cast<size_t>(Codec::CompEncode(c.data(), c.size(), p.data(), p.size())));
        return WithHeader("COMP", kCompVersion, c.size(), p.data(), p.size());
    }
    // Any other name ends up here: the bytes are stored unpacked behind a header.
    return WithHeader("RAWW", kRawwVersion, c.size(), c.data(), c.size());
}

const Bytes& Block(const std::string& magic, int corpus) {
    // Adding to a std::map does not move its other elements, so references handed out earlier stay
    // valid as more blocks are made.
    static std::map<std::pair<std::string, int>, Bytes> blocks;
    auto it = blocks.find({magic, corpus});
    if (it == blocks.end())
        it = blocks.emplace(std::make_pair(magic, corpus), MakeBlock(magic, Corpus(corpus))).first;
    return it->second;
}

// The corpus of the benchmark's argument, or false (the benchmark skipped)
// when this machine cannot make it.
bool HasCorpus(benchmark::State& state) {
    // The first call builds the corpora, which happens before any timed loop. After a false result
    // the caller has to return at once.
    if (!Corpus(static_cast<int>(state.range(0))).empty()) return true;
    state.SkipWithError(
        "not measured here: too few system headers and shared libraries for the real-file corpus");
    return false;
}

void Decode(benchmark::State& state, const std::string& magic) {
    if (!HasCorpus(state)) return;
    const Bytes& corpus = Corpus(static_cast<int>(state.range(0)));
    const Bytes& block = Block(magic, static_cast<int>(state.range(0)));
    Bytes out(corpus.size());
    for (auto _ : state) {
        uint32_t n = DecompressBlock(block.data(), block.size(), out.data(), out.size());
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    // Compared after the loop, so that the check costs no measured time.
    if (out != corpus) state.SkipWithError("decoded data differs");
    // Speed is counted in unpacked bytes, which makes codecs with different ratios comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
    state.counters["ratio"] = static_cast<double>(block.size()) / static_cast<double>(out.size());
}

// The block at the end of its own output buffer, as the loaders unpack it.
void DecodeInPlace(benchmark::State& state, const std::string& magic) {
    if (!HasCorpus(state)) return;
    const Bytes& corpus = Corpus(static_cast<int>(state.range(0)));
    const Bytes& block = Block(magic, static_cast<int>(state.range(0)));
    Bytes buf(std::max(block.size(), corpus.size()));
    // With a 16 MiB corpus and a 6 MiB block, the block starts at 10 MiB. Output grows from the
    // front towards input that is still to be read. If the block is larger than the corpus, it
    // starts at 0.
    const size_t at = buf.size() - block.size();
    for (auto _ : state) {
        state.PauseTiming();
        // Unpacking overwrites the block, so each iteration needs a fresh copy, made while the
        // clock is stopped.
        std::memcpy(buf.data() + at, block.data(), block.size());
        state.ResumeTiming();
        uint32_t n = DecompressBlock(buf.data() + at, block.size(), buf.data(), buf.size());
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    // Compares only the corpus's length, because the buffer is longer when the block is the larger
    // of the two.
    if (!std::equal(corpus.begin(), corpus.end(), buf.begin())) state.SkipWithError("decoded data differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(corpus.size()));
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
void BM_DecodeCompInPlace(benchmark::State& s) {
    DecodeInPlace(s, "COMP");
}

void BM_InflateZlib(benchmark::State& state) {
    if (!HasCorpus(state)) return;
    const Bytes& corpus = Corpus(static_cast<int>(state.range(0)));
    uLongf size = compressBound(corpus.size());
    Bytes z(size);
    compress2(z.data(), &size, corpus.data(), corpus.size(), Z_DEFAULT_COMPRESSION);
    z.resize(size);
    Bytes out(corpus.size());
    for (auto _ : state) {
        // uncompress reads the room available from this variable and writes the unpacked length
        // back, so it is set anew each time. Its time includes zlib's checksum of the output.
        uLongf unpacked = out.size();
        int rc = uncompress(out.data(), &unpacked, z.data(), z.size());
        benchmark::DoNotOptimize(rc);
        benchmark::ClobberMemory();
    }
    if (out != corpus) state.SkipWithError("inflated data differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
    state.counters["ratio"] = static_cast<double>(z.size()) / static_cast<double>(out.size());
}

#if defined(TM_BENCH_LZ4)
// LZ4's block decoder, the fast end of the byte-oriented LZ codecs, with its
// default compression level.
void BM_DecodeLz4(benchmark::State& state) {
    if (!HasCorpus(state)) return;
    const Bytes& corpus = Corpus(static_cast<int>(state.range(0)));
    Bytes packed(static_cast<size_t>(LZ4_compressBound(static_cast<int>(corpus.size()))));
    packed.resize(static_cast<size_t>(LZ4_compress_default(
        reinterpret_cast<const char*>(corpus.data()), reinterpret_cast<char*>(packed.data()),
        static_cast<int>(corpus.size()), static_cast<int>(packed.size()))));
    Bytes out(corpus.size());
    for (auto _ : state) {
        int n = LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()),
                                    reinterpret_cast<char*>(out.data()), static_cast<int>(packed.size()),
                                    static_cast<int>(out.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    if (out != corpus) state.SkipWithError("decoded data differs");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
    state.counters["ratio"] = static_cast<double>(packed.size()) / static_cast<double>(out.size());
}
#endif

void Corpora(benchmark::internal::Benchmark* b) {
    // DenseRange includes both ends, hence the - 1: the arguments are 0 and 1.
    b->ArgNames({"corpus"})->DenseRange(kMadeUp, kCorpusKinds - 1)->Unit(benchmark::kMillisecond);
}

void BM_CompressBlock(benchmark::State& state) {
    // Uses the generated corpus only, which can be made on any machine, so there is no HasCorpus
    // check.
    const Bytes& c = Corpus(kMadeUp);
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

// corpus: 0 made up, 1 real files.
BENCHMARK(BM_DecodeJdlz)->Apply(Corpora);
BENCHMARK(BM_DecodeJdlzInPlace)->Apply(Corpora);
#if defined(TM_BENCH_LZ4)
BENCHMARK(BM_DecodeLz4)->Apply(Corpora);
#endif
BENCHMARK(BM_DecodeHuff)->Apply(Corpora);
BENCHMARK(BM_DecodeHuffInPlace)->Apply(Corpora);
BENCHMARK(BM_DecodeComp)->Apply(Corpora);
BENCHMARK(BM_DecodeCompInPlace)->Apply(Corpora);
BENCHMARK(BM_DecodeRaww)->Apply(Corpora);
BENCHMARK(BM_InflateZlib)->Apply(Corpora);
// The count is fixed at two, so a run packs 32 MiB instead of repeating until the library's time
// target is met.
BENCHMARK(BM_CompressBlock)->Unit(benchmark::kMillisecond)->Iterations(2);
