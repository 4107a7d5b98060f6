// Map events: flow control, waits, priorities, time-outs, start failures,
// removal across maps, arithmetic, the grid and playing nodes by tag.
#include "audio/speech/music/tests/MusicFixture.h"

namespace music_test {
namespace {

// A wait length used to park an event: no test here moves the clock that far, so a parked event
// leaves the running list only by its time-out, a clear or another event's priority.
constexpr uint16_t kForever = 0xFFFF;

class Events : public MusicFixture {
protected:
    // One playable node of 8 s on stream slot 0, and the events.
    MapSpec With(std::vector<EventSpec> events, uint8_t group = 0) {
        MapSpec s;
        NodeSpec n = Playable(0);
        // Two bars of four beats over the 8,000 ms segment give a beat of 1,000 ms, which the grid
        // test relies on.
        n.bars = 2;
        n.beatsPerBar = 4;
        n.gridNumerator = 4;
        s.nodes = {n};
        s.segments = {{4, 8000}};
        s.streamDefs = {{0, 0, 0, {}}};
        // Actions name variables by index, so the order matters: 0 is "count", which starts at 0,
        // and 1 is "value", which starts at 7.
        s.variables = {{"count", 0}, {"value", 7}};
        s.events = std::move(events);
        s.group = group;
        return s;
    }
    void LoadWithStream(const MapSpec& spec) {
        // Load returns the group of the accepted map, not a plain success code. The map has to be
        // in place before the stream, whose handle is the map's handle with a stream bit added.
        ASSERT_EQ(Load(spec), spec.group);
        // This local may go when the helper returns, because MakeStream keeps its own copy in the
        // fixture's blocks.
        const std::vector<uint8_t> data = DataFor(spec);
        MakeStream(kStream0, &data);
    }
    std::vector<int32_t> Reported() {
        // RecordCustom stores mask, b, a, and the value at index 2 is the first number given to
        // CallBack: CallBack(9, 0) shows up here as 9. Reports pile up in order until a test
        // clears them.
        std::vector<int32_t> r;
        for (const auto& c : CustomReports())
            r.push_back(c[2]);
        return r;
    }
    // The ids of the events running in a map.
    std::vector<uint32_t> Running(uint32_t mapSlot) {
        Locked lock;
        // Filled in the order of the map's running list, which the tests compare as well. The low
        // 24 bits of an event's word 3 hold its identifier; the mask drops the top byte.
        std::vector<uint32_t> ids;
        const WayreaveMapState* m = MapIn(mapSlot);
        for (uint32_t i = 0; i < m->mRunningCount; ++i)
            ids.push_back(m->mEvents[i][3] & 0xFFFFFFu);
        return ids;
    }
    int32_t Variable(int32_t index) {
        Locked lock;
        // ReadVariable takes no map argument and reads from mCurrent, so the map is selected
        // first, under the same lock. On a failed read the expectation reports it and 0 is
        // returned.
        gWayreave.mCurrent = MapIn(0);
        int32_t v = 0;
        EXPECT_TRUE(WayreaveMap::ReadVariable(index, &v));
        return v;
    }
};

TEST_F(Events, ConditionsTakeOneBranch) {
    struct Case {
        std::vector<ActionSpec> actions;
        std::vector<int32_t> reported;
    };
    // The first argument of Condition is the kind: 1 opens an if, 2 is an else-if, 3 the else and
    // 4 the end. In the third case comparison 3 rejects 1 against 2 and comparison 6 accepts 3
    // against 3, so the else is skipped and the reports are 2 and then 4, the one behind the end.
    const Case cases[] = {
        {{Condition(1, 1, 5, 5), CallBack(1, 0), Condition(3, 0, 0, 0), CallBack(2, 0), Condition(4, 0, 0, 0),
          CallBack(3, 0)},
         {1, 3}},
        {{Condition(1, 1, 5, 6), CallBack(1, 0), Condition(3, 0, 0, 0), CallBack(2, 0), Condition(4, 0, 0, 0),
          CallBack(3, 0)},
         {2, 3}},
        {{Condition(1, 3, 1, 2), CallBack(1, 0), Condition(2, 6, 3, 3), CallBack(2, 0), Condition(3, 0, 0, 0),
          CallBack(3, 0), Condition(4, 0, 0, 0), CallBack(4, 0)},
         {2, 4}},
        // Nested: the inner else runs inside the outer if.
        {{Condition(1, 0, 0, 0), Condition(1, 2, 1, 1), CallBack(1, 0), Condition(3, 0, 0, 0), CallBack(2, 0),
          Condition(4, 0, 0, 0), Condition(3, 0, 0, 0), CallBack(3, 0), Condition(4, 0, 0, 0)},
         {2}},
        // A stream in state 1 tested against 4 sets the flag, and comparison 7
        // leaves it.
        {{Condition(1, 7, 17, 4, kProperty), CallBack(1, 0), Condition(4, 0, 0, 0)}, {1}},
    };
    std::vector<EventSpec> events;
    for (size_t i = 0; i < std::size(cases); ++i)
        events.push_back({uint32_t(i + 1), 0, 0, false, cases[i].actions});
    LoadWithStream(With(events));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The report list is static and outlives a case, so it is emptied before each start.
        CustomReports().clear();
        // The top byte of an event identifier selects groups by bit: 0x01 is group 0. The rest is
        // the event's number, here the case index plus one.
        ASSERT_EQ(WAYR_event(kMap0, 0x01000000u | uint32_t(i + 1)), WAYR_OK);
        Task();
        EXPECT_EQ(Reported(), cases[i].reported) << "case " << i;
        EXPECT_TRUE(Running(0).empty()) << "case " << i;
    }
}

TEST_F(Events, WhileRunsItsBodyOncePerMillisecondUntilFalse) {
    LoadWithStream(With({{1,
                          0,
                          0,
                          false,
                          {Condition(0, 4, 0, 3, kVariable), Arithmetic(0, kVariable, 1, 1), CallBack(1, 0),
                           Condition(4, 0, 0, 0), CallBack(9, 0)}}}));
    ASSERT_EQ(WAYR_event(kMap0, 0x01000001u), WAYR_OK);
    // One turn of the loop per task pass: the counter is 0, 1 and 2 at the test against 3, so
    // three passes enter the body. The reports are not cleared in between, hence one more 1 in the
    // list each time.
    for (int pass = 1; pass <= 3; ++pass) {
        Task();
        EXPECT_EQ(Variable(0), pass);
        EXPECT_EQ(Reported(), std::vector<int32_t>(size_t(pass), 1));
    }
    // The fourth pass finds the counter at 3, skips the body and reaches the callback behind the
    // loop in the same pass.
    Task();
    EXPECT_EQ(Variable(0), 3);
    EXPECT_EQ(Reported(), (std::vector<int32_t>{1, 1, 1, 9}));
}

TEST_F(Events, PrioritiesDecideWhichEventsRun) {
    struct Case {
        int8_t first;
        int8_t later;
        std::vector<uint32_t> running; // 1 the first, 2 the later
    };
    // Against a first event of 2, the size of the later priority decides and not its sign: 1 and
    // -1 lose, 3 and -3 replace it. Equal priorities of 3 keep only the first, while equal
    // priorities of 2 run both. A first event of -2 or 0 runs beside the later one in these cases.
    const Case cases[] = {
        {3, 3, {1}}, {2, 2, {1, 2}}, {2, 1, {1}},     {2, -1, {1}},
        {2, 3, {2}}, {2, -3, {2}},   {-2, 1, {1, 2}}, {0, 5, {1, 2}},
    };
    std::vector<EventSpec> events;
    // Case i owns the identifiers 2i + 1 and 2i + 2, so case 1 starts events 3 and 4.
    for (size_t i = 0; i < std::size(cases); ++i) {
        events.push_back({uint32_t(2 * i + 1), 0, cases[i].first, false, {Wait(kForever)}});
        events.push_back({uint32_t(2 * i + 2), 0, cases[i].later, false, {Wait(kForever)}});
    }
    LoadWithStream(With(events));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Without this the parked events of the previous case would still compete by priority.
        ASSERT_EQ(WAYR_clearallevents(kMap0), WAYR_OK);
        ASSERT_EQ(WAYR_event(kMap0, 0x01000000u | uint32_t(2 * i + 1)), WAYR_OK);
        // The start succeeds even in the cases where the later event loses; the outcome shows only
        // in the running list.
        ASSERT_EQ(WAYR_event(kMap0, 0x01000000u | uint32_t(2 * i + 2)), WAYR_OK);
        Task();
        std::vector<uint32_t> expected;
        for (uint32_t which : cases[i].running)
            expected.push_back(uint32_t(2 * i) + which);
        EXPECT_EQ(Running(0), expected)
            << "priorities " << int(cases[i].first) << ", " << int(cases[i].later);
    }
}

