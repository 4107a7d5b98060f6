#pragma once
// A numbered pool over a heap block for tests that need memory they can
// exhaust or measure.
#include "core/MemoryPool.h"

#include <gtest/gtest.h>

#include <cstdlib>

class TestPool {
public:
    explicit TestPool(int size, const char* name = "TestPool") : mSize(size) {
        mBlock = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
        mNumber = FindFreePoolNumber();
        if (mNumber < 0 || !InitPool(mNumber, mBlock, size, name)) ADD_FAILURE() << "no pool for the test";
    }
    // Destroys the pool (ending the program if blocks remain in it).
    void Destroy() {
        if (mNumber >= 0) DestroyPool(mNumber);
        mNumber = -1;
    }
    int Number() const { return mNumber; }
    unsigned Flags() const { return static_cast<unsigned>(mNumber); }
    char* Block() const { return mBlock; }
    int Size() const { return mSize; }

private:
    char* mBlock;
    int mSize;
    int mNumber;
};
