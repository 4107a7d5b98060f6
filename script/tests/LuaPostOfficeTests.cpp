/*
 * Drives the script post office through a real Lua runtime and the message ports, with fake
 * activities on the receiving end. A test lists an activity's key under the hash of a message
 * name; a message on the Gameplay port then arrives at LuaScriptWorld::Deliver, where the fake
 * world has the payload pushed and calls Lua handlers. Send delivers before it returns, while Post
 * waits for EventSys::PumpQueue. Ports and event queues outlive a test, so both are reset before
 * and after. Results are read back from Lua globals and from what the worlds record about order,
 * call depth and stack height.
 */
#include "script/LuaPostOffice.h"

#include "files/Compression.h"
#include "script/LuaGameplayScripts.h"

#include "core/Hash.h"
#include "game/events/EventSys.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "script/LuaClass.h"
#include "script/LuaRuntime.h"
#include "script/LuaScriptWorld.h"
#include "script/tests/ScriptChunks.h"
#include "script/tests/TestSimable.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const uint32_t kFinished = HashString32("MNotifyRacerFinished");
const uint32_t kCountdown = HashString32("MCountdownDone");

// An activity as the delivery sees it: for each kind, the handler functions of
// its current state, and whether their conditions hold.
struct FakeActivity {
    // Passed to the handlers and used to name the activity's registry table, so two activities in
    // one test need different ids to get separate tables.
    int id;
    // A kind missing here makes Deliver return before the payload is pushed, but the visit still
    // counts in served.
    std::map<uint32_t, std::vector<std::string>> handlers;
    bool conditionsHold = true;
    // The cast only carries an address. Deliver casts it back and reads the object, so the
    // FakeActivity must be alive for any delivery to it, and nothing may use the pointer as a real
    // GActivity.
    GActivity* Key() { return reinterpret_cast<GActivity*>(this); }
};

// Serves deliveries the way an activity does: records itself, checks the
// conditions, has the payload pushed, pushes its context and runs each
// handler with (activity, payload, table), then puts the stack back.
class ActivityWorld final : public LuaScriptWorld {
public:
    // There is nothing to close: the fakes hold no Lua references on the C++ side, only names that
    // are looked up again.
    void CloseActivitiesForReset(lua_State*) override {}
    void ResetLoadedHandlers() override {}
    GRuntimeInstance* FindInstanceByKey(uint32_t) override { return nullptr; }
    void Deliver(GActivity* key, IMessageFilterContext& context) override {
        auto* activity = reinterpret_cast<FakeActivity*>(key);
        // The downcast is unchecked, so this world works only with contexts that really are
        // LuaMessageDeliveryInfo objects.
        auto& info = static_cast<LuaMessageDeliveryInfo&>(context);
        // Recorded before the conditions are looked at, so served also shows visits that run no
        // handler.
        served.push_back(activity->id);
        depths.push_back(LuaRuntimeBase::Current()->CallDepth());
        EXPECT_EQ(context.GetActivity(), key);
        // Asking the object for the interface must lead back to the very context passed in.
        EXPECT_EQ(static_cast<UCOM::Object&>(info).QueryInterface<IMessageFilterContext>(), &context);
        // The hook runs before the payload is pushed and before any handler, so it sees the stack
        // as the delivery found it and can ask for a reset while the handlers are still to come.
        if (onDeliver) onDeliver(*activity);
        auto it = activity->handlers.find(info.GetKind());
        if (it == activity->handlers.end() || !activity->conditionsHold) return;
        lua_State* L = context.GetLuaState();
        // The index must be absolute: it is used again below after the function and the id have
        // been pushed above it.
        const int payload = context.PushMessage();
        // Measured with the payload already in place, so the lua_settop at the end drops what the
        // handlers left but keeps the payload for the next activity.
        const int top = lua_gettop(L);
        for (const std::string& name : it->second) {
            lua_getglobal(L, name.c_str());
            lua_pushnumber(L, activity->id);
            lua_pushvalue(L, payload);
            const std::string tableName = "activity" + std::to_string(activity->id);
            lua_getfield(L, LUA_REGISTRYINDEX, tableName.c_str());
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                lua_newtable(L);
                // lua_setfield consumes this copy and leaves the new table on top as the third
                // argument.
                lua_pushvalue(L, -1);
                lua_setfield(L, LUA_REGISTRYINDEX, tableName.c_str());
            }
            lua_call(L, 3, 0);
        }
        lua_settop(L, top);
    }
    std::vector<int> served;
    // Call depth on entry, in step with served. Two entries of 1 show that the second delivery did
    // not start inside the first.
    std::vector<int> depths;
    std::function<void(FakeActivity&)> onDeliver;
};

