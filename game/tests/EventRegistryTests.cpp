/*
 * Covers how event and message records are found by kind key, and how events and messages are made
 * from arrays of words whose first word is that key. Lookups run against kinds registered before
 * main and against message records added here. The registry keeps pointers to its records, so
 * those added here are static and are registered through static initialisers that run once per
 * process. Handlers set for an event kind are global too, and the test that sets them puts them
 * back to null.
 */
#include "game/events/EventTypeRegistry.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Resets the queues only; registered records stay from one test to the next.
struct EventRegistry : ::testing::Test {
    void SetUp() override { EventSys::InitQueues(); }
    void TearDown() override { EventSys::InitQueues(); }
};

TEST_F(EventRegistry, LookupFindsEveryRegisteredKindAndNothingElse) {
    // The game's own kinds are registered before main.
    const UCrc32 known[] = {EWorldMapOnInTrigger::kKind, ECameraShake::kKind, EQuitToFE::kKind,
                            EGTriggerInternal::kKind, Hermes::EPostman::kKind};
    for (UCrc32 k : known) {
        const EventTypeRecord* r = FindEventType(k.GetValue());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->kindKey, k.GetValue());
        // Hashing the stored name has to give the key back, so a record can't pair one kind's key
        // with another's name.
        EXPECT_EQ(UCrc32(r->name), k);
    }
    EXPECT_EQ(FindEventType(EWorldMapOnInTrigger::kKind.GetValue())->flags, 3u);
    // Key 0 is never found, which matches registration refusing it below.
    EXPECT_EQ(FindEventType(0), nullptr);
    EXPECT_EQ(FindEventType(UCrc32("ENoSuchEvent").GetValue()), nullptr);
    EXPECT_EQ(FindMessageType(EQuitToFE::kKind.GetValue()), nullptr); // the halves are separate

    // Extreme keys, registered in an order that is not sorted, are found and
    // their neighbours are not. The registry keeps the records for the rest of
    // the process and has no way to drop them, so they are registered once.
    static const uint32_t keys[] = {0x80000000u, 1u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x12345678u, 2u};
    // The keys lie on both sides of the signed limit, 0x7FFFFFFF and 0x80000000. A search that
    // compared them as signed numbers would order them differently from an unsigned one.
    static const EventTypeRecord records[] = {
        {keys[0], "M", 0, {nullptr}, 0, nullptr, 0}, {keys[1], "M", 0, {nullptr}, 0, nullptr, 0},
        {keys[2], "M", 0, {nullptr}, 0, nullptr, 0}, {keys[3], "M", 0, {nullptr}, 0, nullptr, 0},
        {keys[4], "M", 0, {nullptr}, 0, nullptr, 0}, {keys[5], "M", 0, {nullptr}, 0, nullptr, 0}};
    // Runs the first time the test body gets here. Running it again in the same process would meet
    // the refusal of duplicates and give false.
    static const bool registered = [] {
        bool all = true;
        // The call stands before the && so that the remaining records are still registered after
        // one has failed.
        for (const EventTypeRecord& r : records)
            all = EventTypeRegistry::RegisterMessageType(&r) && all;
        return all;
    }();
    EXPECT_TRUE(registered);
    for (uint32_t k : keys) {
        ASSERT_NE(FindMessageType(k), nullptr) << std::hex << k;
        EXPECT_EQ(FindMessageType(k)->kindKey, k);
    }
    // Each of these is one away from a registered key, such as 3 beside 2, so a lookup that
    // settled for the nearest entry would fail here.
    for (uint32_t k : {3u, 0x80000001u, 0xFFFFFFFEu, 0x12345677u})
        EXPECT_EQ(FindMessageType(k), nullptr) << std::hex << k;
    // Refused: a second record of a key, null, key 0.
    static const EventTypeRecord duplicate{1u, "again", 0, {nullptr}, 0, nullptr, 0};
    static const EventTypeRecord zero{0u, "zero", 0, {nullptr}, 0, nullptr, 0};
    EXPECT_FALSE(EventTypeRegistry::RegisterMessageType(&duplicate));
    // The refused duplicate must not replace the first record, so the same address comes back.
    EXPECT_EQ(FindMessageType(1u), &records[1]);
    EXPECT_FALSE(EventTypeRegistry::RegisterMessageType(nullptr));
    EXPECT_FALSE(EventTypeRegistry::RegisterMessageType(&zero));
}

