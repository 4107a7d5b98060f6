/*
 * Checks how a bundle's chunks are handed to loaders, and that they are unloaded in reverse order.
 * BundleWriter builds the bytes, AlignedBlock places them at an aligned address, and the fixture's
 * Load runs the loader over them. The callbacks append one line per call to gLog, and the tests
 * compare the whole list, so a missing, extra or misplaced call fails. Chunk loaders are
 * registered by global objects for the whole run, while the bundle handler is added and removed
 * around each test. A refused bundle has to unload whatever it had loaded.
 */
#include "files/Bundle.h"

#include "files/tests/support/BundleWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using BundleTest::BundleWriter;
using BundleTest::Bytes;

constexpr uint32_t kIdA = 0x00FB0001;
constexpr uint32_t kIdB = 0x00FB0002;
constexpr uint32_t kIdC = 0x00FB0003;
constexpr uint32_t kIdBoth = 0x00FB0030;     // a registered loader and a bundle handler
constexpr uint32_t kIdDeclines = 0x00FB0040; // a registered loader that takes nothing
constexpr uint32_t kIdUnknown = 0x00FB0999;
constexpr uint32_t kHandledContainer = 0x80FB0020; // taken whole by a bundle handler
constexpr uint32_t kPlainContainer = 0x80FB1000;   // nobody's: walked
constexpr uint32_t kPackageKind = 0x30203;

std::vector<std::string> gLog;
// Payload alignment is measured from here. While it is null, as in tests that load without the
// fixture's Load, LoadLogged skips the alignment check.
const uint8_t* gBase = nullptr; // start of the block being loaded
bool gMisaligned = false;

// Joins a letter for the call, the id and the first payload byte: kIdA with payload 1, when
// loaded, gives "L00fb0001:1". The payload must hold at least one byte.
std::string Entry(const char* what, const ChunkHeader* c) {
    char text[48];
    std::snprintf(text, sizeof text, "%s%08x:%u", what, c->id, c->GetData()[0]);
    return text;
}

int LoadLogged(ChunkHeader* c) {
    // Payloads are 16-byte aligned; the alignment tests tag a payload with a
    // larger alignment it asked for (32 or 128).
    const uint8_t tag = c->GetData()[0];
    // The payload's first byte doubles as the alignment to check, so test payloads use 32 or 128
    // as a tag only when they were written with that alignment.
    const unsigned align = tag == 32 || tag == 128 ? tag : 16;
    if (gBase != nullptr && ((c->GetData() - gBase) % align) != 0) gMisaligned = true;
    gLog.push_back(Entry("L", c));
    return 1;
}
int UnloadLogged(ChunkHeader* c) {
    gLog.push_back(Entry("U", c));
    return 1;
}
// Returning 0 says the chunk was not taken, which makes the load fail.
int Declines(ChunkHeader*) {
    return 0;
}

ChunkLoader gLoaderA(kIdA, &LoadLogged, &UnloadLogged);
ChunkLoader gLoaderB(kIdB, &LoadLogged, &UnloadLogged);
ChunkLoader gLoaderC(kIdC, &LoadLogged, &UnloadLogged);
ChunkLoader gLoaderBoth(kIdBoth, &LoadLogged, &UnloadLogged);
ChunkLoader gLoaderDeclines(kIdDeclines, &Declines, &Declines);

// Returns 0 for ids it does not know, so they are not taken here. It would accept kIdBoth, and an
// "H" line in the log would show that it was asked before the registered loader.
int HandlerLoad(ChunkHeader* c) {
    if (c->id != kHandledContainer && c->id != kIdBoth) return 0;
    gLog.push_back(Entry("H", c));
    return 1;
}
int HandlerUnload(ChunkHeader* c) {
    if (c->id != kHandledContainer && c->id != kIdBoth) return 0;
    gLog.push_back(Entry("h", c));
    return 1;
}

