// The online hub: room states and their values, the timer's phases, the
// three-line chat, the event defaults and the hub's life across logins.
#include "online/play/OnlineHub.h"

#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "online/play/OnlinePeerMessages.h"
#include "online/play/OnlineStartup.h"
#include "online/play/race/OnlineMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Filled in delivery order, and only when the general queue is pumped, so a test pumps before it
// compares the values.
std::vector<int32_t> gRoomValues;
int gChatPosts = 0;
// The cast holds because SetUp subscribes this handler to the one kind, MHubRoomStateChanged.
void HeardRoom(const Hermes::Message& m) {
    gRoomValues.push_back(static_cast<const Hermes::MHubRoomStateChanged&>(m).NewState);
}
void HeardChat(const Hermes::Message&) {
    ++gChatPosts;
}

// Counts the hub's room and chat messages through two handlers on the gameplay port. The recorders
// are globals because the handlers are made from plain functions, so SetUp empties them for each
// test.
class Hub : public ::testing::Test {
protected:
    void SetUp() override {
        EventSys::InitQueues();
        Hermes::ResetPorts();
        Hermes::Handler room = Hermes::Handler::ForFunction(&HeardRoom, Hermes::MHubRoomStateChanged::kKind);
        room.acceptAnyTarget = true;
        Hermes::Handler::Subscribe(room, Hermes::Ports::kGameplay);
        Hermes::Handler chat = Hermes::Handler::ForFunction(&HeardChat, Hermes::MChatMessageReceived::kKind);
        chat.acceptAnyTarget = true;
        Hermes::Handler::Subscribe(chat, Hermes::Ports::kGameplay);
        gRoomValues.clear();
        gChatPosts = 0;
    }
    void TearDown() override {
        // Pumped before the ports are reset, so that what a test left in the queue is delivered
        // now and not during the next test.
        EventSys::PumpGeneralQueue();
        Hermes::ResetPorts();
        EventSys::InitQueues();
    }
};

TEST_F(Hub, RoomStatesSetTheirValuesAndAlwaysPostTheRoomValue) {
    OnlineHub hub;
    EXPECT_EQ(hub.GetRoomState(), 1) << "a new hub's room";
    struct Case {
        int32_t state, roomValue, phaseValue;
    };
    // In this order: each row starts from the values the row before left.
    const Case cases[] = {{2, 2, 0}, {4, 4, 3}, {3, 3, 3}, {7, 3, 3}, {0, 0, 0}, {1, 1, 0}};
    // Because the rows build on each other, the row for 7 shows what an unlisted state does:
    // GetRoomState gives 7, while the room and phase values stay at the 3 and 3 left by the row
    // before.
    for (const Case& c : cases) {
        hub.SetRoomState(c.state);
        EXPECT_EQ(hub.GetRoomState(), c.state);
        EXPECT_EQ(hub.room.GetRoomValue(), c.roomValue) << c.state;
        EXPECT_EQ(hub.room.GetPhaseValue(), c.phaseValue) << c.state;
    }
    EventSys::PumpGeneralQueue();
    // Six calls give six messages, each with the room value and not the state: the fourth entry is
    // 3 although the state was 7.
    EXPECT_EQ(gRoomValues, (std::vector<int32_t>{2, 4, 3, 3, 0, 1})) << "7 posts the unchanged value";
    EXPECT_TRUE(hub.room.IsRoomStateBelow2());
    // The last row left the room value at 1, below both limits. The value 2 is the edge: no longer
    // below 2, still below 3.
    hub.SetRoomState(2);
    EXPECT_FALSE(hub.room.IsRoomStateBelow2());
    EXPECT_TRUE(hub.room.IsRoomStateBelow3());
}

