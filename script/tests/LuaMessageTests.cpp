/*
 * Tests the traffic between Lua scripts and game messages in both directions. For sending, a
 * compiled chunk calls a global named after a message kind, the message waits in the general
 * queue, and PumpQueue delivers it to Catch, which stores its bytes for comparison. For receiving,
 * Marshal finds the marshaller of a kind, which leaves a table on the Lua stack. Listeners have to
 * be subscribed before the queue is pumped. Ports, queues, held texts and the caught lists are
 * global, so the fixture resets them before each test.
 */
#include "script/LuaMarshal.h"
#include "script/LuaMessageSend.h"

#include "core/Hash.h"
#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "script/LuaClass.h"
#include "script/LuaEventSend.h"
#include "script/LuaRuntime.h"
#include "script/LuaScriptWorld.h"
#include "script/tests/ScriptChunks.h"
#include "script/tests/TestSimable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// One byte copy per delivered message, header included. Offsets in the tests count from the start
// of the message, and payload fields begin at 16.
std::vector<std::vector<unsigned char>> gCaught;
// The text a caught message names by address, read when it is delivered:
// the texts a script posts are let go once its queue has run. The word's
// offset by the message's kind; none for other kinds.
std::vector<std::string> gCaughtText;
size_t TextOffsetOf(uint32_t kind);
// Copies the bytes instead of keeping the reference, so a test can look at the message after the
// queue has run. Both lists grow by one per delivery.
void Catch(const Hermes::Message& m) {
    const auto* p = reinterpret_cast<const unsigned char*>(&m);
    gCaught.emplace_back(p, p + m.GetSize());
    const size_t at = TextOffsetOf(m.GetKind());
    uint32_t address = 0;
    if (at != 0 && at + 4 <= m.GetSize()) std::memcpy(&address, p + at, 4);
    const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(address));
    // An empty entry marks a kind without a text field, while "(null)" marks one whose address was
    // zero, so a test can tell them apart.
    gCaughtText.push_back(at == 0 ? "" : text != nullptr ? std::string(text) : std::string("(null)"));
}

// Zero can mean "no text" because offset 0 holds the message kind, so no payload field starts
// there.
size_t TextOffsetOf(uint32_t kind) {
    if (kind == HashString32("MNotifyTimer")) return 16;
    if (kind == HashString32("MSpawnCop")) return 40;
    return 0;
}

// Gives 0 when the word would pass the end: offset 20 in a 20-byte message needs 24 bytes. An
// expected 0 therefore says little unless the size is checked as well.
uint32_t Word(const std::vector<unsigned char>& m, size_t offset) {
    uint32_t v = 0;
    if (offset + 4 <= m.size()) std::memcpy(&v, m.data() + offset, 4);
    return v;
}

// L is borrowed from the runtime, so it must not be used after TearDown has destroyed it.
struct ScriptMessageFixture : ::testing::Test {
    void SetUp() override {
        Hermes::ResetPorts();
        EventSys::InitQueues();
        LuaHeldTexts::Clear();
        gCaught.clear();
        gCaughtText.clear();
        runtime = std::make_unique<LuaRuntime>();
        L = runtime->State();
    }
    void TearDown() override {
        runtime.reset();
        Hermes::ResetPorts();
        EventSys::InitQueues();
        LuaHeldTexts::Clear();
    }
    // Hears `kind` on the port, whatever the target.
    void Listen(const char* kind, Hermes::PortKey port = Hermes::Ports::kGameplay) {
        Hermes::SetTargetFilter(Hermes::SubscribeFunction(Catch, UCrc32(kind), port), false);
    }
    // Compiles and executes the source at once, so globals it sets can be read from L afterwards.
    // A failed assertion leaves only this helper; the calling test goes on.
    void Run(const std::string& source) {
        const std::string chunk = CompileLua(source);
        ASSERT_EQ(LuaLoadChunk(L, chunk.data(), chunk.size(), "Handler"), 0) << source;
    }
    // The script gets a userdata holding the handle value, not the address of the object.
    void SetRacer(const char* global, const ISimable& simable) {
        LuaPushClassWord(L, ISimable::HandleValue(simable.GetInstanceHandle()), "ISimable");
        lua_setglobal(L, global);
    }
    std::unique_ptr<LuaRuntime> runtime;
    lua_State* L = nullptr;
};

