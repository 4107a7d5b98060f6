/*
 * Checks the stream player, which takes chunks from a port, counts them by kind and hands them
 * back. The parameter tests need no running library; the fixture starts and stops it around the
 * others. The last test runs the whole path: a file of chunks is written, a small ring stream
 * reads and splits it through ChunkParse, and repeated service calls let the player consume it
 * until its status reports the end.
 */
#include "audio/codecs/legacy/TamselMixer.h"
#include "audio/codecs/legacy/TamselStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "files/Stream.h"
#include "files/tests/support/FileSysTestFolder.h"
#include "platform/sys/Time.h"

namespace {

using namespace xj::core::filesys;

class TamselTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(TamselStart(), 0); }
    void TearDown() override { TamselStop(); }
    int Open(StreamPort* port, std::vector<uint8_t>& memory, int streams = 1, int buffers = 30) {
        TamselStreamParams params;
        TamselDefaultStreamParams(&params);
        return TamselOpenStreamPlayer(port, &params, streams, buffers, memory.data(),
                                      uint32_t(memory.size()));
    }
    static std::vector<uint8_t> Memory(uint32_t bytes) { return std::vector<uint8_t>(bytes); }
};

TEST(TamselParamsTest, DefaultsAndMemorySize) {
    TamselStreamParams params;
    // Filled with a pattern so that a field left unset does not pass by chance.
    std::memset(&params, 0x5A, sizeof params);
    TamselDefaultStreamParams(&params);
    EXPECT_EQ(params.volume, 127);
    EXPECT_EQ(params.pan, 127);
    EXPECT_EQ(params.rate[0], 4096);
    EXPECT_EQ(params.rate[1], 60);
    EXPECT_EQ(params.voice, -1);

    struct Case {
        int streams, buffers;
        uint32_t bytes;
    } cases[] = {
        {1, 30, 1676}, {2, 4, 4 * kTamselBusCount + 80 + 128 + 672}, {0, 0, 4 * kTamselBusCount + 672}};
    // The rows fit 672 fixed bytes, 4 per bus, 40 per stream and 32 per buffer. With one bus, 1
    // stream and 30 buffers that is 672 + 4 + 40 + 960 = 1676.
    for (const Case& c : cases)
        EXPECT_EQ(TamselStreamMemorySize(c.streams, c.buffers), c.bytes);
}

TEST(TamselParamsTest, CallsWhileNotRunningAreRefused) {
    TamselStop();
    StreamPort port;
    std::vector<uint8_t> memory(4096);
    TamselStreamParams params;
    TamselDefaultStreamParams(&params);
    EXPECT_FALSE(TamselIsRunning());
    EXPECT_EQ(TamselOpenStreamPlayer(&port, &params, 1, 30, memory.data(), 4096), kTamselNotRunning);
    // No player is open at handle 0, yet the result is not a bad handle: the running check takes
    // precedence.
    EXPECT_EQ(TamselCloseStreamPlayer(0), kTamselNotRunning);
    EXPECT_EQ(TamselQueueStream(0, -1, 1), kTamselNotRunning);
}

TEST_F(TamselTest, OpenChecksItsArgumentsAndHandles) {
    StreamPort port;
    const uint32_t need = TamselStreamMemorySize(1, 30);
    // One byte under the required size has to be refused.
    auto small = Memory(need - 1);
    EXPECT_EQ(Open(&port, small), kTamselNoRoom);
    auto memory = Memory(need);
    EXPECT_EQ(Open(nullptr, memory), kTamselBadParameter);
    EXPECT_EQ(Open(&port, memory, 0, 30), kTamselBadParameter);
    EXPECT_EQ(Open(&port, memory, 1, 0), kTamselBadParameter);

    // One block more than there are players: the spare serves the open that is refused and later
    // the one that reuses a slot.
    std::vector<std::vector<uint8_t>> blocks(kTamselMaxPlayers + 1, Memory(need));
    std::vector<int> handles;
    for (int i = 0; i < kTamselMaxPlayers; ++i) {
        handles.push_back(Open(&port, blocks[size_t(i)]));
        ASSERT_GE(handles.back(), 0);
    }
    EXPECT_EQ(Open(&port, blocks.back()), kTamselNoPlayer);

    for (int bad : {-1, kTamselMaxPlayers, 1000}) {
        EXPECT_EQ(TamselCloseStreamPlayer(bad), kTamselBadHandle) << bad;
        EXPECT_EQ(TamselQueueStream(bad, -1, 1), kTamselBadHandle) << bad;
    }
    EXPECT_EQ(TamselQueueStream(handles[0], 1, 1), kTamselBadParameter) << "one stream: channel 0 or -1";
    // Source 1 was not opened on this port; queueing accepts the number all the same.
    EXPECT_EQ(TamselQueueStream(handles[0], -1, 1), handles[0]);
    EXPECT_EQ(TamselCloseStreamPlayer(handles[0]), 0);
    EXPECT_EQ(TamselCloseStreamPlayer(handles[0]), kTamselBadHandle) << "closed already";
    // A handle value comes back with its slot, so a stale copy of a closed handle would then
    // address the new player.
    EXPECT_EQ(Open(&port, blocks.back()), handles[0]) << "the slot is free again";
}

