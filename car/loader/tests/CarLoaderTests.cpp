/*
 * Exercises the loader's building blocks without loading a whole car: record pools, pack states,
 * completion calls, hash lists and the shared headers file, and then the skin compositor's state
 * machine. Tests on the CarLoaderTest fixture get a temporary data folder, newly made pools and a
 * CarLoader of their own, separate from the one TheCarLoader() returns. Many of them set states
 * such as kLoading or mBusy by hand and call the completion functions directly, so the result of a
 * single call can be checked.
 */
#include "car/loader/CarLoader.h"
#include "car/loader/SkinCompositor.h"
#include "core/Hash.h"
#include "core/SlotPool.h"
#include "files/MemoryFile.h"
#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "files/writers/BundleWriter.h"
#include "platform/fs/tests/TempFolder.h"
#include "render/resources/StreamingPacks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The loader member is constructed before SetUp makes the pools and destroyed after TearDown
// removes them, so it must hold no pool records at either end. The folder is declared first and
// therefore outlives the loader.
struct CarLoaderTest : ::testing::Test {
    void SetUp() override {
        bSetDataFolder(folder.Path().c_str());
        InitCarLoaderPools();
    }
    void TearDown() override {
        // The order matters: the loader gives up its records, outstanding file work drains, and
        // only then do the pools holding those records go.
        loader.Shutdown();
        WaitForFileSystemIdle();
        ShutdownCarLoaderPools();
    }
    platform::fs::testing::TempFolder folder;
    CarLoader loader;
};

TEST_F(CarLoaderTest, PoolsAreMadeOnceWithTheirSizes) {
    SlotPool* first[kNumCarLoaderPools];
    for (int i = 0; i < kNumCarLoaderPools; ++i) {
        first[i] = GetCarLoaderPool(i);
        ASSERT_NE(first[i], nullptr);
        EXPECT_STREQ(first[i]->Name, kCarLoaderPoolSizes[i].mName);
        EXPECT_EQ(first[i]->InitialCount, kCarLoaderPoolSizes[i].mCount);
        // At least the requested size, as a pool may round its slots up.
        EXPECT_GE(first[i]->SlotSize, kCarLoaderPoolSizes[i].mSlotSize);
    }
    // A second call must keep the existing pools, since records may already live in them; the
    // pointers are compared to prove it.
    InitCarLoaderPools();
    for (int i = 0; i < kNumCarLoaderPools; ++i)
        EXPECT_EQ(GetCarLoaderPool(i), first[i]);
    EXPECT_EQ(GetCarLoaderPool(5), nullptr);
}

