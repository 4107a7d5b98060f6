/*
 * Keeps a fixed pool of task slots and ordered lists of slot numbers, and decides on each tick
 * which tasks run. Scheduling takes a slot from the free stack, appends it to a list and returns a
 * handle made from slot and generation, which Find later turns back into the slot. Unscheduling
 * only sets a mark; BeginTaskTick, which has to come before the tick's RunTaskList calls, puts
 * marked slots back on the stack. All of this state sits in one instance, made on first use.
 */
#include "game/sim/Scheduler.h"

#include "core/Console.h"
#include "core/FixedVector.h"

#include <cmath>
#include <cstdint>

namespace Sim {
namespace {

// A handle is (generation << kSlotBits) | (slot + 1): never 0, and a slot
// that is reused gets a new generation, so an old handle finds nothing.
constexpr unsigned kSlotBits = 11;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kGenerationMask = (1u << (32 - kSlotBits)) - 1;
static_assert(kMaxTasks < kSlotMask, "task slots must fit the handle's slot bits");

struct Task {
    ITaskable* task;
    // Above 0 and at most 1; RunTaskList divides by it.
    float rate;
    float accumulator;
    float elapsed;
    uint32_t generation;
    // Value of the tick counter at scheduling, which keeps the task from running in that same
    // tick.
    uint32_t addedTick;
    uint8_t list;
    uint8_t mode;
    bool used;
    bool removed;
};

struct Scheduler {
    Task tasks[kMaxTasks];
    UTL::FixedVector<uint16_t, kMaxTasks> free;
    // Each list has room for every slot and a used slot is in exactly one list, so the append in
    // ScheduleTask cannot meet a full list.
    UTL::FixedVector<uint16_t, kMaxTasks> lists[kNumTaskLists];
    uint32_t tick = 0;
    unsigned used = 0;
    unsigned removedPending = 0;
    bool initialised = false;

