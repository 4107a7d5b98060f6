#pragma once
// The sub-layers that belong to the data-access layer itself: the template
// layer, the pause-state layer and the two command queues.

#include <cstddef>
#include <deque>
#include <new>

#include "frontend/dal/DALInterface.h"

// Serves id 0 as the float 0.0; nothing else.
class DALTemplate : public DALInterface {
public:
    bool GetFloat(DALDataId id, float* out, int a, int b, int c) override;
};

// Holds no data: every id answers false. Pause requests are kept elsewhere.
class DALPauseStates : public DALInterface {};

// Queue of pending commands that complete later. Handing a command over only
// queues it (once); finishing cancels it and drops it from the queue. The
// queue never owns the commands.
class DALAsyncInterface : public DALInterface {
public:
    // Held in the memory pools under the label "DALAsync"; null when full.
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* block) noexcept;

    // Appends the command unless it is already queued; true when it is queued.
    bool ExecuteCommand(DLCommandObject* command) override;
    // Cancels the command, queued or not, and removes its first entry.
    void FinishCommand(DLCommandObject* command) override;

    const std::deque<DLCommandObject*>& Queue() const { return mQueue; }

private:
    std::deque<DLCommandObject*> mQueue;
};

// Answers whether the memory-card layer can take tasks now: support switched
// on, the memory-card manager and its interface present, the device layer
// ready. The save subsystem installs it at start-up; without it the layer is
// not ready.
using DALMemcardReadyHook = bool (*)();

// Memory-card task queue. Tasks are heap commands that belong to the queue
// once handed over; one runs at a time, in the order they arrived. A task's
// Execute sets its state to running and starts its step; the step's end is
// reported through FinishCommand, which deletes the task and starts the next.
class DALMemcardTaskInterface : public DALInterface {
public:
    // Held in the memory pools under the label "DALMemcardTaskInterface"; null
    // when full.
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* block) noexcept;

    static void SetReadyHook(DALMemcardReadyHook hook);
    static DALMemcardReadyHook GetReadyHook();
    static bool IsMemcardReady();

    // Queues the task when the memory-card layer is ready (and deletes it when
    // not), then starts the head task if it is not running yet. True when the
    // task was queued.
    bool ExecuteCommand(DLCommandObject* task) override;
    // The head task has ended: deletes it and starts the next one.
    void FinishCommand(DLCommandObject* ignored) override;

    const std::deque<DLCommandObject*>& Queue() const { return mQueue; }

private:
    void RunHead();

    std::deque<DLCommandObject*> mQueue;
    // The task whose Execute is on the stack, and whether its step ended
    // before Execute returned (it is deleted once Execute has returned).
    DLCommandObject* mExecuting = nullptr;
    bool mExecutingFinished = false;
    bool mPumping = false;
};
