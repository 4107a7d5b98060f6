/*
 * Checks message delivery through ports. Send calls the handlers subscribed for a kind on a port
 * at once, while Post leaves a message in a queue until that queue is pumped. The handlers add a
 * tag and the message's value to one shared log, gCalls, so one comparison covers who was called,
 * with what and in which order. Ports, queues and log are global, so the tests that use them run
 * in a fixture that resets them first.
 */
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Hermes::Handler;
using Hermes::Message;
using Hermes::PortKey;

constexpr UCrc32 kPing{"MPing"};
// The tests send only kPing. A handler for kPong is subscribed once, to show that it stays silent.
constexpr UCrc32 kPong{"MPong"};

// The size handed to Message covers the whole derived struct, so that value counts as part of the
// message and Record agrees to read it.
struct MValue : Message {
    MValue(UCrc32 kind, int v, uint32_t target = 0) : Message(kind, sizeof(MValue), target), value(v) {}
    int value;
};

// Entries read "tag:value" in call order, such as "A:5".
std::vector<std::string> gCalls;

// The size is looked at before the downcast, because a message smaller than MValue has no value to
// read. Such a message is logged with -1.
void Record(const char* who, const Message& m) {
    gCalls.push_back(
        std::string(who) + ":" +
        std::to_string(m.GetSize() >= sizeof(MValue) ? static_cast<const MValue&>(m).value : -1));
}
void HandlerA(const Message& m) {
    Record("A", m);
}
void HandlerB(const Message& m) {
    Record("B", m);
}

struct HermesPorts : ::testing::Test {
    void SetUp() override {
        Hermes::ResetPorts();
        EventSys::InitQueues();
        gCalls.clear();
    }
    // Repeated after the test so that a handler bound to a test's local object does not stay
    // subscribed once that object is gone.
    void TearDown() override {
        Hermes::ResetPorts();
        EventSys::InitQueues();
    }
};

// The hashes are pinned as literals. Code that compares two keys made by the same hash would still
// agree after a change to the hash, but these lines would not.
TEST(HermesKeys, PortAndKindKeysAreNameHashes) {
    EXPECT_EQ(Hermes::Ports::kGameplay.GetValue(), 0x20D60DBFu);
    EXPECT_EQ(Hermes::Ports::kFrontend.GetValue(), 0x4B505784u);
    EXPECT_EQ(PortKey("").GetValue(), 0u);
    EXPECT_EQ(PortKey(static_cast<const char*>(nullptr)).GetValue(), 0u);
    EXPECT_EQ(Hermes::Kinds::kMNotifyCrowdInit.GetValue(), 0x5E69929Au);
    EXPECT_EQ(Hermes::Kinds::kMNotifyCollision.GetValue(), 0x280C3976u);
    EXPECT_EQ(Hermes::Kinds::kMAIEngineRev.GetValue(), 0xF362A06Eu);
    EXPECT_EQ(Hermes::Kinds::kMCommandRacerStart.GetValue(), 0x81ECD462u);
    EXPECT_EQ(Hermes::Kinds::kMNotifyExitMatchup.GetValue(), 0x426419F5u);
    EXPECT_EQ(Hermes::Kinds::kMNotifyMovieFinished.GetValue(), 0x89BB36FEu);
    EXPECT_EQ(Hermes::Kinds::kMNotifyMusicFlow.GetValue(), 0x91B06A6Au);
    EXPECT_EQ(Hermes::Kinds::kMControlWayreave.GetValue(), 0x7EEE418Eu);
}

TEST_F(HermesPorts, SendReachesMatchingHandlersAtOnceInSubscriptionOrder) {
    // Only B's filter varies, while A keeps filter 0. A filter of 0 does not mean any target: it
    // matches target 0 and refuses 7. Only acceptAnyTarget lifts the comparison, as in filter 3
    // with target 9.
    struct Case {
        uint32_t filter;
        bool anyTarget;
        uint32_t messageTarget;
        bool delivered;
    };
    const Case cases[] = {
        {0, false, 0, true},  {0, false, 7, false}, {7, false, 7, true},
        {7, false, 0, false}, {3, true, 9, true},
    };
    for (const Case& c : cases) {
        // The fixture resets once per test, but each case subscribes four handlers, so without
        // this the calls of earlier cases would add up.
        Hermes::ResetPorts();
        gCalls.clear();
        Handler b = Handler::ForFunction(HandlerB, kPing, c.filter);
        b.acceptAnyTarget = c.anyTarget;
        // A subscribes first although b was built first, so the expected order follows the
        // subscription and not the creation of the handler.
        Handler::Subscribe(Handler::ForFunction(HandlerA, kPing), Hermes::Ports::kGameplay);
        Handler::Subscribe(b, Hermes::Ports::kGameplay);
        Handler::Subscribe(Handler::ForFunction(HandlerA, kPing), Hermes::Ports::kFrontend); // other port
        Handler::Subscribe(Handler::ForFunction(HandlerA, kPong), Hermes::Ports::kGameplay); // other kind
        MValue m(kPing, 5, c.messageTarget);
        const int called = m.Send(Hermes::Ports::kGameplay);
        // The message was built without a port; Send writes the key of the port it went to into
        // it.
        EXPECT_EQ(m.GetPort(), Hermes::Ports::kGameplay.GetValue());
        std::vector<std::string> expected;
        // With filter 3, any target and target 9, A is skipped and B runs, so the log is "B:5" and
        // Send returns 1.
        if (c.messageTarget == 0) expected.push_back("A:5");
        if (c.delivered) expected.push_back("B:5");
        EXPECT_EQ(gCalls, expected) << "filter " << c.filter << " target " << c.messageTarget;
        EXPECT_EQ(called, static_cast<int>(expected.size()));
    }
}