// Runs one script call per row and compares the payload. A wrong argument count posts nothing, as
// the MCountdownDone rows show, whereas an argument of an unfit type still posts the message with
// a zero in its field.
TEST_F(ScriptMessageFixture, ScriptSendsPostTheStatedPayloads) {
    TestSimable racer;
    const uint32_t handle = ISimable::HandleValue(racer.GetInstanceHandle());
    SetRacer("racer", racer);
    struct Case {
        const char* call;
        const char* kind;
        uint32_t size; // 0: nothing is posted
        std::vector<std::pair<size_t, uint32_t>> words;
    };
    // Numbers pass through single precision and integers are then cut toward zero: -2.9 gives -2.
    // 16777217 is 2^24 + 1, which a float cannot hold, so 16777216 arrives; near 337019906 floats
    // lie 32 apart, so it becomes 337019904. 1e30 fits no 32-bit integer and gives 0. Flags follow
    // Lua truth, where 0 and '' count as true. The MSpawnCop row skips offset 40, because that
    // word is a text address and can differ between runs.
    const Case cases[] = {
        {"MCountdownDone('Gameplay')", "MCountdownDone", 16, {}},
        {"MCountdownDone()", "MCountdownDone", 0, {}},
        {"MCountdownDone('Gameplay', 1)", "MCountdownDone", 0, {}},
        {"MNotifyRacerFinished('Gameplay', racer, 74.9)",
         "MNotifyRacerFinished",
         24,
         {{16, handle}, {20, 74}}},
        {"MNotifyRacerFinished('Gameplay', racer, -2.5)", "MNotifyRacerFinished", 24, {{20, uint32_t(-2)}}},
        {"MNotifyRacerFinished('Gameplay', 5, 1)", "MNotifyRacerFinished", 24, {{16, 0}, {20, 1}}},
        {"MNotifyRacerFinished('Gameplay', nil, 1)", "MNotifyRacerFinished", 24, {{16, 0}}},
        {"MHubEventStart('Gameplay', -1)", "MHubEventStart", 20, {{16, 0xFFFFFFFFu}}},
        {"MNotifyPlayerFinished('Gameplay', 'any', racer)",
         "MNotifyPlayerFinished",
         24,
         {{16, 0}, {20, handle}}},
        {"MFreezeCamera('Gameplay', 0)", "MFreezeCamera", 20, {{16, 1}}},
        {"MFreezeCamera('Gameplay', '')", "MFreezeCamera", 20, {{16, 1}}},
        {"MFreezeCamera('Gameplay', nil)", "MFreezeCamera", 20, {{16, 0}}},
        {"MFreezeCamera('Gameplay', false)", "MFreezeCamera", 20, {{16, 0}}},
        {"MNotifyAbandoned('Gameplay', 2.9)", "MNotifyAbandoned", 20, {{16, 2}}},
        {"MNotifyAbandoned('Gameplay', -2.9)", "MNotifyAbandoned", 20, {{16, uint32_t(-2)}}},
        {"MNotifyAbandoned('Gameplay', '3')", "MNotifyAbandoned", 20, {{16, 3}}},
        {"MNotifyAbandoned('Gameplay', {})", "MNotifyAbandoned", 20, {{16, 0}}},
        {"MNotifyAbandoned('Gameplay', 16777217)", "MNotifyAbandoned", 20, {{16, 16777216}}},
        {"MNotifyAbandoned('Gameplay', 1e30)", "MNotifyAbandoned", 20, {{16, 0}}},
        {"MRaceStateEnter('Gameplay', 337019906)", "MRaceStateEnter", 20, {{16, 337019904}}},
        {"MNotifySimTick('Gameplay', 0.5, '0.25')",
         "MNotifySimTick",
         24,
         {{16, 0x3F000000u}, {20, 0x3E800000u}}},
        {"MSpawnCop('Gameplay', 1, 2, 'copcar', true, false)",
         "MSpawnCop",
         48,
         {{16, 0}, {20, 0}, {24, 0}, {28, 0}, {32, 0}, {36, 0}, {44, 1}}},
        {"MNotifyRacePlacement('Gameplay', 'x', racer, 3)",
         "MNotifyRacePlacement",
         28,
         {{16, 0}, {20, handle}, {24, 3}}},
    };
    for (const Case& c : cases) {
        // Drops the listener of the previous row. MNotifyAbandoned, for one, fills several rows,
        // and a leftover listener would catch its message twice.
        Hermes::ResetPorts();
        gCaught.clear();
        Listen(c.kind);
        // The length of a table built from the call counts what it returns: a sender returning a
        // number would give 1.
        Run(std::string("results = #{") + c.call + "}");
        lua_getglobal(L, "results");
        EXPECT_EQ(lua_tonumber(L, -1), 0) << c.call; // never a result
        lua_pop(L, 1);
        EXPECT_TRUE(gCaught.empty()) << c.call << ": posted, not sent at once";
        EventSys::PumpQueue(EventSys::kGeneralQueue);
        if (c.size == 0) {
            EXPECT_TRUE(gCaught.empty()) << c.call;
            continue;
        }
        ASSERT_EQ(gCaught.size(), 1u) << c.call;
        const auto& m = gCaught[0];
        EXPECT_EQ(m.size(), c.size) << c.call;
        EXPECT_EQ(Word(m, 0), HashString32(c.kind)) << c.call;
        EXPECT_EQ(Word(m, 4), Hermes::Ports::kGameplay.GetValue()) << c.call;
        EXPECT_EQ(Word(m, 12), 0u) << c.call;
        for (auto [offset, word] : c.words)
            EXPECT_EQ(Word(m, offset), word) << c.call << " at " << offset;
    }
}

