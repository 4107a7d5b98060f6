/*
 * Checks when scheduled tasks run, in what order, with which dt, and what becomes of handles and
 * slots as tasks come and go. Most tests need no simulation: Tick opens a tick and then runs the
 * lists from 0 upward, as one step would. The tasks record their runs, and the tests compare those
 * records with the ticks expected. The scheduler and Log are shared state, so tests that compare
 * Log clear it first.
 */
#include "SimTestUtil.h"

#include "game/sim/SimObject.h"

#include <cmath>
#include <limits>
#include <memory>

namespace {

constexpr float kDt = Sim::kStepTime;

// One scheduler tick run by hand: every list in order.
void Tick(float dt = kDt) {
    // Must come before the lists run: this call drops the tasks that were unscheduled earlier and
    // makes their slots usable again.
    Sim::BeginTaskTick();
    for (unsigned list = 0; list < Sim::kNumTaskLists; ++list)
        Sim::RunTaskList(list, dt);
}

struct RateCase {
    float rate;
    float offset;
    Sim::TaskMode mode;
    std::vector<int> runTicks; // 1-based ticks on which the task runs, within 20 ticks
    // In rate mode this is the step divided by the rate, even for a run that comes early: rate 0.5
    // with offset 0.5 gets two steps' worth on tick 1. In elapsed mode it is the time that really
    // passed, so rate 4 gets one step and not a quarter.
    float dt;                  // the dt it gets on each run
};

TEST_F(SimTest, TasksRunAtTheirRate) {
    // The ticks can be worked out with a phase that starts at the offset, grows by the rate each
    // tick, and runs the task on reaching 1, keeping just the fraction. Rate 0.5 with offset 7.25
    // gives 7.75 on tick 1 and leaves 0.75, then 1.25 on tick 2 and leaves 0.25, then 0.75 on tick
    // 3 and 1.25 on tick 4: runs on 1, 2 and 4.
    const RateCase cases[] = {
        {1.0f, 0.0f, Sim::TASK_MODE_RATE, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, kDt},
        {0.1f, 0.0f, Sim::TASK_MODE_RATE, {10, 20}, kDt / 0.1f},
        {0.25f, 0.0f, Sim::TASK_MODE_RATE, {4, 8, 12, 16, 20}, kDt / 0.25f},
        {0.25f, 0.0f, Sim::TASK_MODE_ELAPSED, {4, 8, 12, 16, 20}, 4 * kDt},
        {0.5f, 0.5f, Sim::TASK_MODE_RATE, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}, kDt / 0.5f},
        {0.1f, -3.0f, Sim::TASK_MODE_RATE, {10, 20}, kDt / 0.1f},      // offset clamped to 0
        {4.0f, 0.0f, Sim::TASK_MODE_ELAPSED, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
         kDt},                                                         // at most once a tick
        {0.5f, 7.25f, Sim::TASK_MODE_RATE, {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}, kDt / 0.5f}, // no burst
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rate " << c.rate << " offset " << c.offset << " mode " << c.mode);
        // Each case's task dies at the end of its loop pass while still scheduled. The reset
        // removes it before a tick could call the dead object.
        Sim::ResetScheduler();
        struct Counter : Sim::ITaskable {
            int tick = 0;
            std::vector<int> runs;
            std::vector<float> dts;
            void OnTask(Sim::HSIMTASK, float dt) override {
                runs.push_back(tick);
                dts.push_back(dt);
            }
        } task;
        ASSERT_NE(Sim::ScheduleTask(&task, 4, c.rate, c.offset, c.mode), nullptr);
        for (task.tick = 1; task.tick <= 20; ++task.tick)
            Tick();
        EXPECT_EQ(task.runs, c.runTicks);
        for (float dt : task.dts)
            EXPECT_NEAR(dt, c.dt, 1e-5f);
    }
}

