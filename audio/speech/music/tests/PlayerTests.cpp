// The streamed player: stream pools, rates, levels and sends on its voice,
// the status record, the data block and its seek records, and a chain
// missing a plug-in.
#include "audio/engine/core/StreamPool.h"
#include "audio/engine/plugins/Rechannel.h"
#include "audio/engine/plugins/Send.h"
#include "audio/engine/plugins/SubMix.h"
#include "audio/speech/music/WayreaveVectors.h"
#include "audio/speech/music/tests/MusicFixture.h"
#include "files/tests/support/FileSysTestFolder.h"

#include <cmath>

namespace music_test {
namespace {

// Drives a streamed player through queueing, rates, levels, sends, status words and data blocks,
// against a scripted sample player that records the requests it gets. Ready loads the two-node map
// and makes the stream with its data block; Queue then plays a node, which is also when the voice
// is created, so chain lookups made earlier find nothing. Values set on the player are read back
// from the plug-ins after a Frame. The current map is global state, so code that queues takes the
// music lock and sets that map first.
class Players : public MusicFixture {
protected:
    // Two 8 s segments on stream slot 0: node 0 (two bars of four) leads
    // to node 1.
    static MapSpec Spec() {
        MapSpec s;
        // The branch spans intensities 0 to 127, so node 1 follows whatever the stream's intensity
        // is.
        NodeSpec a = Playable(0, {{0, 127, 1}});
        a.bars = 2;
        a.beatsPerBar = 4;
        s.nodes = {a, Playable(1)};
        s.segments = {{4, 8000}, {8, 8000}};
        s.streamDefs = {{0, 0, 0, {}}};
        return s;
    }
    WayreaveStreamedPlayer* Ready() {
        const MapSpec spec = Spec();
        EXPECT_EQ(Load(spec), 0);
        const std::vector<uint8_t> data = DataFor(spec);
        return MakeStream(kStream0, &data);
    }
    // Writes the node straight into the stream, with no branch or decision resolved, and lets
    // PlayNode queue its segment. The current map has to be set under the same lock as the call.
    // Tests call this while they already hold the lock, so the lock must nest on one thread. A
    // negative result is an error code.
    int32_t Queue(int32_t node) {
        Locked lock;
        gWayreave.mCurrent = MapIn(0);
        WayreaveStream* s = StreamOf(0, 0);
        s->mNode = int16_t(node);
        return WayreaveStreamOps::PlayNode(s);
    }
    static float Slot(PlugIn* p) {
        // Starts at a value no level or rate takes, so a failed read can't pass for a real
        // setting.
        float v = -1.0f;
        EXPECT_TRUE(p && p->GetParameterFloat(0, &v));
        return v;
    }
};

TEST_F(Players, StreamPoolsAreSizedByTheDataRate) {
    struct Case {
        std::vector<SegmentSpec> segments;
        float seconds;
        uint32_t bytes; // 0: no pool
    };
    // The data rate comes from the distance between segment positions, which count 128-byte units.
    // In the second case 50 units are 6400 bytes over 128 ms, so 50 bytes per ms, and 2 s need
    // 100000 bytes. A lone segment has no neighbour to measure against and gets the fallback: 48 *
    // 2000 = 96000. In the third case 25015 comes down to 25008.
    const Case cases[] = {
        {{{4, 1000}}, 2.0f, 96000},            // rate 0 counts as 48 bytes per ms
        {{{0, 128}, {50, 128}}, 2.0f, 100000}, // 50 bytes per ms
        {{{0, 128}, {50, 128}}, 0.5f, 25008},  // (15 + 25000) down to a multiple of 16
        {{{4, 1000}}, 0.0f, 0},
    };
    // Zero means that no pool has been seen yet. The first pool only has to lie at or above the
    // base id; the later ones must follow it one by one.
    uint32_t previousId = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        MapSpec s;
        s.group = uint8_t(i);
        s.nodes = {Playable(0)};
        s.segments = cases[i].segments;
        s.streamDefs = {{0, 0, 0, {}}};
        ASSERT_EQ(Load(s), int32_t(i));
        // Each map is loaded into its own group, and the handle's group bit moves with it:
        // 0x11000001 for case 0, 0x12000001 for case 1, 0x14000001 for case 2.
        const WayreaveHandle stream = (0x10000001u | (0x01000000u << i));
        ASSERT_GE(WAYR_createstreamtrack(stream, kPath, 2500), 0);
        auto* p = static_cast<WayreaveStreamedPlayer*>(WAYR_createstreamimp(stream, 3, cases[i].seconds));
        ASSERT_NE(p, nullptr);
        // A length of 0 seconds still yields a player, only without a pool, so callers must test
        // GetPool before using it.
        if (!cases[i].bytes) {
            EXPECT_EQ(p->GetPool(), nullptr);
            continue;
        }
        ASSERT_NE(p->GetPool(), nullptr) << "case " << i;
        EXPECT_EQ(p->GetPool()->GetBytesPerStream(), cases[i].bytes) << "case " << i;
        EXPECT_EQ(p->GetPool()->GetEntryCount(), 1);
        if (previousId) {
            EXPECT_EQ(p->GetPool()->GetGuid(), previousId + 1);
        } else {
            EXPECT_GE(p->GetPool()->GetGuid(), MakeFourCC('W', 'Y', 'R', 'O'));
        }
        previousId = p->GetPool()->GetGuid();
        uint32_t id = 0;
        Locked lock;
        // A second pool is refused while one is attached, whatever id is asked for. Detaching
        // hands back the id, which is the only thing needed to attach the same pool again below.
        EXPECT_EQ(p->AttachPool(1), WAYR_PRESENT);
        EXPECT_EQ(p->DetachPool(&id), WAYR_OK);
        EXPECT_EQ(id, previousId);
        EXPECT_EQ(p->DetachPool(&id), WAYR_NOTHING);
        EXPECT_EQ(p->AttachPool(previousId), WAYR_OK)
            << "attached again, so that it is released with the player";
    }
}

TEST_F(Players, RatesPausesAndTheResampler) {
    WayreaveStreamedPlayer* p = Ready();
    ASSERT_GE(Queue(0), 0);
    Locked lock;
    // 4096 is normal speed. The refused value is one above 16384, four times that speed.
    EXPECT_EQ(p->SetRate(16385), WAYR_BADARG);
    // Setting the rate already in force is answered with a failure code although nothing is wrong,
    // so callers can't take each negative result as an error.
    EXPECT_EQ(p->SetRate(4096), WAYR_FAILED) << "unchanged";
    EXPECT_EQ(p->SetRate(6144), WAYR_OK);
    // A pause shows as rate 0 while the player remembers the rate to go back to. The second
    // Pause(0) further down has no pause to end and must not disturb that rate.
    p->Pause(1);
    EXPECT_EQ(p->GetRate(), 0);
    p->Pause(0);
    EXPECT_EQ(p->GetRate(), 6144) << "the rate set before, not 4096";
    p->Pause(0);
    EXPECT_EQ(p->GetRate(), 6144);
    EXPECT_EQ(p->SetSecondRate(2048), WAYR_BADARG);
    EXPECT_EQ(p->GetSecondRate(), 4096);
    // The resampler is read after a frame, by which time the new rate has reached the plug-in:
    // 6144 / 4096 = 1.5.
    Frame();
    EXPECT_FLOAT_EQ(Slot(p->ChainInstance(WayreaveStreamedPlayer::kResample)), 1.5f);
}

TEST_F(Players, DryGainOfANewVoiceTakesTheLevelsSetBefore) {
    MapSpec spec = Spec();
    ASSERT_EQ(Load(spec), 0);
    MakeStream(kStream0, nullptr);
    // Set while there is neither a data block nor a voice, so the player has to keep the level and
    // apply it once the voice exists. Levels run from 0 to 127, which makes 128 the first refused
    // value.
    ASSERT_EQ(WAYR_drylevel(kStream0, 64), WAYR_OK);
    EXPECT_EQ(WAYR_drylevel(kStream0, 128), WAYR_BADARG);
    EXPECT_EQ(WAYR_drylevel(kMap0 | 2u, 10), WAYR_BADARG) << "no such stream";
    const std::vector<uint8_t> data = DataFor(spec);
    // The fixture's list holds the block, so the bytes outlive the call that hands over their
    // address.
    blocks.push_back(data);
    ASSERT_EQ(WAYR_cachestreamdata(kStream0, blocks.back().data(), int32_t(data.size())), WAYR_OK);
    Locked lock;
    auto* p = static_cast<WayreaveStreamedPlayer*>(StreamOf(0, 0)->mPlayer);
    EXPECT_EQ(p->ChainInstance(WayreaveStreamedPlayer::kDrySend), nullptr) << "no voice yet";
    ASSERT_GE(Queue(0), 0);
    Frame();
    // Gain and volume are still full here, so the slot shows the dry level alone: 64 / 127 is
    // about 0.5039.
    EXPECT_NEAR(Slot(p->ChainInstance(WayreaveStreamedPlayer::kDrySend)), 0.504f, 0.0005f);
    EXPECT_EQ(p->SetGain(1.5f), WAYR_BADARG);
    EXPECT_EQ(p->SetGain(0.5f), WAYR_OK);
    // The integer division gives 63. The three factors multiply, 0.5 * 0.5039 * 0.4961, so the
    // slot ends near 0.125.
    EXPECT_EQ(p->SetVolume(127 / 2), WAYR_OK);
    Frame();
    EXPECT_NEAR(Slot(p->ChainInstance(WayreaveStreamedPlayer::kDrySend)),
                0.5f * (64.0f / 127.0f) * (63.0f / 127.0f), 1e-6f);
}

TEST_F(Players, SendsConnectToTheTargetOfTheirKey) {
    WayreaveStreamedPlayer* p = Ready();
    // A separate voice holding one sub mix serves as the effect bus. It is created under the audio
    // system's lock, which is a different lock from the music one.
    SubMixParams name{"MusicVerb"};
    std::vector<VoiceEntry> bus = {{&name, SubMix::GetDescriptor(), 6}};
    PlugIn** instances = nullptr;
    system->Lock();
    Voice* busVoice = Voice::Create(10, 1, bus.data(), &instances, system);
    system->Unlock();
    ASSERT_NE(busVoice, nullptr);
    auto* verb = static_cast<SubMix*>(instances[0]);
    {
        Locked lock;
        // Sends find their bus by key, so key 0 must have its target before a send level for key 0
        // can be accepted.
        ASSERT_EQ(gWayreave.mAudioCore->SetSendTarget(0, verb), WAYR_OK);
    }
    ASSERT_GE(Queue(0), 0);
    EXPECT_EQ(WAYR_fxsendlevel(kStream0, 0, 64), WAYR_OK);
    // The send is looked at after a frame, when both its connection and its level are in place.
    Frame();
    auto* send = static_cast<Send*>(p->ChainInstance(WayreaveStreamedPlayer::kFirstSend));
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->mConnection.mTarget, verb);
    EXPECT_NEAR(Slot(send), 64.0f / 127.0f, 1e-6f);
    EXPECT_EQ(WAYR_fxsendlevel(kStream0, 3, 10), WAYR_BADARG) << "no target for key 3, and the slot is taken";
    // Level 0 does more than silence the send: by the next frame it has let go of its target.
    EXPECT_EQ(WAYR_fxsendlevel(kStream0, 0, 0), WAYR_OK);
    Frame();
    EXPECT_FALSE(send->mConnection.IsConnected());
    {
        Locked lock;
        // The key is cleared before the bus voice is destroyed, so that the table doesn't keep a
        // pointer to a plug-in that is gone.
        gWayreave.mAudioCore->ClearSendTarget(0);
        EXPECT_EQ(gWayreave.mAudioCore->GetSendTarget(0), nullptr);
    }
    EXPECT_EQ(WAYR_fxsendlevel(kStream0, 0, 64), WAYR_BADARG) << "the key has no target now";
    system->Lock();
    Voice::Destroy(busVoice);
    system->Unlock();
}

