// Movie files routed through the file system's real stream with rings small
// enough that chunks straddle the ring's end.
#include "files/Stream.h"
#include "files/tests/support/FileSysTestFolder.h"
#include "movie/player/MovieContainer.h"
#include "movie/writers/MovieFileWriter.h"
#include "platform/sys/Time.h"
#include "platform/sys/tests/ClockTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace xj::movie {
namespace {

using namespace core::filesys;
using ::movie::test::MovieFileWriter;
using ::movie::test::PayloadBytes;
using Bytes = std::vector<uint8_t>;

// Keys into Routed::ports, private to this test. They differ from the stream's own port numbers,
// which Run checks to be 2, 1, 3 and 4 for the same four ports.
enum Port { kHeader, kVideo, kAudio, kCatchAll };

// A port gets a map entry only when it delivers a block, so for a silent port count() gives 0 and
// at() throws. readState stays -1 when the movie could not be opened.
struct Routed {
    std::map<int, std::vector<Bytes>> ports;
    int readState = -1;
};

// The parse records are members because the stream is handed their addresses and uses them while
// it runs. They also outlive a single Run, so a test that plays several files has to reset what
// the last one left behind.
class ContainerStream : public ::testing::Test {
protected:
    // Streams `file` through a ring of `ringBytes` read `readSize` bytes at a
    // time, taking every block as it comes; `limit` 0 means the whole file.
    Routed Run(const Bytes& file, uint32_t ringBytes, uint32_t readSize, const char* suffix,
               uint64_t limit = 0) {
        folder.Write("MOVIES/test.vp6", file);
        Request open;
        EXPECT_TRUE(open.Open("MOVIES\\test.vp6", kOpenRead));
        File* f = open.WaitForFile();
        EXPECT_NE(f, nullptr);
        Routed out;
        if (f == nullptr) return out;

        header.audioSuffix = suffix;
        state.header = &header;
        state.bufferBytes = ringBytes;
        // The test owns the ring's memory, and it has to stay alive until Stream::Destroy below.
        std::vector<uint8_t> ring(ringBytes);
        Stream* s = Stream::Create(2, ring.data(), ringBytes, readSize, nullptr, nullptr);
        MovieStreamPorts ports;
        EXPECT_TRUE(AddMovieStreamPorts(s, MovieVideoChunkTest, MovieAudioChunkTest, &state, &ports));
        EXPECT_EQ(ports.header->GetNumber(), 2);
        EXPECT_EQ(ports.video->GetNumber(), 1);
        EXPECT_EQ(ports.audio->GetNumber(), 3);
        EXPECT_EQ(ports.catchAll->GetNumber(), 4);
        limitRecord = MovieStreamLimit{limit != 0 ? limit : f->GetSize(), 0};
        const uint32_t id = StreamQueueFile(s, f, 0, MovieChunkParse, &limitRecord);
        EXPECT_NE(id, 0u);

        const std::pair<int, StreamPort*> order[] = {{kHeader, ports.header},
                                                     {kVideo, ports.video},
                                                     {kAudio, ports.audio},
                                                     {kCatchAll, ports.catchAll}};
        const auto deadline = std::chrono::steady_clock::now() + platform::sys::testing::kGenerous;
        for (;;) {
            bool took = false;
            for (auto [index, port] : order) {
                StreamBlock* b = Stream::AcquireBlock(port);
                if (b == nullptr) continue;
                took = true;
                // A block must lie in one piece inside the ring, even when its chunk was read
                // across the ring's end.
                EXPECT_GE(b->data, ring.data());
                EXPECT_LE(b->data + b->size, ring.data() + ring.size());
                // Copied before the release, because the ring may reuse the block's bytes as soon
                // as it is given back.
                out.ports[index].emplace_back(b->data, b->data + b->size);
                EXPECT_TRUE(Stream::ReleaseBlock(port, b));
            }
            // A release can make room for further chunks, so the ports are tried again before
            // asking whether the stream is done.
            if (took) continue;
            // Idle first: every block was queued before the stream went idle.
            const bool idle = Stream::GetState(s) == kStreamIdle;
            // Blocks may have arrived after the pass above found the ports empty. Leaving on the
            // idle state alone would lose them, so the ports must be empty as well.
            bool queued = false;
            for (auto [index, port] : order)
                queued = queued || ReturnField12(port) != 0;
            if (idle && !queued) break;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the stream never finished";
                break;
            }
            platform::sys::SleepMs(0);
        }
        // Asked while the stream still exists. The stream is then destroyed before the file is
        // closed, so it can't be reading through a closed file.
        out.readState = Stream::GetReadState(s, id);
        Stream::Destroy(s);
        Request close;
        EXPECT_TRUE(close.SetClose(f) && close.Issue());
        close.Wait();
        return out;
    }

