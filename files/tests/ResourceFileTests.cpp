/*
 * Follows resource files from creation through loading to unloading. A file is read by the
 * queued-file thread, but its chunks reach their loaders and its completion callback runs when
 * ServiceResourceLoading is called, so the tests wait for reads, service, and then look at the
 * results. Two chunk loaders append to a shared log, which shows what was loaded or unloaded and
 * in what order. Further tests cover compressed forms, failures, ranges, caller-owned memory,
 * replayed load timing and the warnings given for unusable files.
 */
#include "files/ResourceFile.h"

#include "files/DataFileReport.h"

#include "core/Chunk.h"
#include "core/MemoryPool.h"
#include "core/SlotPool.h"
#include "files/ResourceLoadRecording.h"
#include "files/bFile.h"
#include "files/tests/FileTestSupport.h"
#include "files/tests/support/CodecWriters.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using BundleTest::BundleWriter;
using BundleTest::Bytes;
using FileTest::DataFolderTest;

constexpr uint32_t kIdA = 0x00FC0001;
constexpr uint32_t kIdB = 0x00FC0002;
// No loader here takes this id, so a bundle that carries it is refused.
constexpr uint32_t kIdUnknown = 0x00FC0999;

// Shared by both loaders in call order. SetUp empties it, and tests that load more than once clear
// it between loads.
std::vector<std::string> gLog;

// Writes the id in hex and the first data byte, so chunk kIdA tagged 1 becomes "Lfc0001:1". The
// payload must hold at least one byte.
int LoadLogged(ChunkHeader* c) {
    char text[32];
    std::snprintf(text, sizeof text, "L%x:%u", c->id, c->GetData()[0]);
    gLog.push_back(text);
    return 1;
}
int UnloadLogged(ChunkHeader* c) {
    char text[32];
    std::snprintf(text, sizeof text, "U%x:%u", c->id, c->GetData()[0]);
    gLog.push_back(text);
    return 1;
}
// Nothing refers to these two by name; constructing them is what connects the ids to the logging
// functions, before the first test runs.
ChunkLoader gLoaderA(kIdA, &LoadLogged, &UnloadLogged);
ChunkLoader gLoaderB(kIdB, &LoadLogged, &UnloadLogged);

// Counts calls instead of keeping a flag, so that a callback run twice is noticed. It must outlive
// the load it is handed to.
struct Completion {
    int calls = 0;
};
void Completed(void* argument) {
    ++static_cast<Completion*>(argument)->calls;
}

// The tag is the byte the loaders log. The size must be at least 1, since the first byte is always
// written.
Bytes Tagged(uint8_t tag, size_t size = 40) {
    Bytes b(size, 0x11);
    b[0] = tag;
    return b;
}

// A bundle of text-like payloads, so that its compressed form is smaller.
Bytes SampleBundle(uint8_t first) {
    // The text's first byte is replaced so that the three chunks carry first, first + 1 and first
    // + 2 in file order; SampleBundle(1) logs tags 1, 2 and 3.
    Bytes big = CodecTest::TextLike(3000, first);
    big[0] = static_cast<uint8_t>(first + 1);
    return BundleWriter()
        .Chunk(kIdA, Tagged(first))
        .Begin(0x80FC1000)
        .Chunk(kIdB, big, 128)
        .End()
        .Chunk(kIdA, Tagged(static_cast<uint8_t>(first + 2)))
        .Finish();
}

// What SampleBundle(1) logs. The nested kIdB chunk is loaded in its place between its neighbours,
// and unloading runs backwards.
const std::vector<std::string> kSampleLoads = {"Lfc0001:1", "Lfc0002:2", "Lfc0001:3"};
const std::vector<std::string> kSampleUnloads = {"Ufc0001:3", "Ufc0002:2", "Ufc0001:1"};