TEST_F(Players, StatusWordsFollowThePlayersTimes) {
    WayreavePlayer* p = Ready();
    ASSERT_GE(Queue(0), 0);
    system->Lock();
    // 300 ms of the first 8000 ms are played, which leaves 7700. The clock of the scripted player
    // moves under the audio system's lock.
    player.Advance(0.3);
    system->Unlock();
    WayreaveStatus st;
    auto words = [&] {
        EXPECT_EQ(WAYR_status(kStream0, &st), 1);
        return std::vector<int32_t>(st.mWord, st.mWord + 16);
    };
    // Start times are stored as the bit pattern of a float inside an integer word, so they are
    // compared as bits.
    const int32_t one = 0x3F800000; // 1.0f
    // node, 0, beat, newest node, its start, room, its length, bar, beat
    // length, left now, to the bar, to the beat, 0, left in all.
    EXPECT_EQ(words(),
              (std::vector<int32_t>{0, 0, 1, 0, one, 1, 8000, 4000, 1000, 7700, 3701, 701, 0, 7700, 0, 0}));
    // Queueing node 1 changes the newest node and its start, while the first word stays on the
    // node being heard. The total grows by the new segment: 7700 + 8000 = 15700.
    ASSERT_GE(Queue(1), 0);
    const int32_t two = 0x40000000; // 2.0f
    EXPECT_EQ(words(),
              (std::vector<int32_t>{0, 0, 1, 1, two, 1, 8000, 4000, 1000, 7700, 3701, 701, 0, 15700, 0, 0}));
    {
        Locked lock;
        EXPECT_EQ(p->SetRate(2048), WAYR_OK);
    }
    // The scaling comes after the extra millisecond is added, so 3701 becomes 7402 and not 7401.
    EXPECT_EQ(words(), (std::vector<int32_t>{0, 0, 1, 1, two, 1, 16000, 8000, 2000, 15400, 7402, 1402, 0,
                                             31400, 0, 0}))
        << "half speed doubles the times";
    {
        Locked lock;
        p->Pause(1);
    }
    EXPECT_EQ(words()[13], INT32_MAX) << "a paused player has all the time";
    // The first segment played out: only the second is left.
    system->Lock();
    // With the 0.3 s from before, 7.7 s reach the end of the first segment and 2.0 s go into the
    // second, so 8000 - 2000 = 6000 ms are left.
    player.Advance(7.7 + 2.0);
    system->Unlock();
    {
        Locked lock;
        p->Pause(0);
        p->SetRate(4096);
        p->Invalidate();
    }
    const std::vector<int32_t> w = words();
    EXPECT_EQ(w[0], 1);
    EXPECT_EQ(w[9], 6000);
    EXPECT_EQ(w[13], 6000);
    EXPECT_EQ(w[5], 1);
    EXPECT_EQ(WAYR_status(kMap0 | 2u, &st), WAYR_BADARG);
}