    void Init() {
        if (initialised) return;
        initialised = true;
        // Lowest slot first out of the free stack.
        for (unsigned i = kMaxTasks; i-- > 0;)
            free.PushBack(static_cast<uint16_t>(i));
    }
};

Scheduler& Get() {
    static Scheduler s;
    s.Init();
    return s;
}

HSIMTASK MakeHandle(unsigned slot, uint32_t generation) {
    // Slot 5 with generation 3 gives 3 * 2048 + 6 = 6150; Find takes the 6 and the 3 apart again.
    const uint32_t h = ((generation & kGenerationMask) << kSlotBits) | (slot + 1);
    return reinterpret_cast<HSIMTASK>(static_cast<uintptr_t>(h));
}

Task* Find(HSIMTASK handle) {
    const uint32_t h = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
    const uint32_t slotPlusOne = h & kSlotMask;
    if (slotPlusOne == 0 || slotPlusOne > kMaxTasks) return nullptr;
    Task& t = Get().tasks[slotPlusOne - 1];
    if (!t.used || (t.generation & kGenerationMask) != (h >> kSlotBits)) return nullptr;
    return &t;
}

bool ValidRate(float rate) {
    return rate > 0.0f; // false for NaN too
}

float ClampRate(float rate) {
    return rate > 1.0f ? 1.0f : rate;
}

} // namespace

HSIMTASK ScheduleTask(ITaskable* task, unsigned list, float rate, float offset, TaskMode mode) {
    Scheduler& s = Get();
    if (task == nullptr || list >= kNumTaskLists || !ValidRate(rate) ||
        (mode != TASK_MODE_RATE && mode != TASK_MODE_ELAPSED))
        return nullptr;
    if (s.free.IsEmpty()) {
        ConsolePrintf("Sim::ScheduleTask: %u tasks exist, task refused\n", kMaxTasks);
        return nullptr;
    }
    const unsigned slot = s.free[s.free.Size() - 1];
    s.free.PopBack();
    Task& t = s.tasks[slot];
    // Has to be read before the slot is cleared, or the count would restart and old handles would
    // match again.
    const uint32_t generation = t.generation + 1;
    t = Task{};
    t.task = task;
    t.rate = ClampRate(rate);
    // With rate 0.25, an offset of 0.5 gives the first run on the second counted tick instead of
    // the fourth.
    t.accumulator = offset > 0.0f ? offset : 0.0f; // NaN becomes 0
    t.generation = generation;
    t.addedTick = s.tick;
    t.list = static_cast<uint8_t>(list);
    t.mode = static_cast<uint8_t>(mode);
    t.used = true;
    s.lists[list].PushBack(static_cast<uint16_t>(slot));
    ++s.used;
    return MakeHandle(slot, generation);
}

bool UnscheduleTask(HSIMTASK handle) {
    Task* t = Find(handle);
    if (t == nullptr || t->removed) return false;
    t->removed = true;
    // Counted once per task, since a second call with the same handle returns above; the count
    // lets BeginTaskTick skip its walk when nothing was removed.
    ++Get().removedPending;
    return true;
}

bool SetTaskRate(HSIMTASK handle, float rate) {
    Task* t = Find(handle);
    if (t == nullptr || t->removed || !ValidRate(rate)) return false;
    t->rate = ClampRate(rate);
    return true;
}

float RateFromPeriod(float seconds) {
    const float ticks = seconds * kTicksPerSecond;
    // A period of 0.5 s is 30 ticks, so the rate is 1/30. The negated test also sends NaN to 1.
    if (!(ticks > 1.0f)) return 1.0f;
    return 1.0f / ticks;
}

unsigned CountTasks() {
    return Get().used;
}

bool IsTaskScheduled(HSIMTASK handle) {
    const Task* t = Find(handle);
    return t != nullptr && !t->removed;
}

void BeginTaskTick() {
    Scheduler& s = Get();
    ++s.tick;
    if (s.removedPending == 0) return;
    for (auto& list : s.lists) {
        unsigned kept = 0;
        for (unsigned i = 0; i < list.Size(); ++i) {
            const uint16_t slot = list[i];
            Task& t = s.tasks[slot];
            if (t.removed) {
                t.used = false;
                t.removed = false;
                t.task = nullptr;
                s.free.PushBack(slot);
                --s.used;
            } else {
                // Closes the gaps in place and keeps the running order; kept never passes i, so no
                // unread entry is overwritten.
                list[kept++] = slot;
            }
        }
        while (list.Size() > kept)
            list.PopBack();
    }
    s.removedPending = 0;
}

void RunTaskList(unsigned list, float dt, void (*afterEachTask)()) {
    if (list >= kNumTaskLists) return;
    Scheduler& s = Get();
    // Tasks scheduled meanwhile are appended; they wait for the next tick.
    for (unsigned i = 0; i < s.lists[list].Size(); ++i) {
        const uint16_t slot = s.lists[list][i];
        Task& t = s.tasks[slot];
        // A task unscheduled earlier in this tick is still in the list, so the mark has to be
        // tested here.
        if (!t.used || t.removed || t.addedTick == s.tick) continue;
        t.elapsed += dt;
        t.accumulator += t.rate;
        if (t.accumulator < 1.0f) continue;
        // The surplus is carried over: at rate 0.375 the runs come after 3, 3 and 2 ticks, three
        // runs in eight ticks.
        t.accumulator -= 1.0f;
        // An offset of a whole tick or more only moves the phase.
        if (t.accumulator >= 1.0f) t.accumulator -= std::floor(t.accumulator);
        // At rate 0.25 and a dt of 1/60 s, rate mode passes 4/60 s on each run, even when an
        // offset made the first run come early; elapsed mode passes the time really summed.
        const float stepDt = t.mode == TASK_MODE_ELAPSED ? t.elapsed : dt / t.rate;
        t.elapsed = 0.0f;
        t.task->OnTask(MakeHandle(slot, t.generation), stepDt);
        if (afterEachTask != nullptr) afterEachTask();
    }
}

void ResetScheduler() {
    Scheduler& s = Get();
    for (auto& list : s.lists)
        list.Clear();
    s.free.Clear();
    // Filled from the highest slot down, as in Init, so slot 0 is handed out first. Generations
    // are kept, not zeroed.
    for (unsigned i = kMaxTasks; i-- > 0;) {
        Task& t = s.tasks[i];
        if (t.used) t.generation += 1; // old handles find nothing
        t.used = false;
        t.removed = false;
        t.task = nullptr;
        s.free.PushBack(static_cast<uint16_t>(i));
    }
    s.used = 0;
    s.removedPending = 0;
}

} // namespace Sim
