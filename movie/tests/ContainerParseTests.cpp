// The container's parse function and chunk tests, driven the way the stream
// drives them (tests offered in routing order, once each, until one cuts a
// block) over a buffer that grows a byte range at a time.
#include "movie/player/MovieContainer.h"
#include "movie/writers/MovieFileWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xj::movie {
namespace {

using ::movie::test::MovieFileWriter;
using ::movie::test::PayloadBytes;
using Bytes = std::vector<uint8_t>;

// The values are also the positions in Run's table of tests, so the two must keep the same order.
enum Port { kHeader = 0, kVideo = 1, kAudio = 2, kCatchAll = 3 };

struct Block {
    int port;
    Bytes bytes;
};

// The four handlers over one buffer; bytes [parsed, upTo) are offered.
class Router {
public:
    // The buffer holds the whole file from the start; bufferBytes is only the ring size the parser
    // is told about. The state points at this object's own header record, where the parser leaves
    // what it learns.
    Router(const Bytes& file, const char* suffix, uint32_t bufferBytes = 0) : buffer_(file) {
        header_.audioSuffix = suffix;
        state_.header = &header_;
        state_.bufferBytes = bufferBytes;
    }
    // Until this is called the parser gets a null limit, and running out of bytes is then just a
    // wait.
    void SetLimit(uint64_t limit) {
        limit_.limit = limit;
        useLimit_ = true;
    }

    // The last answer: 0 when nothing more is taken, 2 or refused when the
    // source ended.
    int Run(size_t upTo) {
        // The catch-all accepts whatever it is offered, so it has to come last or the other ports
        // would get nothing.
        static const core::filesys::ChunkTest tests[] = {MovieHeaderChunkTest, MovieVideoChunkTest,
                                                         MovieAudioChunkTest, MovieAnyChunkTest};
        for (;;) {
            // upTo must not be below what is already parsed, or the unsigned difference wraps to a
            // huge count.
            const uint32_t available = uint32_t(upTo - parsed_);
            if (available == 0) return core::filesys::kParseWait;
            int result = core::filesys::kParseWait;
            uint32_t size = 0;
            int port = -1;
            // A test that does not take the chunk answers kParseWait, which moves on to the next
            // one; a cut block or a refusal ends the loop.
            for (int i = 0; i < 4 && result == core::filesys::kParseWait; ++i) {
                size = 0;
                result = MovieChunkParse(buffer_.data() + parsed_, available, nullptr,
                                         useLimit_ ? &limit_ : nullptr, tests[i], &state_, &size);
                port = i;
            }
            // Nothing is consumed here, so a later Run with a larger upTo starts again at the same
            // byte.
            if (result == core::filesys::kParseWait || result == kMovieParseRefused) return result;
            EXPECT_LE(size, available);
            // Copied after the parse, so the block shows changes the parser made in the buffer,
            // such as a rewritten audio id.
            blocks_.push_back(
                {port, Bytes(buffer_.begin() + long(parsed_), buffer_.begin() + long(parsed_ + size))});
            parsed_ += size;
            // The last answer still carries a block, which is why it is stored before returning.
            if (result == core::filesys::kParseLast) return result;
        }
    }

