// Streams: creation and short names, the random numbers, node sequencing
// with repeat counters and rollback, ramps, gains, properties, the state
// code, the primary role and timed pause and resume.
#include "audio/speech/music/tests/MusicFixture.h"

namespace music_test {
namespace {

using WayreaveStreamOps::GetProperty;
using WayreaveStreamOps::SetPrimary;
using WayreaveStreamOps::SetProperty;
using WayreaveStreamOps::StartRamp;
using WayreaveStreamOps::StepRamp;

// Exercises the stream records behind the music library: how they are made from handles, walk the
// map's nodes, run ramps and answer property and state queries. Base builds a one-stream map from
// the given nodes, and Play enters it the way an action does, resolving decision and repeat nodes
// to a playable one before queueing. Advance then takes the stream on from there. The tests reach
// into global state, namely the current map, the clock and the random words, so they hold the lock
// and set the current map before calling stream functions directly.
class Streams : public MusicFixture {
protected:
    // Segments of 8 s at positions 4, 8, 12 and 16; one stream definition.
    static MapSpec Base(std::vector<NodeSpec> nodes) {
        MapSpec s;
        s.nodes = std::move(nodes);
        // The second number is the length in ms. Segments 2 and 3 last only 1 s, which the state
        // code test uses to stay below the look-ahead.
        s.segments = {{4, 8000}, {8, 8000}, {12, 1000}, {16, 1000}};
        s.streamDefs = {{0, 0, 0, {}}};
        return s;
    }
    // Resolves from no node to `node` as an action playing it does, and
    // queues it.
    int32_t Play(int32_t node) {
        Locked lock;
        gWayreave.mCurrent = MapIn(0);
        WayreaveStream* s = StreamOf(0, 0);
        // Coming from no node, Resolve runs through decision and repeat nodes until it meets one
        // that can play, so the stream's node may differ from the one asked for.
        s->mNode = int16_t(WayreaveMap::Resolve(-1, node, s->Intensity(), true));
        return WayreaveStreamOps::PlayNode(s);
    }
};

TEST_F(Streams, CreationAndShortNames) {
    ASSERT_EQ(Load(Base({Playable(0)})), 0);
    struct Case {
        uint32_t handle;
        const char* path;
        const char* shortName;
        bool primary;
    };
    // The short name is a digit and ten characters. The digit is the place of the lowest bit set
    // in the handle's top four bits: 0x4 gives 3, and 0x3 gives 1. The characters are the file
    // name after its last slash, backslash or colon, without the extension, cut or filled with
    // spaces to ten.
    const Case cases[] = {
        {0x11000001u, "SOUND\\WYData\\Track.mus", "1Track     ", true},
        {0x41000002u, "a:b/c\\Name_2", "3Name      ", false},
        {0x31000004u, "Verylongname123", "1Verylongna", false},
        {0x81000008u, "", "4          ", false},
    };
    Locked lock;
    gWayreave.mCurrent = MapIn(0);
    for (const Case& c : cases) {
        const int32_t slot = WAYRI_createstream(c.handle, c.path);
        ASSERT_GE(slot, 0) << c.path;
        const WayreaveStream* s = StreamOf(0, uint32_t(slot));
        EXPECT_STREQ(s->mShortName, c.shortName);
        EXPECT_STREQ(s->mPath, c.path);
        EXPECT_EQ(s->Primary(), c.primary) << c.path;
        EXPECT_EQ(s->mNode, -1);
        EXPECT_EQ(s->mVolume, 127);
        EXPECT_EQ(s->mState, 1);
        EXPECT_EQ(s->mFlags & kFlagChosen, kFlagChosen);
    }
    // A handle needs a bit in each of its three parts. These three are turned away before a record
    // is made, so they use up no slot.
    EXPECT_EQ(WAYRI_createstream(0x11000000u, "x"), WAYR_BADARG) << "no stream bit";
    EXPECT_EQ(WAYRI_createstream(0x00000010u | 0x10000000u, "x"), WAYR_BADARG) << "no group bit";
    EXPECT_EQ(WAYRI_createstream(0x01000010u, "x"), WAYR_BADARG) << "no instance bit";
    EXPECT_EQ(WAYRI_createstream(0x11000001u, "x"), WAYR_NOROOM) << "slot taken";
    const WayreaveAllocFunction alloc = gWayreave.mAlloc;
    // Without an allocator the creation has to fail cleanly. Only an EXPECT stands before the line
    // that puts it back, so the allocator returns even if the check fails.
    gWayreave.mAlloc = nullptr;
    EXPECT_EQ(WAYRI_createstream(0x11000010u, "x"), WAYR_NOMEMORY);
    gWayreave.mAlloc = alloc;
    // The path is copied whole up to the record's room.
    const std::string longPath(300, 'p');
    const int32_t slot = WAYRI_createstream(0x11000020u, longPath.c_str());
    ASSERT_GE(slot, 0);
    EXPECT_EQ(std::string(StreamOf(0, uint32_t(slot))->mPath), longPath.substr(0, 127));
}

TEST_F(Streams, RandomNumbersFollowTheCascade) {
    Locked lock;
    // The sequence depends on nothing but its starting words, so after a reset the same three
    // numbers must come out.
    WayreaveResetRandom();
    EXPECT_EQ(WayreaveRandom(), 0x559A51EDu);
    EXPECT_EQ(WayreaveRandom(), 0x274EA7F5u);
    EXPECT_EQ(WayreaveRandom(), 0xE827F7E0u);
    // Carries ripple up the words; the counter's wrap adds one at the bottom.
    const uint32_t state[6] = {1, 2, 3, 4, 0xFFFFFFFFu, 0xFFFFFFFFu};
    std::copy(state, state + 6, gWayreave.mRandom);
    EXPECT_EQ(WayreaveRandom(), 10u);
    // From the bottom: FFFFFFFF + FFFFFFFF leaves FFFFFFFE and a carry, 4 + FFFFFFFE + 1 leaves 3
    // and a carry, 3 + 3 + 1 = 7, 2 + 7 = 9 and 1 + 9 = 10. Then the counter goes from FFFFFFFF to
    // 0 and its wrap lifts FFFFFFFE to FFFFFFFF.
    const uint32_t after[6] = {10, 9, 7, 3, 0xFFFFFFFFu, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(gWayreave.mRandom[i], after[i]) << "word " << i;
    WayreaveResetRandom();
}

TEST_F(Streams, RepeatCountsLoopsAndRollsBackAFailedQueueing) {
    NodeSpec repeat;
    repeat.kind = kNodeRepeat;
    repeat.repeatCount = 2;
    // The branches are chosen by the counter instead of the intensity: 1 and above loop through
    // node 1, and 0 leaves for node 2. A count of 2 therefore plays node 1 twice.
    repeat.branches = {{1, 127, 1}, {0, 0, 2}};
    MapSpec spec = Base({repeat, Playable(0, {{0, 127, 0}}), Playable(1)});
    ASSERT_EQ(Load(spec), 0);
    // The data has no seek record for the exit's segment yet.
    const std::vector<uint8_t> partial = WriteStreamData({{4, StreamSampleHeader(8000 * 48)}});
    MakeStream(kStream0, &partial);
    blocks.push_back(DataFor(spec));
    std::vector<uint8_t>& full = blocks.back();
    ASSERT_GE(Play(0), 0);
    Locked lock;
    gWayreave.mCurrent = MapIn(0);
    WayreaveStream* s = StreamOf(0, 0);
    // Counter 2 took the loop ...
    EXPECT_EQ(s->mNode, 1);
    EXPECT_EQ(s->mRepeatNode, 0);
    EXPECT_EQ(s->Counter(), 1);
    // ... counter 1 takes it again ...
    EXPECT_GE(WayreaveStreamOps::Advance(s), 0);
    EXPECT_EQ(s->mNode, 1);
    EXPECT_EQ(s->Counter(), 0);
    // ... counter 0 chooses the exit, which cannot be queued: the stream keeps
    // its node and its counter.
    EXPECT_EQ(WayreaveStreamOps::Advance(s), WAYR_FAILED);
    EXPECT_EQ(s->mNode, 1);
    EXPECT_EQ(s->mRepeatNode, 0);
    EXPECT_EQ(s->Counter(), 0);
    // With the exit's segment in the data the exit plays and the counter is
    // forgotten.
    s->mPlayer->SetData(full.data(), int32_t(full.size()));
    EXPECT_GE(WayreaveStreamOps::Advance(s), 0);
    EXPECT_EQ(s->mNode, 2);
    EXPECT_EQ(s->mRepeatNode, -1);
    EXPECT_EQ(s->Counter(), -1);
}

TEST_F(Streams, RandomDecisionsVaryAtTheSameIntensity) {
    NodeSpec d = Decision({{0, 63, 1}, {64, 127, 2}});
    // Picking by range would give node 1 each time, as intensity 10 lies in 0 to 63. With this
    // selection a random draw decides, so both nodes must turn up.
    d.selection = 1;
    ASSERT_EQ(Load(Base({d, Playable(0), Playable(1)})), 0);
    ASSERT_GE(WAYR_createstreamtrack(kStream0, kPath, 100), 0);
    Locked lock;
    gWayreave.mCurrent = MapIn(0);
    int seen[3] = {};
    for (int i = 0; i < 32; ++i)
        ++seen[WayreaveMap::Resolve(-1, 0, 10, true)];
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
    EXPECT_EQ(NodeReports().size(), 32u) << "the decision node is reported each time";
}

TEST_F(Streams, RampsFollowTheirCurvesAndClampTheirTargets) {
    ASSERT_EQ(Load(Base({Playable(0)})), 0);
    WayreaveStreamedPlayer* p = MakeStream(kStream0, nullptr);
    Locked lock;
    gWayreave.mCurrent = MapIn(0);
    WayreaveStream* s = StreamOf(0, 0);
    p->SetVolume(0);
    // Ramps measure time from this clock, so setting it by hand puts each step at an exact point
    // of the curve.
    gWayreave.mNow = 1000;
    StartRamp(s, 1, -1, 127, 50, 1);
    EXPECT_TRUE(s->VolumeRampRunning());
    EXPECT_EQ(s->mVolume, 127) << "the volume byte holds the target";
    gWayreave.mNow = 1025;
    StepRamp(s, &s->mRamps[0]);
    // Half of the 50 ms have passed: 127 * 0.5 = 63.5, cut to 63.
    EXPECT_EQ(p->GetVolume(), 63);
    gWayreave.mNow = 1050;
    StepRamp(s, &s->mRamps[0]);
    EXPECT_EQ(p->GetVolume(), 127);
    EXPECT_FALSE(s->VolumeRampRunning());
    // Type 0 marks an entry as free. The dry level ramp started next takes this same entry.
    EXPECT_EQ(s->mRamps[0].mType, 0u);

    // A falling quadratic ramp: weight 1 - f^2 of the way from the target.
    p->SetDryLevel(100);
    StartRamp(s, 3, -1, 0, 100, 2);
    gWayreave.mNow = 1075; // f = 0.25
    StepRamp(s, &s->mRamps[0]);
    // The ramp began at 1050 and lasts 100 ms. The level is 93.75, cut to 93.
    EXPECT_EQ(p->GetDryLevel(), int32_t(100.0f * (1.0f - 0.0625f)));

    StartRamp(s, 1, -1, 200, 50, 1);
    EXPECT_EQ(s->mRamps[1].mTarget, 127);
    StartRamp(s, 5, -1, 100, 50, 1);
    // The target is clamped from below as well: 100 lies under the lowest rate a ramp of this type
    // accepts, and becomes 2048.
    EXPECT_EQ(s->mRamps[2].mTarget, 2048);
    StartRamp(s, 1, -1, 10, 50, -1);
    EXPECT_EQ(s->mRamps[1].mTarget, 10) << "the same type and parameter restart their entry";
    EXPECT_EQ(s->mRamps[1].mCurve, 1) << "a negative curve keeps the one there";

    // A ramp of no duration ends at once.
    StartRamp(s, 2, -1, 90, 0, 1);
    WayreaveRamp* send = &s->mRamps[3];
    EXPECT_EQ(send->mType, 2u);
    StepRamp(s, send);
    EXPECT_EQ(p->GetSendLevel(), 90);
    EXPECT_EQ(send->mType, 0u);
    // Sixteen entries at most; more are ignored.
    for (int i = 0; i < 20; ++i)
        StartRamp(s, 6, i, 5, 10, 1);
    int tracks = 0;
    for (const WayreaveRamp& r : s->mRamps)
        tracks += r.mType == 6;
    EXPECT_EQ(tracks, 13);
}

TEST_F(Streams, GainIsClampedAndBecomesTheDefault) {
    ASSERT_EQ(Load(Base({Playable(0)})), 0);
    WayreaveStreamedPlayer* p = MakeStream(kStream0, nullptr);
    // This call clamps a gain outside 0 to 1 and reports success, while the player's own SetGain
    // refuses such a value.
    EXPECT_EQ(WAYR_gain(kStream0, 1.5f), WAYR_OK);
    EXPECT_EQ(p->GetGain(), 1.0f);
    EXPECT_EQ(WAYR_gain(kStream0, -0.2f), WAYR_OK);
    EXPECT_EQ(p->GetGain(), 0.0f);
    // The handle for all streams does two things: it changes the streams that exist and sets the
    // gain that later ones start with.
    EXPECT_EQ(WAYR_gain(kWayreaveAllStreams, 0.5f), WAYR_OK);
    EXPECT_EQ(p->GetGain(), 0.5f);
    ASSERT_GE(WAYR_createstreamtrack(kMap0 | 2u, kPath, 100), 0);
    {
        Locked lock;
        EXPECT_EQ(StreamOf(0, 1)->mGain, 0.5f) << "streams made later take the default";
    }
    EXPECT_EQ(WAYR_gain(kMap0 | 4u, 0.3f), WAYR_BADARG) << "no such stream";
    EXPECT_EQ(WAYR_gain(0x02000001u, 0.3f), WAYR_BADARG) << "no such map";
    // Puts the default back to full gain.
    WAYR_gain(kWayreaveAllStreams, 1.0f);
}

TEST_F(Streams, StateCodes) {
    // Both nodes use 1 s segments and lead to each other, so the stream can advance without coming
    // to an end.
    MapSpec spec = Base({Playable(2, {{0, 127, 1}}), Playable(3, {{0, 127, 0}})});
    ASSERT_EQ(Load(spec), 0);
    const std::vector<uint8_t> data = DataFor(spec);
    MakeStream(kStream0, &data);
    EXPECT_EQ(WAYR_streamstate(kStream0), 1) << "no node";
    ASSERT_GE(Play(0), 0);
    EXPECT_EQ(WAYR_streamstate(kStream0), 4) << "room and 1 s queued of 2.5 s";
    // A pause outranks the code for room in the queue, and ending it brings the earlier answer
    // back.
    EXPECT_EQ(WAYR_pause(kStream0, 1), WAYR_OK);
    EXPECT_EQ(WAYR_streamstate(kStream0), 3);
    EXPECT_EQ(WAYR_pause(kStream0, 0), WAYR_OK);
    {
        Locked lock;
        gWayreave.mCurrent = MapIn(0);
        WayreaveStream* s = StreamOf(0, 0);
        ASSERT_GE(WayreaveStreamOps::Advance(s), 0);
        // With the one from Play, this is the third segment, and it uses up the last room.
        ASSERT_GE(WayreaveStreamOps::Advance(s), 0);
    }
    EXPECT_EQ(WAYR_streamstate(kStream0), 2) << "the queue is full";
    EXPECT_EQ(WAYR_drylevelramp(kStream0, 10, 100, 1), WAYR_OK);
    EXPECT_EQ(WAYR_streamstate(kStream0), 2) << "a send or dry ramp is no volume ramp";
    EXPECT_EQ(WAYRI_rampfunc(kStream0, -1, 10, 100, 1, 1), WAYR_OK);
    // A volume ramp outranks a full queue.
    EXPECT_EQ(WAYR_streamstate(kStream0), 6);
    EXPECT_EQ(WAYR_stop(kStream0), WAYR_OK);
    EXPECT_EQ(WAYR_streamstate(kStream0), 1);
    EXPECT_EQ(player.stops, 1u);
    EXPECT_EQ(WAYR_streamstate(kMap0 | 2u), 0) << "no such stream";
}

TEST_F(Streams, PrimaryRoleMovesBetweenMapsOfOneSlot) {
    ASSERT_EQ(Load(Base({Playable(0)})), 0);
    ASSERT_EQ(Load(Base({Playable(0)})), 0);
    // The handles differ only in their top digit, 1 and 2, which picks the first or the second map
    // of the group. Both streams sit in slot 0 and compete for one primary role, which goes to the
    // one made first.
    ASSERT_GE(WAYR_createstreamtrack(0x11000001u, kPath, 100), 0);
    ASSERT_GE(WAYR_createstreamtrack(0x21000001u, kPath, 100), 0);
    Locked lock;
    WayreaveStream* first = StreamOf(0, 0);
    WayreaveStream* second = StreamOf(1, 0);
    EXPECT_TRUE(first->Primary());
    EXPECT_FALSE(second->Primary());
    SetPrimary(second, 1);
    EXPECT_TRUE(second->Primary());
    EXPECT_FALSE(first->Primary());
    SetPrimary(second, 0);
    EXPECT_FALSE(second->Primary());
    EXPECT_TRUE(first->Primary()) << "zero hands the role to the other stream";
}

TEST_F(Streams, PropertiesReadAndWriteWithinTheirRanges) {
    NodeSpec cue = Playable(0);
    cue.hasCue = true;
    cue.cueClass = 9;
    cue.tag = 5;
    cue.controlNode = 0;
    MapSpec spec = Base({cue});
    spec.variables = {{"mood", 42}};
    ASSERT_EQ(Load(spec), 0);
    const std::vector<uint8_t> data = DataFor(spec);
    WayreaveStreamedPlayer* p = MakeStream(kStream0, &data);
    ASSERT_GE(Play(0), 0);
    Locked lock;
    gWayreave.mCurrent = MapIn(0);
    WayreaveStream* s = StreamOf(0, 0);
    // Stands in for the running event: properties 5 and 6 read and write its fields. The 500 in
    // the second word is the time-out, which the table overwrites with 700.
    uint32_t event[5] = {0, 500, 0, 0, 0};
    struct Write {
        int32_t id;
        int32_t value;
        int32_t reads;
    };
    // The rows run in order on one stream, so each starts from what the earlier ones left. The
    // pause is lifted before the rate is written, since a paused player reports rate 0. Masked
    // values drop their high bits: 0x1FF becomes 127, and 13 becomes 13 - 8 = 5.
    const Write writes[] = {
        {1, 0x1FF, 127},                    // intensity: low 7 bits
        {5, 700, 700},                      // the running event's time-out
        {6, 12, 7},                         // its priority, clamped
        {6, -12, -7},     {7, 13, 5},       // effect-send bus: low 3 bits
        {8, 300, 127},                      // dry level, clamped
        {9, -5, 0},                         // send level, clamped
        {12, 3, 1},                         // user flag
        {14, 1, 1},                         // paused
        {14, 0, 0},       {15, 2048, 2048}, // rate
        {23, 400, 127},                     // volume, clamped
        {24, 2048, 4096},                   // the player keeps its second rate
        {2, 9, 0},                          // read-only: the node stays
        {99, 9, 0},                         // no such property
    };
    for (const Write& w : writes) {
        SetProperty(s, w.id, kProperty, w.value, event, 1);
        EXPECT_EQ(GetProperty(s, w.id, kProperty, event), w.reads) << "property " << w.id;
    }
    EXPECT_EQ(p->GetDryLevel(), 127);
    EXPECT_EQ(p->GetRate(), 2048);
    EXPECT_EQ(GetProperty(s, 3, kProperty, event), 0) << "control node";
    EXPECT_EQ(GetProperty(s, 4, kProperty, event), 5) << "tag";
    EXPECT_EQ(GetProperty(s, 27, kProperty, event), 9) << "cue class";
    EXPECT_EQ(GetProperty(s, 28, kProperty, event), 9) << "cue class of the node playing";
    EXPECT_EQ(GetProperty(s, 16, kProperty, event), 0) << "node playing";
    gWayreave.mNow = 1234;
    EXPECT_EQ(GetProperty(s, 19, kProperty, event), 1234);
    EXPECT_EQ(GetProperty(s, 0, kVariable, event), 42);
    EXPECT_EQ(GetProperty(s, 1, kVariable, event), 0) << "no such variable";
    // A literal has no storage behind it: the id is the value.
    EXPECT_EQ(GetProperty(s, 77, kLiteral, event), 77);
    SetProperty(s, 0, kVariable, 43, event, 1);
    // The map has a single variable, so this write names none and must leave the first one alone.
    SetProperty(s, 3, kVariable, 44, event, 1);
    EXPECT_EQ(GetProperty(s, 0, kVariable, event), 43);
    // The last argument is a mask of the groups the action is meant for. This map is in the group
    // of bit 1, so a write with mask 2 passes it by.
    SetProperty(s, 0, kVariable, 45, event, 2);
    EXPECT_EQ(GetProperty(s, 0, kVariable, event), 43) << "the action addressed another group";
}

TEST_F(Streams, BeatAndBarLengthsOfTheNodePlayed) {
    // Two bars split 8000 ms into 4000 each, and four beats split a bar into 1000 each.
    NodeSpec bars = Playable(0);
    bars.bars = 2;
    bars.beatsPerBar = 4;
    NodeSpec beatsOnly = Playable(1);
    beatsOnly.beatsPerBar = 4;
    MapSpec spec = Base({bars, beatsOnly});
    ASSERT_EQ(Load(spec), 0);
    const std::vector<uint8_t> data = DataFor(spec);
    MakeStream(kStream0, &data);
    ASSERT_GE(Play(0), 0);
    {
        Locked lock;
        EXPECT_EQ(StreamOf(0, 0)->mBarLength, 4000u);
        EXPECT_EQ(StreamOf(0, 0)->mBeatLength, 1000u);
    }
    ASSERT_GE(Play(1), 0);
    Locked lock;
    // Beats per bar without bars divide the whole segment.
    EXPECT_EQ(StreamOf(0, 0)->mBarLength, 8000u);
    EXPECT_EQ(StreamOf(0, 0)->mBeatLength, 2000u);
}

TEST_F(Streams, TimedPauseAndResumeComeHalfALookAheadEarly) {
    MapSpec spec = Base({Playable(0)});
    // The low 16 bits are the delay in ms and bit 16 tells a pause from a resume. The event runs
    // at 100, so the actions fall due at 100 + 75 = 175 and 100 + 175 = 275.
    spec.events = {{0x5, 0, 0, false, {Action(15, 1, 1, 75u | (1u << 16)), Action(15, 1, 1, 175u)}}};
    ASSERT_EQ(Load(spec), 0);
    WayreaveStreamedPlayer* p = MakeStream(kStream0, nullptr);
    Task(); // now 50
    ASSERT_EQ(WAYR_event(kMap0, 0x01000005u), WAYR_OK);
    Task(); // 100: the event runs; pause at 175, resume at 275
    EXPECT_EQ(WAYR_streamstate(kStream0), 1);
    // Each Task moves the clock by 50 ms, and an action is carried out once it is due within the
    // next 25. Waiting for the exact time would make the pause come at 200, after its moment.
    Task(); // 150: 150 + 25 reaches 175
    EXPECT_EQ(WAYR_streamstate(kStream0), 3);
    EXPECT_EQ(p->GetRate(), 0);
    // 200 + 25 = 225 is still short of 275, so the resume has to wait for one more Task.
    Task(); // 200
    EXPECT_EQ(WAYR_streamstate(kStream0), 3);
    Task(); // 250: 250 + 25 reaches 275
    EXPECT_EQ(WAYR_streamstate(kStream0), 1);
    // The pause kept the rate, so the resume brings back normal speed without anyone setting it.
    EXPECT_EQ(p->GetRate(), 4096);
}

} // namespace
} // namespace music_test