class ResourceFileTest : public DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        gLog.clear();
    }
    // The base class resumes the queued-file thread and waits for it first; after that a test must
    // have left no load unfinished.
    void TearDown() override {
        DataFolderTest::TearDown();
        EXPECT_FALSE(HasPendingResourceLoads());
    }
    // The callers' waiting idiom, bounded so that a fault fails.
    static void ServiceUntilIdle() {
        // Ends after 20000 passes, at least some 20 seconds of sleeping. A failed ASSERT leaves
        // this helper but not the test that called it, so the caller goes on to its own checks.
        for (int i = 0; i < 20000 && HasPendingResourceLoads(); ++i) {
            ServiceResourceLoading();
            platform::sys::SleepMs(1);
        }
        ASSERT_FALSE(HasPendingResourceLoads());
    }
};

TEST_F(ResourceFileTest, LoadsABundleIntoAnAlignedBlockAndUnloadsIt) {
    const Bytes bundle = SampleBundle(1);
    Write("GLOBAL/HUDTexRace.bin", bundle);
    // The count runs on across tests, so the difference is compared and not the value.
    const uint32_t loadedBefore = DataFilesLoaded();
    // An offset and size of 0 stand for the whole file, as the size check below confirms.
    ResourceFile* f = CreateResourceFile("GLOBAL\\HUDTEXRACE.BIN", 3, 0, 0, 0);
    ASSERT_NE(f, nullptr);
    f->SetAllocationParams(0x2040, "HUD textures");
    Completion done;
    ASSERT_TRUE(f->BeginLoading(&Completed, &done));
    // A second start is refused while the first is running, and it must not add a second callback:
    // the count below stays at 1.
    EXPECT_FALSE(f->BeginLoading(&Completed, &done));
    EXPECT_TRUE(f->IsLoading());
    ASSERT_TRUE(FileTest::WaitForReads());
    EXPECT_EQ(done.calls, 0); // nothing before the game thread services
    EXPECT_TRUE(gLog.empty());
    ServiceUntilIdle();
    EXPECT_EQ(done.calls, 1);
    ASSERT_TRUE(f->IsLoaded());
    EXPECT_EQ(f->GetSize(), static_cast<int>(bundle.size()));
    // The kIdB chunk was written with an alignment of 128, and the block that holds the bundle
    // starts on the same boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(f->GetMemory()) % 128, 0u);
    EXPECT_EQ(std::memcmp(f->GetMemory(), bundle.data(), bundle.size()), 0);
    EXPECT_EQ(gLog, kSampleLoads);
    EXPECT_EQ(DataFilesLoaded(), loadedBefore + 1);

    gLog.clear();
    // The unloaders have run by the time this returns, and the completion is not called again.
    UnloadResourceFile(f);
    EXPECT_EQ(gLog, kSampleUnloads);
    EXPECT_EQ(done.calls, 1);
}

