#pragma once
// The simulation's task scheduler. Tasks live in 18 task lists (0..17); every
// 60 Hz tick runs the lists in order and, within a list, the tasks in the
// order they were scheduled. A task's rate is the share of ticks on which it
// runs (1 = every tick, 0.1 = every tenth tick):
//
// - mode 0: each tick adds the rate to the task's accumulator; when it reaches
//   1 the task runs with the tick's dt divided by the rate;
// - mode 1: the same schedule, but the task gets the time summed since its
//   last run.
//
// The offset seeds the accumulator, so it shifts the first run earlier. At
// most kMaxTasks tasks exist at once; a task that is unscheduled is only
// marked and is dropped (its slot freed) at the start of the next tick.
#include <cstdint>

namespace Sim {

struct HSIMTASK__;
using HSIMTASK = HSIMTASK__*; // 0 is no task

constexpr unsigned kNumTaskLists = 18;
constexpr unsigned kMaxTasks = 1480;
constexpr float kTicksPerSecond = 60.0f;

enum TaskMode : int {
    TASK_MODE_RATE = 0,    // dt / rate on each run
    TASK_MODE_ELAPSED = 1, // time summed since the last run
};

// The per-step work of a simulated object or service.
class ITaskable {
public:
    virtual ~ITaskable() = default;
    virtual void OnTask(HSIMTASK task, float dt) = 0;
};

// Schedules a task in a list (0..17). The rate is clamped to at most 1 (one
// run per tick) and the offset to at least 0. Returns 0, scheduling nothing,
// for a null task, a list out of range, a rate that is not above 0, a mode
// other than 0 and 1, or when kMaxTasks tasks exist. A task scheduled during
// a tick first runs on the next tick.
HSIMTASK ScheduleTask(ITaskable* task, unsigned list, float rate, float offset = 0.0f,
                      TaskMode mode = TASK_MODE_RATE);

// Marks the task removed: it never runs again and its slot is freed at the
// start of the next tick. False for 0, a stale or an unknown handle.
bool UnscheduleTask(HSIMTASK task);

// Changes the rate of a scheduled task (clamped as by ScheduleTask); false for
// an unknown task or a rate that is not above 0.
bool SetTaskRate(HSIMTASK task, float rate);

// The rate of a task that runs once every `seconds` of simulation time (the
// callers that think in periods convert with it); 1 for a period of one tick
// or less.
float RateFromPeriod(float seconds);

// Scheduled tasks, counting those marked removed and not yet dropped.
unsigned CountTasks();
// True while the handle names a task that is scheduled and not removed.
bool IsTaskScheduled(HSIMTASK task);

// Run by the simulation tick: drops removed tasks and opens a new tick.
void BeginTaskTick();
// Run by the task event of a list: runs that list's due tasks with the
// tick's dt. `afterEachTask`, when given, runs after every task that ran
// (the step drains the general event queue there).
void RunTaskList(unsigned list, float dt, void (*afterEachTask)() = nullptr);

// Drops every task (simulation shutdown and tests).
void ResetScheduler();

} // namespace Sim