TEST_F(ScriptMessageFixture, PostedTextsAreCopiesThatOutliveAHeapRestore) {
    // Taken before the script runs, so that going back to this image discards the strings the
    // script creates.
    runtime->SaveHeapImage();
    Listen("MNotifyTimer");
    Listen("MSpawnCop");
    Run("local n = 12; MNotifyTimer('Gameplay', 'timer ' .. n); MNotifyTimer('Gameplay', n);"
        "MNotifyTimer('Gameplay', {}); MSpawnCop('Gameplay', 1, 2, 'cop' .. n, true, false)");
    // Four messages but three texts: "timer 12", the number 12 as "12", and "cop12". The table
    // argument has no text form and is posted with a null address.
    EXPECT_EQ(LuaHeldTexts::Count(), 3u);
    // The heap goes back to its image before the queue runs: the script's
    // strings are gone, the posted copies are not.
    runtime->RequestReset();
    // Overwrites the unused heap. Otherwise a pointer to an old script string might still read the
    // right characters and the test would pass by luck.
    std::memset(runtime->Heap() + runtime->Used(), 0xCD, runtime->Capacity() - runtime->Used());
    EventSys::PumpQueue(EventSys::kGeneralQueue);
    ASSERT_EQ(gCaught.size(), 4u);
    EXPECT_EQ(gCaughtText[0], "timer 12");
    EXPECT_EQ(gCaughtText[1], "12");
    EXPECT_EQ(gCaughtText[2], "(null)");
    EXPECT_EQ(gCaughtText[3], "cop12");
    EXPECT_EQ(LuaHeldTexts::Count(), 0u); // released once the queue has run
}