    std::vector<Bytes> On(int port) const {
        std::vector<Bytes> out;
        for (const Block& b : blocks_)
            if (b.port == port) out.push_back(b.bytes);
        return out;
    }
    const std::vector<Block>& Blocks() const { return blocks_; }
    size_t Parsed() const { return parsed_; }
    MovieHeader& Header() { return header_; }
    MovieChunkParseState& State() { return state_; }

private:
    Bytes buffer_;
    MovieHeader header_;
    MovieChunkParseState state_;
    MovieStreamLimit limit_;
    bool useLimit_ = false;
    size_t parsed_ = 0;
    std::vector<Block> blocks_;
};

// A block too short for an id gives an empty string, so a comparison fails instead of reading past
// the end.
std::string Id(const Bytes& block) {
    return block.size() >= 4 ? std::string(block.begin(), block.begin() + 4) : std::string();
}

Bytes Cat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Calls the four tests directly, without the parser, on one chunk for each id, state and suffix.
TEST(ContainerChunkTests, AcceptTheirChunksOnlyInTheirStates) {
    struct Case {
        const char* id;
        int state;
        const char* suffix;
        bool header, video, audio;
    };
    // MVfr shows that the state decides as well as the id: a header chunk in state 0, a video
    // chunk in state 1, and in state 4 left to the catch-all. The suffix picks the audio ids: SHen
    // counts only with "en", SCHl only with none.
    const Case cases[] = {
        {"MVhd", 0, "en", true, false, false},     {"MVfr", 0, "en", true, false, false},
        {"MP0x", 0, "en", true, false, false},     {"DATA", 0, "en", true, false, false},
        {"MVfr", 1, "en", false, true, false},     {"SHen", 0, "en", false, false, true},
        {"SEen", 0, "en", false, false, true},     {"SXen", 0, "en", false, false, false},
        {"SHfr", 0, "en", false, false, false},    {"SCHl", 0, "en", false, false, false},
        {"SCHl", 0, nullptr, false, false, true},  {"SCEl", 0, nullptr, false, false, true},
        {"SCXl", 0, nullptr, false, false, false}, {"SHen", 0, nullptr, false, false, false},
        {"SHen", 4, "en", false, false, false},    {"MVfr", 4, "en", false, false, false},
        {"XMVx", 0, "en", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " state " + std::to_string(c.state));
        // 8 header bytes and 4 of payload make the 12 that an accepted audio chunk must leave in
        // remaining.
        const Bytes chunk = MovieFileWriter().Chunk(c.id, Bytes(4)).Bytes();
        MovieHeader header;
        header.audioSuffix = c.suffix;
        MovieChunkParseState ps;
        ps.header = &header;
        ps.state = c.state;
        EXPECT_EQ(MovieHeaderChunkTest(chunk.data(), &ps), c.header);
        EXPECT_EQ(MovieVideoChunkTest(chunk.data(), &ps), c.video);
        // Accepting a chunk changes ps.state, so this runs after the header and video tests, which
        // depend on it.
        EXPECT_EQ(MovieAudioChunkTest(chunk.data(), &ps), c.audio);
        EXPECT_TRUE(MovieAnyChunkTest(chunk.data(), &ps));
        if (c.audio && c.state == 0) {
            EXPECT_EQ(ps.state, kMovieAudioChunk);
            EXPECT_EQ(ps.remaining, 12u); // the whole chunk
            EXPECT_EQ(header.audioPresent.load(), 1);
        }
    }
}

TEST(ContainerParse, RoutesEachKindToItsPortAndRewritesTheChosenLanguage) {
    // All six payloads differ in length, so one that lands on the wrong port cannot pass for
    // another.
    const Bytes v0 = PayloadBytes(20, 1), v2 = PayloadBytes(3, 2), data = PayloadBytes(11, 3);
    const Bytes a = PayloadBytes(6, 4), other = PayloadBytes(5, 5), junk = PayloadBytes(9, 6);
    MovieFileWriter w;
    w.Header(64, 48, 3, 30, 1)
        .Audio('H', "en", a)
        .Audio('H', "fr", other)
        .Video(v0)
        .Chunk("DATA", data)
        .Chunk("junk", junk)
        .Video({}, "MP01")
        .Audio('C', "en", a)
        .Audio('D', "en", a)
        .Audio('E', "en", a)
        .Video(v2);
    Router r(w.Bytes(), "en");
    // Without a limit the parser cannot know that the source has ended, so it waits even with
    // every byte taken.
    EXPECT_EQ(r.Run(w.Size()), core::filesys::kParseWait);
    EXPECT_EQ(r.Parsed(), w.Size());

    const std::vector<Bytes> header = r.On(kHeader);
    // MVhd arrives whole with its 32 bytes. The three video chunks and DATA leave only their
    // 8-byte headers here, and their payloads follow as separate blocks.
    ASSERT_EQ(header.size(), 5u);
    EXPECT_EQ(Id(header[0]), "MVhd");
    EXPECT_EQ(header[0].size(), 32u);
    const char* headerIds[] = {"MVfr", "DATA", "MP01", "MVfr"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Id(header[size_t(i) + 1]), headerIds[i]);
        EXPECT_EQ(header[size_t(i) + 1].size(), 8u);
    }
    // The empty MP01 chunk still yields a block of no bytes, so the payloads stay in step with the
    // video headers and videoPayloads reaches 3.
    EXPECT_EQ(r.On(kVideo), (std::vector<Bytes>{v0, Bytes{}, v2}));
    const std::vector<Bytes> audio = r.On(kAudio);
    ASSERT_EQ(audio.size(), 4u);
    // The chosen language is rewritten to the default ids: SHen becomes SCHl, the kind letter
    // moving from the second place to the third.
    const char* audioIds[] = {"SCHl", "SCCl", "SCDl", "SCEl"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Id(audio[size_t(i)]), audioIds[i]);
        EXPECT_EQ(Bytes(audio[size_t(i)].begin() + 8, audio[size_t(i)].end()), a);
    }
    const std::vector<Bytes> rest = r.On(kCatchAll);
    // The other language's chunk and the unknown one keep their headers, while DATA has only its
    // payload here because its header went to the header port.
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(Id(rest[0]), "SHfr");
    EXPECT_EQ(rest[1], data);
    EXPECT_EQ(Id(rest[2]), "junk");

    EXPECT_EQ(r.Header().headerSeen.load(), 1);
    EXPECT_EQ(r.Header().audioPresent.load(), 1);
    EXPECT_EQ(r.Header().chunk.width, 64);
    EXPECT_EQ(r.Header().chunk.height, 48);
    EXPECT_EQ(r.Header().chunk.frameCount, 3u);
    EXPECT_EQ(r.Header().chunk.rateNumerator, 30);
    EXPECT_EQ(r.Header().chunk.rateDenominator, 1);
    EXPECT_EQ(r.State().videoPayloads.load(), 3u);
}