TEST_F(HermesPorts, UnknownKindsAndPortZeroDeliverNothing) {
    Handler::Subscribe(Handler::ForFunction(HandlerA, kPing), Hermes::Ports::kGameplay);
    MValue unknown(UCrc32("MNoSuchKind"), 1);
    EXPECT_EQ(unknown.Send(Hermes::Ports::kGameplay), 0);
    MValue ping(kPing, 2);
    EXPECT_EQ(ping.Send(PortKey()), 0);
    // Post reports that the message was queued, not that it was heard, so it returns 1 even for a
    // kind without handlers. The pump then finds nobody to call.
    EXPECT_EQ(unknown.Post(Hermes::Ports::kGameplay), 1);
    EventSys::PumpGeneralQueue();
    EXPECT_TRUE(gCalls.empty());
    // Refused subscriptions: port 0, kind 0, no function.
    EXPECT_EQ(Handler::Subscribe(Handler::ForFunction(HandlerA, kPing), PortKey()), 0u);
    EXPECT_EQ(Handler::Subscribe(Handler::ForFunction(HandlerA, UCrc32()), Hermes::Ports::kGameplay), 0u);
    // The kind is passed separately so that the missing function is the only reason left for the
    // refusal.
    EXPECT_EQ(Handler::Subscribe(Handler{}, Hermes::Ports::kGameplay, kPing), 0u);
    EXPECT_FALSE(Hermes::Unsubscribe(0));
    EXPECT_FALSE(Hermes::Unsubscribe(0xDEADBEEF));
}

TEST_F(HermesPorts, PostedMessagesArriveWhenTheirQueueIsPumped) {
    Handler::Subscribe(Handler::ForFunction(HandlerA, kPing), Hermes::Ports::kGameplay);
    {
        // The block ends this message's life before the pump, so the queue has to own what it
        // delivers and cannot point to the caller's object.
        MValue temporary(kPing, 11);
        EXPECT_EQ(temporary.Post(Hermes::Ports::kGameplay), 1);
        temporary.value = 99; // the queued copy is what gets delivered
    }
    MValue onSimQueue(kPing, 12);
    EXPECT_EQ(onSimQueue.Post(Hermes::Ports::kGameplay, EventSys::kSimulationQueue), 1);
    EXPECT_TRUE(gCalls.empty());
    // The message on the simulation queue keeps waiting, so only 11 arrives here. Its order
    // against other queues depends on the pumping, not on the posting.
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"A:11"}));
    EventSys::PumpSimulationQueue();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"A:11", "A:12"}));

    // Refused posts: size below the header, an unknown queue.
    Message tiny(kPing, 8);
    EXPECT_EQ(tiny.Post(Hermes::Ports::kGameplay), 0);
    EXPECT_EQ(onSimQueue.Post(Hermes::Ports::kGameplay, 5), 0);

    // The other posting forms.
    MValue byQueue(kPing, 21);
    // This form takes no port argument, so the port has to be in the message beforehand.
    byQueue.SetPort(Hermes::Ports::kGameplay);
    EXPECT_EQ(Hermes::PostToQueue(byQueue), 1);
    MValue withTarget(kPing, 22);
    EXPECT_EQ(Hermes::PostToQueue(Hermes::Ports::kGameplay, withTarget, 0), 1);
    const int payload = 23;
    // The caller passes only the bytes that follow the header. HandlerA still reads 23 through
    // MValue, so they must land where value lies.
    EXPECT_EQ(Hermes::PostMessage(kPing, Hermes::Ports::kGameplay, &payload, sizeof(payload)), 1);
    // The message is filled in its place in the queue, so value must be set before the pump. A
    // null result would skip the write, and "A:24" would be missing below.
    if (Message* inPlace = Hermes::AllocatePostedMessage(kPing, Hermes::Ports::kGameplay, sizeof(MValue), 0))
        static_cast<MValue*>(inPlace)->value = 24;
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"A:11", "A:12", "A:21", "A:22", "A:23", "A:24"}));
}

