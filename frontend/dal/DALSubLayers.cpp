#include "frontend/dal/DALSubLayers.h"

#include <algorithm>

#include "core/MemoryPool.h"

bool DALTemplate::GetFloat(DALDataId id, float* out, int, int, int) {
    if (!DALInterface::IsAvailable(id, -1, -1, -1)) {
        return false;
    }
    switch (id) {
    case 0:
        *out = 0.0f;
        return true;
    default:
        return false;
    }
}

void* DALAsyncInterface::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return PoolMallocImpl(static_cast<int>(size), "DALAsync", 0);
}

void DALAsyncInterface::operator delete(void* block) noexcept {
    PoolFree(block);
}

bool DALAsyncInterface::ExecuteCommand(DLCommandObject* command) {
    if (std::find(mQueue.begin(), mQueue.end(), command) == mQueue.end()) {
        mQueue.push_back(command);
    }
    return true;
}

void DALAsyncInterface::FinishCommand(DLCommandObject* command) {
    if (command != nullptr) {
        command->Cancel();
    }
    auto it = std::find(mQueue.begin(), mQueue.end(), command);
    if (it != mQueue.end()) {
        mQueue.erase(it);
    }
}

namespace {
DALMemcardReadyHook gMemcardReadyHook = nullptr;
}

void* DALMemcardTaskInterface::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return PoolMallocImpl(static_cast<int>(size), "DALMemcardTaskInterface", 0);
}

void DALMemcardTaskInterface::operator delete(void* block) noexcept {
    PoolFree(block);
}

void DALMemcardTaskInterface::SetReadyHook(DALMemcardReadyHook hook) {
    gMemcardReadyHook = hook;
}

DALMemcardReadyHook DALMemcardTaskInterface::GetReadyHook() {
    return gMemcardReadyHook;
}

bool DALMemcardTaskInterface::IsMemcardReady() {
    return gMemcardReadyHook != nullptr && gMemcardReadyHook();
}

bool DALMemcardTaskInterface::ExecuteCommand(DLCommandObject* task) {
    bool queued = false;
    if (task != nullptr) {
        if (IsMemcardReady()) {
            mQueue.push_back(task);
            queued = true;
        } else {
            // Nobody else holds the task any more: free it rather than lose it.
            delete task;
        }
    }
    RunHead();
    return queued;
}

void DALMemcardTaskInterface::FinishCommand(DLCommandObject*) {
    if (mQueue.empty()) {
        return;
    }
    if (mExecuting != nullptr && mQueue.front() == mExecuting) {
        // The head ended inside its own Execute: delete it only after Execute
        // has returned, so the task never runs on freed memory.
        mExecutingFinished = true;
        return;
    }
    DLCommandObject* head = mQueue.front();
    mQueue.pop_front();
    delete head;
    RunHead();
}

// Starts head tasks until one is left running. Tasks that end inside their own
// Execute are deleted here and the next is started by the same loop, so a run
// of such tasks does not recurse.
void DALMemcardTaskInterface::RunHead() {
    if (mPumping) {
        return; // the loop below picks up the new state when Execute returns
    }
    mPumping = true;
    while (!mQueue.empty() && IsMemcardReady()) {
        DLCommandObject* head = mQueue.front();
        if (head == nullptr || head->GetState() == DLCommandObject::kStateRunning) {
            break;
        }
        mExecuting = head;
        mExecutingFinished = false;
        head->Execute();
        mExecuting = nullptr;
        if (!mExecutingFinished) {
            break;
        }
        mExecutingFinished = false;
        mQueue.pop_front();
        delete head;
    }
    mPumping = false;
}