TEST_F(Players, QueueingWaitsForTheDataBlockFromTheFile) {
    xj::core::testing::FileSysTestFolder folder;
    MapSpec spec = Spec();
    const std::vector<uint8_t> data = DataFor(spec);
    // The size passed with the cache call below is 0, so the size to read has to come from this
    // stream definition.
    spec.streamDefs[0].dataSize = uint32_t(data.size());
    spec.events = {{1, 0, 0, false, {PlayNode(0)}}};
    // The file holds the segments' sound after the data block, where the
    // seek table points.
    std::vector<uint8_t> file = data;
    file.resize(data.size() + 0x10000, 0x55);
    folder.Write("sound/wydata/TRACK.MUS", file);
    ASSERT_EQ(Load(spec), 0);
    WayreaveStreamedPlayer* p = MakeStream(kStream0, nullptr);
    ASSERT_EQ(WAYR_cachestreamdata(kStream0, nullptr, 0), WAYR_OK);
    ASSERT_EQ(WAYR_event(kMap0, 0x01000001u), WAYR_OK);
    int passes = 0;
    // Task carries the load and the waiting event forward, and the sleep gives the read time to
    // finish. The pass limit turns a stuck load into a failed assertion instead of a hang.
    while (player.requests.empty() && passes < 200) {
        {
            Locked lock;
            EXPECT_EQ(StreamOf(0, 0)->mNode, -1) << "nothing advances before the data arrive";
            if (p->Loading()) {
                Locked again;
                gWayreave.mCurrent = MapIn(0);
                // This code tells the caller to try again later, unlike the errors a damaged block
                // gives, and it is why the play action keeps waiting.
                EXPECT_EQ(p->QueueSegment(0, 4, 0, 0, 8000), WAYR_NOTREADY);
            }
        }
        Task();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++passes;
    }
    ASSERT_EQ(player.requests.size(), 1u);
    EXPECT_FALSE(p->Loading());
    void* block = nullptr;
    uint32_t size = 0;
    p->GetData(&block, &size, 0);
    ASSERT_EQ(size, data.size());
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size), data);
    EXPECT_EQ(player.requests[0].path, kPath);
    // The segment lies at position 4 and positions count 128 bytes, so the sound is requested from
    // byte 512 of the file. Its 8000 ms become 8.0 seconds.
    EXPECT_EQ(player.requests[0].fileOffset, 4.0 * 128.0);
    EXPECT_DOUBLE_EQ(player.requests[0].seconds, 8.0);
    EXPECT_EQ(player.requests[0].poolGuid, p->GetPool()->GetGuid());
}