TEST_F(ResourceFileTest, TheCompressedFormIsLoadedInPlaceOfTheBundle) {
    const Bytes bundle = SampleBundle(1);
    struct Case {
        const char* what;
        const char* plainFile; // null: only the compressed form exists
        size_t pieceSize;
    };
    // The bundle is a little over 3000 bytes, so a piece size of 1 << 20 keeps it in one block
    // while 1000 cuts it into several.
    const Case cases[] = {
        {"only the compressed form, one block", nullptr, 1 << 20},
        {"only the compressed form, a chain", nullptr, 1000},
        {"both forms: the compressed one wins", "GLOBAL/InGameHub.bun", 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that a plain file from one cannot turn up in another.
        platform::fs::testing::TempFolder folder;
        bSetDataFolder(folder.Path().c_str());
        const Bytes packed = BundleTest::MakeCompressedBundle(bundle, c.pieceSize);
        folder.Write("GLOBAL/InGameHub.LZC", FileTest::AsString(packed));
        // Its tags begin at 7, so the log would show "Lfc0001:7" if the plain bundle were loaded
        // by mistake.
        const Bytes other = SampleBundle(7);
        if (c.plainFile != nullptr) folder.Write(c.plainFile, FileTest::AsString(other));

        gLog.clear();
        Completion done;
        ResourceFile* f = LoadResourceFile("GLOBAL\\InGameHub.bun", 3, 0, 0, 0, &Completed, &done);
        ASSERT_NE(f, nullptr);
        ServiceUntilIdle();
        EXPECT_EQ(done.calls, 1);
        ASSERT_TRUE(f->IsLoaded());
        // The size reported is the unpacked one, not that of the file on disk.
        EXPECT_EQ(f->GetSize(), static_cast<int>(bundle.size()));
        EXPECT_EQ(gLog, kSampleLoads);
        gLog.clear();
        UnloadResourceFile(f);
        EXPECT_EQ(gLog, kSampleUnloads);

        // Other reads of the bundle's name are not redirected.
        if (c.plainFile != nullptr) {
            int size = 0;
            // A plain load by name gets the bytes of the .bun itself. The block belongs to the
            // caller, who gives it back to the pool.
            void* block = bLoadFile("GLOBAL\\InGameHub.bun", &size, 0);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(size, static_cast<int>(other.size()));
            PoolFree(block);
        }
    }
    // The last case's folder ended with the loop, so the data folder is set back to the fixture's
    // own.
    bSetDataFolder(mFolder.Path().c_str());
}

TEST_F(ResourceFileTest, FilesThatCannotLoadStillFinishWithNothingLoaded) {
    const Bytes bundle = SampleBundle(1);
    const Bytes packed = BundleTest::MakeCompressedBundle(bundle, 1000);
    Bytes badMagic = packed;
    badMagic[0] = 'Q';
    Bytes overflow; // two blocks whose unpacked sizes add up past any limit
    for (int i = 0; i < 2; ++i) {
        // One claimed size of 2147483632 still fits an int, but the two together make 4294967264,
        // which does not.
        Bytes block = CodecTest::MakeBlock("RAWW", 1, 0x7FFFFFF0u, Bytes(16, 0));
        overflow.insert(overflow.end(), block.begin(), block.end());
    }
    Bytes lying = packed; // the first block claims one byte more than it unpacks to
    // Byte 8 of a block holds its unpacked size.
    BundleTest::PutU32(lying, 8, BundleTest::GetU32(lying, 8) + 1);
    // The first chunk is accepted before the second is refused, so the first has to be unloaded
    // again; that gives the case its two log lines.
    const Bytes refused = BundleWriter().Chunk(kIdA, Tagged(1)).Chunk(kIdUnknown, Tagged(2)).Finish();

    Write("REFUSED.BUN", refused);
    Write("BADMAGIC.LZC", badMagic);
    Write("TRUNCATED.LZC", Bytes(packed.begin(), packed.end() - 5));
    Write("OVERFLOW.LZC", overflow);
    Write("LYING.LZC", lying);
    Write("RANGE.BIN", bundle);
    struct Case {
        const char* what;
        const char* name;
        int offset, size;
        std::vector<std::string> log;
    };
    // Both .BUN and .BIN names lead to an .LZC file. The range that starts at 16 with the full
    // bundle size ends 16 bytes past the end of the file.
    const Case cases[] = {
        {"missing file", "GLOBAL\\NOTHERE.BUN", 0, 0, {}},
        {"refused bundle", "REFUSED.BUN", 0, 0, {"Lfc0001:1", "Ufc0001:1"}},
        {"compressed form with a bad magic", "BADMAGIC.BUN", 0, 0, {}},
        {"truncated compressed form", "TRUNCATED.BIN", 0, 0, {}},
        {"unpacked sizes that overflow", "OVERFLOW.BUN", 0, 0, {}},
        {"block larger than it unpacks to", "LYING.BUN", 0, 0, {}},
        {"range past the end", "RANGE.BIN", 16, static_cast<int>(bundle.size()), {}},
        {"negative offset", "RANGE.BIN", -16, 32, {}},
    };
    const uint32_t loadedBefore = DataFilesLoaded();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gLog.clear();
        Completion done;
        ResourceFile* f = LoadResourceFile(c.name, 3, 0, c.offset, c.size, &Completed, &done);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(done.calls, 0); // never inside the call
        ServiceUntilIdle();
        EXPECT_EQ(done.calls, 1);
        EXPECT_TRUE(f->HasFailed());
        EXPECT_EQ(f->GetMemory(), nullptr);
        EXPECT_EQ(f->GetSize(), 0);
        EXPECT_EQ(gLog, c.log);
        UnloadResourceFile(f);
        // Unchanged by the unload: the chunk taken back when the load failed must not be unloaded
        // a second time.
        EXPECT_EQ(gLog, c.log);
    }
    EXPECT_EQ(DataFilesLoaded(), loadedBefore); // no failure counts as a loaded file
}