// A record's kind is in its first four bytes, its size in the next four, and its data start at
// byte 8. For the "PKG" record this logs "R30203:3:P", with the exact size of 3.
int RecordLoad(ChunkHeader* record) {
    uint32_t kind, size;
    std::memcpy(&kind, record, 4);
    std::memcpy(&size, reinterpret_cast<uint8_t*>(record) + 4, 4);
    char text[48];
    std::snprintf(text, sizeof text, "R%05x:%u:%c", kind, size, reinterpret_cast<char*>(record)[8]);
    gLog.push_back(text);
    return 1;
}
// Entry reads the record as a chunk, so the kind takes the place of the id and the first letter is
// printed as a number: 'P' gives "r00030203:80".
int RecordUnload(ChunkHeader* record) {
    gLog.push_back(Entry("r", record));
    return 1;
}

// A copy of the bundle at a 128-byte aligned address, as resource files
// allocate them.
class AlignedBlock {
public:
    explicit AlignedBlock(const Bytes& bytes) : mStore(bytes.size() + 128) {
        const auto at = reinterpret_cast<uintptr_t>(mStore.data());
        // Skips ahead to the next multiple of 128. An address 48 past one gives a skip of 80; an
        // aligned address gives 128, which the outer mask turns into 0. The skip is at most 127,
        // so the 128 spare bytes are enough, and an empty bundle still gets a valid address.
        mData = mStore.data() + ((128 - (at & 127)) & 127);
        if (!bytes.empty()) std::memcpy(mData, bytes.data(), bytes.size());
        mSize = static_cast<int>(bytes.size());
    }
    void* Data() { return mData; }
    int Size() const { return mSize; }

private:
    std::vector<uint8_t> mStore;
    uint8_t* mData;
    int mSize;
};

class BundleLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLog.clear();
        gMisaligned = false;
        ASSERT_TRUE(RegisterBundleChunkHandler(&HandlerLoad, &HandlerUnload));
    }
    void TearDown() override {
        UnregisterBundleChunkHandler(&HandlerLoad);
        // The block belongs to the test that just ended, so later loads must not measure from it.
        gBase = nullptr;
    }

    bool Load(AlignedBlock& block) {
        // Has to be set before loading, as LoadLogged uses it during the call.
        gBase = static_cast<uint8_t*>(block.Data());
        void* memory = block.Data();
        int size = block.Size();
        const bool ok = LoadChunksInPlace(&memory, &size, 0x2000, "test bundle");
        // Pointer and size are passed by address, but must come back unchanged, whether the bundle
        // loads or is refused.
        EXPECT_EQ(memory, block.Data());
        EXPECT_EQ(size, block.Size());
        return ok;
    }
};

Bytes One(uint8_t tag) {
    return Bytes{tag, 0, 0, 0};
}

TEST_F(BundleLoadTest, NestedContainersLoadInOrderAndUnloadLastFirst) {
    // Must live through both the load and the unload below, since each calls into it for the
    // record.
    ResourceTypeHandler packages(kPackageKind, &RecordLoad, &RecordUnload);
    BundleWriter w;
    w.Chunk(kIdA, One(1))
        .Begin(kPlainContainer)
        .Chunk(kIdB, One(2), 128)
        .Begin(kPlainContainer)
        .Chunk(kIdC, One(3))
        .End()
        .Chunk(kIdB, One(4), 32)
        .End()
        .Begin(kHandledContainer)
        .Raw({9, 9, 9}) // not chunks: the handler takes the container whole
        .End()
        .Record(kPackageKind, Bytes{'P', 'K', 'G'})
        .Chunk(kIdA, One(5));
    AlignedBlock block(w.Finish());
    ASSERT_TRUE(Load(block));
    EXPECT_FALSE(gMisaligned);
    // A plain container leaves no line of its own, just those of its children in file order. The
    // handled container gives a single line, and its raw bytes are not walked as chunks.
    const std::vector<std::string> loaded = {"L00fb0001:1", "L00fb0002:2", "L00fb0003:3", "L00fb0002:4",
                                             "H80fb0020:9", "R30203:3:P",  "L00fb0001:5"};
    EXPECT_EQ(gLog, loaded);

    gLog.clear();
    UnloadChunks(block.Data(), block.Size(), "test bundle");
    // The exact reverse of the load, inside containers too: the last child of the outer container
    // is unloaded before the nested one.
    const std::vector<std::string> unloaded = {"U00fb0001:5", "r00030203:80", "h80fb0020:9", "U00fb0002:4",
                                               "U00fb0003:3", "U00fb0002:2",  "U00fb0001:1"};
    EXPECT_EQ(gLog, unloaded);
}