TEST_F(Players, AMissingStreamFileLeavesTheStreamSilent) {
    xj::core::testing::FileSysTestFolder folder;
    MapSpec spec = Spec();
    spec.events = {{1, 0, 0, false, {PlayNode(0)}}};
    ASSERT_EQ(Load(spec), 0);
    WayreaveStreamedPlayer* p = MakeStream(kStream0, nullptr);
    // The definition gives no data size here, so the call names one and a read can be started at
    // all.
    ASSERT_EQ(WAYR_cachestreamdata(kStream0, nullptr, 4096), WAYR_OK);
    ASSERT_EQ(WAYR_event(kMap0, 0x01000001u), WAYR_OK);
    // The load that was asked for fails; later ones find no file to read.
    for (int i = 0; i < 200; ++i) {
        Task();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Taken after Task and the sleep and dropped at the end of each pass, so the lock isn't
        // held while the load makes its way.
        Locked lock;
        // At least four passes run before an idle player ends the loop, so that more than the
        // first failed load is covered.
        if (i >= 3 && !p->Loading()) break;
    }
    Task();
    EXPECT_TRUE(player.requests.empty());
    EXPECT_EQ(WAYR_streamstate(kStream0), 1);
    Locked lock;
    EXPECT_FALSE(p->Loading());
    EXPECT_EQ(MapIn(0)->mRunningCount, 1u) << "the play action waits";
}