TEST_F(ResourceFileTest, RangesOfAFileAndCallerBlocks) {
    const Bytes bundle = SampleBundle(1);
    // 256 bytes of 0xAB, then the bundle, then 100 bytes of 0xCD, so a read that misses the range
    // by a little picks up bytes that are no part of the bundle.
    Bytes file(256 + bundle.size() + 100, 0xCD);
    std::fill(file.begin(), file.begin() + 256, 0xAB);
    std::copy(bundle.begin(), bundle.end(), file.begin() + 256);
    Write("CARS/PACK.BIN", file);

    ResourceFile* range = CreateResourceFile("CARS\\PACK.BIN", 6, 0, 256, static_cast<int>(bundle.size()));
    ASSERT_NE(range, nullptr);
    range->BeginLoading(nullptr, nullptr);
    ServiceUntilIdle();
    ASSERT_TRUE(range->IsLoaded());
    EXPECT_EQ(gLog, kSampleLoads);
    UnloadResourceFile(range);

    // Into the caller's block (as a bump allocator hands out).
    std::vector<uint8_t> store(file.size() + 256);
    // Moves up to the next multiple of 128: an address with remainder 48 gets 80 added, and one
    // with remainder 0 stays because of the outer modulo. This uses at most 127 of the 256 spare
    // bytes.
    uint8_t* mine = store.data() + ((128 - reinterpret_cast<uintptr_t>(store.data()) % 128) % 128);
    gLog.clear();
    ResourceFile* into = CreateResourceFile("CARS\\PACK.BIN", 5, 0, 256, static_cast<int>(bundle.size()));
    // The block is given before loading begins, with its size, and the file is then placed in it
    // instead of in an allocated one.
    into->SetMemory(mine, static_cast<int>(bundle.size()));
    into->BeginLoading(nullptr, nullptr);
    ServiceUntilIdle();
    ASSERT_TRUE(into->IsLoaded());
    EXPECT_EQ(into->GetMemory(), mine);
    EXPECT_EQ(gLog, kSampleLoads);
    UnloadResourceFile(into); // the block stays the caller's

    // The whole file cannot fit in 16 bytes, so the load has to fail instead of writing past the
    // caller's block.
    ResourceFile* tooSmall = CreateResourceFile("CARS\\PACK.BIN", 5, 0, 0, 0);
    tooSmall->SetMemory(mine, 16);
    tooSmall->BeginLoading(nullptr, nullptr);
    ServiceUntilIdle();
    EXPECT_TRUE(tooSmall->HasFailed());
    UnloadResourceFile(tooSmall);
}

TEST_F(ResourceFileTest, OneFileIsFinishedPerServicePassInCreationOrder) {
    Write("ONE.BUN", BundleWriter().Chunk(kIdA, Tagged(1)).Finish());
    Write("TWO.BUN", BundleWriter().Chunk(kIdA, Tagged(2)).Finish());
    Completion one, two;
    ResourceFile* a = LoadResourceFile("ONE.BUN", 3, 0, 0, 0, &Completed, &one);
    ResourceFile* b = LoadResourceFile("TWO.BUN", 3, 0, 0, 0, &Completed, &two);
    // With both reads in, arrival no longer matters, and what a single pass finishes depends on
    // the servicing alone.
    ASSERT_TRUE(FileTest::WaitForReads());
    ServiceResourceLoading();
    EXPECT_EQ(one.calls, 1);
    EXPECT_EQ(two.calls, 0);
    ServiceResourceLoading();
    EXPECT_EQ(two.calls, 1);
    EXPECT_EQ(gLog, (std::vector<std::string>{"Lfc0001:1", "Lfc0001:2"}));
    UnloadResourceFile(b);
    UnloadResourceFile(a);
}