TEST_F(BundleLoadTest, PaddingChunksAreHandledAndPayloadsKeepTheirAlignment) {
    BundleWriter w;
    // The payloads are 3, 5, 3, 3 and 3 bytes long (128 % 7 + 1 is 3), so none ends on a boundary
    // that would align the next one by chance.
    for (uint32_t align : {16u, 32u, 128u, 16u, 128u})
        w.Chunk(kIdC, Bytes(align % 7 + 1, static_cast<uint8_t>(align)), align);
    AlignedBlock block(w.Finish());
    ASSERT_TRUE(Load(block));
    EXPECT_FALSE(gMisaligned);
    // Padding chunks reach no logging loader, so just the five real chunks are counted.
    EXPECT_EQ(gLog.size(), 5u);
    EXPECT_EQ(ChunkRelocationOffset(), 0);
}

TEST_F(BundleLoadTest, RegisteredLoaderComesBeforeTheBundleHandlers) {
    AlignedBlock block(BundleWriter().Chunk(kIdBoth, One(7)).Finish());
    ASSERT_TRUE(Load(block));
    EXPECT_EQ(gLog, std::vector<std::string>{"L00fb0030:7"});
    gLog.clear();
    // Unloading has to choose the same callback pair as loading, or the handler would release
    // something it had not loaded.
    UnloadBundleChunks(block.Data(), block.Size());
    EXPECT_EQ(gLog, std::vector<std::string>{"U00fb0030:7"});
}

