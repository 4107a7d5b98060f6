/*
 * Drives a stream queue without a playing voice: blocks go in by Submit, and Take hands them out
 * channel by channel. A block that its channels have finished with is not returned at once; it
 * becomes an event, and TamselDeliverQueueEvents later calls the release callback. The tests
 * therefore deliver by hand and look at what arrived in between. Block addresses are small made-up
 * numbers that serve as labels and are not read through.
 */
#include "audio/codecs/legacy/TamselMixer.h"
#include "audio/codecs/legacy/TamselQueue.h"
#include "audio/codecs/legacy/TamselSystem.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Seen {
    std::vector<uintptr_t> released;
    std::vector<uint32_t> positions;
};

// Records the address as a number, since the made-up pointers can be compared but not followed.
void OnRelease(void* data, void* user) {
    static_cast<Seen*>(user)->released.push_back(reinterpret_cast<uintptr_t>(data));
}
void OnPosition(int32_t, uint32_t data, void* user) {
    static_cast<Seen*>(user)->positions.push_back(data);
}

class TamselQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (TamselIsRunning()) TamselStop();
        ASSERT_EQ(TamselStart(), 0);
    }
    void TearDown() override {
        if (TamselIsRunning()) TamselStop();
    }
    // A queue of `entries` ring entries in `memory`.
    int Register(std::vector<uint8_t>& memory, int entries) {
        // A ring entry takes 32 bytes after the fixed part, so the memory size alone sets the
        // ring's capacity.
        memory.assign(kTamselQueueRingOffset + 32u * uint32_t(entries), 0);
        return TamselRegisterStreamQueue(OnRelease, OnPosition, &seen, memory.data(),
                                         uint32_t(memory.size()));
    }
    // Returns the block's number or a negative error. A channel address of 0 means that the block
    // has no data for that channel.
    int Submit(int queue, uint32_t countWord, uintptr_t ch0, uintptr_t ch1 = 0) {
        TamselQueueBlock block = {};
        block.countWord = countWord;
        block.data[0] = reinterpret_cast<uint8_t*>(ch0);
        block.data[1] = reinterpret_cast<uint8_t*>(ch1);
        return TamselQueueSubmit(queue, &block);
    }
    // Drops the counts and gives the address as a number; 0 means an empty queue and the all-ones
    // value a block without data for this channel.
    uintptr_t Take(int queue, int channel) {
        uint32_t count = 0, continuation = 0;
        return reinterpret_cast<uintptr_t>(TamselQueueTake(queue, channel, &count, &continuation));
    }
    Seen seen;
};

TEST_F(TamselQueueTest, ARingOfCapacityCHoldsCMinusOneBlocks) {
    std::vector<uint8_t> memory;
    const int q = Register(memory, 4);
    ASSERT_GE(q, 0);
    // No voice is attached to set the channel count, and a block's release depends on it, so the
    // tests fill it in.
    TamselQueueAt(q)->channelCount = 1;
    EXPECT_EQ(TamselQueueAt(q)->voiceHandle, -1);
    EXPECT_EQ(TamselQueueFreeEntries(q), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Submit(q, 100, 0x1000 + i), i);
    // The ring has four entries and holds three blocks; the fourth submit is refused with -13 and
    // leaves the total at 300.
    EXPECT_EQ(Submit(q, 100, 0x2000), -13);
    EXPECT_EQ(TamselQueueFreeEntries(q), 0);
    EXPECT_EQ(TamselQueueSampleTotal(q), 300);

    // Continuation and counts come back apart.
    uint32_t count = 0, continuation = 0;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(TamselQueueTake(q, 0, &count, &continuation)), 0x1000u);
    EXPECT_EQ(count, 100u);
    EXPECT_EQ(continuation, 0u);
    // The flag and the length share one word. One take by the only channel has made room, so this
    // block goes in as number 3.
    EXPECT_EQ(Submit(q, kTamselContinuation | 7, 0x3000), 3);
    Take(q, 0);
    Take(q, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(TamselQueueTake(q, 0, &count, &continuation)), 0x3000u);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(continuation, 0xFFFFFFFFu);
    EXPECT_EQ(TamselQueueTake(q, 0, &count, &continuation), nullptr) << "nothing left";
    // 3 x 100 + 7 = 307: taking blocks does not lower the total. The report of 300 below leaves
    // the 7.
    EXPECT_EQ(TamselQueueSampleTotal(q), 307) << "completed samples stay until they are reported played";
    TamselQueueReport(q, 300);
    EXPECT_EQ(TamselQueueSampleTotal(q), 7);
}