TEST_F(SimTest, RateOfOneTenthRunsEveryTenthStepOverALongRun) {
    struct Counter : Sim::ITaskable {
        int tick = 0, runs = 0, wrong = 0;
        void OnTask(Sim::HSIMTASK, float) override {
            ++runs;
            // 0.1 has no exact binary form, so a plain running sum would drift. Checking each run
            // against a multiple of ten catches a single slip that the total of 36000 / 10 = 3600
            // could hide.
            if (tick % 10 != 0) ++wrong;
        }
    } task;
    Sim::ScheduleTask(&task, 4, 0.1f);
    for (task.tick = 1; task.tick <= 36000; ++task.tick) // ten minutes of steps
        Tick();
    EXPECT_EQ(task.runs, 3600);
    EXPECT_EQ(task.wrong, 0);
}

TEST_F(SimTest, ListsRunInOrderAndTasksInScheduleOrder) {
    Log().clear();
    LoggingTask a("4a"), b("3a"), c("11"), d("3b"), e("4b"), f("0");
    // Scheduled out of list order and with lists 3 and 4 interleaved, so the expected log needs
    // both rules: lists by number, and schedule order within a list.
    for (auto [task, list] : {std::pair{&a, 4u}, {&b, 3u}, {&c, 11u}, {&d, 3u}, {&e, 4u}, {&f, 0u}})
        ASSERT_NE(Sim::ScheduleTask(task, list, 1.0f), nullptr);
    Tick();
    EXPECT_EQ(Log(), (std::vector<std::string>{"0", "3a", "3b", "4a", "4b", "11"}));
}

TEST_F(SimTest, RefusesBadArguments) {
    LoggingTask t("t");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Sim::ScheduleTask(nullptr, 4, 1.0f), nullptr);
    EXPECT_EQ(Sim::ScheduleTask(&t, Sim::kNumTaskLists, 1.0f), nullptr);
    EXPECT_EQ(Sim::ScheduleTask(&t, 4, 0.0f), nullptr);
    EXPECT_EQ(Sim::ScheduleTask(&t, 4, -1.0f), nullptr);
    // NaN needs a case of its own because it compares false with everything, so a plain test for
    // rate <= 0 would let it through.
    EXPECT_EQ(Sim::ScheduleTask(&t, 4, nan), nullptr);
    EXPECT_EQ(Sim::ScheduleTask(&t, 4, 1.0f, 0.0f, static_cast<Sim::TaskMode>(2)), nullptr);
    EXPECT_EQ(Sim::CountTasks(), 0u);
    EXPECT_FALSE(Sim::UnscheduleTask(nullptr));
    EXPECT_FALSE(Sim::SetTaskRate(nullptr, 1.0f));
    // A NaN offset is taken as 0.
    Sim::HSIMTASK h = Sim::ScheduleTask(&t, 4, 0.5f, nan);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(Sim::SetTaskRate(h, 0.0f));
    Tick();
    Tick();
    // Rate 0.5 from offset 0 runs on the second tick only, so two ticks give one run. It also
    // shows that the refused rate of 0 left the old rate in force.
    EXPECT_EQ(t.dts.size(), 1u);
}

TEST_F(SimTest, TaskLimitRefusesCleanlyAndSlotsComeBackAfterTheNextTick) {
    LoggingTask t("t");
    std::vector<Sim::HSIMTASK> handles;
    for (unsigned i = 0; i < Sim::kMaxTasks; ++i) {
        // One object fills all the slots: a handle stands for one scheduling, not for the task
        // object, so the same object may be scheduled many times.
        Sim::HSIMTASK h = Sim::ScheduleTask(&t, i % Sim::kNumTaskLists, 1.0f);
        ASSERT_NE(h, nullptr) << i;
        handles.push_back(h);
    }
    EXPECT_EQ(Sim::ScheduleTask(&t, 4, 1.0f), nullptr);
    EXPECT_EQ(Sim::CountTasks(), Sim::kMaxTasks);

    // An unscheduled task still holds its slot until the next tick drops it.
    ASSERT_TRUE(Sim::UnscheduleTask(handles[7]));
    EXPECT_FALSE(Sim::UnscheduleTask(handles[7]));
    EXPECT_FALSE(Sim::IsTaskScheduled(handles[7]));
    EXPECT_EQ(Sim::ScheduleTask(&t, 4, 1.0f), nullptr);
    Tick();
    EXPECT_EQ(t.dts.size(), Sim::kMaxTasks - 1); // the removed one never ran
    Sim::HSIMTASK again = Sim::ScheduleTask(&t, 4, 1.0f);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, handles[7]); // the reused slot has a new handle
    EXPECT_FALSE(Sim::UnscheduleTask(handles[7]));
    EXPECT_TRUE(Sim::IsTaskScheduled(again));
}