TEST_F(Players, DamagedDataBlocksFailTheQueueing) {
    const MapSpec spec = Spec();
    ASSERT_EQ(Load(spec), 0);
    WayreaveStreamedPlayer* p = MakeStream(kStream0, nullptr);
    const std::vector<uint8_t> good = DataFor(spec);
    // Takes the block by value, so each damaged case starts from an intact copy. The number is
    // written with its lowest byte first.
    auto put32 = [](std::vector<uint8_t> v, uint32_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i)
            v[at + i] = uint8_t(x >> (8 * i));
        return v;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
    };
    std::vector<uint8_t> badHeader = good;
    // The last 32 bytes are the entries of the two segments, 16 bytes each.
    const uint32_t entry = uint32_t(good.size()) - 32; // the first segment's entry
    badHeader[entry + 1] = 0;
    badHeader[entry + 2] = 0;
    badHeader[entry + 3] = 0; // rate 0
    std::vector<uint8_t> ramTooLong = good;
    ramTooLong[entry + 4] = 0; // RAM storage: its blocks would lie past the entry
    // The first case has a record for position 2 only, while the queueing asks for position 4. The
    // value size / 16 is the block's length in 16-byte units, rounded down, so an entry placed
    // there has no room before the end.
    const Case cases[] = {
        {"no record for the position", WriteStreamData({{2, StreamSampleHeader(48)}})},
        {"entry beyond the block", put32(good, 40 + 8, 1000)},
        {"entry straddling the end", put32(good, 40 + 8, uint32_t(good.size() / 16))},
        {"sample header that cannot play", badHeader},
        {"RAM sample longer than its entry", ramTooLong},
        {"records cut off", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
        {"shorter than the head", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
    };
    for (const Case& c : cases) {
        blocks.push_back(c.block);
        Locked lock;
        gWayreave.mCurrent = MapIn(0);
        p->SetData(blocks.back().data(), int32_t(blocks.back().size()));
        const int32_t r = p->QueueSegment(0, 4, 0, 0, 8000);
        EXPECT_LT(r, 0) << c.what;
        // A damaged block must not look like one that is still loading, or the play action would
        // wait for data that can't get better.
        EXPECT_NE(r, WAYR_NOTREADY) << c.what;
    }
    // None of the damaged blocks got as far as a request to the sample player. The intact block
    // that follows shows that the same call works and that the failures left nothing behind.
    EXPECT_TRUE(player.requests.empty());
    Locked lock;
    gWayreave.mCurrent = MapIn(0);
    p->SetData(const_cast<uint8_t*>(good.data()), int32_t(good.size()));
    EXPECT_GT(p->QueueSegment(0, 4, 0, 0, 8000), 0);
    // The intact block is a local vector that ends with this test, so the player is told to drop
    // it first.
    p->SetData(nullptr, -1);
}

TEST_F(Players, TheFileSystemVectorReadsOneFileAtATime) {
    xj::core::testing::FileSysTestFolder folder;
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i + 1);
    folder.Write("sound/a.bin", bytes);
    folder.Write("sound/b.bin", {9, 8});
    // Held through the polling loops below, so a read has to complete without needing this lock.
    Locked lock;
    WayreaveFileSystemVector* files = gWayreave.mFileSystem;
    // Names are given with capitals and backslashes, the files were written with small letters and
    // slashes, and the lookup has to match them.
    EXPECT_TRUE(files->Exists("SOUND\\A.BIN"));
    EXPECT_FALSE(files->Exists("SOUND\\C.BIN"));
    EXPECT_EQ(files->Size("SOUND\\A.BIN"), 100);
    const uint32_t start = files->Clock();
    Advance(30);
    EXPECT_EQ(files->Clock() - start, 30u);

    uint32_t handle = 0;
    void* block = files->Load("SOUND\\A.BIN", &handle, 0); // the whole file
    ASSERT_NE(block, nullptr);
    uint32_t other = 0;
    EXPECT_EQ(files->Load("SOUND\\B.BIN", &other, 0), nullptr) << "one load at a time";
    // Poll gives 0 while the read is under way, 1 when it is complete and -1 when it failed. The
    // loop allows for about ten seconds.
    int32_t r = 0;
    for (int i = 0; i < 10000 && (r = files->Poll(handle, block)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(r, 1);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + 100), bytes);
    EXPECT_EQ(files->Poll(handle, block), 1) << "a finished load stays finished";
    WayreaveFree(block);

    // The size of 1 limits the read, so only the 9 arrives. The handle comes back already marked
    // as done and needs no poll.
    block = files->LoadNow("SOUND\\B.BIN", &other, 1); // waits, and reads the first byte only
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(other, kWayreaveLoadDone);
    EXPECT_EQ(static_cast<uint8_t*>(block)[0], 9);
    EXPECT_FALSE(files->LoadPending());
    WayreaveFree(block);
    EXPECT_EQ(files->Load("SOUND\\C.BIN", &other, 0), nullptr) << "no file, no size";
    // With a size the read starts; the open fails, and the poll says so.
    block = files->Load("SOUND\\C.BIN", &other, 16);
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 10000 && (r = files->Poll(other, block)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(r, -1);
    EXPECT_FALSE(files->LoadPending());
    // The block belongs to the caller even when the read failed, so it is freed here too.
    WayreaveFree(block);
}

// Registers the plug-ins of the music chain except the resampler, so that building the voice has
// to fail. Route is left out as well, which lets the test below tell whether the chain registered
// it by itself.
void RegisterWithoutResample(System* system) {
    system->Lock();
    PlugInRegistry* registry = system->GetPlugInRegistry();
    registry->Register(ScriptedPlayerDescriptor());
    registry->Register(Rechannel::GetDescriptor());
    registry->Register(Send::GetDescriptor());
    registry->Register(SubMix::GetDescriptor());
    system->Unlock();
}

class PlayersWithoutResample : public Players {
protected:
    // Replaces the fixture's own start in order to pass the shorter registration. The reports are
    // emptied first, then the audio core starts, and the library comes last because it builds on
    // the core.
    void SetUp() override {
        NodeReports().clear();
        CustomReports().clear();
        StartAudioCore(true, RegisterWithoutResample);
        StartLibrary();
    }
};

TEST_F(PlayersWithoutResample, AMissingPlugInFailsTheVoice) {
    WayreaveStreamedPlayer* p = Ready();
    EXPECT_EQ(Queue(0), WAYR_NOROOM);
    Locked lock;
    // The sample player itself was registered, yet it isn't there either: one absent plug-in
    // leaves no partly built chain.
    EXPECT_EQ(p->ChainInstance(WayreaveStreamedPlayer::kPlayer), nullptr);
    EXPECT_NE(system->GetPlugInRegistry()->FindById(MakeFourCC('R', 'o', 'u', '0')), nullptr)
        << "Route was registered from its descriptor";
}

} // namespace
} // namespace music_test