TEST_F(Events, TimeOutEndsAWaitingEvent) {
    LoadWithStream(With({{1, 500, 0, false, {Wait(kForever), CallBack(1, 0)}}}));
    ASSERT_EQ(WAYR_event(kMap0, 0x01000001u), WAYR_OK); // starts at 0
    Advance(500);
    EXPECT_EQ(Running(0).size(), 1u) << "500 ms after the start it still runs";
    // The pass at 500 left the event alone and the one at 550 removes it, so the limit must be
    // exceeded, not just reached. The event is dropped where it stands: the callback behind the
    // wait is not run.
    Task();
    EXPECT_TRUE(Running(0).empty());
    EXPECT_TRUE(Reported().empty());
}

TEST_F(Events, WaitsCountFromTheLastPassedAction) {
    LoadWithStream(With({{1, 0, 0, false, {Wait(1000), Wait(2000), CallBack(1, 0)}}}));
    ASSERT_EQ(WAYR_event(kMap0, 0x01000001u), WAYR_OK);
    // The first wait ends at 1,000 and the second counts 2,000 from there, so the report is due in
    // the pass at 3,000. Were both counted from the start, it would already have come at 2,000.
    Advance(2950);
    EXPECT_TRUE(Reported().empty()) << "not 2 s after the start";
    Task();
    EXPECT_EQ(Reported(), std::vector<int32_t>{1}) << "2 s after the first wait ended";
}