// The mirror of the language case: with no suffix a chunk marked "en" is not audio and falls to
// the catch-all.
TEST(ContainerParse, WithoutSuffixOnlyTheDefaultIdsAreAudioAndStayAsTheyAre) {
    MovieFileWriter w;
    w.Header(16, 16, 0, 1, 1).Audio('H', nullptr, {1, 2}).Audio('H', "en", {3}).Audio('E', nullptr, {4});
    Router r(w.Bytes(), nullptr);
    r.Run(w.Size());
    const std::vector<Bytes> audio = r.On(kAudio);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_EQ(Id(audio[0]), "SCHl");
    EXPECT_EQ(Id(audio[1]), "SCEl");
    ASSERT_EQ(r.On(kCatchAll).size(), 1u);
    EXPECT_EQ(Id(r.On(kCatchAll)[0]), "SHen");
}

// The header waits for its look-ahead: an audio chunk's 8 header bytes, or
// the third video chunk's, whichever comes first.
TEST(ContainerParse, HeaderIsCutOnceTheLookAheadKnowsAboutAudio) {
    struct Case {
        const char* name;
        MovieFileWriter file;
        size_t cutAt; // the fewest bytes with which the header is cut
        bool audio;
    };
    // 10 bytes of payload make each chunk built from this 18 bytes long, the 18 in the sums below.
    const Bytes v = PayloadBytes(10, 7);
    std::vector<Case> cases;
    // 40 is the 32-byte header plus the 8 header bytes of the audio chunk; its payload is not
    // needed.
    cases.push_back(
        {"audio at once", MovieFileWriter().Header(8, 8, 3, 1, 1).Audio('H', "en", v).Video(v), 40, true});
    cases.push_back({"audio after one video",
                     MovieFileWriter().Header(8, 8, 3, 1, 1).Video(v).Audio('D', "en", v), 32 + 18 + 8,
                     true});
    // DATA takes up 18 bytes but is not counted as video, so the third video header ends at 32 +
    // 54 + 8 = 94. The audio behind it comes too late to be noticed.
    cases.push_back({"three videos first",
                     MovieFileWriter()
                         .Header(8, 8, 3, 1, 1)
                         .Video(v)
                         .Chunk("DATA", v)
                         .Video(v)
                         .Video(v)
                         .Audio('H', "en", v),
                     32 + 18 * 3 + 8, false});
    cases.push_back({"other language ignored",
                     MovieFileWriter().Header(8, 8, 3, 1, 1).Audio('H', "fr", v).Video(v).Video(v).Video(v),
                     32 + 18 * 3 + 8, false});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Router r(c.file.Bytes(), "en");
        // One byte short of the look-ahead, nothing may be cut, not even the movie header that is
        // already complete.
        EXPECT_EQ(r.Run(c.cutAt - 1), core::filesys::kParseWait);
        EXPECT_TRUE(r.Blocks().empty());
        EXPECT_EQ(r.Header().headerSeen.load(), 0);
        // The same router goes on from byte 0, so this also checks that the earlier wait left
        // nothing behind.
        r.Run(c.cutAt);
        ASSERT_FALSE(r.Blocks().empty());
        EXPECT_EQ(Id(r.Blocks()[0].bytes), "MVhd");
        EXPECT_EQ(r.Header().headerSeen.load(), 1);
        EXPECT_EQ(r.Header().audioPresent.load(), c.audio ? 1 : 0);
    }
}

