// Sound banks through files: loading once for many requests, telling the
// nodes, the ways a bank fails, slots, unloading, the recorder's done byte,
// the in-game banks, the event modules and the archive holder.
#include "audio/engine/modules/Ulma.h"
#include "audio/engine/modules/Vrisk.h"
#include "audio/game/AudioArchive.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/UlmaManager.h"
#include "audio/game/tests/support/LogNodes.h"
#include "audio/game/tests/support/SoundTestRig.h"
#include "core/Console.h"
#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "files/bFile.h"
#include "files/writers/BigArchiveWriter.h"
#include "game/recorder/Joylog.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace sound_test {
namespace {

// Runs sound bank loading against files the tests write. Request queues a bank on behalf of a log
// node, Drain runs frames until the loader is idle, and Told searches the shared log for the
// node's init line. The tests then compare the loader's table, subscriptions and slots with what
// the files should give. Timing cases hold back or resume the file thread around the frames. The
// tests that need a vault of their own reset the audio, start it again and fetch the loader anew.
class BankTest : public SoundSystemTest {
protected:
    void SetUp() override {
        SoundSystemTest::SetUp();
        // Set before Start so that the log is in place for whatever the nodes write from the first
        // frame on.
        NodeLog = &log;
        Start();
        ReloadAudioAttributes();
        loader = QZXUlmaManager::Get();
        Take();
    }
    void TearDown() override {
        // The nodes go while the sound system and the log still exist; NodeLog is cleared last,
        // after the base teardown.
        nodes.clear();
        SoundSystemTest::TearDown();
        NodeLog = nullptr;
    }
    // The fixture keeps ownership: the pointer returned is borrowed and stays good until TearDown.
    // Tags need not be unique, and Told cannot tell two nodes with one tag apart.
    LogNode* Node(const std::string& tag) {
        nodes.emplace_back(new ("test") LogNode(FindSoundClassRecord("SFX_Common"), tag));
        return nodes.back().get();
    }
    // A request of the node for a bank of the global folder (5).
    void Request(LogNode* node, const char* name, int type = kBankTypeData, int group = -1, int folder = 5) {
        BankRequest r;
        r.mType = type;
        r.SetName(name);
        r.mFolder = folder;
        r.mNode = node;
        loader->Enqueue(r, group);
    }
    // Frames until the loader is idle.
    void Drain() {
        const auto deadline = std::chrono::steady_clock::now() + platform::sys::testing::kGenerous;
        // The body runs at least once, so requests queued just before get a frame even if nothing
        // counts as pending yet. A missed deadline returns from Drain only; the calling test
        // carries on and fails at its own checks.
        do {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            Frame();
        } while (IsSoundBankLoadPending());
        Frame(); // tells the nodes of the last bank
    }
    bool Told(const std::string& tag) {
        return std::find(log.begin(), log.end(), tag + " init") != log.end();
    }
    void SlotsForOnePlayer() {
        loader->CountSlotsForRace(1);
        loader->CreateSlots();
    }