TEST_F(Events, StartFailures) {
    std::vector<EventSpec> events = {{1, 0, 0, true, {CallBack(1, 0)}}};
    // Identifiers 0x100 to 0x110, one more than the 16 events that can run at once. They wait, so
    // none makes room by ending.
    for (uint32_t i = 0; i < 17; ++i)
        events.push_back({0x100 + i, 0, 0, false, {Wait(kForever)}});
    // The action count of an event record is one byte, so 255 actions make the largest event. One
    // copy fits in the map's event buffer and a second does not.
    EventSpec huge{0x200, 0, 0, false, std::vector<ActionSpec>(255, Wait(kForever))};
    events.push_back(huge);
    LoadWithStream(With(events));
    // No task pass runs in this test, so each result is decided inside the WAYR_event call itself.
    EXPECT_EQ(WAYR_event(kMap0, 0x02000100u), WAYR_BADARG) << "no map of group 1";
    EXPECT_EQ(WAYR_event(kMap0, 0x01000999u), WAYR_BADARG) << "no such event";
    EXPECT_EQ(WAYR_event(kMap0, 0x01000001u), WAYR_BADARG) << "not to be started by the game";
    EXPECT_EQ(WAYR_event(0x02000000u, 0x01000100u), WAYR_BADARG) << "the handle selects no map";
    ASSERT_EQ(WAYR_event(kMap0, 0x01000200u), WAYR_OK);
    EXPECT_EQ(WAYR_event(kMap0, 0x01000200u), WAYR_BADARG) << "no room in the buffer";
    // The large event has to go first, since the next step needs the buffer space for 16 small
    // ones. Running out of buffer gives WAYR_BADARG, running out of event places WAYR_NOROOM.
    ASSERT_EQ(WAYR_clearallevents(kMap0), WAYR_OK);
    for (uint32_t i = 0; i < 16; ++i)
        ASSERT_EQ(WAYR_event(kMap0, 0x01000100u + i), WAYR_OK);
    EXPECT_EQ(WAYR_event(kMap0, 0x01000110u), WAYR_NOROOM) << "a 17th event";
    EXPECT_EQ(WAYR_clearallevents(0x02000000u), WAYR_BADARG);
    EXPECT_EQ(WAYR_clearallevents(kMap0), WAYR_OK);
    EXPECT_TRUE(Running(0).empty());
}