// Every refused bundle gives back exactly what it had loaded, last first.
TEST_F(BundleLoadTest, RefusedBundlesLeaveNothingLoaded) {
    // Opens one container more than the nesting limit, because the loop includes kMaxBundleNesting
    // itself. The first chunk is loaded and given back, and the innermost one is not reached.
    auto deep = [] {
        BundleWriter w;
        w.Chunk(kIdA, One(1));
        for (unsigned i = 0; i <= kMaxBundleNesting; ++i)
            w.Begin(kPlainContainer);
        w.Chunk(kIdC, One(3));
        return w.Finish();
    };
    // Appends a bare eight-byte header with a freely chosen length, followed by zero bytes. This
    // makes lengths that do not match the data behind them.
    auto withHeader = [](Bytes start, uint32_t id, uint32_t size, size_t bytesAfter) {
        const size_t at = start.size();
        BundleTest::PutU32(start, at, id);
        BundleTest::PutU32(start, at + 4, size);
        start.resize(start.size() + bytesAfter, 0);
        return start;
    };
    const Bytes ab = BundleWriter().Chunk(kIdA, One(1)).Chunk(kIdB, One(2)).Finish();
    // A container that fits the bundle, holding a child whose length runs
    // past the container's end.
    const Bytes nestedOverrun = BundleWriter()
                                    .Chunk(kIdA, One(1))
                                    .Begin(kPlainContainer)
                                    .Chunk(kIdB, One(2))
                                    .Raw(withHeader({}, kIdC, 500, 32))
                                    .Finish();
    struct Case {
        const char* what;
        Bytes bundle;
        std::vector<std::string> log;
    };
    // An empty log means the bundle was refused before its first load: the top-level lengths are
    // checked up front. A bad child is found when its container is walked, so the two chunks
    // before it are loaded and then undone. The overflowing length 0xFFFFFFF9 plus the 8-byte
    // header is 1 in 32 bits, which would seem to fit. The bad child claims 500 bytes with 32
    // behind it.
    const std::vector<Case> cases = {
        {"no loader",
         BundleWriter().Raw(ab).Chunk(kIdUnknown, One(9)).Finish(),
         {"L00fb0001:1", "L00fb0002:2", "U00fb0002:2", "U00fb0001:1"}},
        {"loader declines",
         BundleWriter().Raw(ab).Chunk(kIdDeclines, One(9)).Finish(),
         {"L00fb0001:1", "L00fb0002:2", "U00fb0002:2", "U00fb0001:1"}},
        {"resource kind without handler",
         BundleWriter().Raw(ab).Record(0x30299, One(9)).Finish(),
         {"L00fb0001:1", "L00fb0002:2", "U00fb0002:2", "U00fb0001:1"}},
        {"truncated header", BundleWriter().Raw(ab).Raw({1, 2, 3, 4}).Finish(), {}},
        {"length past the end", withHeader(ab, kIdC, 64, 10), {}},
        {"length that overflows", withHeader(ab, kIdC, 0xFFFFFFF9u, 0), {}},
        {"child past its container",
         nestedOverrun,
         {"L00fb0001:1", "L00fb0002:2", "U00fb0002:2", "U00fb0001:1"}},
        {"containers nested too deep", deep(), {"L00fb0001:1", "U00fb0001:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gLog.clear();
        AlignedBlock block(c.bundle);
        EXPECT_FALSE(Load(block));
        EXPECT_EQ(gLog, c.log);
    }
}

TEST_F(BundleLoadTest, OneChunkAtATime) {
    Bytes container = BundleWriter().Begin(kPlainContainer).Chunk(kIdA, One(1)).Chunk(kIdB, One(2)).Finish();
    AlignedBlock block(container);
    // Skip the padding chunk the writer may have put first.
    auto* first = static_cast<ChunkHeader*>(block.Data());
    // A masked id of 0 marks padding. The next header starts right after the payload, and the loop
    // ends because a real chunk follows.
    while ((first->id & kChunkIdMask) == 0)
        first = reinterpret_cast<ChunkHeader*>(first->GetData() + first->size);
    // Given a container, the call loads its children in order and reports one success for the
    // whole.
    EXPECT_EQ(LoadBundleChunk(first), 1);
    EXPECT_EQ(gLog, (std::vector<std::string>{"L00fb0001:1", "L00fb0002:2"}));

    AlignedBlock refused(BundleWriter().Chunk(kIdUnknown, One(3)).Finish());
    gLog.clear();
    auto* chunk = static_cast<ChunkHeader*>(refused.Data());
    while ((chunk->id & kChunkIdMask) == 0)
        chunk = reinterpret_cast<ChunkHeader*>(chunk->GetData() + chunk->size);
    EXPECT_EQ(LoadBundleChunk(chunk), 0);
    EXPECT_TRUE(gLog.empty());
}

int gIdleWaits = 0;
// Logs to the same list as the unloaders, so the position of "wait" shows whether it came before
// them.
void CountIdleWait() {
    ++gIdleWaits;
    gLog.push_back("wait");
}

TEST_F(BundleLoadTest, UnloadingWaitsForTheRenderThreadFirst) {
    AlignedBlock block(BundleWriter().Chunk(kIdA, One(1)).Chunk(kIdB, One(2)).Finish());
    ASSERT_TRUE(Load(block));
    // Removes the lines of the load, leaving the wait and the unloads to compare.
    gLog.clear();
    SetRenderThreadIdleWait(&CountIdleWait);
    UnloadChunks(block.Data(), block.Size(), "test bundle");
    // The hook is shared by the whole process; left in place, it would add "wait" lines to the
    // logs of later unloads.
    SetRenderThreadIdleWait(nullptr);
    EXPECT_EQ(gLog, (std::vector<std::string>{"wait", "U00fb0002:2", "U00fb0001:1"}));
}

} // namespace