// Takes three records through kNew, kLoading and kDone. Adding a name twice returns the first
// record, and solid and texture packs are looked up in separate lists.
TEST_F(CarLoaderTest, PackRecordsMoveThroughTheirStates) {
    folder.Write("CARS/A/TEXTURES.BIN", "data");
    folder.Write("CARS/B/TEXTURES.BIN", "data");
    LoadedPack* a = loader.AddTexturePack("CARS\\A\\TEXTURES.BIN");
    LoadedPack* b = loader.AddTexturePack("CARS\\B\\TEXTURES.BIN");
    LoadedPack* missing = loader.AddTexturePack("CARS\\NONE\\TEXTURES.BIN");
    ASSERT_TRUE(a && b && missing);
    EXPECT_EQ(a->mState, LoadedPack::kNew);
    EXPECT_EQ(missing->mState, LoadedPack::kDone) << "a missing file counts as loaded";
    EXPECT_EQ(loader.AddTexturePack("CARS\\A\\TEXTURES.BIN"), a);
    EXPECT_EQ(loader.FindTexturePack("CARS\\B\\TEXTURES.BIN"), b);
    EXPECT_EQ(loader.FindTexturePack("cars\\b\\textures.bin"), nullptr) << "names compare with case";
    EXPECT_EQ(loader.FindSolidPack("CARS\\B\\TEXTURES.BIN"), nullptr);

    LoadedPack* records[] = {a, missing, b};
    LoadedPack* next = nullptr;
    // Picks the first kNew record in array order and marks it kLoading in the same call, so it
    // can't be taken twice.
    ASSERT_TRUE(CarLoader::TakeNextNew(&next, records, 3));
    EXPECT_EQ(next, a);
    EXPECT_EQ(a->mState, LoadedPack::kLoading);
    uint32_t names[3] = {};
    // Only b is left to take: a is already loading and the missing file went straight to kDone, so
    // one name hash is written.
    ASSERT_EQ(CarLoader::TakeNewPacks(names, records, 3), 1);
    EXPECT_EQ(names[0], StringHash("CARS\\B\\TEXTURES.BIN"));
    EXPECT_FALSE(CarLoader::TakeNextNew(&next, records, 3));
    CarLoader::MarkPacksLoaded(records, 3);
    for (LoadedPack* p : records)
        EXPECT_EQ(p->mState, LoadedPack::kDone);

    SlotPool* pool = GetCarLoaderPool(kTexturePackPool);
    // Three records for four successful adds, because the second request for pack A reused its
    // record.
    EXPECT_EQ(pool->NumAllocated, 3);
    loader.FreeTexturePackList();
    EXPECT_EQ(pool->NumAllocated, 0);
    EXPECT_EQ(loader.FindTexturePack("CARS\\A\\TEXTURES.BIN"), nullptr);
}

TEST_F(CarLoaderTest, CarsFinishTheirPacksAndReportReadiness) {
    const RideInfo ride;
    LoadedCar car(ride);
    LoadedPack solid{}, texture{};
    solid.mState = texture.mState = LoadedPack::kLoading;
    car.solids.pack = &solid;
    car.textures.pack = &texture;
    loader.mBusy = 1;
    // One call marks both packs done, clears the busy word and runs the service once, so the queue
    // can move on to its next work.
    loader.OnCarPacksLoaded(&car);
    EXPECT_EQ(solid.mState, LoadedPack::kDone);
    EXPECT_EQ(texture.mState, LoadedPack::kDone);
    EXPECT_EQ(loader.mBusy, 0u);
    EXPECT_EQ(loader.mServiceRuns, 1);
}

TEST_F(CarLoaderTest, CompletionCallbacksAndContinuations) {
    LoadedPack pack{};
    pack.mState = LoadedPack::kLoading;
    TheCarLoader().mBusy = 1;
    // The shared loader keeps its run count from earlier tests, so only the difference is checked.
    // OnPackRecordLoaded gets just the pack and reports to that loader, not to the fixture's.
    const int before = TheCarLoader().mServiceRuns;
    CarLoader::OnPackRecordLoaded(&pack);
    EXPECT_EQ(pack.mState, LoadedPack::kDone);
    EXPECT_EQ(TheCarLoader().mBusy, 0u);
    EXPECT_EQ(TheCarLoader().mServiceRuns, before + 1);

    // Static because the lambda captures nothing and can still reach them; ran is set back to 0
    // below in case the test is repeated in one process.
    static int ran = 0;
    static void* seen = nullptr;
    ran = 0;
    auto fn = [](void* data) {
        ++ran;
        seen = data;
    };
    int token = 0;
    // With mBusy at 1 the continuation is kept for later; at 0 it runs with the token as its
    // argument, and a third call finds nothing left to run.
    loader.SetContinuation(fn, &token);
    loader.mBusy = 1;
    CarLoader::OnContinuationDone(&loader);
    EXPECT_EQ(ran, 0) << "busy word 1 runs the service instead";
    EXPECT_EQ(loader.mServiceRuns, 1);
    loader.mBusy = 0;
    CarLoader::OnContinuationDone(&loader);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(seen, &token);
    EXPECT_EQ(loader.mContinuation, nullptr) << "cleared before it runs";
    CarLoader::OnContinuationDone(&loader);
    EXPECT_EQ(ran, 1);
}