    xj::core::testing::FileSysTestFolder folder;
    MovieHeader header;
    MovieChunkParseState state;
    MovieStreamLimit limitRecord;
};

std::string Id(const Bytes& b) {
    return b.size() >= 4 ? std::string(b.begin(), b.begin() + 4) : "";
}

std::vector<std::string> Ids(const std::vector<Bytes>& blocks) {
    std::vector<std::string> out;
    for (const Bytes& b : blocks)
        out.push_back(Id(b));
    return out;
}

// Strips the eight bytes in front of a chunk's payload; the block must hold at least that many.
Bytes Without8(const Bytes& b) {
    return Bytes(b.begin() + 8, b.end());
}

TEST_F(ContainerStream, TwoLanguagesDataUnknownAndEmptyVideoRouteThroughASmallRing) {
    // The lengths are mostly odd, so chunks start at uneven offsets. The largest chunk is v1 with
    // 44 + 8 = 52 bytes, which still fits the smallest ring of 64.
    const Bytes v0 = PayloadBytes(37, 1), v1 = PayloadBytes(44, 2), v3 = PayloadBytes(5, 3);
    const Bytes en = PayloadBytes(29, 4), fr = PayloadBytes(31, 5), data = PayloadBytes(17, 6);
    MovieFileWriter w;
    w.Header(64, 48, 4, 24000, 1001)
        .Video(v0)
        .Audio('H', "fr", fr)
        .Audio('H', "en", en)
        .Chunk("DATA", data)
        .Video(v1, "MP0f")
        .Chunk("XTRA", PayloadBytes(13, 7))
        .Audio('C', "en", en)
        .Video({})
        .Audio('D', "fr", fr)
        .Audio('D', "en", en)
        .Audio('E', "en", en)
        .Video(v3);
    struct Case {
        uint32_t ring;
        uint32_t readSize;
    };
    // The first three read sizes don't divide their rings evenly, so reads and chunks meet the
    // ring's end at shifting places. The 4096 ring has room for the whole movie and serves as the
    // plain case.
    for (const Case& c : {Case{64, 24}, Case{72, 13}, Case{97, 40}, Case{4096, 0}}) {
        SCOPED_TRACE(c.ring);
        // Run doesn't reset these four, so without this a case would start from the flags and the
        // payload count of the one before.
        state.state = kMovieAtChunk;
        state.videoPayloads = 0;
        header.headerSeen = 0;
        header.audioPresent = 0;
        const Routed r = Run(w.Bytes(), c.ring, c.readSize, "en");
        EXPECT_EQ(r.readState, kReadCompleted);
        const std::vector<Bytes>& h = r.ports.at(kHeader);
        // A video chunk is split: its head arrives here and its payload on the video port. DATA is
        // split too, with its payload going to the catch-all port.
        EXPECT_EQ(Ids(h), (std::vector<std::string>{"MVhd", "MVfr", "DATA", "MP0f", "MVfr", "MVfr"}));
        EXPECT_EQ(h[0].size(), 32u);
        // The empty video chunk still delivers a block of size zero, so the video blocks stay in
        // step with the heads.
        EXPECT_EQ(r.ports.at(kVideo), (std::vector<Bytes>{v0, v1, Bytes{}, v3}));
        const std::vector<Bytes>& a = r.ports.at(kAudio);
        // Chunks in the chosen language arrive with a rewritten id, for example SHen as SCHl,
        // while their payload is unchanged.
        EXPECT_EQ(Ids(a), (std::vector<std::string>{"SCHl", "SCCl", "SCDl", "SCEl"}));
        for (const Bytes& b : a)
            EXPECT_EQ(Without8(b), en);
        const std::vector<Bytes>& rest = r.ports.at(kCatchAll);
        ASSERT_EQ(rest.size(), 4u);
        // French audio and the unknown XTRA chunk come whole and keep their ids, in file order
        // around the DATA payload.
        EXPECT_EQ(Id(rest[0]), "SHfr");
        EXPECT_EQ(rest[1], data);
        EXPECT_EQ(Id(rest[2]), "XTRA");
        EXPECT_EQ(Id(rest[3]), "SDfr");
        EXPECT_EQ(header.headerSeen.load(), 1);
        EXPECT_EQ(header.audioPresent.load(), 1);
        EXPECT_EQ(header.chunk.rateNumerator, 24000);
        EXPECT_EQ(header.chunk.rateDenominator, 1001);
        EXPECT_EQ(state.videoPayloads.load(), 4u);
    }
}

