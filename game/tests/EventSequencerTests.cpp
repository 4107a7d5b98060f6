/*
 * Checks that a sequencer engine turns stimuli into events. The fixture registers one definition
 * whose handlers list event descriptors under a keyword key; an engine finds the handler for a
 * stimulus, fires its events and passes along its context's object. Camera shakes wait in the
 * general queue, so the tests pump before counting them, while the trigger callback runs at once.
 * Engines take slots in a table of fixed size, so each test deletes those it made.
 */
#include "game/events/EventSequencer.h"
#include "game/events/Events.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace EventSequencer;

int gShakes = 0;
const void* gTriggerObject = nullptr;

// Hands itself out as the context's object, so a test can compare gTriggerObject with the address
// of its Prop.
struct Prop : IContext {
    void* GetContextInterface() override { return this; }
};

// "create" fires a camera shake; "hit" fires a shake and a trigger event.
const uint32_t kShake[1] = {ECameraShake::kKind.GetValue()};
const uint32_t kTrigger[3] = {EGTriggerInternal::kKind.GetValue(), 1, 0x55u};
const void* const kCreateEvents[] = {kShake};
const void* const kHitEvents[] = {kShake, kTrigger};
const uint32_t kHit = KeywordKey("hit");

struct EventSequencerTest : ::testing::Test {
    void SetUp() override {
        InitKeywords();
        EventSys::InitQueues();
        static const HandlerDef handlers[] = {{KeywordKey("create"), 1, kCreateEvents},
                                              {kHit, 2, kHitEvents}};
        static const Definition def{UCrc32("PropSequence").GetValue(), 2, handlers};
        // Runs before each test with the same definition, which is static so that the pointer
        // stays valid after SetUp returns.
        RegisterDefinition(&def);
        gShakes = 0;
        gTriggerObject = nullptr;
        ECameraShake::SetAction([](ECameraShake&) { ++gShakes; });
        EGTriggerInternal::SetImmediate([](EGTriggerInternal& e) { gTriggerObject = e.mObject; });
    }
    void TearDown() override {
        ECameraShake::SetAction(nullptr);
        EGTriggerInternal::SetImmediate(nullptr);
        EventSys::InitQueues();
    }
};

TEST_F(EventSequencerTest, KeywordKeys) {
    // The key is the hash of the six letters alone, without the terminating zero.
    EXPECT_EQ(kKeyCreate, HashBytes32Unaligned("create", 6));
    EXPECT_EQ(kKeyResult, HashBytes32Unaligned("result", 6));
    EXPECT_NE(kKeyStart, kKeyStop);
    EXPECT_EQ(KeywordKey(""), 0u);
    EXPECT_EQ(KeywordKey(nullptr), 0u);
}

TEST_F(EventSequencerTest, EnginesFireTheirDefinitionsEvents) {
    Prop prop;
    EXPECT_EQ(CreateEngine(&prop, UCrc32("NoSuchSequence").GetValue(), 0.0f, 1.0f), nullptr);
    // This overload takes the key before the context and a single time, the reverse of the order
    // used above.
    IEngine* engine = CreateEngine(UCrc32("PropSequence").GetValue(), &prop, 1.5f);
    ASSERT_NE(engine, nullptr);
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gShakes, 1); // the create stimulus

    EXPECT_EQ(engine->FindHandler(UCrc32("unknown").GetValue()), nullptr);
    EXPECT_EQ(engine->ProcessStimulus(UCrc32("unknown").GetValue(), 2.0f, nullptr, 2), 0);
    const Handler* hit = engine->FindHandler(kHit);
    ASSERT_NE(hit, nullptr);
    // The result is the number of events fired: 2 for "hit", and 0 above for a stimulus without a
    // handler.
    EXPECT_EQ(engine->ProcessStimulus(kHit, 2.0f, nullptr, 2), 2);
    EXPECT_EQ(gTriggerObject, &prop); // the context's object reaches the event
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gShakes, 2);
    // The clock follows the time given with a stimulus, so it has moved from 1.5 to 2.0.
    EXPECT_FLOAT_EQ(engine->GetTime(), 2.0f);

    engine->Pause();
    EXPECT_EQ(engine->Fire(kHit, 3.0f), 0);
    engine->Resume();
    EXPECT_EQ(engine->Fire(kHit, 3.0f), 2);
    engine->Stop();
    EXPECT_EQ(engine->Fire(kHit, 4.0f), 0);
    // Stop isn't final: after Reset the engine fires both events again.
    engine->Reset(5.0f);
    EXPECT_EQ(engine->Fire(kHit, 5.0f), 2);
    DeleteEngine(engine);
    DeleteEngine(nullptr);
}

TEST_F(EventSequencerTest, FullEngineTableRefusesAndDeletionFreesSlots) {
    Prop prop;
    ECameraShake::SetAction(nullptr);
    std::vector<IEngine*> engines;
    const uint32_t before = CountEngines();
    for (;;) {
        IEngine* e = CreateEngine(&prop, UCrc32("PropSequence").GetValue(), 0.0f, 1.0f);
        if (e == nullptr) break;
        engines.push_back(e);
        // Each new engine queues its create event. Pumping in the loop keeps these from piling up
        // while the table fills.
        EventSys::PumpGeneralQueue();
    }
    // Engines that existed before the loop hold slots too, so they count towards the capacity.
    EXPECT_EQ(engines.size() + before, kNumContainers * kEnginesPerContainer);
    DeleteEngine(engines.back());
    engines.pop_back();
    // The table was full, so this can only succeed in the slot just freed.
    IEngine* again = CreateEngine(&prop, UCrc32("PropSequence").GetValue(), 0.0f, 1.0f);
    EXPECT_NE(again, nullptr);
    engines.push_back(again);
    for (IEngine* e : engines)
        DeleteEngine(e);
    EXPECT_EQ(CountEngines(), before);
}

} // namespace