struct PostOffice : ::testing::Test {
    void SetUp() override {
        // Handlers left on a port by an earlier test would upset the counts taken with
        // CountHandlers.
        Hermes::ResetPorts();
        EventSys::InitQueues();
        runtime = std::make_unique<LuaRuntime>();
        L = runtime->State();
        office = std::make_unique<LuaPostOffice>();
        const std::string chunk = CompileScriptFile("post_office.lua");
        // The image is saved before the chunk is loaded, so a heap reset takes the handler
        // functions away. The reset test relies on this order.
        runtime->SaveHeapImage();
        ASSERT_EQ(LuaLoadChunk(L, chunk.data(), chunk.size(), "Handler"), 0);
    }
    void TearDown() override {
        // The office goes while its runtime still exists, the reverse of SetUp.
        office.reset();
        runtime.reset();
        Hermes::ResetPorts();
        EventSys::InitQueues();
    }
    // An unset global reads as 0, because lua_tonumber gives 0 for nil. A test can therefore tell
    // from 0 that a handler never ran.
    double Number(const char* global) {
        lua_getglobal(L, global);
        const double v = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return v;
    }
    std::string Text(const char* global) {
        lua_getglobal(L, global);
        // The text is copied before the pop, since Lua may collect the string once it is off the
        // stack.
        std::string v = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(none)";
        lua_pop(L, 1);
        return v;
    }
    // The script posts MNotifyRacerFinished through its global sender.
    void ScriptPostsFinished(const TestSimable& racer, int reason, const char* function = "post_finished") {
        lua_getglobal(L, function);
        LuaPushClassWord(L, ISimable::HandleValue(racer.GetInstanceHandle()), "ISimable");
        lua_pushnumber(L, reason);
        lua_call(L, 2, 0);
    }
    std::unique_ptr<LuaRuntime> runtime;
    std::unique_ptr<LuaPostOffice> office;
    // Borrowed from runtime, which closes it.
    lua_State* L = nullptr;
};

TEST_F(PostOffice, SubscribesEveryVisibleKindOnTheGameplayPortForItsLife) {
    EXPECT_EQ(LuaPostOffice::Current(), office.get());
    const auto& ids = office->SubscriptionIds();
    ASSERT_EQ(ids.size(), Hermes::ScriptMessages::kVisibleCount);
    for (size_t i = 1; i < ids.size(); ++i)
        EXPECT_LT(ids[i - 1], ids[i]); // made in ascending order of kind key
    // Hidden kinds are checked too: they must have no handler on Gameplay, and no kind may have
    // one on the Frontend port.
    for (const auto& kind : Hermes::ScriptMessages::All()) {
        EXPECT_EQ(Hermes::CountHandlers(Hermes::Ports::kGameplay, UCrc32(kind.key)),
                  kind.scriptVisible ? 1u : 0u)
            << kind.name;
        EXPECT_EQ(Hermes::CountHandlers(Hermes::Ports::kFrontend, UCrc32(kind.key)), 0u);
    }
    // Destroying the office must withdraw its subscriptions and clear Current(), or the ports
    // would go on calling a dead object.
    office.reset();
    EXPECT_EQ(LuaPostOffice::Current(), nullptr);
    for (const auto& kind : Hermes::ScriptMessages::All())
        EXPECT_EQ(Hermes::CountHandlers(Hermes::Ports::kGameplay, UCrc32(kind.key)), 0u) << kind.name;
}

TEST_F(PostOffice, ListsEachActivityOncePerKind) {
    FakeActivity a{1, {}}, b{2, {}};
    struct Step {
        bool subscribe;
        FakeActivity* activity;
        std::vector<int> listed;
    };
    // The list keeps the order of subscription. From {1, 2}, removing a leaves {2}, removing it
    // again changes nothing, and adding it back puts it at the end: {2, 1}.
    const Step steps[] = {
        {true, &a, {1}},  {true, &b, {1, 2}}, {true, &a, {1, 2}}, // a second subscription changes nothing
        {false, &a, {2}}, {false, &a, {2}},   {true, &a, {2, 1}},
    };
    for (const Step& s : steps) {
        if (s.subscribe)
            office->Subscribe(kFinished, s.activity->Key());
        else
            office->Unsubscribe(kFinished, s.activity->Key());
        std::vector<int> listed;
        for (GActivity* g : office->Subscribers(kFinished))
            listed.push_back(reinterpret_cast<FakeActivity*>(g)->id);
        EXPECT_EQ(listed, s.listed);
    }
    // Lists are kept per kind: the steps used kFinished alone, so this one must still be empty.
    EXPECT_TRUE(office->Subscribers(kCountdown).empty());
}