TEST_F(SimTest, ChangesDuringATickTakeEffectAsStated) {
    // A task that unschedules a later one of its list and schedules a new one.
    Log().clear();
    LoggingTask later("later"), added("added");
    struct Changer : Sim::ITaskable {
        Sim::HSIMTASK victim = nullptr;
        Sim::ITaskable* add = nullptr;
        void OnTask(Sim::HSIMTASK, float) override {
            Log().push_back("changer");
            // Both pointers are cleared after use, so the changes happen on the first tick only.
            // Otherwise the second tick would schedule the added task again.
            if (victim != nullptr) Sim::UnscheduleTask(victim);
            victim = nullptr;
            if (add != nullptr) Sim::ScheduleTask(add, 4, 1.0f);
            add = nullptr;
        }
    } changer;
    Sim::ScheduleTask(&changer, 4, 1.0f);
    changer.victim = Sim::ScheduleTask(&later, 4, 1.0f);
    changer.add = &added;
    Tick();
    EXPECT_EQ(Log(), (std::vector<std::string>{"changer"})); // removed at once, added waits
    Tick();
    EXPECT_EQ(Log(), (std::vector<std::string>{"changer", "changer", "added"}));
}

TEST_F(SimTest, RateChangesAndPeriods) {
    LoggingTask t("t");
    Sim::HSIMTASK h = Sim::ScheduleTask(&t, 2, 1.0f);
    Tick();
    ASSERT_TRUE(Sim::SetTaskRate(h, Sim::RateFromPeriod(0.25f))); // every 15th tick
    for (int i = 0; i < 30; ++i)
        Tick();
    // One run at rate 1, then two in the 30 ticks at a rate of (1/60) / 0.25 = 1/15. The dt of the
    // last run is the period itself, 0.25 s.
    EXPECT_EQ(t.dts.size(), 3u);
    EXPECT_NEAR(t.dts.back(), 0.25f, 1e-5f);
    EXPECT_FLOAT_EQ(Sim::RateFromPeriod(0.1f), 1.0f / 6.0f);
    // A period of zero gives the full rate, one run per step, instead of a division by zero.
    EXPECT_FLOAT_EQ(Sim::RateFromPeriod(0.0f), 1.0f);
}

TEST_F(SimTest, ObjectsCountTheirTasksAndDropThemWhenDestroyed) {
    struct Obj : Sim::Object {
        int runs = 0;
        void OnTask(Sim::HSIMTASK, float) override { ++runs; }
    };
    auto obj = std::make_unique<Obj>();
    Sim::HSIMTASK a = obj->AddTask(4, 1.0f);
    Sim::HSIMTASK b = obj->AddTask(10, 0.5f, 0.0f, Sim::TASK_MODE_ELAPSED);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(obj->GetNumTasks(), 2u);
    EXPECT_EQ(obj->AddTask(99, 1.0f), nullptr);
    EXPECT_EQ(obj->GetNumTasks(), 2u);
    Obj other;
    EXPECT_FALSE(other.RemoveTask(a)); // not its task
    Tick();
    Tick();
    // Task a ran on both ticks and task b, at rate 0.5, on the second only: 2 + 1 = 3. Both arrive
    // in the same OnTask.
    EXPECT_EQ(obj->runs, 3);
    EXPECT_TRUE(obj->RemoveTask(a));
    EXPECT_EQ(obj->GetNumTasks(), 1u);
    obj.reset(); // b must not run on a gone object
    Tick();
    Tick();
    EXPECT_EQ(Sim::CountTasks(), 0u);
}

} // namespace