// A recording in memory: the finished files noted with the test's frame, or
// a script of (frame, serial) handed back.
struct ScriptedLoads final : ResourceLoadRecording {
    // One finished load. The comparison lets whole recordings be checked as vectors.
    struct Finished {
        uint32_t frame, serial;
        bool operator==(const Finished&) const = default;
    };
    bool replaying = false;
    // Moved on by the test by hand; servicing does not change it.
    uint32_t frame = 0;
    // The log when capturing and the script when replaying. A script must be in frame order,
    // because NextDue looks no further than the entry at next.
    std::vector<Finished> finished;
    size_t next = 0;
    std::string left;
    bool IsReplaying() override { return replaying; }
    void NoteFinished(uint32_t serial) override { finished.push_back({frame, serial}); }
    // Looks at the next entry without using it up. It is due once its frame is reached and stays
    // due on later frames until TakeDue moves past it. With {1, b} and {2, a} at frame 1, b is
    // given, and after TakeDue nothing more until frame 2.
    bool NextDue(uint32_t& serial) override {
        if (next >= finished.size() || finished[next].frame > frame) return false;
        serial = finished[next].serial;
        return true;
    }
    void TakeDue() override { ++next; }
    // Keeps the reason for the test to look at and ends the replay, so that later passes run as
    // they do without one.
    void LeftRecording(const char* reason) override {
        left = reason;
        replaying = false;
    }
};

TEST_F(ResourceFileTest, AReplayFinishesEachFileOnTheFrameItsRecordingDid) {
    Write("ONE.BUN", BundleWriter().Chunk(kIdA, Tagged(1)).Finish());
    Write("TWO.BUN", BundleWriter().Chunk(kIdA, Tagged(2)).Finish());
    ScriptedLoads recording;
    // Puts the recording in use for the rest of the test. It is declared after the recording and
    // so ends before it.
    ResourceLoadRecordingService::Scoped installed(recording);
    // Captured: each finished file is noted with its frame.
    Completion one, two;
    ResourceFile* a = LoadResourceFile("ONE.BUN", 3, 0, 0, 0, &Completed, &one);
    ResourceFile* b = LoadResourceFile("TWO.BUN", 3, 0, 0, 0, &Completed, &two);
    ASSERT_TRUE(FileTest::WaitForReads());
    // Three passes for two files: one finishes on frame 0, one on frame 1, and the last pass has
    // nothing to note.
    for (recording.frame = 0; recording.frame < 3; ++recording.frame)
        ServiceResourceLoading();
    EXPECT_EQ(recording.finished, (std::vector<ScriptedLoads::Finished>{{0, a->Serial}, {1, b->Serial}}));
    UnloadResourceFile(b);
    UnloadResourceFile(a);

    // Replayed: a file comes in only on its frame, however early it arrived
    // and however many passes come before it, in the recording's order.
    Completion late;
    one = two = Completion{};
    a = LoadResourceFile("ONE.BUN", 3, 0, 0, 0, &Completed, &one);
    b = LoadResourceFile("TWO.BUN", 3, 0, 0, 0, &Completed, &two);
    // Created now because the script needs its serial, but not yet loading; its read comes late on
    // purpose further down.
    ResourceFile* c = CreateResourceFile("TWO.BUN", 3, 0, 0, 0);
    // Assigned over, not replaced: the service still refers to this same object. It also sets the
    // frame back to 0.
    recording = ScriptedLoads{};
    recording.replaying = true;
    // b comes before a, against the order of creation, so following the script can be told from
    // the usual order. Serial 999 belongs to none of the files loaded here.
    recording.finished = {{1, b->Serial}, {2, a->Serial}, {3, c->Serial}, {4, 999}};
    ASSERT_TRUE(FileTest::WaitForReads());
    // The frame is still 0 and the first entry is for frame 1, so these passes finish nothing
    // although both files have been read.
    for (int pass = 0; pass < 3; ++pass)
        ServiceResourceLoading();
    EXPECT_EQ(one.calls + two.calls, 0);
    recording.frame = 1;
    ServiceResourceLoading();
    // A second pass on the same frame must not bring in a, which is due on frame 2.
    ServiceResourceLoading();
    EXPECT_EQ(two.calls, 1);
    EXPECT_EQ(one.calls, 0);
    recording.frame = 2;
    ServiceResourceLoading();
    EXPECT_EQ(one.calls, 1);

    // A recorded file whose read is later here is waited for on its frame.
    QueuedFileThread::Suspend();
    c->BeginLoading(&Completed, &late);
    // The service pass below blocks this thread while it waits for c, so another thread has to let
    // the reads go on.
    std::thread resume([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QueuedFileThread::Resume();
    });
    recording.frame = 3;
    ServiceResourceLoading();
    resume.join();
    EXPECT_EQ(late.calls, 1);
    EXPECT_TRUE(recording.left.empty());

    // A file the run is not loading: the replay is left and the pass
    // finishes what has arrived.
    Completion after;
    // Not in the script, so it can finish only once the replay has been given up.
    ResourceFile* d = LoadResourceFile("ONE.BUN", 3, 0, 0, 0, &Completed, &after);
    ASSERT_TRUE(FileTest::WaitForReads());
    recording.frame = 4;
    ServiceResourceLoading();
    EXPECT_FALSE(recording.left.empty());
    // Finished in the same pass that gave up the replay; no further call is needed.
    EXPECT_EQ(after.calls, 1);
    for (ResourceFile* f : {d, c, b, a})
        UnloadResourceFile(f);
}