TEST_F(PostOffice, APostedMessageReachesEveryActivityWithOneTableAfterThePump) {
    ActivityWorld world;
    LuaScriptWorldService::Scoped installed(world);
    // The class metatable must exist before the script side handles ISimable values. The call
    // leaves it on the stack, hence the pop before the height is measured.
    LuaNewClassMetatable(L, "ISimable");
    lua_pop(L, 1);
    TestSimable racer;
    FakeActivity first{1, {{kFinished, {"h_0000000A"}}}};
    FakeActivity second{2, {{kFinished, {"h_0000000B"}}}};
    office->Subscribe(kFinished, first.Key());
    office->Subscribe(kFinished, second.Key());
    const int top = lua_gettop(L);

    ScriptPostsFinished(racer, 4);
    EXPECT_TRUE(world.served.empty()); // posted, not delivered while the script runs
    EventSys::PumpQueue(EventSys::kGeneralQueue);
    EXPECT_EQ(world.served, (std::vector<int>{1, 2}));
    // A delivery counts as a call in progress, which is what makes a reset asked for inside it
    // wait.
    for (int depth : world.depths)
        EXPECT_GE(depth, 1);
    EXPECT_EQ(runtime->CallDepth(), 0);
    EXPECT_EQ(lua_gettop(L), top); // the payload is gone with the delivery
    EXPECT_EQ(Number("firstReason"), 4);
    EXPECT_EQ(Number("secondReason"), 4);
    EXPECT_EQ(Text("secondSaw"), "first"); // the same table for both
    lua_getglobal(L, "secondRacer");
    EXPECT_TRUE(LuaIsClassValue(L, -1, "ISimable"));
    lua_pop(L, 1);

    // On another port no script handler hears it; on "Gameplay" any target does.
    world.served.clear();
    ScriptPostsFinished(racer, 5, "post_finished_elsewhere");
    EventSys::PumpQueue(EventSys::kGeneralQueue);
    EXPECT_TRUE(world.served.empty());
    Hermes::MNotifyRacerFinished targeted(racer.GetInstanceHandle(), 6);
    targeted.SetTarget(77);
    // Send returns 1 although two activities are served: the port has a single handler for this
    // kind, the office's, which then goes through its own list.
    EXPECT_EQ(targeted.Send(Hermes::Ports::kGameplay), 1);
    EXPECT_EQ(world.served, (std::vector<int>{1, 2}));
    EXPECT_EQ(Number("secondReason"), 6);
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(PostOffice, ADeliveryReachesTheActivitiesListedWhenItStarted) {
    ActivityWorld world;
    LuaScriptWorldService::Scoped installed(world);
    TestSimable racer;
    FakeActivity first{1, {{kFinished, {"h_0000000A"}}}};
    FakeActivity late{3, {{kFinished, {"h_0000000A"}}}};
    office->Subscribe(kFinished, first.Key());
    // The hook subscribes the late activity on both sends. The second time it is already listed,
    // so the list stays {1, 3} and the visits add up to 1, then 1 and 3.
    world.onDeliver = [&](FakeActivity& a) {
        if (a.id == 1) office->Subscribe(kFinished, late.Key());
    };
    Hermes::MNotifyRacerFinished message(racer.GetInstanceHandle(), 1);
    message.Send(Hermes::Ports::kGameplay);
    EXPECT_EQ(world.served, (std::vector<int>{1}));
    message.Send(Hermes::Ports::kGameplay);
    EXPECT_EQ(world.served, (std::vector<int>{1, 1, 3}));
}

TEST_F(PostOffice, HandlersWhoseConditionsFailPushNothing) {
    ActivityWorld world;
    LuaScriptWorldService::Scoped installed(world);
    TestSimable racer;
    FakeActivity first{1, {{kFinished, {"h_0000000A"}}}};
    first.conditionsHold = false;
    office->Subscribe(kFinished, first.Key());
    // lua_gettop cannot return -1, so the check below also fails if the hook never runs.
    int topSeen = -1;
    world.onDeliver = [&](FakeActivity&) { topSeen = lua_gettop(L); };
    const int top = lua_gettop(L);
    Hermes::MNotifyRacerFinished(racer.GetInstanceHandle(), 1).Send(Hermes::Ports::kGameplay);
    EXPECT_EQ(world.served, (std::vector<int>{1}));
    // Equal heights show that the payload is not on the stack until the activity calls
    // PushMessage.
    EXPECT_EQ(topSeen, top);
    EXPECT_EQ(Number("firstReason"), 0); // never ran
}

TEST_F(PostOffice, AResetAskedForDuringADeliveryWaitsForItsEnd) {
    ActivityWorld world;
    LuaScriptWorldService::Scoped installed(world);
    TestSimable racer;
    FakeActivity first{1, {{kFinished, {"h_0000000A"}}}};
    FakeActivity second{2, {{kFinished, {"h_0000000B"}}}};
    office->Subscribe(kFinished, first.Key());
    office->Subscribe(kFinished, second.Key());
    const uint32_t imageLength = runtime->ImageLength();
    uint32_t usedInside = 0;
    world.onDeliver = [&](FakeActivity& a) {
        if (a.id == 1) {
            // Asked for on the first visit, before either handler has run. Restoring the heap here
            // would remove the functions both still need.
            runtime->RequestReset();
            usedInside = runtime->Used();
        }
    };
    Hermes::MNotifyRacerFinished(racer.GetInstanceHandle(), 9).Send(Hermes::Ports::kGameplay);
    EXPECT_GT(usedInside, imageLength); // untouched while the delivery ran
    EXPECT_EQ(world.served, (std::vector<int>{1, 2}));
    // By the time Send returns the reset has been carried out, and the heap is back to exactly the
    // saved image.
    EXPECT_EQ(runtime->Used(), imageLength);
    EXPECT_FALSE(runtime->ResetPending());
    lua_getglobal(L, "h_0000000A"); // the chunk's functions went with the heap
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

TEST_F(PostOffice, AMessageRaisedByAHandlerIsQueuedNotDeliveredAtOnce) {
    ActivityWorld world;
    LuaScriptWorldService::Scoped installed(world);
    FakeActivity poster{1, {{kCountdown, {"h_0000000C"}}}};
    office->Subscribe(kCountdown, poster.Key());
    Hermes::Message(UCrc32(kCountdown), 16).Post(Hermes::Ports::kGameplay);
    // One pump handles both messages: the handler posts the second while the first is being
    // served, and the queue is worked until that one is delivered too.
    EventSys::PumpQueue(EventSys::kGeneralQueue);
    // The sender hears its own message, after its handler has returned: the
    // second delivery is not nested in the first.
    EXPECT_EQ(world.served, (std::vector<int>{1, 1}));
    EXPECT_EQ(world.depths, (std::vector<int>{1, 1}));
}

TEST_F(PostOffice, AStateChangeDeliversItsKindWithoutPayload) {
    ActivityWorld world;
    LuaScriptWorldService::Scoped installed(world);
    FakeActivity activity{1, {{HashString32("MStateEnter"), {"h_0000000A"}}}};
    const int top = lua_gettop(L);
    // No subscription is needed, as the key is handed over directly. The handler gets nil where a
    // message table would be.
    LuaDeliverKind(activity.Key(), HashString32("MStateEnter"));
    EXPECT_EQ(world.served, (std::vector<int>{1}));
    lua_getglobal(L, "firstPayloadIsNil");
    // An unset global would read as false, so this also proves that the handler ran.
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(runtime->CallDepth(), 0);
}

// Activities whose handlers load their chunk on first use and again after a
// heap restore has taken it.
class LoadingWorld final : public LuaScriptWorld {
public:
    struct Activity {
        const char* function;
        // Plain or compressed; LuaLoadChunk is given both in the same way.
        std::string chunk;
        int loads = 0;
    };
    void CloseActivitiesForReset(lua_State*) override { ++closed; }
    void ResetLoadedHandlers() override {}
    GRuntimeInstance* FindInstanceByKey(uint32_t) override { return nullptr; }
    void Deliver(GActivity* key, IMessageFilterContext& context) override {
        auto* activity = reinterpret_cast<Activity*>(key);
        lua_State* L = context.GetLuaState();
        const int payload = context.PushMessage();
        const int top = lua_gettop(L);
        lua_getglobal(L, activity->function);
        // A missing function means the chunk was never loaded or a heap restore took it. Loading
        // defines the global, so it is looked up again afterwards.
        if (!lua_isfunction(L, -1)) {
            lua_pop(L, 1);
            ++activity->loads;
            ASSERT_EQ(LuaLoadChunk(L, activity->chunk.data(), activity->chunk.size(), "Handler"), 0);
            lua_getglobal(L, activity->function);
        }
        lua_pushlightuserdata(L, activity);
        lua_pushvalue(L, payload);
        // The activity's address is the registry key of its table. Light userdata compares by
        // address, so each activity gets its own table without a name.
        lua_pushlightuserdata(L, activity);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlightuserdata(L, activity);
            // lua_rawset consumes the key and this copy, which leaves the new table in place as
            // the third argument.
            lua_pushvalue(L, -2);
            lua_rawset(L, LUA_REGISTRYINDEX);
        }
        lua_call(L, 3, 0);
        lua_settop(L, top);
        tops.push_back(lua_gettop(L));
    }
    int closed = 0;
    std::vector<int> tops;
};

TEST(PostOfficeWorld, HandlersFromPlainAndCompressedChunksShareOneDeliveryAndReloadAfterAReset) {
    Hermes::ResetPorts();
    EventSys::InitQueues();
    const std::string plain = CompileScriptFile("second_handler.lua");
    // The buffer starts at the worst-case size and is then cut to the length CompressBlock
    // returns.
    std::string packed(CompressBound(plain.size()), '\0');
    packed.resize(CompressBlock(plain.data(), plain.size(), packed.data()));
    // The world and both activities are declared outside the inner block so that they outlive the
    // scripts, whose office holds the activities' addresses.
    LoadingWorld world;
    LuaScriptWorldService::Scoped installed(world);
    LoadingWorld::Activity first{"h_00000011", CompileScriptFile("first_handler.lua")};
    LoadingWorld::Activity second{"h_00000012", packed};
    {
        LuaGameplayScripts scripts;
        scripts.Start(102400);
        LuaRuntime& runtime = *scripts.Runtime();
        // L is used again after the heap restore below, so the restore must leave the state at the
        // same address.
        lua_State* L = runtime.State();
        scripts.PostOffice()->Subscribe(kFinished, reinterpret_cast<GActivity*>(&first));
        scripts.PostOffice()->Subscribe(kFinished, reinterpret_cast<GActivity*>(&second));
        // Returns the reason as a handler stored it in a global, so deliver(3) == 3 checks the
        // whole way from post to script. A null racer is enough here.
        auto deliver = [&](int reason) {
            Hermes::MNotifyRacerFinished(nullptr, reason).Post(Hermes::Ports::kGameplay);
            EventSys::PumpQueue(EventSys::kGeneralQueue);
            lua_getglobal(L, "seenReason");
            const double seen = lua_tonumber(L, -1);
            lua_pop(L, 1);
            return seen;
        };
        auto global = [&](const char* name) {
            lua_getglobal(L, name);
            const double v = lua_tonumber(L, -1);
            lua_pop(L, 1);
            return v;
        };

        EXPECT_EQ(deliver(3), 3);
        EXPECT_EQ(global("seenFirst"), 1); // the first handler's write, seen by the second
        EXPECT_EQ(deliver(5), 5);
        EXPECT_EQ(global("seenFirst"), 2);
        EXPECT_EQ(first.loads, 1);
        EXPECT_EQ(second.loads, 1);

        // Lua.ResetHeap inside the first handler: the second still runs in the
        // same delivery, then the heap goes back to its image.
        Hermes::MNotifyRacerFinished(nullptr, 99).Post(Hermes::Ports::kGameplay);
        EventSys::PumpQueue(EventSys::kGeneralQueue);
        EXPECT_EQ(runtime.Used(), runtime.ImageLength());
        // Two handlers in each of three deliveries (3, 5 and 99) make 6, so the second handler did
        // run after the first had asked for the reset.
        EXPECT_EQ(world.tops.size(), 6u);
        EXPECT_EQ(world.closed, 1);
        lua_getglobal(L, "h_00000011");
        EXPECT_TRUE(lua_isnil(L, -1));
        lua_pop(L, 1);

        // The chunks load again and the activities start over.
        EXPECT_EQ(deliver(6), 6);
        // The count is back at 1 instead of going on from the earlier deliveries, because the
        // activity tables lived in the registry and went with the heap.
        EXPECT_EQ(global("seenFirst"), 1);
        EXPECT_EQ(first.loads, 2);
        EXPECT_EQ(second.loads, 2);
        for (int top : world.tops)
            EXPECT_EQ(top, 1); // the payload alone stays while the delivery lasts
        EXPECT_EQ(lua_gettop(L), 0);
    }
    Hermes::ResetPorts();
    EventSys::InitQueues();
}

} // namespace