// Both ports listen for the same kind, so a message sent to the wrong one would still be caught
// and show up in the count or the port word. The last two calls reach neither listener.
TEST_F(ScriptMessageFixture, AMessageToAnotherPortIsPostedThere) {
    Listen("MCountdownDone");
    Listen("MCountdownDone", Hermes::Ports::kFrontend);
    Run("MCountdownDone('Frontend'); MCountdownDone(''); MCountdownDone({})");
    EventSys::PumpQueue(EventSys::kGeneralQueue);
    ASSERT_EQ(gCaught.size(), 1u);
    EXPECT_EQ(Word(gCaught[0], 4), Hermes::Ports::kFrontend.GetValue());
}

// Compares both ways: a visible kind must have a send function and a marshaller, a hidden kind
// must have neither. A visible kind added without both halves fails here.
TEST_F(ScriptMessageFixture, EveryVisibleKindHasItsScriptSender) {
    EXPECT_TRUE(LuaMessageSendTableComplete());
    for (const auto& kind : Hermes::ScriptMessages::All()) {
        const LuaMessageSendEntry* e = FindLuaMessageSend(kind.key);
        EXPECT_EQ(e != nullptr && e->send != nullptr, kind.scriptVisible) << kind.name;
        EXPECT_EQ(LuaMarshallerOf(kind.key) != nullptr, kind.scriptVisible) << kind.name;
    }
    // The globals resolver finds them by name.
    lua_getglobal(L, "MNotifyGlassDamage");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_getglobal(L, "MDynoResults");
    EXPECT_TRUE(lua_isfunction(L, -1));
    lua_pop(L, 2);
}

// Instances the payloads name by collection key.
class InstanceWorld final : public LuaScriptWorld {
public:
    void CloseActivitiesForReset(lua_State*) override {}
    void ResetLoadedHandlers() override {}
    // Returns the address of a plain int under another pointer type, so the result may be stored
    // or compared but not dereferenced. Keys other than kKnown give null.
    GRuntimeInstance* FindInstanceByKey(uint32_t key) override {
        return key == kKnown ? reinterpret_cast<GRuntimeInstance*>(&instance) : nullptr;
    }
    void Deliver(GActivity*, IMessageFilterContext&) override {}
    static constexpr uint32_t kKnown = 0x1234;
    int instance = 0;
};

// Reads field `name` of the table on top: its type and, for numbers, value.
struct Field {
    int type;
    double number;
};
// Pops the field again, so the table stays on top for the next call. A missing field also gives
// number 0, so tests for absence look at the type.
Field Get(lua_State* L, const char* name) {
    lua_getfield(L, -1, name);
    Field f{lua_type(L, -1), lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0};
    lua_pop(L, 1);
    return f;
}
// Popping just the value leaves the key that lua_next needs for its next step. At the end lua_next
// removes the key itself, so the table is on top again.
int CountFields(lua_State* L) {
    int n = 0;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        ++n;
        lua_pop(L, 1);
    }
    return n;
}

// Leaves one table on the stack for the caller to pop. The marshaller is chosen by the static type
// M, not by the kind in the header.
template <class M> void Marshal(lua_State* L, const M& m) {
    LuaMarshaller marshal = LuaMarshallerOf(M::kKind.GetValue());
    ASSERT_NE(marshal, nullptr);
    marshal(L, &m);
}