TEST_F(CarLoaderTest, ModesUnloadsAndTextureHashes) {
    loader.SetMode(1, 5);
    EXPECT_FALSE(loader.IsIdleMode());
    EXPECT_EQ(loader.GetModeFlag(), 5);
    loader.SetMode(0, 2);
    EXPECT_TRUE(loader.IsIdleMode());
    loader.mPendingUnloads = 2;
    // Each finished unload takes one off the pending count, here 2 to 1, and its argument is
    // remembered as the last one unloaded.
    loader.OnUnloadDone(42);
    EXPECT_EQ(loader.mPendingUnloads, 1);
    EXPECT_EQ(loader.mLastUnloaded, 42u);

    const RideInfo ride;
    LoadedCar car(ride);
    LoadedPack own{}, solid{};
    own.mName = "CARS\\OWN\\TEXTURES.BIN";
    solid.mName = "S";
    solid.mState = LoadedPack::kDone;
    car.textures.pack = &own;
    car.solids.pack = &solid;
    CarTextureRef done{nullptr, nullptr, 0xAAAA, 1, CarTextureRef::kLoaded, 0};
    CarTextureRef busy{nullptr, nullptr, 0xBBBB, 1, CarTextureRef::kRequested, 0};
    CarTextureRef composite{nullptr, nullptr, 0xCCCC, 1, CarTextureRef::kLoaded, 0};
    car.textures.permanent[car.textures.permanentCount++] = &done;
    car.textures.permanent[car.textures.permanentCount++] = &busy;
    car.textures.compositing[car.textures.compositingCount++] = &composite;
    uint32_t out[8] = {};
    // Starts at index 1 and returns the new count: two pack name hashes and two loaded textures
    // make 1 + 4 = 5. The texture still in kRequested is skipped, and out[0] is left alone.
    EXPECT_EQ(CarLoader::CollectTextureHashes(&car, out, 1, 8), 5);
    EXPECT_EQ(out[1], StringHash("CARS\\OWN\\TEXTURES.BIN"));
    EXPECT_EQ(out[2], StringHash("S"));
    EXPECT_EQ(out[3], 0xAAAAu);
    EXPECT_EQ(out[4], 0xCCCCu);
    solid.mState = LoadedPack::kLoading;
    // Without the solid pack, the texture pack and the two loaded textures remain, so 3.
    EXPECT_EQ(CarLoader::CollectTextureHashes(&car, out, 0, 8), 3) << "a pack still opening is left out";
    EXPECT_EQ(CarLoader::CollectTextureHashes(&car, out, 0, 2), 2) << "never past the capacity";
    // Drops the pointers to the local pack and texture records, which are destroyed before car
    // because they were declared after it.
    car.textures = LoadedCar::Textures{};
}

TEST(AppendUniqueKey, RefusesZeroRepeatsAndAFullList) {
    uint32_t list[3] = {};
    int count = 0;
    struct Step {
        uint32_t key;
        int result;
    };
    // 5, 6 and 7 fill the three places; 0 and the second 5 are refused on the way, and 8 finds the
    // list full.
    const Step steps[] = {{5, 1}, {0, 0}, {5, 0}, {6, 1}, {7, 1}, {8, 0}};
    for (const Step& s : steps)
        EXPECT_EQ(AppendUniqueKey(list, &count, 3, s.key), s.result) << s.key;
    EXPECT_EQ(count, 3);
    EXPECT_EQ(list[2], 7u);
}