TEST(ContainerParse, LookAheadEndsAtTheMovieLimitAndWhereTheRingEnds) {
    const Bytes v = PayloadBytes(10, 8);
    const Bytes file = MovieFileWriter().Header(8, 8, 2, 1, 1).Video(v).Video(v).Bytes();
    {
        // The limit says the movie ends here: no more chunks can come.
        Router r(file, "en");
        // The file is 32 + 18 + 18 = 68 bytes with only two video chunks, so the limit alone has
        // to end the look-ahead.
        r.SetLimit(file.size());
        r.Run(file.size());
        EXPECT_EQ(r.Header().headerSeen.load(), 1);
        EXPECT_EQ(r.Header().audioPresent.load(), 0);
        EXPECT_EQ(r.Parsed(), file.size());
    }
    {
        // A ring of 60 bytes can never show the third chunk's header.
        const Bytes longer = Cat(file, MovieFileWriter().Video(v).Bytes());
        // The third video header would end at byte 76, beyond the 60-byte ring. Waiting for it
        // would never end, so the movie header has to be cut with what fits.
        Router r(longer, "en", 60);
        r.Run(59);
        ASSERT_FALSE(r.Blocks().empty());
        EXPECT_EQ(Id(r.Blocks()[0].bytes), "MVhd");
    }
}

TEST(ContainerParse, OnlyTheFirstHeaderFillsTheRecord) {
    MovieFileWriter w;
    w.Header(32, 16, 5, 25, 1).Audio('H', "en", {1}).Header(640, 480, 99, 30, 1);
    Router r(w.Bytes(), "en");
    r.Run(w.Size());
    // The second header is still delivered as a block; only the record ignores it and keeps 32 and
    // 5.
    EXPECT_EQ(r.On(kHeader).size(), 2u);
    EXPECT_EQ(r.Header().chunk.width, 32);
    EXPECT_EQ(r.Header().chunk.frameCount, 5u);
}

TEST(ContainerParse, TheMovieLimitEndsTheSourceWithTheBlockThatReachesIt) {
    const Bytes v = PayloadBytes(12, 9);
    const Bytes file = MovieFileWriter().Header(8, 8, 2, 1, 1).Audio('H', "en", v).Video(v).Video(v).Bytes();
    struct Case {
        // The blocks end at 32, 52, 60 and 72. A limit of 53 falls inside the video header that
        // starts at 52, which is still cut whole, so it gives three blocks just as 60 does.
        uint64_t limit;
        size_t blocks;
    };
    // Header 32, audio 20, video header 8, payload 12.
    for (const Case& c : {Case{32, 1}, Case{52, 2}, Case{53, 3}, Case{60, 3}, Case{72, 4}}) {
        SCOPED_TRACE(c.limit);
        Router r(file, "en");
        r.SetLimit(c.limit);
        EXPECT_EQ(r.Run(file.size()), core::filesys::kParseLast);
        EXPECT_EQ(r.Blocks().size(), c.blocks);
    }
}

TEST(ContainerParse, BrokenChunksAreRefused) {
    const Bytes v = PayloadBytes(10, 10);
    struct Case {
        const char* name;
        Bytes file;
        uint32_t ring;
        size_t blocksBefore;
    };
    // The audio chunk ends the header's look-ahead, so both blocks are out before the parser
    // reaches the broken chunk. That is the 2 in the cases that start with this.
    const Bytes head = MovieFileWriter().Header(8, 8, 2, 1, 1).Audio('H', "en", v).Bytes();
    // RawChunk takes the size field separately from the payload, so the two can disagree. In the
    // ring cases the size is honest, but 300 bytes and the 8-byte header make 308, more than the
    // ring's 256. The short MVhd comes first in its file, so no block precedes it.
    const std::vector<Case> cases = {
        {"video size under 8", Cat(head, MovieFileWriter().RawChunk("MVfr", 7, v).Bytes()), 0, 2},
        {"audio size under 8", Cat(head, MovieFileWriter().RawChunk("SHen", 4, v).Bytes()), 0, 2},
        {"other size 0", Cat(head, MovieFileWriter().RawChunk("junk", 0, v).Bytes()), 0, 2},
        {"header under 32", MovieFileWriter().RawChunk("MVhd", 24, Bytes(16)).Bytes(), 0, 0},
        {"chunk beyond ring", Cat(head, MovieFileWriter().Video(Bytes(300)).Bytes()), 256, 2},
        {"audio beyond ring", Cat(head, MovieFileWriter().Audio('E', "en", Bytes(300)).Bytes()), 256, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Router r(c.file, "en", c.ring);
        EXPECT_EQ(r.Run(c.file.size()), kMovieParseRefused);
        EXPECT_EQ(r.Blocks().size(), c.blocksBefore);
        // The refusal comes before any part of the chunk is taken, so the state still stands at a
        // chunk boundary.
        EXPECT_EQ(r.State().state, kMovieAtChunk);
    }
}

} // namespace
} // namespace xj::movie
