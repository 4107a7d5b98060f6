/*
 * Checks what a frame does, from Sim::Init through its steps, hooks and deferred deletions to
 * Sim::Shutdown. Tasks, events, hooks and destructors write to shared logs, so the order between
 * these different mechanisms can be compared as one list. Steps run only while a simulation
 * exists, so most tests call Init first; it accepts UCrc32(0) but fails for a game name it does
 * not know. Hooks, services and factories are registered globally, and the functions given to them
 * reach their results through static variables.
 */
#include "SimTestUtil.h"

#include "game/sim/Model.h"
#include "game/sim/Player.h"
#include "game/sim/SimObject.h"

#include <cstdio>
#include <memory>

namespace {

struct Logged : EventSys::Event {
    // Keeps only the pointer, so the text must live until the event is processed. The tests pass
    // string literals, which always do.
    explicit Logged(const char* n) : name(n) {}
    void Process() override { Log().push_back(name); }
    const char* name;
};

// Logs with the simulation time it saw.
struct TimedTask : Sim::ITaskable {
    explicit TimedTask(const char* n, const char* post = nullptr) : name(n), posts(post) {}
    void OnTask(Sim::HSIMTASK, float dt) override {
        char text[64];
        // Turns the time into a step number. The added half rounds to the nearest step, so 0.9999
        // prints as 1 and not 0. The first step prints 1, which shows that the time moves forward
        // before the tasks run.
        std::snprintf(text, sizeof text, "%s@%d", name, static_cast<int>(Sim::GetTime() * 60.0f + 0.5f));
        Log().push_back(text);
        lastDt = dt;
        // Posted from inside the task, yet processed before the next task of the same list: the
        // log has ai-event between ai and ai2.
        if (posts != nullptr) EventSys::Post<Logged>(EventSys::kGeneralQueue, posts);
    }
    const char* name;
    const char* posts;
    float lastDt = 0.0f;
};

std::vector<std::pair<int, float>>& HookLog() {
    static std::vector<std::pair<int, float>> log;
    return log;
}
// A hook is passed a time and nothing else, so its number is built in as a template argument,
// giving each hook a function of its own.
template <int H> void RecordHook(float t) {
    HookLog().push_back({H, t});
}
// The fold calls SetHook for each number from 0 to NUM_HOOKS - 1. A hook added to the enum is
// therefore recorded at once, and if RunFrame calls it, the expected list must name it too.
template <int... H> void InstallHooks(std::integer_sequence<int, H...>) {
    (Sim::SetHook(static_cast<Sim::Hook>(H), &RecordHook<H>), ...);
}

TEST_F(SimTest, EachStepRunsItsTasksBeforeTheNextStepAndPostedEventsFollowTheirTask) {
    ASSERT_TRUE(Sim::Init(UCrc32(0), Sim::Param{}));
    Log().clear();
    TimedTask ai("ai", "ai-event"), ai2("ai2"), physics("physics");
    // Scheduled first but logged last in each step, because list 4 runs after list 3.
    Sim::ScheduleTask(&physics, 4, 1.0f);
    Sim::ScheduleTask(&ai, 3, 1.0f);
    Sim::ScheduleTask(&ai2, 3, 1.0f);
    Frame(2);
    EXPECT_EQ(Log(), (std::vector<std::string>{"ai@1", "ai-event", "ai2@1", "physics@1", "ai@2", "ai-event",
                                               "ai2@2", "physics@2"}));
    EXPECT_FLOAT_EQ(physics.lastDt, Sim::kStepTime);
    EXPECT_EQ(SimFrameCounter, 2u);
    EXPECT_NEAR(Sim::GetTime(), 2.0f / 60.0f, 1e-6f);
    EXPECT_EQ(EventSys::GetQueue(EventSys::kSimulationQueue)->GetEventCount(), 0u);
}

TEST_F(SimTest, FrameEventsRunInOrderWithTheirTimes) {
    ASSERT_TRUE(Sim::Init(UCrc32(0), Sim::Param{}));
    HookLog().clear();
    InstallHooks(std::make_integer_sequence<int, Sim::NUM_HOOKS>{});
    Sim::RunFrame(3, Sim::kStepTime, 0.05f);
    const float sim = 3 * Sim::kStepTime;
    using P = std::pair<int, float>;
    // Four hooks run once before the steps, six run in each of the three steps, and six run once
    // after them: 4 + 18 + 6 = 28 calls. The hooks inside a step get the time of one step, not of
    // the frame.
    std::vector<P> want = {{Sim::HOOK_CINEMATIC_CAMERA_TICK, 0.05f},
                           {Sim::HOOK_CINEMATIC_MOVER_UPDATE, 0.05f},
                           {Sim::HOOK_WORLD_ANIMATION, 0.05f},
                           {Sim::HOOK_PROP_ANIMATION, 0.05f}};
    for (int step = 0; step < 3; ++step) {
        for (int h : {Sim::HOOK_TRIGGER_UPDATE, Sim::HOOK_OBJECT_TRACKERS, Sim::HOOK_DRAFTERS,
                      Sim::HOOK_TARGETS, Sim::HOOK_SIMPLE_BODY_PASS, Sim::HOOK_COLLISION_PASS})
            want.push_back({h, Sim::kStepTime});
    }
    for (P p : std::vector<P>{{Sim::HOOK_WORLD_UPDATE, sim},
                              {Sim::HOOK_SOUND_UPDATE, sim},
                              {Sim::HOOK_RENDER_UPDATE, 0.05f},
                              {Sim::HOOK_CAMERA_AI, 0.05f},
                              {Sim::HOOK_CAMERA_MOVERS, 0.05f},
                              {Sim::HOOK_CROWD_UPDATE, 0.05f}})
        want.push_back(p);
    // An assertion that ends the test, because the loop below indexes both lists up to the same
    // length.
    ASSERT_EQ(HookLog().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(HookLog()[i].first, want[i].first) << i;
        EXPECT_NEAR(HookLog()[i].second, want[i].second, 1e-6f) << i;
    }

    // Without real time the cinematic hooks are skipped; a zero step runs no task.
    HookLog().clear();
    Sim::RunFrame(0, Sim::kStepTime, 0.0f);
    for (auto [h, t] : HookLog()) {
        EXPECT_NE(h, Sim::HOOK_CINEMATIC_CAMERA_TICK);
        EXPECT_NE(h, Sim::HOOK_TRIGGER_UPDATE);
        EXPECT_EQ(t, 0.0f);
    }
    // Still 3 from the first frame: a frame with no steps leaves the counter alone.
    EXPECT_EQ(SimFrameCounter, 3u);
}

TEST_F(SimTest, CollisionPassFlagIsSetOnlyDuringThePass) {
    ASSERT_TRUE(Sim::Init(UCrc32(0), Sim::Param{}));
    static bool during[2];
    Sim::SetHook(Sim::HOOK_SIMPLE_BODY_PASS, [](float) { during[0] = Sim::IsCollisionPassRunning(); });
    Sim::SetHook(Sim::HOOK_COLLISION_PASS, [](float) { during[1] = Sim::IsCollisionPassRunning(); });
    Frame(1);
    // The simple body pass comes earlier in the same step, and the flag is not yet set there.
    EXPECT_FALSE(during[0]);
    EXPECT_TRUE(during[1]);
    EXPECT_FALSE(Sim::IsCollisionPassRunning());
}

// Objects whose deletion is logged.
struct LogActivity : Sim::Activity {
    LogActivity() : Sim::Activity(0) {}
    ~LogActivity() override { Log().push_back("activity deleted"); }
};
struct LogEntity : Sim::Entity {
    LogEntity() : Sim::Entity(0) {}
    ~LogEntity() override { Log().push_back("entity deleted"); }
};
struct LogModel : Sim::Model {
    LogModel() : Sim::Model(nullptr, nullptr, 0, 0) {}
    ~LogModel() override { Log().push_back("model deleted"); }
};

TEST_F(SimTest, ReleasedObjectsAreDeletedAtTheNextTickBeforeItsTasks) {
    ASSERT_TRUE(Sim::Init(UCrc32(0), Sim::Param{}));
    Log().clear();
    struct Releaser : Sim::ITaskable {
        Sim::Entity* e = new LogEntity;
        Sim::Model* m = new LogModel;
        Sim::Activity* a = new LogActivity;
        void OnTask(Sim::HSIMTASK, float) override {
            Log().push_back("task");
            if (e == nullptr) return;
            // Released in the order entity, model, activity; still alive now.
            EXPECT_TRUE(e->ReleaseGC());
            // A second release of an object already waiting is refused, so it cannot be queued and
            // deleted twice.
            EXPECT_FALSE(e->ReleaseGC());
            m->Release();
            a->Release();
            // Marks the work as done. The task runs again in the last frame, when all three
            // objects are already deleted and must not be touched.
            e = nullptr;
            Log().push_back("released");
        }
    } releaser;
    Sim::ScheduleTask(&releaser, 11, 1.0f);
    Frame(1);
    EXPECT_EQ(Log(), (std::vector<std::string>{"task", "released"}));
    // A zero step collects too; activities, then models, then entities.
    Frame(0);
    EXPECT_EQ(Log(), (std::vector<std::string>{"task", "released", "activity deleted", "model deleted",
                                               "entity deleted"}));
    Frame(1);
    EXPECT_EQ(Log().back(), "task");
}

TEST_F(SimTest, FullCollectorLeavesObjectsOutInsteadOfFailing) {
    std::vector<LogEntity*> entities;
    for (unsigned i = 0; i < Sim::kMaxEntities + 1; ++i)
        entities.push_back(new LogEntity);
    // The last entity is one more than the live list holds, so the collector does not know it and
    // refuses the release. It stays valid and has to be deleted by hand, as the final loop does.
    EXPECT_FALSE(entities.back()->ReleaseGC()); // not in the full live list
    EXPECT_TRUE(entities.front()->ReleaseGC());
    Log().clear();
    Sim::FlushDeferredReleases();
    EXPECT_EQ(Log(), (std::vector<std::string>{"entity deleted"}));
    // Destroyed directly, an object leaves the collector's lists.
    EXPECT_TRUE(entities[1]->ReleaseGC());
    delete entities[1];
    Sim::FlushDeferredReleases();
    // One entry from the first flush and one from the direct delete. A third would mean that the
    // collector still had the entity queued and deleted it again.
    EXPECT_EQ(Log().size(), 2u);
    // Starts at 2 because entities 0 and 1 are already gone, though their old pointers are still
    // in the vector.
    for (size_t i = 2; i < entities.size(); ++i)
        delete entities[i];
}

TEST_F(SimTest, SystemLifecycleServicesAndGameActivity) {
    static std::vector<std::string> calls;
    static Sim::Service first(
        "TestServiceA", [] { calls.push_back("start A"); }, [] { calls.push_back("stop A"); });
    static Sim::Service second(
        "TestServiceB", [] { calls.push_back("start B"); }, [] { calls.push_back("stop B"); });
    calls.clear(); // the services stay registered: other tests' simulations start them too
    static int randomResets = 0;
    // The counter's address only fills the place of the random state and is never read as one. The
    // reset function ignores it and counts its calls.
    Sim::InstallRandom(reinterpret_cast<SimRandom*>(&randomResets), [](SimRandom*) { ++randomResets; });

    struct Game : Sim::Activity {
        Game() : Sim::Activity(0) {}
        static Sim::IActivity* Create(Sim::Param p) {
            // Returns null for any other parameter type, which gives Init a game that is known but
            // refuses to start.
            return p.GetType() == UCrc32("TestGameParams") ? new Game : nullptr;
        }
    };
    static UCOM::Factory<Sim::Param, Sim::IActivity, UCrc32>::Prototype reg(UCrc32("TestGame"),
                                                                            &Game::Create);

    EXPECT_FALSE(Sim::Exists());
    EXPECT_EQ(Sim::GetState(), Sim::STATE_NONE);
    EXPECT_EQ(Sim::GetTimeScale(), 0.0f);
    // An unknown game, or a refused one, leaves no simulation and stops what it started.
    const uint32_t onlyA[] = {UCrc32("TestServiceA").GetValue()};
    // The list of one limits the start to service A, so B does not appear in calls. Init without a
    // list, further down, starts both.
    EXPECT_FALSE(Sim::Init(UCrc32("NoSuchGame"), Sim::Param{}, onlyA, 1));
    EXPECT_FALSE(Sim::Exists());
    EXPECT_EQ(calls, (std::vector<std::string>{"start A", "stop A"}));
    calls.clear();

    int params = 0;
    ASSERT_TRUE(Sim::Init(UCrc32("TestGame"), Sim::Param(UCrc32("TestGameParams"), &params)));
    // Refused because a simulation already exists. The calls checked next show that the attempt
    // neither started a service again nor stopped one.
    EXPECT_FALSE(Sim::Init(UCrc32(0), Sim::Param{}));
    EXPECT_EQ(calls, (std::vector<std::string>{"start A", "start B"}));
    EXPECT_NE(Sim::GetGameActivity(), nullptr);
    EXPECT_EQ(Sim::GetState(), Sim::STATE_LOADING);
    // Holding is refused while the state is still loading; the same call succeeds after Start.
    EXPECT_FALSE(Sim::Hold(true));
    EXPECT_TRUE(Sim::Start());
    EXPECT_EQ(Sim::GetTimeScale(), 1.0f);
    EXPECT_FALSE(Sim::IsGamePaused());
    EXPECT_TRUE(Sim::Hold(true));
    EXPECT_EQ(Sim::GetState(), Sim::STATE_HELD);
    EXPECT_TRUE(Sim::IsGamePaused());
    Sim::SetOnlineGameQuery([] { return true; });
    EXPECT_FALSE(Sim::IsGamePaused()); // online games never pause

    // Compared as a difference, so resets made by the Init calls above do not count.
    const int resetsBefore = randomResets;
    Sim::Shutdown();
    // Services stop in the reverse of their start order, so a later one can still use an earlier
    // one while it stops.
    EXPECT_EQ(calls, (std::vector<std::string>{"start A", "start B", "stop B", "stop A"}));
    EXPECT_FALSE(Sim::Exists());
    EXPECT_EQ(Sim::GetGameActivity(), nullptr);
    EXPECT_EQ(randomResets, resetsBefore + 1);
    Sim::BeginTaskTick(); // its own tasks are gone after the next tick
    EXPECT_EQ(Sim::CountTasks(), 0u);
}

TEST_F(SimTest, PlayerTaskFetchesInputOncePerStepInListOrder) {
    struct Input : UCOM::Object, IInputPlayer {
        // Passing this puts the player on the input list in order of construction, so one is
        // fetched before two.
        explicit Input(const char* n) : IInputPlayer(this), name(n) {}
        void SetInputDisabled(bool) override {}
        bool IsInputDisabled() const override { return false; }
        void FetchInput() override { Log().push_back(name); }
        void ClearInput() override {}
        const char* name;
    };
    Input one("one"), two("two");
    ASSERT_TRUE(Sim::Init(UCrc32(0), Sim::Param{}));
    EXPECT_TRUE(Sim::IsInputEnabled());
    Sim::SetPaused(true);
    EXPECT_FALSE(Sim::IsInputEnabled());
    Log().clear();
    // Pausing turns IsInputEnabled off but does not stop the fetching: two steps with two players
    // give four fetches, and the input clock moves on by two steps.
    Frame(2);
    EXPECT_EQ(Log(), (std::vector<std::string>{"one", "two", "one", "two"}));
    EXPECT_NEAR(Sim::GetInputClock(), 2 * Sim::kStepTime, 1e-6f);
    Sim::Shutdown();
    EXPECT_FALSE(Sim::IsInputEnabled());
}

TEST_F(SimTest, NoSimulationNoSteps) {
    LoggingTask t("t");
    Sim::ScheduleTask(&t, 4, 1.0f);
    // The task is scheduled at full rate and would run on each step, but without Init the three
    // requested steps do not take place.
    Frame(3);
    EXPECT_TRUE(t.dts.empty());
    EXPECT_EQ(SimFrameCounter, 0u);
}

TEST_F(SimTest, ModelTaskUpdatesEveryModelWithTheElapsedTime) {
    struct M : Sim::Model {
        M() : Sim::Model(nullptr, nullptr, 0, 0) {}
        // Adds up the dt of all updates, so the total must match the four steps however they are
        // divided among calls.
        void Update(float dt) override { total += dt; }
        float total = 0.0f;
    };
    auto* m = new M;
    ASSERT_TRUE(Sim::Init(UCrc32(0), Sim::Param{}));
    Frame(4);
    EXPECT_NEAR(m->total, 4 * Sim::kStepTime, 1e-6f);
    // Never released, so the collector has no order to delete it and the test must do so itself.
    delete m;
}

} // namespace