int gShakes = 0;
void OnShake(ECameraShake&) {
    ++gShakes;
}
const void* gTriggerObject = nullptr;
int gTriggerType = 0;
uint32_t gTriggerKey = 0;
// Copies the fields out so the test can check them after PostEvent has returned.
void OnTriggerImmediate(EGTriggerInternal& e) {
    gTriggerObject = e.mObject;
    gTriggerType = e.mEventType;
    gTriggerKey = e.mTrigger;
}

TEST_F(EventRegistry, PostEventBuildsByKindAndIgnoresUnknownKinds) {
    ECameraShake::SetAction(OnShake);
    gShakes = 0;
    const uint32_t shake[2] = {ECameraShake::kKind.GetValue(), 0};
    EventSys::Event* queued = PostEvent(shake, nullptr);
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(queued->GetKind(), ECameraShake::kKind.GetValue());
    EXPECT_EQ(gShakes, 0); // only queued
    // The third argument asks for immediate handling. The shake posted before is still queued and
    // runs as well, so the count goes from 0 to 2 and not to 1.
    EXPECT_NE(PostEvent(shake, nullptr, true), nullptr);
    EXPECT_EQ(gShakes, 2); // the immediate post ran the queue
    ECameraShake::SetAction(nullptr);

    // A trigger's descriptor: the object comes from the context.
    EGTriggerInternal::SetImmediate(OnTriggerImmediate);
    // The second word arrives as mEventType, where kLeft is checked as 2, and the third as
    // mTrigger.
    const uint32_t trigger[3] = {EGTriggerInternal::kKind.GetValue(), EGTriggerInternal::kLeft, 0xABCDu};
    int someObject = 0;
    EventSequencer::DynamicContext context{};
    context.other = &someObject;
    // No pump follows: the immediate callback has already run by the time PostEvent returns, even
    // without the third argument.
    EXPECT_NE(PostEvent(trigger, &context), nullptr);
    EXPECT_EQ(gTriggerObject, &someObject);
    EXPECT_EQ(gTriggerType, 2);
    EXPECT_EQ(gTriggerKey, 0xABCDu);
    EGTriggerInternal::SetImmediate(nullptr);

    const uint32_t unknown[2] = {UCrc32("ENoSuchEvent").GetValue(), 0};
    // Being registered isn't enough. EQuitToFE is found by lookup, yet posting it from a
    // descriptor gives null just like an unknown kind.
    const uint32_t withoutFunction[2] = {EQuitToFE::kKind.GetValue(), 0};
    // Compared again after the refusals, because a refused post must not leave a slot behind.
    const uint32_t used = EventSys::GetQueue(0)->GetEventCount();
    EXPECT_EQ(PostEvent(unknown, nullptr), nullptr);
    EXPECT_EQ(PostEvent(withoutFunction, nullptr), nullptr);
    EXPECT_EQ(PostEvent(nullptr, nullptr), nullptr);
    EXPECT_EQ(EventSys::GetQueue(0)->GetEventCount(), used);
}

// Returns the record's third word, plus 1000 when posting, so the result proves that both the
// record and the flag came through: 7 gives 7 or 1007. It reads 12 bytes, so the record must hold
// at least three words.
int SendRecordFn(const void* record, bool post) {
    uint32_t words[3];
    std::memcpy(words, record, sizeof(words));
    return post ? static_cast<int>(words[2]) + 1000 : static_cast<int>(words[2]);
}

TEST_F(EventRegistry, MessageRecordsSendThroughTheirFunction) {
    static const EventTypeRecord send{
        UCrc32("MRecordTest").GetValue(), "MRecordTest", 3, {nullptr}, 0, nullptr, 12};
    // Not const, because its function is filled in at run time, and static because the registry
    // goes on pointing to it.
    static EventTypeRecord withFn = send;
    withFn.function.sendMessage = &SendRecordFn;
    // Registered once per process: the registry keeps records to the end.
    static const bool registered = EventTypeRegistry::RegisterMessageType(&withFn);
    ASSERT_TRUE(registered);
    const uint32_t record[3] = {withFn.kindKey, 0x20D60DBFu, 7};
    EXPECT_EQ(SendMessageFromRecord(record, false), 7);
    EXPECT_EQ(SendMessageFromRecord(record, true), 1007);
    const uint32_t unknown[3] = {UCrc32("MNotRegistered").GetValue(), 0, 0};
    EXPECT_EQ(SendMessageFromRecord(unknown, true), -1);
}

} // namespace