TEST_F(ScriptMessageFixture, PayloadsBecomeTablesFieldByField) {
    InstanceWorld world;
    LuaScriptWorldService::Scoped installed(world);
    LuaNewClassMetatable(L, "ISimable");
    LuaNewClassMetatable(L, "GRuntimeInstance");
    lua_pop(L, 2);
    auto live = std::make_unique<TestSimable>();
    const HSIMABLE handle = live->GetInstanceHandle();
    auto gone = std::make_unique<TestSimable>();
    const HSIMABLE goneHandle = gone->GetInstanceHandle();
    // Destroys the object but keeps its handle, which gives a handle that no longer leads to a
    // live vehicle.
    gone.reset();
    const int top = lua_gettop(L);

    {
        Hermes::MNotifyRacerFinished m(handle, 7);
        Marshal(L, m);
        EXPECT_EQ(CountFields(L), 2);
        lua_getfield(L, -1, "Racer");
        EXPECT_TRUE(LuaIsClassValue(L, -1, "ISimable"));
        EXPECT_EQ(*static_cast<uint32_t*>(lua_touserdata(L, -1)), ISimable::HandleValue(handle));
        lua_pop(L, 1);
        EXPECT_EQ(Get(L, "Reason").number, 7);
        lua_pop(L, 1);
    }
    {
        Hermes::MNotifyRacerFinished m(goneHandle, -3);
        Marshal(L, m);
        EXPECT_EQ(CountFields(L), 1); // the destroyed vehicle is absent
        EXPECT_EQ(Get(L, "Reason").number, -3);
        lua_pop(L, 1);
    }
    {
        Hermes::MBreakerStopCops m;
        m.hSimable = handle;
        m.InitialPos = {1, 2, 3};
        m.Duration = 1.5f;
        Marshal(L, m);
        // InitialPos is set above but is not passed on, so it is not among the four.
        EXPECT_EQ(CountFields(L), 4);
        EXPECT_EQ(Get(L, "hSimable").type, LUA_TUSERDATA);
        EXPECT_EQ(Get(L, "InitialPos").type, LUA_TNIL);
        EXPECT_EQ(Get(L, "Duration").number, 1.5);
        lua_pop(L, 1);
    }
    {
        Hermes::MNotifyRacePlacement m;
        m.Activity = 0x9999; // names no instance
        m.Racer = handle;
        m.Placing = 2;
        Marshal(L, m);
        // Racer and Placing remain, because InstanceWorld returns null for 0x9999 and the field is
        // then left out.
        EXPECT_EQ(CountFields(L), 2);
        EXPECT_EQ(Get(L, "Activity").type, LUA_TNIL);
        lua_pop(L, 1);
        m.Activity = InstanceWorld::kKnown;
        Marshal(L, m);
        lua_getfield(L, -1, "Activity");
        EXPECT_TRUE(LuaIsClassValue(L, -1, "GRuntimeInstance"));
        EXPECT_EQ(*static_cast<uint32_t*>(lua_touserdata(L, -1)),
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&world.instance)));
        lua_pop(L, 2);
    }
    {
        Hermes::MPlayJukeboxSong m;
        Marshal(L, m);
        // As built, the message gives an empty table. Setting one of the two key words is enough
        // for the field to appear, and it then carries both as one 8-byte block.
        EXPECT_EQ(CountFields(L), 0);
        lua_pop(L, 1);
        m.AttribKey[1] = 5;
        Marshal(L, m);
        lua_getfield(L, -1, "AttribKey");
        ASSERT_EQ(lua_type(L, -1), LUA_TUSERDATA);
        EXPECT_EQ(lua_objlen(L, -1), 8u);
        EXPECT_FALSE(lua_getmetatable(L, -1));
        lua_pop(L, 2);
    }
    {
        Hermes::MNISComplete m;
        m.SceneType = 1;
        Marshal(L, m);
        EXPECT_EQ(Get(L, "NISName").type, LUA_TNIL);
        lua_pop(L, 1);
        m.NISName = "";
        Marshal(L, m);
        lua_getfield(L, -1, "NISName");
        EXPECT_STREQ(lua_tostring(L, -1), "");
        lua_pop(L, 2);
    }
    {
        // Numbers reach scripts through single precision.
        Hermes::MSetTrafficSpeed speed;
        // 4294967295 needs 32 significant bits and a float has 24, so it rounds up to 4294967296.
        speed.FixSpeed = 0xFFFFFFFFu;
        Marshal(L, speed);
        EXPECT_EQ(Get(L, "FixSpeed").number, 4294967296.0);
        lua_pop(L, 1);
        Hermes::MNotifyAbandoned abandoned;
        abandoned.Reason = 16777217;
        Marshal(L, abandoned);
        EXPECT_EQ(Get(L, "Reason").number, 16777216.0);
        lua_pop(L, 1);
        Hermes::MRaceStateEnter state;
        state.State = 0x14168402u;
        Marshal(L, state);
        EXPECT_EQ(Get(L, "State").number, 337019904.0);
        lua_pop(L, 1);
    }
    {
        Hermes::MHubEventChanged m;
        m.NOS = 1;
        Marshal(L, m);
        // A flag that is off is present as false, unlike a handle that leads nowhere, which is
        // absent.
        EXPECT_EQ(CountFields(L), 8);
        lua_getfield(L, -1, "NOS");
        EXPECT_TRUE(lua_isboolean(L, -1) && lua_toboolean(L, -1));
        lua_getfield(L, -2, "Public");
        EXPECT_TRUE(lua_isboolean(L, -1) && !lua_toboolean(L, -1));
        lua_pop(L, 3);
    }
    {
        // A message shorter than its kind's size gives only the fields it holds.
        Hermes::MNotifyLapFinished m;
        m.Lap = 3;
        Hermes::Message& header = m;
        // Assigning through the base reference replaces just the header and leaves Lap as set. A
        // stated size of 24 leaves 8 bytes after the 16-byte header, room for two words, so
        // LapTime lies beyond the end.
        header = Hermes::Message(m.kKind, 24);
        m.Racer = handle;
        Marshal(L, m);
        EXPECT_EQ(CountFields(L), 2);
        EXPECT_EQ(Get(L, "LapTime").type, LUA_TNIL);
        lua_pop(L, 1);
    }
    // This kind has no payload to read, so its marshaller takes a null message and still pushes an
    // empty table.
    LuaMarshallerOf(HashString32("MCountdownDone"))(L, nullptr);
    EXPECT_EQ(CountFields(L), 0);
    lua_pop(L, 1);
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(ScriptMessageFixture, ReceivedValuesAreSentBackUnchanged) {
    Listen("MHubCarChanged");
    Listen("MPlayJukeboxSong");
    Listen("MRaceStateEnter");
    Hermes::MHubCarChanged car;
    // Has more than 24 significant bits, so it would come back changed if it travelled as a single
    // precision number.
    car.CarHandle = 0xCAFEF00Du;
    car.PlayerIndex = 2;
    Marshal(L, car);
    lua_setglobal(L, "car");
    Hermes::MPlayJukeboxSong song;
    song.AttribKey[0] = 0x01020304u;
    song.AttribKey[1] = 0x05060708u;
    Marshal(L, song);
    lua_setglobal(L, "song");
    Hermes::MRaceStateEnter state;
    state.State = 0x14168402u;
    Marshal(L, state);
    lua_setglobal(L, "state");
    // The last two calls pass the wrong form: an 8-byte block where a 4-byte handle belongs, and a
    // number where an 8-byte key belongs. Both are still posted, with zeros in those fields.
    Run("MHubCarChanged('Gameplay', car.CarHandle, car.PlayerIndex);"
        "MPlayJukeboxSong('Gameplay', song.AttribKey);"
        "MRaceStateEnter('Gameplay', state.State);"
        "MHubCarChanged('Gameplay', song.AttribKey, 1);" // a wrapper of another width
        "MPlayJukeboxSong('Gameplay', 5)");
    EventSys::PumpQueue(EventSys::kGeneralQueue);
    ASSERT_EQ(gCaught.size(), 5u);
    EXPECT_EQ(Word(gCaught[0], 16), 0xCAFEF00Du);
    EXPECT_EQ(Word(gCaught[0], 20), 2u);
    EXPECT_EQ(Word(gCaught[1], 16), 0x01020304u);
    EXPECT_EQ(Word(gCaught[1], 20), 0x05060708u);
    // The value was rounded when the script received it; sending it back rounds it no further.
    EXPECT_EQ(Word(gCaught[2], 16), 337019904u);
    EXPECT_EQ(Word(gCaught[3], 16), 0u);
    EXPECT_EQ(Word(gCaught[4], 16), 0u);
    EXPECT_EQ(Word(gCaught[4], 20), 0u);
}

} // namespace
