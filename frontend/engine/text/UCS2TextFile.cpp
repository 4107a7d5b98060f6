/*
 * Holds a whole UCS-2 file in one owned array and serves it as zero-terminated lines. Loading
 * turns line ends into terminators, Wrap can add more of them in place, and FirstLine and NextLine
 * then walk the pieces through mCurrent. The returned pointers lie inside the array and die with
 * the next load.
 */
#include "frontend/engine/text/UCS2TextFile.h"

#include "core/MemoryPool.h"
#include "files/bFile.h"

#include <cstring>

UCS2TextFile::~UCS2TextFile() {
    Release();
}

void UCS2TextFile::Release() {
    delete[] mChars;
    mChars = nullptr;
    mCount = 0;
    mCurrent = 0;
}

bool UCS2TextFile::Load(const char* name) {
    int size = 0;
    void* bytes = bLoadFile(name, &size, 0);
    const bool ok = bytes != nullptr && LoadFromMemory(bytes, static_cast<uint32_t>(size));
    // LoadFromMemory makes its own copy, so the file's bytes are released whether or not it
    // succeeded.
    PoolFree(bytes);
    return ok;
}

bool UCS2TextFile::LoadFromMemory(const void* bytes, uint32_t size) {
    // Emptied before the checks, so a refused load leaves no old lines behind.
    Release();
    if (bytes == nullptr || size < 2 || size % 2 != 0) return false;
    mCount = size / 2;
    mChars = new uint16_t[mCount];
    std::memcpy(mChars, bytes, size);
    if (mChars[0] == 0xFFFE)
        for (uint32_t i = 0; i < mCount; ++i)
            mChars[i] = static_cast<uint16_t>((mChars[i] << 8) | (mChars[i] >> 8));
    for (uint32_t i = 0; i < mCount; ++i)
        if (mChars[i] == '\r' || mChars[i] == '\n') mChars[i] = 0;
    mChars[mCount - 1] = 0;
    return true;
}

const uint16_t* UCS2TextFile::FirstLine() {
    if (mChars == nullptr) return nullptr;
    mCurrent = mChars[0] == 0xFEFF ? 1 : 0;
    return mCurrent < mCount ? mChars + mCurrent : nullptr;
}

const uint16_t* UCS2TextFile::NextLine() {
    if (mChars == nullptr) return nullptr;
    uint32_t i = mCurrent;
    while (i < mCount && mChars[i] != 0)
        ++i;
    while (i < mCount && mChars[i] == 0)
        ++i;
    // The forced terminator ends the file: nothing lies past it.
    if (i >= mCount) return nullptr;
    // Moved only when a line was found, so calls at the end keep returning null.
    mCurrent = i;
    return mChars + i;
}

void UCS2TextFile::Wrap(uint32_t width) {
    uint32_t lineStart = 0;
    for (uint32_t i = 0; i < mCount; ++i) {
        if (mChars[i] == 0) {
            lineStart = i + 1;
            continue;
        }
        // With width 5, "hello big world" is cut after "hello" (5 reached) but not after "big"
        // (3).
        if (mChars[i] != ' ' || i == lineStart || mChars[i - 1] == ' ' || i - lineStart < width) continue;
        while (i < mCount && mChars[i] == ' ')
            mChars[i++] = 0;
        lineStart = i;
        // Offsets the loop's increment, so the first character of the new piece is examined too.
        --i;
    }
}
