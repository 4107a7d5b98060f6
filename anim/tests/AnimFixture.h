#pragma once
// Shared set-up of the animation tests: a fresh library per test, and
// images wrapped in chunks whose payload starts on a 16-byte boundary.
#include "anim/AnimBank.h"
#include "anim/qzgl4/Channels.h"
#include "anim/qzgl4/MemoryPoolManager.h"
#include "anim/writers/AnimImageWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace animtest {

// A chunk in 16-byte-aligned storage: its image starts at the next boundary.
class ChunkBuffer {
public:
    ChunkBuffer(uint32_t id, const AnimWriters::Bytes& image) {
        mSize = 16 + static_cast<uint32_t>(image.size()) + 16;
        mStorage = static_cast<uint8_t*>(std::aligned_alloc(16, (mSize + 15) & ~15u));
        std::memset(mStorage, 0, (mSize + 15) & ~15u);
        mChunk = reinterpret_cast<ChunkHeader*>(mStorage + 8);
        mChunk->id = id;
        mChunk->size = static_cast<uint32_t>(image.size());
        if (!image.empty()) std::memcpy(mStorage + 16, image.data(), image.size());
    }
    ~ChunkBuffer() { std::free(mStorage); }
    ChunkBuffer(const ChunkBuffer&) = delete;
    ChunkBuffer& operator=(const ChunkBuffer&) = delete;
    ChunkHeader* Chunk() { return mChunk; }
    uint8_t* Image() { return mStorage + 16; }
    uint32_t ImageSize() const { return mChunk->size; }

private:
    uint8_t* mStorage;
    uint32_t mSize;
    ChunkHeader* mChunk;
};

class AnimTest : public ::testing::Test {
protected:
    void SetUp() override { QZGL4Anim::StartAnimationLibrary(QZGL4Anim::kAnimationPoolSize); }
    void TearDown() override {
        for (auto& c : mChunks) {
            if (c.second) {
                UnloadBankChunk(c.first->Chunk());
                UnloadSkeletonChunk(c.first->Chunk());
            }
        }
        mChunks.clear();
        QZGL4Anim::StopAnimationLibrary();
    }
    // Loads an image as a bank (or skeleton) chunk; the chunk stays alive
    // until the test ends.
    ChunkBuffer* Load(uint32_t id, const AnimWriters::Bytes& image, int* handled = nullptr) {
        mChunks.emplace_back(std::make_unique<ChunkBuffer>(id, image), false);
        ChunkBuffer* c = mChunks.back().first.get();
        const int h = id == kAnimBankChunk ? LoadBankChunk(c->Chunk()) : LoadSkeletonChunk(c->Chunk());
        mChunks.back().second = h != 0;
        if (handled) *handled = h;
        return c;
    }
    void Unload(ChunkBuffer* c) {
        for (auto& e : mChunks)
            if (e.first.get() == c && e.second) {
                UnloadBankChunk(c->Chunk());
                UnloadSkeletonChunk(c->Chunk());
                e.second = false;
            }
    }
    // A bank image of one named data block built by make.
    template <class Make> AnimWriters::Bytes Bank(const char* name, Make make) {
        AnimWriters::ImageWriter w;
        const uint32_t block = make(w);
        AnimWriters::WriteBank(w, "TestBank", {{name, block}}, 7);
        return w.Finish();
    }
    // Loads a one-block bank and returns the block's data (fixed up).
    template <class Make> uint8_t* LoadBlock(Make make) {
        ChunkBuffer* c = Load(kAnimBankChunk, Bank("A", make));
        CQRVAnimBank* bank = nullptr;
        int index = -1;
        EXPECT_TRUE(FindAnimation(StringHashOf("A"), &bank, &index));
        (void)c;
        return bank != nullptr ? bank->table->GetAnimation(static_cast<uint32_t>(index)) : nullptr;
    }
    static uint32_t StringHashOf(const char* s);

    std::vector<std::pair<std::unique_ptr<ChunkBuffer>, bool>> mChunks;
};

inline void PutU16(AnimWriters::Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutF32(AnimWriters::Bytes& b, float v) {
    uint8_t r[4];
    std::memcpy(r, &v, 4);
    b.insert(b.end(), r, r + 4);
}

} // namespace animtest