// The three ways the header is cut: an audio chunk found, three video
// chunks passed, or the end of the file reached first.
TEST_F(ContainerStream, HeaderIsCutInEachLookAheadCase) {
    const Bytes v = PayloadBytes(21, 8), a = PayloadBytes(9, 9);
    struct Case {
        const char* name;
        MovieFileWriter file;
        bool audioAtHeader;
        size_t videos;
    };
    std::vector<Case> cases;
    // The audio chunk follows the first video, so it is found within the look-ahead and
    // audioPresent is already set when the header is delivered.
    cases.push_back({"audio found",
                     MovieFileWriter().Header(8, 8, 2, 1, 1).Video(v).Audio('H', "en", a).Video(v), true, 2});
    cases.push_back({"three videos passed",
                     MovieFileWriter().Header(8, 8, 3, 1, 1).Video(v).Video(v).Video(v), false, 3});
    cases.push_back({"file ends first", MovieFileWriter().Header(8, 8, 1, 1, 1).Video(v), false, 1});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.state = kMovieAtChunk;
        state.videoPayloads = 0;
        header.headerSeen = 0;
        header.audioPresent = 0;
        const Routed r = Run(c.file.Bytes(), 128, 16, "en");
        EXPECT_EQ(r.readState, kReadCompleted);
        ASSERT_EQ(r.ports.count(kHeader), 1u);
        EXPECT_EQ(Id(r.ports.at(kHeader)[0]), "MVhd");
        EXPECT_EQ(header.headerSeen.load(), 1);
        EXPECT_EQ(header.audioPresent.load(), c.audioAtHeader ? 1 : 0);
        EXPECT_EQ(r.ports.at(kVideo).size(), c.videos);
    }
}

TEST_F(ContainerStream, BrokenChunksAndTheLimitEndTheSource) {
    const Bytes v = PayloadBytes(20, 10);
    const Bytes good = MovieFileWriter().Header(8, 8, 3, 1, 1).Video(v).Audio('H', "en", v).Bytes();
    // Builds the good movie, then the tail under test, then one more valid video. If parsing went
    // on past the tail, that video would raise the count from 1 to 2.
    auto with = [&](const MovieFileWriter& tail) {
        Bytes out = good;
        out.insert(out.end(), tail.Bytes().begin(), tail.Bytes().end());
        MovieFileWriter after;
        after.Video(v); // never delivered
        out.insert(out.end(), after.Bytes().begin(), after.Bytes().end());
        return out;
    };
    struct Case {
        const char* name;
        Bytes file;
        uint64_t limit;
        int readState;
        size_t videos;
    };
    // A broken chunk ends the read as kReadNone, while reaching the limit counts as completed.
    // XTRA needs 200 + 8 bytes and can never fit the ring of 128. The limit case stops exactly at
    // the end of the good part, so the valid video behind it stays unread.
    const std::vector<Case> cases = {
        {"chunk under 8", with(MovieFileWriter().RawChunk("MVfr", 6, v)), 0, kReadNone, 1},
        {"audio under 8", with(MovieFileWriter().RawChunk("SEen", 0, v)), 0, kReadNone, 1},
        {"larger than the ring", with(MovieFileWriter().Chunk("XTRA", Bytes(200))), 0, kReadNone, 1},
        {"limit after the audio", with(MovieFileWriter().Video(v)), good.size(), kReadCompleted, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each file begins at a chunk boundary, so the parser has to start there too, wherever the
        // previous file stopped it.
        state.state = kMovieAtChunk;
        const Routed r = Run(c.file, 128, 24, "en", c.limit);
        EXPECT_EQ(r.readState, c.readState);
        EXPECT_EQ(r.ports.at(kVideo).size(), c.videos);
        EXPECT_EQ(r.ports.at(kAudio).size(), 1u);
        // Shows that the oversized XTRA chunk isn't passed on in part.
        EXPECT_EQ(r.ports.count(kCatchAll), 0u);
    }
}

} // namespace
} // namespace xj::movie