TEST_F(Events, RemovingAnEventLeavesOtherMapsPointingAtTheirEvents) {
    // X waits; Z starts Y for every map of the group and ends.
    const std::vector<EventSpec> events = {{1, 0, 0, false, {Wait(kForever)}},
                                           {2, 0, 0, false, {Wait(kForever)}},
                                           {3, 0, 0, false, {Action(9, 1, 1, 2)}}};
    const MapSpec spec = With(events);
    LoadWithStream(spec);
    // The same content may be loaded twice into a group; this copy becomes map slot 1.
    ASSERT_EQ(Load(spec), 0);
    ASSERT_EQ(WAYR_event(kMap0, 0x01000001u), WAYR_OK);
    // The handle selects the first map alone, so event 3 runs there, and event 2 reaches the
    // second map only through its action.
    ASSERT_EQ(WAYR_event(kMap0, 0x01000003u), WAYR_OK);
    Task();
    EXPECT_EQ(Running(0), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(Running(1), std::vector<uint32_t>{2});
    // Taken after the Running calls, which lock and unlock for themselves.
    Locked lock;
    EXPECT_EQ(MapIn(1)->mEvents[0], MapIn(0)->mEvents[1]) << "one running copy, in the first map's buffer";
    // An event takes five words and three more for each action. Event 1 has one action and fills
    // words 0 to 7, so event 2 must now start at word 8, where event 3 was.
    EXPECT_EQ(MapIn(0)->mEvents[1], MapIn(0)->mEventBuffer + 5 + 3) << "moved down over the finished event";
}

TEST_F(Events, ArithmeticTable) {
    struct Case {
        uint8_t op;
        int16_t second;
        int32_t result;
    };
    // The variable starts at 7, so the first rows are 7 + 5, 7 - 5, 7 * -5, 7 / 2 cut to 3, and
    // the remainder of 7 by 4. Operator 9 leaves the 7 as it is.
    const Case cases[] = {{1, 5, 12}, {2, 5, 2}, {3, -5, -35}, {4, 2, 3}, {5, 4, 3},
                          {4, 0, 7},  {5, 0, 7}, {9, 3, 7}}; // nothing to divide by: the first operand
    std::vector<EventSpec> events;
    for (size_t i = 0; i < std::size(cases); ++i)
        events.push_back(
            {uint32_t(i + 1), 0, 0, false, {Arithmetic(1, kVariable, cases[i].op, cases[i].second)}});
    LoadWithStream(With(events));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each event writes its result back into the variable, so it is reset first; the first
        // case leaves 12 behind.
        ASSERT_EQ(WAYR_setvariable(kMap0, "value", 7), WAYR_OK);
        ASSERT_EQ(WAYR_event(kMap0, 0x01000000u | uint32_t(i + 1)), WAYR_OK);
        Task();
        EXPECT_EQ(Variable(1), cases[i].result) << "operator " << int(cases[i].op);
    }
}