// Handlers that change the subscriptions while a message is being delivered.
uint32_t gSelfId = 0;
// Handlers that are plain functions carry no context, so the test hands them the ids through
// globals.
uint32_t gVictimId = 0;
void SelfRemoving(const Message& m) {
    Record("self", m);
    EXPECT_TRUE(Hermes::Unsubscribe(gSelfId));
}
// Victim is subscribed after this handler, so it is still waiting for its turn when it is removed
// and must not be called any more.
void RemovesVictim(const Message& m) {
    Record("killer", m);
    Hermes::Unsubscribe(gVictimId);
    // Joins now, first hears the next message.
    Handler::Subscribe(Handler::ForFunction(HandlerB, kPing), Hermes::Ports::kGameplay);
}
void Victim(const Message& m) {
    Record("victim", m);
}
// Sends again only for value 1. The inner message carries 2, which ends the nesting after one
// level.
void Nested(const Message& m) {
    Record("nested", m);
    if (static_cast<const MValue&>(m).value == 1) {
        MValue inner(kPing, 2);
        inner.Send(Hermes::Ports::kGameplay);
    }
}

TEST_F(HermesPorts, HandlersMayUnsubscribeAndSubscribeDuringDelivery) {
    gSelfId = Hermes::SubscribeFunction(SelfRemoving, kPing, Hermes::Ports::kGameplay);
    Hermes::SubscribeFunction(RemovesVictim, kPing, Hermes::Ports::kGameplay);
    gVictimId = Hermes::SubscribeFunction(Victim, kPing, Hermes::Ports::kGameplay);
    MValue first(kPing, 1);
    // Self and killer are called; the victim is removed before its turn and B joins too late,
    // hence 2.
    EXPECT_EQ(first.Send(Hermes::Ports::kGameplay), 2);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"self:1", "killer:1"}));
    EXPECT_EQ(Hermes::CountHandlers(Hermes::Ports::kGameplay, kPing), 2u);
    gCalls.clear();
    MValue second(kPing, 2);
    second.Send(Hermes::Ports::kGameplay);
    // B appears once although the killer subscribes another B during this message, as that one
    // would first hear a third.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"killer:2", "B:2"}));
    EXPECT_FALSE(Hermes::Unsubscribe(gSelfId));
}

TEST_F(HermesPorts, NestedSendsRunInsideTheOuterOne) {
    Hermes::SubscribeFunction(Nested, kPing, Hermes::Ports::kGameplay);
    Hermes::SubscribeFunction(HandlerA, kPing, Hermes::Ports::kGameplay);
    MValue m(kPing, 1);
    m.Send(Hermes::Ports::kGameplay);
    // The inner send reaches all its handlers before the outer one goes on, so A hears 2 before 1.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"nested:1", "nested:2", "A:2", "A:1"}));
}

TEST_F(HermesPorts, SubscriptionIdsTargetFilterAndMemberHandlers) {
    struct Receiver {
        void OnPing(const Message& m) { values.push_back(static_cast<const MValue&>(m).value); }
        std::vector<int> values;
    } receiver;
    // The counter holds the next id. Building a handler takes that id, before anything is
    // subscribed.
    const uint32_t counter = Hermes::SubscriptionCounter;
    Handler record = Handler::ForMember<Receiver, &Receiver::OnPing>(&receiver, kPing, 4);
    EXPECT_EQ(record.id, counter);
    EXPECT_EQ(Hermes::SubscriptionCounter, counter + 1);
    // A member handler has no plain function pointer, yet the subscription below is accepted, so a
    // null callback alone does not mean an empty handler.
    EXPECT_EQ(record.callback, nullptr);
    EXPECT_EQ(Handler::Subscribe(record, Hermes::Ports::kFrontend), record.id);
    // The same record again gets a fresh id, so both can be removed apart.
    const uint32_t second = Handler::Subscribe(record, Hermes::Ports::kFrontend);
    EXPECT_NE(second, record.id);
    // Removing the second subscription leaves the first in place. With both kept, each delivery
    // below would be counted twice.
    EXPECT_TRUE(Hermes::Unsubscribe(second));

    // Target 9 does not match filter 4, so this message is refused, then heard while the filter is
    // off, then refused again. Sent three times, it arrives once.
    MValue other(kPing, 1, 9);
    other.Send(Hermes::Ports::kFrontend);
    EXPECT_TRUE(receiver.values.empty());
    Hermes::SetTargetFilter(record.id, false); // accept any target
    other.Send(Hermes::Ports::kFrontend);
    Hermes::SetTargetFilter(record.id, true);
    other.Send(Hermes::Ports::kFrontend);
    MValue mine(kPing, 2, 4);
    mine.Send(Hermes::Ports::kFrontend);
    EXPECT_EQ(receiver.values, (std::vector<int>{1, 2}));
    Hermes::SetTargetFilter(0, false); // nothing to do
    Hermes::SetTargetFilter(0xFFFFFF, false);

    // The racer-finished helper listens on the kind whatever the target.
    const uint32_t id = Hermes::SubscribeRacerFinished(HandlerA, Hermes::Ports::kGameplay);
    EXPECT_NE(id, 0u);
    MValue finished(Hermes::Kinds::kMNotifyRacerFinished, 3, 77);
    EXPECT_EQ(finished.Send(Hermes::Ports::kGameplay), 1);
}

} // namespace
