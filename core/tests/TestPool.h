#pragma once
// A numbered pool over a heap block for tests that need memory they can
// exhaust or measure. The pool is destroyed when the test ends (which ends the
// program if blocks remain in it, so every test proves it gave its blocks
// back) and its block freed, unless the test leaves it to the process.
#include "core/MemoryPool.h"

#include <gtest/gtest.h>

#include <cstdlib>

class TestPool {
public:
    explicit TestPool(int size, const char* name = "TestPool") : mSize(size) {
        mBlock = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
        mNumber = FindFreePoolNumber();
        if (mNumber < 0 || !InitPool(mNumber, mBlock, size, name)) {
            ADD_FAILURE() << "no pool for the test";
            mNumber = -1;
        }
    }
    TestPool(const TestPool&) = delete;
    TestPool& operator=(const TestPool&) = delete;
    ~TestPool() {
        if (mLeftToProcess) return; // the pool table still points into the block
        Destroy();
        std::free(mBlock);
    }

    // Destroys the pool (ending the program if blocks remain in it).
    void Destroy() {
        if (mNumber >= 0) DestroyPool(mNumber);
        mNumber = -1;
    }
    // For allocators that never give their blocks back: the pool and its
    // block stay for the rest of the process.
    void LeaveToProcess() { mLeftToProcess = true; }

    int Number() const { return mNumber; }
    unsigned Flags() const { return static_cast<unsigned>(mNumber); }
    char* Block() const { return mBlock; }
    int Size() const { return mSize; }

private:
    char* mBlock;
    int mSize;
    int mNumber;
    bool mLeftToProcess = false;
};