// A chunk: four id bytes, a u32 little-endian total size, payload.
void AddChunk(std::vector<uint8_t>& file, const char* id, uint32_t size) {
    const size_t at = file.size();
    // The size counts the 8 header bytes, so it must be at least 8. The filler byte is the low
    // byte of the size; id and size are then written over the first eight.
    file.resize(at + size, uint8_t(size));
    std::memcpy(&file[at], id, 4);
    for (int i = 0; i < 4; ++i)
        file[at + 4 + size_t(i)] = uint8_t(size >> (8 * i));
}

int ChunkParse(uint8_t* data, uint32_t available, StreamRead*, void*, ChunkTest, void*, uint32_t* blockSize) {
    // The size field can be read only once 8 bytes are there, and a chunk is handed on only when
    // it is complete. A size below 8 is not passed on as a block.
    if (available < 8) return kParseWait;
    uint32_t size;
    std::memcpy(&size, data + 4, 4);
    if (size < 8 || available < size) return kParseWait;
    *blockSize = size;
    return std::memcmp(data, "SCEl", 4) == 0 ? kParseLast : kParseBlock;
}

TEST_F(TamselTest, PlayerTakesAndReturnsItsPortsChunks) {
    xj::core::testing::FileSysTestFolder folder;
    std::vector<uint8_t> file;
    AddChunk(file, "SCHl", 40);
    AddChunk(file, "SCCl", 12);
    for (int i = 0; i < 20; ++i)
        AddChunk(file, "SCDl", 200 + uint32_t(i));
    AddChunk(file, "JUNK", 16);
    AddChunk(file, "SCEl", 8);
    folder.Write("sound.bin", file);

    // A ring much smaller than the file: reading goes on only as blocks come back.
    std::vector<uint8_t> ring(1024);
    Stream* stream = Stream::Create(2, ring.data(), uint32_t(ring.size()), 256, ChunkParse, nullptr);
    ASSERT_NE(stream, nullptr);
    const uint32_t source = OpenStream(stream, "sound.bin", nullptr, 0, nullptr, nullptr);
    ASSERT_NE(source, 0u);

    auto memory = Memory(TamselStreamMemorySize(1, 30));
    const int handle = Open(stream, memory);
    ASSERT_GE(handle, 0);
    TamselStreamStatus status;
    // Serviced once before a source is queued, to show that an open player alone takes nothing.
    TamselServiceStreams();
    ASSERT_EQ(TamselGetStreamStatus(handle, &status), 0);
    EXPECT_EQ(status.bytes, 0u) << "nothing is taken before a source is queued";

    ASSERT_GE(TamselQueueStream(handle, -1, source), 0);
    // The file is 40 + 12 + 4190 + 16 + 8 = 4266 bytes against a ring of 1024, so the end is
    // reached only if chunks are returned along the way. The bound turns a stall into a failed
    // check instead of a hang.
    for (long i = 0; i < 20000000L && !status.ended; ++i) {
        TamselServiceStreams();
        ASSERT_EQ(TamselGetStreamStatus(handle, &status), 0);
        if (!status.ended) platform::sys::SleepMs(0);
    }
    ASSERT_TRUE(status.ended);
    EXPECT_EQ(status.headerChunks, 1u);
    EXPECT_EQ(status.countChunks, 1u);
    EXPECT_EQ(status.dataChunks, 20u);
    EXPECT_EQ(status.otherChunks, 1u);
    EXPECT_EQ(status.endChunks, 1u);
    // The byte count covers chunk headers and the unrecognised chunk too, so it equals the file
    // size.
    EXPECT_EQ(status.bytes, uint32_t(file.size()));

    // The player goes first because it was opened on this stream; the stream itself remains the
    // caller's to destroy.
    EXPECT_EQ(TamselCloseStreamPlayer(handle), 0);
    EXPECT_EQ(Stream::GetReadState(stream, source), kReadCompleted) << "the caller's stream stays alive";
    Stream::Destroy(stream);
}

} // namespace