TEST_F(Events, GridWaitsForTheNextBoundary) {
    // A beat of 1,000 ms (two bars of four in 8 s, numerator 4, power 2);
    // a step of nothing is done at once.
    const uint32_t beat = 1u << 16 | 2u << 20;
    LoadWithStream(With({{1, 0, 0, false, {PlayNode(0)}},
                         {2, 0, 0, false, {Action(3, 1, 1, beat), CallBack(1, 0)}},
                         {3, 0, 0, false, {Action(3, 1, 1, 2u << 20), CallBack(2, 0)}}}));
    ASSERT_EQ(WAYR_event(kMap0, 0x01000001u), WAYR_OK);
    Task(); // 50: the node plays
    // The player's time line is separate from the library's clock, and the service thread reads it
    // too, so it is moved under the audio core's lock.
    system->Lock();
    player.Advance(0.3); // 300 ms into the segment
    system->Unlock();
    ASSERT_EQ(WAYR_event(kMap0, 0x01000002u), WAYR_OK); // starts at 50
    ASSERT_EQ(WAYR_event(kMap0, 0x01000003u), WAYR_OK);
    Task(); // 100: 701 ms to the next beat, counted from the start
    EXPECT_EQ(Reported(), std::vector<int32_t>{2});
    {
        // The inner block releases the lock before the next Advance, which waits for a pass of the
        // service thread over this same state.
        Locked lock;
        ASSERT_EQ(MapIn(0)->mRunningCount, 1u);
        // The beat lies 1,000 - 300 = 700 ms ahead, and the stored wait is one more. It sits in
        // the low 16 bits of the third word of the first action, behind the five header words.
        EXPECT_EQ(MapIn(0)->mEvents[0][5 + 2] & 0xFFFFu, 701u);
    }
    // Only the clock moves now, not the player. Counted from 50, the wait of 701 ms is due at 751,
    // so the pass at 750 is too early and the one at 800 reports.
    Advance(650); // 750: 700 ms after the start
    EXPECT_EQ(Reported(), std::vector<int32_t>{2});
    Task(); // 800
    EXPECT_EQ(Reported(), (std::vector<int32_t>{2, 1}));
}

TEST_F(Events, PlayNodeFindsTaggedDecisionsAndWaitsForItsStream) {
    MapSpec spec;
    NodeSpec eventNode;
    eventNode.kind = kNodeEvent;
    // The event this node starts when a decision leads through it.
    eventNode.word3 = 9;
    eventNode.branches = {{0, 127, 3}};
    NodeSpec otherStream = Decision({{0, 127, 3}}, 7);
    // No stream is made for slot 1, so a play request for this node has to wait.
    otherStream.slot = 1;
    // Tag 7 is on nodes 0, 1 and 4. PlayNode counts them from 1 in index order, so 2 means node 1
    // and 3 means node 4.
    spec.nodes = {Decision({{0, 127, 3}}, 7), Decision({{0, 127, 2}}, 7), eventNode, Playable(0),
                  otherStream};
    spec.segments = {{4, 8000}};
    spec.events = {{1, 0, 0, false, {PlayNode(2, 7)}},
                   {2, 0, 0, false, {PlayNode(3, 7)}},
                   {3, 0, 0, false, {Action(8, 1, 1, 1u | (12u << 16), kProperty), PlayNode(0, -1, true)}},
                   {9, 0, 0, false, {CallBack(9, 0)}}};
    LoadWithStream(spec);
    // The second decision with tag 7 leads through the event node.
    ASSERT_EQ(WAYR_event(kMap0, 0x01000001u), WAYR_OK);
    Task();
    // The path is node 1, event node 2, playable node 3, but the report names the decision the
    // play began at.
    EXPECT_EQ(NodeReports(), (std::vector<std::pair<uint32_t, int32_t>>{{kMap0, 1}}));
    EXPECT_EQ(Reported(), std::vector<int32_t>{9}) << "the event node started its event";
    EXPECT_EQ(player.requests.size(), 1u);
    // The third decision with tag 7 plays on another stream: it waits.
    ASSERT_EQ(WAYR_event(kMap0, 0x01000002u), WAYR_OK);
    Task();
    EXPECT_EQ(Running(0), std::vector<uint32_t>{2});
    // Event 2 would wait on and appear beside event 3 in the last check.
    ASSERT_EQ(WAYR_clearallevents(kMap0), WAYR_OK);
    // With the user flag set the stream takes no node.
    ASSERT_EQ(WAYR_event(kMap0, 0x01000003u), WAYR_OK);
    Task();
    EXPECT_EQ(Running(0), std::vector<uint32_t>{3});
    // The segment queued by event 1 plays on: neither waiting event stopped it.
    EXPECT_EQ(player.stops, 0u);
}

} // namespace
} // namespace music_test