// The shared packs come and go with the headers file; a bad or missing
// headers file is reported and the start-up goes on.
TEST_F(CarLoaderTest, CarHeadersRegisterOnlyWhileTheSharedPacksOpen) {
    // The shared packs opened by LoadCarHeaders need this pool, so it is made first and shut down
    // last.
    render::CreateStreamingPackPool();
    EXPECT_FALSE(LoadCarHeaders()) << "no headers file";
    // Called after a failed load too, because the shared packs are opened even when the headers
    // file is not usable.
    UnloadCarHeaders();

    folder.Write("GLOBAL/CARHEADERSMEMORYFILE.BIN", "not an image at all");
    EXPECT_FALSE(LoadCarHeaders()) << "damaged image";
    UnloadCarHeaders();

    FileWriters::MemoryFileImageWriter image;
    image.Add("CARS\\GROUP01\\GEOMETRY.BIN", 0, FileWriters::Bytes(64, 0), 64);
    const FileWriters::Bytes bytes = image.Finish();
    folder.Write("GLOBAL/CARHEADERSMEMORYFILE.BIN", std::string(bytes.begin(), bytes.end()));
    EXPECT_TRUE(LoadCarHeaders());
    uint32_t size = 0;
    EXPECT_FALSE(FindMemoryFile(MemoryFileNameHash("CARS\\GROUP01\\GEOMETRY.BIN"), &size))
        << "the image is unregistered once the packs are open";
    UnloadCarHeaders();
    // Outstanding loads have to drain before the streaming packs are shut down beneath them.
    while (HasPendingResourceLoads())
        ServiceResourceLoading();
    render::ShutdownStreamingPacks();
}

// The compositor's progress through its states, one step at a time.
TEST(SkinCompositor, ProgressTraces) {
    using C = SkinCompositor;
    struct Case {
        const char* what;
        uint32_t flags;
        int tiles, total;
        std::vector<int> trace;
    };
    // In the compressed layers case the counter starts at the 2 tiles and state 11 leads to 6 and
    // 9; the count becomes 3, giving 6 and 9 again, then 4, which equals the total and gives 13
    // and 0. The plain layers case ends in 0, 0 to show that a finished machine stays at rest.
    const Case cases[] = {
        {"two tiles, one layer", C::kHasTiles, 2, 0, {3, 4, 9, 4, 9, 10, 5, 9, 9}},
        {"tiles then second layer", C::kHasTiles | C::kSecondLayer, 1, 0, {3, 4, 9, 7, 11, 6, 9}},
        {"layers, compressed", C::kHasLayers | C::kCompress, 2, 4, {11, 6, 9, 6, 9, 13, 0}},
        {"layers, plain", C::kHasLayers, 2, 3, {10, 5, 9, 12, 0, 0}},
        {"nothing to tile", 0, 0, 2, {2, 5, 9, 5, 9, 12, 0}},
    };
    for (const Case& c : cases) {
        SkinCompositor s;
        s.mFlags = c.flags;
        s.mTileCount = c.tiles;
        s.mTotalSteps = c.total;
        s.mState = 1;
        std::vector<int> trace;
        for (size_t i = 0; i < c.trace.size(); ++i) {
            s.Step();
            trace.push_back(s.mState);
        }
        EXPECT_EQ(trace, c.trace) << c.what;
    }

    // Waiting holds state 8 until the waiting flag drops or idle is set.
    SkinCompositor w;
    w.mState = 5;
    // A new compositor has kIdle set. Entering state 8 must clear it, or the next step would leave
    // the wait at once.
    w.Set(C::kWaiting, true);
    w.Step();
    EXPECT_EQ(w.mState, 8);
    EXPECT_FALSE(w.Has(C::kIdle));
    w.Step();
    EXPECT_EQ(w.mState, 8);
    w.Set(C::kWaiting, false);
    w.Step();
    EXPECT_EQ(w.mState, 9);
}