TEST_F(ResourceFileTest, UnloadingBeforeTheLoadFinishedWaitsAndDropsTheCallback) {
    Write("GLOBAL/InGamePostrace.bun", SampleBundle(1));
    Completion done;
    ResourceFile* f = LoadResourceFile("GLOBAL\\InGamePostrace.bun", 3, 0, 0, 0, &Completed, &done);
    ASSERT_NE(f, nullptr);
    // Called with the load still pending and no servicing by the test. It sees the load through,
    // chunks included, and then unloads, so the log holds both halves while the callback is left
    // out.
    UnloadResourceFile(f);
    EXPECT_EQ(done.calls, 0);
    std::vector<std::string> both = kSampleLoads;
    both.insert(both.end(), kSampleUnloads.begin(), kSampleUnloads.end());
    EXPECT_EQ(gLog, both);

    // A record that never began loading is simply freed.
    UnloadResourceFile(CreateResourceFile("NEVER.BUN", 3, 0, 0, 0));
    UnloadResourceFile(nullptr);
}

TEST_F(ResourceFileTest, RecordsComeFromTheirNamedSlotPool) {
    ResourceFile* f = CreateResourceFile("ANY.BUN", 3, 0, 0, 0);
    ASSERT_NE(f, nullptr);
    bool found = false;
    // Walks the list of pools to the one with this name. A slot number of 0 or more means that the
    // record lies in that pool.
    for (SlotPool* p = SlotPoolManager::GetFirst(); p != nullptr; p = p->Next)
        if (std::strcmp(p->Name, "ResourceFileSlotPool") == 0) found = p->GetSlotNumber(f) >= 0;
    EXPECT_TRUE(found);
    UnloadResourceFile(f);
    // A name of 200 characters is too long for a record, so none is made and there is nothing to
    // unload.
    EXPECT_EQ(CreateResourceFile(std::string(200, 'x').c_str(), 3, 0, 0, 0), nullptr);
}

} // namespace

namespace {
// The lines passed to the report sink, copied into strings so that they do not depend on the
// caller's buffer.
std::vector<std::string> gReported;
void Reported(const char* line) {
    gReported.push_back(line);
}
} // namespace