TEST_F(Hub, TimerPhasesAndIdleRoom) {
    OnlineHub hub;
    struct Case {
        float left;
        int32_t roomState;
        int32_t phase;
    };
    // The online clock is not synchronised here: it counts as 0.
    const Case cases[] = {{30.1f, 1, 0}, {30.0f, 1, 1}, {10.1f, 1, 1}, {10.0f, 1, 2},
                          {0.5f, 1, 2},  {0.0f, 4, 3},  {-5.0f, 2, 0}};
    // The limits belong to the later phase: 30.1 s left is phase 0 but 30.0 is phase 1, and 10.1
    // is phase 1 but 10.0 is phase 2. With the clock at 0, the time left equals the time given to
    // SetTimer. The row of -5 shows that an overdue timer reports no negative remainder.
    for (const Case& c : cases) {
        hub.SetRoomState(c.roomState);
        hub.room.SetTimer(1, c.left, 0.0f);
        EXPECT_EQ(hub.GetTimerPhase(), c.phase) << c.left;
        EXPECT_EQ(hub.room.GetPhaseValue(), c.phase) << c.left;
        EXPECT_GE(hub.GetTimerRemaining(), 0.0f);
    }
    // State 3 is busy whatever the timer. State 2 is idle with timer mode 1 and busy with mode 2,
    // and state 0 is idle even though the mode 2 timer is still set.
    hub.SetRoomState(3);
    EXPECT_FALSE(hub.IsRoomIdle());
    hub.SetRoomState(2);
    EXPECT_TRUE(hub.IsRoomIdle()) << "timer in its first mode";
    hub.room.SetTimer(2, 20.0f, 0.0f);
    EXPECT_FALSE(hub.IsRoomIdle());
    hub.SetRoomState(0);
    EXPECT_TRUE(hub.IsRoomIdle());
}

TEST_F(Hub, TheFourthChatLinePushesOutTheFirstAndLongLinesAreCut) {
    OnlineHub hub;
    for (const char* line : {"one", "two", "three", "four"})
        hub.AddChatLine(line);
    ASSERT_EQ(hub.GetChatLineCount(), 3);
    EXPECT_STREQ(hub.GetChatLine(0), "two");
    EXPECT_STREQ(hub.GetChatLine(2), "four");
    // An index on either side of the stored lines gives null, so a caller can walk the lines until
    // it gets null.
    EXPECT_EQ(hub.GetChatLine(3), nullptr);
    EXPECT_EQ(hub.GetChatLine(-1), nullptr);
    // This fifth line pushes out "two", so the new line is again at index 2, cut from 400 to 254
    // characters.
    hub.AddChatLine(std::string(400, 'x').c_str());
    EXPECT_EQ(std::string(hub.GetChatLine(2)).size(), 254u);
    EventSys::PumpGeneralQueue();
    // One post for each of the five added lines, including those that pushed an older line out.
    EXPECT_EQ(gChatPosts, 5);
    hub.ClearChat();
    EXPECT_EQ(hub.GetChatLineCount(), 0);
}

TEST_F(Hub, EventDefaultsAndTheLeadersChoiceGoesOutWithTheCounter) {
    OnlineHub hub;
    EXPECT_EQ(hub.event.eventIndex, 0u);
    EXPECT_EQ(hub.event.minimumPlayers, 2);
    EXPECT_TRUE(hub.event.collisions);
    EXPECT_TRUE(hub.event.aiOpponents);
    EXPECT_FALSE(hub.event.handicapping || hub.event.nitrous || hub.event.isPublic || hub.event.ranked);

    // Emptied first, so that the count of 1 below can come only from SendEventSettings.
    ClearOnlineMessageQueue();
    // The counter is the hub's own and goes out as it stands, 6, beside the settings the leader
    // chose.
    hub.event.counter = 6;
    OnlineEventSettings chosen;
    chosen.eventIndex = 3;
    hub.SendEventSettings(chosen);
    ASSERT_EQ(CountQueuedOnlineMessages(), 1);
    // Taking the message off the queue hands it to the test, which must give it back with
    // FreeOnlineMessage.
    IOnlineMessage* queued = TakeQueuedOnlineMessage();
    auto* sent = dynamic_cast<OLMSG_EventSettings*>(queued);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->counter, 6u);
    EXPECT_EQ(sent->settings.eventIndex, 3u);
    FreeOnlineMessage(queued);
}

TEST_F(Hub, ALoginMakesTheHubOrClearsItsChatAndALogoutEndsIt) {
    OnlineObject& object = OnlineHubObject();
    object.Create();
    OnlineHub* hub = GetOnlineHub();
    ASSERT_NE(hub, nullptr);
    hub->AddChatLine("hello");
    // A second Create without a Destroy keeps the hub object, so pointers to it stay good, but
    // empties the chat.
    object.Create();
    EXPECT_EQ(GetOnlineHub(), hub) << "the same hub";
    EXPECT_EQ(hub->GetChatLineCount(), 0);
    object.Destroy();
    EXPECT_EQ(GetOnlineHub(), nullptr);
    object.Destroy(); // twice: nothing
}

} // namespace