TEST(SkinCompositor, EventsStopAndDropLayers) {
    struct Case {
        uint32_t key;
        bool stops, dropsLayers, dropsSecond;
    };
    const Case cases[] = {
        {0x33813FBB, true, false, false},  {0x818BF68A, true, false, false}, {0x818F410B, true, false, false},
        {0xB2C3EDA8, true, false, false},  {0x3BF21127, true, true, false},  {0xA71CC43E, true, false, true},
        {0x12345678, false, false, false},
    };
    for (const Case& c : cases) {
        SkinCompositor s;
        s.mState = 4;
        s.mCounter = 3;
        // Starts without kIdle and with a non-zero state and counter and a surface, so that each
        // of the four effects of a stop can be seen.
        s.mFlags = SkinCompositor::kHasLayers | SkinCompositor::kSecondLayer;
        int surface = 0;
        s.mSurfaces[2] = &surface;
        s.OnEvents(&c.key, 1);
        EXPECT_EQ(s.mState == 0 && s.mCounter == 0 && s.Has(SkinCompositor::kIdle) && !s.mSurfaces[2],
                  c.stops)
            << std::hex << c.key;
        EXPECT_EQ(!s.Has(SkinCompositor::kHasLayers), c.dropsLayers) << std::hex << c.key;
        EXPECT_EQ(!s.Has(SkinCompositor::kSecondLayer), c.dropsSecond) << std::hex << c.key;
    }
}

// Counts the calls and reports the job as finished from the third Poll on.
struct FakeCompression : TextureCompression {
    int polls = 0, completeAt = 3, released = 0;
    void Start(TextureCompressJob*) override {}
    bool Poll(TextureCompressJob*) override { return ++polls >= completeAt; }
    void ReleaseEncoder(TextureCompressJob*) override { ++released; }
};
// Records what is freed without releasing it, since the job in the test lies in a local array.
struct FakeMemory : JobRecordMemory {
    std::vector<void*> freed;
    void* Allocate(int, const char*) override { return nullptr; }
    void Free(void* block) override { freed.push_back(block); }
};

TEST(SkinCompositor, FinishesItsCompressionJob) {
    FakeCompression compression;
    TextureCompressionService::Scoped installed(compression);
    FakeMemory memory;
    alignas(4) uint8_t storage[sizeof(TextureCompressJob) + 64];
    // Made-up addresses that are only stored and compared, so no textures are needed.
    TextureInfo* src = reinterpret_cast<TextureInfo*>(0x100);
    TextureInfo* dst = reinterpret_cast<TextureInfo*>(0x200);
    auto* job = reinterpret_cast<TextureCompressJob*>(storage);
    // Fills the record with a non-zero pattern, so that fields found null or 0 afterwards were
    // written by InitDxtJob and not left over.
    std::memset(storage, 0x5A, sizeof(storage));
    ASSERT_EQ(InitDxtJob(job, {src, dst, kSkinCompressQuality, nullptr, 3, 0}), job);
    EXPECT_EQ(job->mSource, src);
    EXPECT_EQ(job->mDestination, dst);
    EXPECT_EQ(job->mSourceBits, nullptr);
    EXPECT_EQ(job->mDestinationBits, nullptr);
    EXPECT_EQ(job->mReserved, 0u);
    EXPECT_EQ(job->mState, TextureCompressJob::kPrepared);
    EXPECT_EQ(job->mQuality, 10);
    EXPECT_EQ(job->mPriority, 3);
    EXPECT_EQ(job->mEncoderStorage, storage + sizeof(TextureCompressJob));
    EXPECT_EQ(job->mEncoder, nullptr);

    SkinCompositor s;
    // Sends the finished record to the fake memory instead of the track streamer.
    s.SetJobMemory(&memory);
    s.mPendingJob = job;
    s.mState = 12;
    s.Step();
    s.Step();
    EXPECT_EQ(s.mState, 12) << "waits for the job";
    EXPECT_EQ(compression.released, 0);
    s.Step();
    EXPECT_EQ(s.mState, 0);
    EXPECT_EQ(compression.released, 1);
    EXPECT_EQ(memory.freed, (std::vector<void*>{job}));
    EXPECT_EQ(s.mPendingJob, nullptr);
}

} // namespace