    QZXUlmaManager* loader = nullptr;
    std::vector<std::unique_ptr<LogNode>> nodes;
};

TEST_F(BankTest, TwoRequestsForOneBankLoadItOnceAndTellBothNodes) {
    Write("sound/Global/shared.abk", SoundModuleImage(300));
    LogNode* a = Node("a");
    LogNode* b = Node("b");
    Request(a, "shared.abk", kBankTypeModule);
    Request(b, "shared.abk", kBankTypeModule);
    // The second request finds the bank in the table by its name and adds a subscription instead
    // of a second entry, hence one entry and two subscriptions. Telling the nodes uses the
    // subscriptions up.
    EXPECT_EQ(loader->Count(), 1);
    EXPECT_EQ(loader->SubscriptionCount(), 2);
    Drain();
    EXPECT_TRUE(Told("a"));
    EXPECT_TRUE(Told("b"));
    EXPECT_EQ(loader->SubscriptionCount(), 0);
    const BankEntry& e = loader->Entry(0);
    EXPECT_EQ(e.mType, 0); // a module
    EXPECT_EQ(e.mStorage, 3);
    EXPECT_TRUE(e.mLoaded);
    EXPECT_EQ(e.mSize, 300);
    ASSERT_GE(e.mModuleId, 1);
    // The module registry points at the very block the file was loaded into, so that memory has to
    // stay put until the module is unloaded.
    EXPECT_EQ(UlmaFindModule(e.mModuleId), e.mData);
}

TEST_F(BankTest, ANodeWithAFailedBankIsNeverToldAndTheQueueGoesOn) {
    SlotsForOnePlayer();
    Write("sound/Global/good.dat", {1, 2, 3, 4});
    Write("sound/Global/empty.dat", {});
    // 0x8001 is 32769 bytes, one more than 32 KiB, which a slot of group 3 does not take. The
    // sparse file below claims 48 MiB without the test having to supply that much data.
    Write("sound/Global/big.dat", std::vector<uint8_t>(0x8001, 7));
    folder.WriteSparse("sound/Global/huge.dat", 0x3000000, {1});
    // 140 letters and the extension make a name of 144 characters.
    const std::string longName = std::string(140, 'n') + ".dat";
    struct Case {
        const char* what;
        std::string name;
        int group;
    } cases[] = {
        {"missing", "missing.dat", -1},
        {"empty", "empty.dat", -1},
        {"too large for its slot", "big.dat", 3},
        {"no audio memory for it", "huge.dat", -1},
        {"a name longer than the path", longName, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The tags repeat from case to case, so an init line of "other" left over from the case
        // before would satisfy Told without a new load.
        Take();
        LogNode* failing = Node("failing");
        LogNode* other = Node("other");
        // The failing node also asks for a bank that does load. It must still not be told, because
        // one failed bank withholds the init of the whole node, while the other node, waiting for
        // good.dat alone, gets its init.
        Request(failing, "good.dat");
        Request(failing, c.name.c_str(), kBankTypeData, c.group);
        Request(other, "good.dat");
        Drain();
        EXPECT_FALSE(Told("failing"));
        EXPECT_TRUE(Told("other"));
        EXPECT_EQ(loader->Count(), 1); // the failed entry is gone
        EXPECT_EQ(loader->Entry(0).mKey, Attrib::StringToKey("good.dat"));
        EXPECT_FALSE(loader->HasPendingRequestOfNode(failing));
        // Empties the table, so that good.dat is loaded afresh in the next case and the count of 1
        // holds there too.
        loader->UnloadAll();
    }
    // The slot of the refused bank is free again.
    for (BankSlot* s = loader->Slots(); s != nullptr; s = s->mNext)
        EXPECT_EQ(s->mRequest, nullptr);
}

TEST_F(BankTest, ABankWhoseReadComesUpShortIsGivenUpLikeOneThatCannotStart) {
    Write("sound/Global/shrinking.abk", SoundModuleImage(4096));
    Write("sound/Global/good.dat", {1});
    LogNode* shrinking = Node("shrinking");
    LogNode* other = Node("other");
    // With the file thread held, the file can be replaced after its read was queued and before it
    // runs: 4096 bytes are asked for and only 100 are there.
    QueuedFileThread::Suspend();
    Request(shrinking, "shrinking.abk", kBankTypeModule);
    Request(other, "good.dat");
    Frame(); // the read is queued with the size the file had
    Write("sound/Global/shrinking.abk", SoundModuleImage(100));
    QueuedFileThread::Resume();
    Drain();
    EXPECT_FALSE(Told("shrinking"));
    EXPECT_TRUE(Told("other"));
    ASSERT_EQ(loader->Count(), 1);
    EXPECT_EQ(loader->Entry(0).mKey, Attrib::StringToKey("good.dat"));
}

TEST_F(BankTest, BanksGoIntoSlotsAndAFullGroupDropsTheRequest) {
    SlotsForOnePlayer();
    int slots = 0;
    for (BankSlot* s = loader->Slots(); s != nullptr; s = s->mNext)
        ++slots;
    EXPECT_EQ(slots, 16 + 1 + 1 + 1 + 1 + 1 + 7 + 1);
    Write("sound/Global/first.abk", SoundModuleImage(1000, 0x33));
    Write("sound/Global/second.abk", SoundModuleImage(1000));
    LogNode* one = Node("one");
    LogNode* two = Node("two");
    Request(one, "first.abk", kBankTypeModule, 4);
    Request(two, "second.abk", kBankTypeModule, 4); // group 4 has one slot
    // The refusal happens inside Enqueue: no frame has run yet, but the second bank has no entry
    // and its node no longer waits for anything.
    EXPECT_EQ(loader->Count(), 1);
    EXPECT_FALSE(loader->HasPendingRequestOfNode(two));
    Drain();
    EXPECT_TRUE(Told("one"));
    EXPECT_FALSE(Told("two"));
    BankEntry& e = loader->Entry(0);
    ASSERT_NE(e.mSlot, nullptr);
    BankSlot* slot = e.mSlot;
    EXPECT_EQ(slot->mGroup, 4);
    EXPECT_EQ(slot->mCapacity, 0x2c000);
    EXPECT_EQ(e.mData, slot->mBlock);
    EXPECT_EQ(slot->mFill, slot->mBlock + 1000); // the module placed at the slot's start
    // Byte 500 lies in the middle of the 1000-byte image, whose filler is 0x33, so this shows that
    // the contents arrived and not just the fill pointer.
    EXPECT_EQ(slot->mBlock[500], 0x33);

    // Unloading gives the slot back zero-filled.
    const int id = e.mModuleId;
    loader->Unload(0);
    EXPECT_EQ(loader->Count(), 0);
    EXPECT_TRUE(UlmaIsModuleUnloaded(id));
    EXPECT_EQ(slot->mRequest, nullptr);
    EXPECT_EQ(slot->mFill, slot->mBlock);
    // Covers the full capacity of 0x2c000 bytes, not only the 1000 that were filled.
    EXPECT_TRUE(std::all_of(slot->mBlock, slot->mBlock + slot->mCapacity, [](uint8_t b) { return b == 0; }));
}

TEST_F(BankTest, UnloadingEntryZeroRepeatedlyEmptiesTheTable) {
    for (const char* name : {"u1.dat", "u2.abk", "u3.dat", "u4.dat"})
        Write(std::string("sound/Global/") + name, SoundModuleImage(200));
    LogNode* askers[] = {Node("n"), Node("m"), Node("k"), Node("j")};
    // Measured after the nodes are made, so their own memory does not enter the comparison at the
    // end. Comparing the largest free block catches a hole left between blocks as well as a block
    // never given back.
    const int free = GetPoolLargestFree(AudioPoolNumber);
    Request(askers[0], "u1.dat");
    Request(askers[1], "u2.abk", kBankTypeModule);
    Request(askers[2], "u3.dat");
    Request(askers[3], "u4.dat");
    // Nothing has loaded yet: each unload waits for the loader first.
    EXPECT_TRUE(IsSoundBankLoadPending());
    EXPECT_EQ(loader->UnloadByKey(Attrib::StringToKey("u3.dat")), 0);
    EXPECT_FALSE(IsSoundBankLoadPending());
    EXPECT_EQ(loader->Count(), 3);
    // A key without an entry removes nothing and returns 3, here the number of entries in the
    // table; the key that was found returned 0.
    EXPECT_EQ(loader->UnloadByKey(Attrib::StringToKey("none.dat")), 3);
    // Index 0 works on each pass because the remaining entries move down: the count goes 3, 2, 1,
    // 0.
    for (int left = 3; left > 0; --left) {
        loader->Unload(0);
        EXPECT_FALSE(IsSoundBankLoadPending());
        EXPECT_EQ(loader->Count(), left - 1);
    }
    loader->Unload(0); // nothing left: nothing happens
    EXPECT_EQ(loader->Count(), 0);
    EXPECT_EQ(GetPoolLargestFree(AudioPoolNumber), free);
}

TEST_F(BankTest, The77thRequestIsRefusedAndItsNodeGivesUp) {
    char name[32];
    for (int i = 0; i < kBankRequestCount; ++i) {
        // The names must differ, since a repeated name would only add a subscription and never
        // fill the table. The null node makes entries that nobody waits for.
        std::snprintf(name, sizeof(name), "fill%02d.dat", i);
        Request(nullptr, name);
    }
    EXPECT_EQ(loader->Count(), kBankRequestCount);
    LogNode* late = Node("late");
    Request(late, "fill00.dat"); // a bank in the table: only a subscription
    Request(late, "good.dat");   // refused: the node gives up all its requests
    EXPECT_EQ(loader->Count(), kBankRequestCount);
    EXPECT_FALSE(loader->HasPendingRequestOfNode(late));
    Drain(); // every fill bank is missing
    EXPECT_EQ(loader->Count(), 0);
    EXPECT_FALSE(Told("late"));
}

TEST_F(BankTest, TheDoneByteIsReplayedOnTheCapturedFrame) {
    Write("sound/Global/timed.dat", {9, 9, 9});
    const std::string path = folder.Folder() + "/capture.jlg";
    // Capture: the read completes only after two frames.
    auto run = [&](bool completeEarly) {
        LogNode* node = Node("timed");
        Request(node, "timed.dat");
        int loadedOn = -1;
        for (int frame = 0; frame < 6 && loadedOn < 0; ++frame) {
            if (frame == 1 && completeEarly) WaitForFileSystemIdle();
            if (frame == 3 && !completeEarly) WaitForFileSystemIdle();
            QZXSound::Update(0.05f);
            if (loader->Count() > 0 && loader->Entry(0).mLoaded) loadedOn = frame;
        }
        // Without this the next run would find the bank already loaded and read nothing.
        loader->UnloadAll();
        return loadedOn;
    };
    ASSERT_TRUE(Joylog::StartCapture(path));
    const int captured = run(false);
    ASSERT_TRUE(Joylog::Stop());
    EXPECT_EQ(captured, 3);

    ASSERT_TRUE(Joylog::StartReplay(path));
    EXPECT_EQ(run(true), captured); // the read was in at once, the bank still waits for its frame
    Joylog::Stop();

    // A recording that marks the bank done on frame 1, replayed while the
    // read is held back: the frame waits for the read, the bank comes in on
    // the recorded frame and the replay stays in step with its recording
    // (taking a recorded value a frame would run it out of values).
    ASSERT_TRUE(Joylog::StartCapture(path));
    EXPECT_EQ(run(true), 1);
    ASSERT_TRUE(Joylog::Stop());
    ASSERT_TRUE(Joylog::StartReplay(path));
    QueuedFileThread::Suspend();
    // The replay blocks this thread inside the update of frame 1 until the read is in, so the file
    // thread has to be resumed from another one. Resuming after run would never be reached.
    std::thread late([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QueuedFileThread::Resume();
    });
    const int replayed = run(false);
    late.join();
    EXPECT_EQ(replayed, 1);
    // Still replaying means that the recording was neither used up nor found out of step.
    EXPECT_TRUE(Joylog::IsReplaying()) << Joylog::LastError();
    Joylog::Stop();
}

TEST_F(BankTest, InGameBanksAreQueuedInOrder) {
    // The fixture has already started the sound system. It is taken down so that the next start
    // finds the vault, and the loader pointer from SetUp is replaced below.
    ResetAudioForTesting();
    auto vault = LoadAudioVault({{
        {0x9849f8df, {"global0.abk", "global1.abk"}},
        {0xe48df448, {"ig0.abk", "ig1.abk"}},
        {0x0663aaf3, {"ig2.abk"}},
        {0xef1fe1ab, {"sp0.dat"}},
        {0xdc6694e8, {"sp1.dat"}},
        {0xbbff82c2, {"sp2.dat"}},
        {0xde34fdcb, {"sp3.dat"}},
        {0xfa4d69fc, {"sp4.dat"}},
        {0x916aa05d, {"ig3.abk"}},
        {0xbd6f7135, {"skids.abk"}},
        {0xbaf7cdcd, {"wy.dat"}},
    }});
    Start();
    ReloadAudioAttributes();
    loader = QZXUlmaManager::Get();
    LoadTrackAudio(nullptr, nullptr);
    // The order is part of what is tested. global0.abk stands in the vault but is not queued here,
    // and FX_SCRAPE.abk is queued although no vault list names it.
    struct Expected {
        const char* name;
        int type;
        int folder;
    } expected[] = {
        {"global1.abk", 4, 5}, {"ig0.abk", 4, 6},        {"ig1.abk", 4, 6},  {"ig2.abk", 4, 6},
        {"sp0.dat", 5, 14},    {"sp1.dat", 5, 14},       {"sp2.dat", 5, 14}, {"sp3.dat", 5, 14},
        {"sp4.dat", 5, 14},    {"FX_SCRAPE.abk", 4, 16}, {"ig3.abk", 4, 6},  {"skids.abk", 4, 9},
        {"wy.dat", 5, 8},
    };
    ASSERT_EQ(loader->Count(), int(std::size(expected)));
    // Compared before any frame runs, since the files do not exist and a failed bank loses its
    // entry.
    for (int i = 0; i < loader->Count(); ++i) {
        EXPECT_STREQ(loader->Entry(i).mName, expected[i].name) << i;
        EXPECT_EQ(loader->Entry(i).mType, expected[i].type) << i;
        EXPECT_EQ(loader->Entry(i).mFolder, expected[i].folder) << i;
    }
    EXPECT_EQ(QZXSound::Get()->mAudioMode, kAudioModeRace);
    Drain(); // none of them exists
    EXPECT_EQ(loader->Count(), 0);
}

TEST_F(BankTest, EventModulesAreReadWithTheirSizesAndRegistered) {
    ResetAudioForTesting();
    std::vector<std::string> names;
    for (int i = 0; i < 11; ++i) {
        names.push_back("evt" + std::to_string(i) + ".bin");
        Write("sound/evt_sys/" + names.back(),
              VriskModuleImage(uint16_t(100 + i), {{1, "event" + std::to_string(i)}}, {}));
    }
    // One damaged module: its tables run past its end.
    std::vector<uint8_t> damaged = VriskModuleImage(150, {{1, "bad"}}, {});
    damaged.resize(44);
    Write("sound/evt_sys/evt3.bin", damaged);
    auto vault = LoadAudioVault({{{0x4166fa80, names}}});
    Start();
    ReloadAudioAttributes();
    loader = QZXUlmaManager::Get();
    // The reads must be finished before their completions are serviced; in the other order some
    // modules could still be without a block when they are checked.
    WaitForFileSystemIdle();
    ServiceFileCompletions();
    const auto& modules = loader->EventModules();
    ASSERT_EQ(modules.size(), 11u);
    EXPECT_EQ(loader->mEventModuleCount, 11);
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(i);
        // Names past kMaxEventModules keep an entry in the list but are not read. The damaged
        // module 3 is read, so it has a block, but it is not registered.
        const bool read = i < kMaxEventModules;
        EXPECT_EQ(modules[size_t(i)].block != nullptr, read);
        EXPECT_EQ(modules[size_t(i)].registered, read && i != 3);
        VriskHandle h{nullptr, VRISK_UNRESOLVED};
        const std::string symbol = "event" + std::to_string(i);
        // The lookup needs name, module id and event number together: for i = 4 that is "event4",
        // 104 and 1. The record only points at the name, so symbol has to outlive it.
        VriskLookupRecord r{symbol.c_str(), uint16_t(100 + i), 1};
        EXPECT_EQ(Vrisk::ResolveSymbolHandle(&h, &r) == VRISK_OK, read && i != 3);
    }
}

TEST_F(BankTest, TheArchiveHolderReadsEntriesOfArchivesOnTheDevice) {
    const auto archive = xj::core::writers::WriteBigArchive({{"line01.dat", {1, 2, 3}}, {"line02.dat", {4}}});
    Write("sound/Speech/speech.big", archive);
    AudioArchive holder;
    ASSERT_TRUE(holder.Open("sound\\Speech\\speech.big"));
    void* block = nullptr;
    uint32_t size = 0;
    // Read hands over a block of audio memory that the caller must give back with AudioFree.
    ASSERT_TRUE(holder.Read("line01.dat", &block, &size));
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(block, "\x01\x02\x03", 3), 0);
    AudioFree(block);
    EXPECT_FALSE(holder.Read("line09.dat", &block, &size));
    // The pointer still held the block freed above; a failed Read sets it to null, so a caller
    // cannot free it twice.
    EXPECT_EQ(block, nullptr);
    holder.Close();
    EXPECT_FALSE(holder.Read("line01.dat", &block, &size));
    EXPECT_FALSE(holder.Open("sound\\Speech\\missing.big"));
}

} // namespace
} // namespace sound_test