TEST_F(TamselQueueTest, ABlockGoesBackAtTheFirstTakeAfterEveryChannelHasTakenIt) {
    std::vector<uint8_t> memory;
    const int q = Register(memory, 8);
    ASSERT_GE(q, 0);
    TamselQueueAt(q)->channelCount = 2;
    // Block i has address 0x100 x (i + 1) for channel 0 and one more for channel 1, except block
    // 2, which has none for channel 1.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(Submit(q, 10, 0x100 * (i + 1), i == 2 ? 0 : 0x100 * (i + 1) + 1), i);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Take(q, 0), 0x100u * (i + 1));
    TamselDeliverQueueEvents();
    EXPECT_TRUE(seen.released.empty());
    EXPECT_EQ(Take(q, 1), 0x101u);
    TamselDeliverQueueEvents();
    EXPECT_TRUE(seen.released.empty()) << "handed back only at the next take";
    // Block 0 has been taken by both channels, and this take, although it is for block 3, is what
    // queues its release. The callback gets the channel 0 address.
    EXPECT_EQ(Take(q, 0), 0x400u);
    TamselDeliverQueueEvents();
    ASSERT_EQ(seen.released.size(), 1u);
    EXPECT_EQ(seen.released[0], 0x100u);
    EXPECT_EQ(Take(q, 1), 0x201u);
    // The missing data still uses up channel 1's turn in block 2, and this take also releases
    // block 1.
    EXPECT_EQ(Take(q, 1), uintptr_t(-1)) << "no data for channel 1 in block 2";
    TamselDeliverQueueEvents();
    ASSERT_EQ(seen.released.size(), 2u);
    EXPECT_EQ(seen.released[1], 0x200u) << "block 1 waited for channel 1";
}

TEST_F(TamselQueueTest, RegistrationLimitsAndEventRoomReservedForEveryRing) {
    // Room for a single entry would hold no block, given that one entry stays free; the
    // registration fails with -9.
    std::vector<uint8_t> tiny(kTamselQueueRingOffset + 32);
    EXPECT_EQ(TamselRegisterStreamQueue(OnRelease, OnPosition, &seen, tiny.data(), uint32_t(tiny.size())),
              -9);
    // One more than the largest stream count, so the loop is bound to meet a refusal.
    std::vector<std::vector<uint8_t>> memories(kTamselMaxStreams + 1);
    int registered = 0;
    for (auto& m : memories) {
        const int q = Register(m, 30);
        if (q < 0) {
            EXPECT_EQ(q, -9);
            break;
        }
        ++registered;
    }
    TamselConfig c;
    TamselGetConfig(&c);
    EXPECT_EQ(registered, int(c.streamCount));
    EXPECT_GE(TamselQueueEventCapacity(), uint32_t(registered) * 30u);

    // Every block of every ring handed back between two deliveries is kept.
    for (int q = 0; q < registered; ++q) {
        TamselQueueAt(q)->channelCount = 1;
        for (int i = 0; i < 29; ++i)
            ASSERT_GE(Submit(q, 1, 0x10 + i), 0);
        TamselQueueReleaseAll(q);
    }
    EXPECT_EQ(TamselQueueEventCount(), uint32_t(registered) * 29u);
    TamselDeliverQueueEvents();
    EXPECT_EQ(seen.released.size(), size_t(registered) * 29u);
    EXPECT_EQ(TamselQueueEventCount(), 0u);

    EXPECT_EQ(TamselUnregisterStreamQueue(0), 0);
    // A queue that is gone, a negative number and a submit to the freed queue share the error -8.
    EXPECT_EQ(TamselUnregisterStreamQueue(0), -8);
    EXPECT_EQ(TamselUnregisterStreamQueue(-1), -8);
    EXPECT_EQ(Submit(0, 1, 1), -8);
    // The last term is the ring: 30 entries of 32 bytes are 960.
    EXPECT_EQ(TamselStreamMemorySize(1, 30), 672u + 4u * kTamselBusCount + 40u + 960u);
    TamselStop();
    // Once the system is stopped the answer is -10, which sets it apart from a bad queue number.
    EXPECT_EQ(Submit(1, 1, 1), -10);
    EXPECT_EQ(TamselQueueFreeEntries(1), -10);
}

} // namespace
