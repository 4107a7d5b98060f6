/*
 * Sends events from a compiled script and checks the bytes that reach the event's create function.
 * Each test loads send_event.lua into a fresh runtime; its senders name the records registered
 * from kRecords, and RecordEvent copies the finished record into globals for the checks, making no
 * event. QueueTextReader takes the other path: it queues an event that holds a bare text address,
 * which tests how long LuaHeldTexts keeps the text. The create functions are plain function
 * pointers, so what they saw has to travel through globals.
 */
#include "script/LuaEventSend.h"

#include "game/events/EventTypeRegistry.h"
#include "script/LuaRuntime.h"
#include "script/tests/ScriptChunks.h"

#include "core/Hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

namespace F = EventFieldType;

// What the test events' create functions were given. The all-fields
// record's text is read while the event is made: it makes no event, so the
// text is let go as soon as the send returns.
std::string gRecord;
std::string gRecordText;
int gCreated = 0;
bool gContextZero = false;
std::string gDelivered;

EventSys::Event* RecordEvent(const void* record, const EventSequencer::DynamicContext* context) {
    gRecord.assign(static_cast<const char*>(record), 4 + 52);
    uint32_t kind = 0, address = 0;
    std::memcpy(&kind, record, 4);
    // Byte 47 is where the string address lies: 4 for the kind plus 1+4+4+2+8+4+8+4+8 for the nine
    // fields before it. It moves if a field ahead of it changes size.
    std::memcpy(&address, static_cast<const char*>(record) + 47, 4);
    gRecordText.clear();
    if (kind == HashString32("ELuaTestAllFields") && address != 0)
        gRecordText = reinterpret_cast<const char*>(static_cast<uintptr_t>(address));
    ++gCreated;
    EventSequencer::DynamicContext zero{};
    gContextZero = std::memcmp(context, &zero, sizeof zero) == 0;
    return nullptr;
}

// Reads its text only when the queue runs it.
class ETextReader final : public EventSys::Event {
public:
    explicit ETextReader(const char* text) : Event(UCrc32("ELuaTestText").GetValue()), mText(text) {}
    void Process() override { gDelivered = mText; }

private:
    // Points at the sender's text without a copy, so the text must live until Process runs.
    const char* mText;
};

EventSys::Event* QueueTextReader(const void* record, const EventSequencer::DynamicContext*) {
    uint32_t address;
    std::memcpy(&address, static_cast<const char*>(record) + 4, 4);
    return EventSys::Post<ETextReader>(EventSys::kGeneralQueue,
                                       reinterpret_cast<const char*>(static_cast<uintptr_t>(address)));
}

// The last number of each entry is its size in bytes. The twelve sizes add up to 52, the record
// size given below, and the mixed widths put fields at odd offsets such as 5, where padding would
// show.
constexpr EventFieldDescriptor kAllFields[] = {
    {F::kInt8, 1, 0, 1},           {F::kUInt32, 2, 0, 4},       {F::kInt32, 3, 0, 4},
    {F::kInt16, 4, 0, 2},          {F::kInt64, 5, 0, 8},        {F::kFloat, 6, 0, 4},
    {F::kDouble, 7, 0, 8},         {F::kHashString32, 8, 0, 4}, {F::kHashString64, 9, 0, 8},
    {F::kStringAddress, 10, 0, 4}, {F::kUInt8, 11, 0, 1},       {F::kHashString32, 12, 0, 4},
};
constexpr EventFieldDescriptor kOneInt[] = {{F::kInt32, 1, 0, 4}};
constexpr EventFieldDescriptor kOneUnknown[] = {{0x12345678u, 1, 0, 4}};
constexpr EventFieldDescriptor kOneText[] = {{F::kStringAddress, 1, 0, 4}};

// Registration passes the address of each entry, so the array needs static life. The flagless,
// unknown-type and oversized records each differ from a usable one in a single way: the flag, the
// field type, or 300 bytes declared for one 4-byte field.
const EventTypeRecord kRecords[] = {
    {HashString32("ELuaTestAllFields"),
     "ELuaTestAllFields",
     EventTypeRecord::kScriptCreatable,
     {&RecordEvent},
     12,
     kAllFields,
     52},
    {HashString32("ELuaTestFlagless"),
     "ELuaTestFlagless",
     EventTypeRecord::kCreatableByName,
     {&RecordEvent},
     1,
     kOneInt,
     4},
    {HashString32("ELuaTestUnknownType"),
     "ELuaTestUnknownType",
     EventTypeRecord::kScriptCreatable,
     {&RecordEvent},
     1,
     kOneUnknown,
     4},
    {HashString32("ELuaTestOversized"),
     "ELuaTestOversized",
     EventTypeRecord::kScriptCreatable,
     {&RecordEvent},
     1,
     kOneInt,
     300},
    {HashString32("ELuaTestText"),
     "ELuaTestText",
     EventTypeRecord::kScriptCreatable,
     {&QueueTextReader},
     1,
     kOneText,
     4},
};

class LuaSendEventTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The registry keeps its records for the process: register them once.
        for (const EventTypeRecord& r : kRecords) {
            // The lookup skips records that an earlier pass registered, as when the tests are
            // repeated in one process.
            if (FindEventType(r.kindKey) == nullptr) {
                ASSERT_TRUE(EventTypeRegistry::RegisterEventType(&r));
            }
        }
    }
    void SetUp() override {
        EventSys::InitQueues();
        gRecord.clear();
        gRecordText.clear();
        gCreated = 0;
        gDelivered.clear();
        runtime = std::make_unique<LuaRuntime>();
        const std::string chunk = CompileScriptFile("send_event.lua");
        ASSERT_EQ(LuaLoadChunk(runtime->State(), chunk.data(), chunk.size(), "send_event"), 0);
    }
    void TearDown() override {
        runtime.reset();
        // The queues are reset before the held texts are cleared, because a queued ETextReader
        // still points at one.
        EventSys::InitQueues();
        LuaHeldTexts::Clear();
    }

    // Calls a sender of the script and answers the results count it saw.
    double Call(const char* function, const char* argument = nullptr) {
        lua_State* L = runtime->State();
        lua_getglobal(L, function);
        if (argument != nullptr) lua_pushstring(L, argument);
        EXPECT_EQ(lua_pcall(L, argument != nullptr ? 1 : 0, 0, 0), 0);
        lua_getglobal(L, "results");
        // Answers -1 when results is no number, so a script that never set it cannot pass for one
        // that saw 0 results.
        double n = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -1;
        lua_pop(L, 1);
        return n;
    }

    // Copies by memcpy because the packed fields are not aligned; the 4-byte one at offset 5 is an
    // example. Offsets count from the kind, so the first field is at 4.
    template <class T> T At(uint32_t offset) const {
        T v;
        std::memcpy(&v, gRecord.data() + offset, sizeof v);
        return v;
    }

    std::unique_ptr<LuaRuntime> runtime;
};

TEST_F(LuaSendEventTest, ArgumentsFillTheRecordByFieldTypeWithoutPadding) {
    EXPECT_EQ(Call("send_all", "text"), 0);
    ASSERT_EQ(gCreated, 1);
    EXPECT_TRUE(gContextZero);
    EXPECT_EQ(At<uint32_t>(0), HashString32("ELuaTestAllFields"));
    EXPECT_EQ(At<uint8_t>(4), 44);           // 300.7 truncated, low 8 bits
    EXPECT_EQ(At<uint32_t>(5), 0xFFFFFFFFu); // -1.5 truncated through 64 bits
    EXPECT_EQ(At<int32_t>(9), 12);           // a numeric string counts as its number
    EXPECT_EQ(At<uint16_t>(13), 0xFFFEu);    // -2.9 toward zero, low 16 bits
    // A float has 24 significant bits: 16777217 would come out as this 16777216.
    EXPECT_EQ(At<int64_t>(15), 16777216);    // read through float
    EXPECT_EQ(At<float>(23), 0.25f);
    EXPECT_EQ(At<double>(27), 0.5);
    EXPECT_EQ(At<uint32_t>(35), HashString32("abc"));
    EXPECT_EQ(At<uint64_t>(39), HashString64("abc"));
    EXPECT_NE(At<uint32_t>(47), 0u);
    EXPECT_EQ(gRecordText, "text");
    EXPECT_EQ(At<uint8_t>(51), 0);   // a table reads as 0
    EXPECT_EQ(At<uint32_t>(52), 0u); // a number is not a string to hash
}

TEST_F(LuaSendEventTest, EventsScriptsMayNotBuildSendNothingAndRaiseNothing) {
    for (const char* sender :
         {"send_short", "send_flagless", "send_unknown_type", "send_oversized", "send_unregistered"}) {
        SCOPED_TRACE(sender);
        // Call also expects lua_pcall to succeed, which is the check that nothing is raised.
        EXPECT_EQ(Call(sender), 0);
        EXPECT_EQ(gCreated, 0);
    }
    EXPECT_EQ(LuaHeldTexts::Count(), 0u); // the short call's text was let go
}

TEST_F(LuaSendEventTest, ATextByAddressOutlivesTheRuntimeUntilItsQueueRuns) {
    lua_State* L = runtime->State();
    lua_getglobal(L, "send_text");
    lua_pushnumber(L, 7);
    ASSERT_EQ(lua_pcall(L, 1, 0, 0), 0);
    EXPECT_EQ(LuaHeldTexts::Count(), 1u);
    // Destroying the runtime before the pump ends every string in the Lua heap, so the delivered
    // text has to come from the held copy.
    runtime.reset(); // the script's own string is gone with its heap
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gDelivered, "held 7");
    EXPECT_EQ(LuaHeldTexts::Count(), 0u);
}

} // namespace