// A file the owner goes on without is named once when it is there but
// cannot be used; one that is missing, or whose owner did not ask, is not.
TEST_F(ResourceFileTest, AFileTheGameGoesOnWithoutIsNamedOnceWithWhatWasWrong) {
    const Bytes bundle = SampleBundle(1);
    const Bytes packed = BundleTest::MakeCompressedBundle(bundle, 1000);
    Write("ZEROED.BUN", Bytes(bundle.size(), 0));
    Write("EMPTY.BUN", Bytes());
    Write("REFUSED.BUN", BundleWriter().Chunk(kIdA, Tagged(1)).Chunk(kIdUnknown, Tagged(2)).Finish());
    Write("CUT.LZC", Bytes(packed.begin(), packed.begin() + long(packed.size() / 2)));
    Write("GOOD.BUN", bundle);
    Write("PADDING.BUN", Bytes(8, 0)); // one empty padding chunk: a bundle of nothing
    // The sink is shared with other tests, so the former one is kept and put back at the end.
    const DataFileReportSink before = SetDataFileReportSink(&Reported);
    struct Case {
        const char* name;
        bool asked;
        bool loaded;
        const char* line; // "" when nothing is named
    };
    // The order counts. REFUSED.BUN first fails without having asked, which must not use up its
    // one report, and ZEROED.BUN is silent the second time. The empty file is named although it
    // counts as loaded. For CUT.BUN the line names the .LZC file, the one that is damaged.
    const Case cases[] = {
        {"REFUSED.BUN", false, false, ""},
        {"ZEROED.BUN", true, false,
         "warning: cannot load ZEROED.BUN: the file is damaged (it holds nothing but zero bytes); it goes"},
        {"EMPTY.BUN", true, true, "warning: cannot load EMPTY.BUN: the file is empty; it goes"},
        {"REFUSED.BUN", true, false,
         "warning: cannot load REFUSED.BUN: the file is damaged (its chunks are refused); it goes"},
        {"CUT.BUN", true, false,
         "warning: cannot load CUT.LZC: the file is damaged (its compressed form does not unpack); it goes"},
        {"ZEROED.BUN", true, false, ""}, // named already
        {"NOTHERE.BUN", true, false, ""},
        {"GOOD.BUN", true, true, ""},
        {"PADDING.BUN", true, true, ""},
    };
    // Clears the names already reported, which would otherwise keep a file from being named here.
    // It stays outside the loop because the repeated ZEROED.BUN case needs the memory of the
    // first.
    ForgetDataFileReports();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gReported.clear();
        gLog.clear();
        ResourceFile* f = CreateResourceFile(c.name, 3, 0, 0, 0);
        ASSERT_NE(f, nullptr);
        // The owner's words end the warning line. They are given before loading begins, since the
        // failure is found while the load is being finished.
        if (c.asked) f->ReportFailureAs("it goes");
        f->BeginLoading(nullptr, nullptr);
        ServiceUntilIdle();
        EXPECT_EQ(f->IsLoaded(), c.loaded);
        if (c.line[0] == '\0')
            EXPECT_TRUE(gReported.empty());
        else
            EXPECT_EQ(gReported, std::vector<std::string>{c.line});
        UnloadResourceFile(f);
    }
    // No room for a whole file is not the file's fault.
    gReported.clear();
    // Forgotten again, so that the silence below cannot come from an earlier report.
    ForgetDataFileReports();
    uint8_t tiny[8];
    ResourceFile* f = CreateResourceFile("GOOD.BUN", 3, 0, 0, 0);
    ASSERT_NE(f, nullptr);
    // The file is good but far larger than these 8 bytes: the load fails, and still nothing is
    // reported.
    f->SetMemory(tiny, sizeof tiny);
    f->ReportFailureAs("it goes");
    f->BeginLoading(nullptr, nullptr);
    ServiceUntilIdle();
    EXPECT_TRUE(f->HasFailed());
    EXPECT_TRUE(gReported.empty());
    UnloadResourceFile(f);
    SetDataFileReportSink(before);
    // Leaves no reported names behind for tests that run later in the same process.
    ForgetDataFileReports();
}
