// Audio memory: the allocation rule and its overflow count, the allocators
// handed to the middleware, the shared ramp, and the sound-object handles.
#include "audio/engine/modules/Vrisk.h"
#include "audio/game/AudioMemory.h"
#include "audio/game/SoundHandles.h"
#include "audio/game/tests/support/SoundTestRig.h"
#include "core/MemoryPool.h"
#include "core/SlotPool.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace sound_test {
namespace {

using MemoryTest = SoundSystemTest;

// An audio request that fits the pool's largest free block stays there. One byte more is still
// served, but from outside the pool, and adds one to AudioOverflowCount.
TEST_F(MemoryTest, ExactlyTheLargestFreeSizeStaysInTheAudioPool) {
    Start();
    MemoryPool* audio = GetMemoryPool(AudioPoolNumber);
    const int largest = GetPoolLargestFree(AudioPoolNumber);
    void* over = AudioAlloc(size_t(largest) + 1, "over");
    ASSERT_NE(over, nullptr);
    EXPECT_FALSE(audio->Contains(over));
    EXPECT_EQ(AudioOverflowCount, 1);
    // Blocks from outside the pool go back through the same AudioFree as those inside it, so a
    // caller need not know which kind it holds.
    AudioFree(over);

    void* exact = AudioAlloc(size_t(largest), "exact");
    ASSERT_NE(exact, nullptr);
    EXPECT_TRUE(audio->Contains(exact));
    EXPECT_EQ(AudioOverflowCount, 1);
    // What is left is smaller than the next request: it overflows too.
    const int rest = GetPoolLargestFree(AudioPoolNumber);
    // If the exact block left nothing, rest is 0 and this asks for a single byte, which still
    // cannot fit.
    void* more = AudioAlloc(size_t(rest) + 1, "more");
    EXPECT_FALSE(audio->Contains(more));
    EXPECT_EQ(AudioOverflowCount, 2);
    AudioFree(more);
    AudioFree(exact);
    // The largest free size is back to its starting value, so neither the overflowing requests nor
    // the exact one left a hole in the pool.
    EXPECT_EQ(GetPoolLargestFree(AudioPoolNumber), largest);

    // Blocks are 64-byte aligned where the pool allows, and from the top
    // when asked.
    void* low = AudioAlloc(64, "low");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(low) % 64, 0u);
    void* high = AudioAlloc(64, "high", true);
    EXPECT_GT(high, low);
    AudioFree(low);
    AudioFree(high);
}

TEST_F(MemoryTest, TheRuntimesAllocatorHandsOutOneSlotAndRefusesLargerRequests) {
    Start();
    ASSERT_NE(VriskSlotPool, nullptr);
    EXPECT_STREQ(VriskSlotPool->Name, "AUD:Vrisk SlotPools");
    EXPECT_EQ(VriskSlotPool->SlotSize, 512);
    EXPECT_EQ(VriskSlotPool->NumSlots, 256);
    EXPECT_TRUE(GetMemoryPool(AudioPoolNumber)->Contains(VriskSlotPool));

    // Start may already have taken slots, so the test checks the change from this count and not an
    // absolute number.
    const int used = VriskSlotPool->NumAllocated;
    // Each request takes a whole slot whatever its size: 8 bytes and 512 bytes together raise
    // NumAllocated by 2.
    void* small = Vrisk::Alloc(8);
    void* full = Vrisk::Alloc(512);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(full, nullptr);
    EXPECT_GE(VriskSlotPool->GetSlotNumber(small), 0);
    EXPECT_GE(VriskSlotPool->GetSlotNumber(full), 0);
    EXPECT_EQ(Vrisk::Alloc(513), nullptr); // would overrun its slot
    // The refused request must not have used up a slot, so the count has risen by 2 and not 3.
    EXPECT_EQ(VriskSlotPool->NumAllocated, used + 2);
    Vrisk::Free(small);
    Vrisk::Free(full);
    EXPECT_EQ(VriskSlotPool->NumAllocated, used);

    xj::ResourceBlock resource{};
    xj::ResourceRequest request{300};
    ASSERT_TRUE(TheAudioResourceAllocator.AllocResource(&resource, &request));
    EXPECT_TRUE(GetMemoryPool(AudioPoolNumber)->Contains(resource.Block));
    EXPECT_EQ(resource.Reserved[0] + resource.Reserved[1] + resource.Reserved[2], 0u);
    TheAudioResourceAllocator.FreeResource(&resource);
    EXPECT_EQ(resource.Block, nullptr);
}

TEST(LinearRampTest, EvaluatesWithinItsInputSpanAndHoldsOutside) {
    // The outputs come first and the inputs second: 0 to 1 over 18 to 45. At 31.5 the input is
    // 13.5 into a span of 27, which gives 0.5.
    LinearRamp ramp(0.0f, 1.0f, 18.0f, 45.0f);
    EXPECT_EQ(ramp.lastOutput, 0.0f);
    struct Case {
        float x;
        float y;
    } cases[] = {{-5.0f, 0.0f}, {18.0f, 0.0f}, {31.5f, 0.5f},
                 {45.0f, 1.0f}, {90.0f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const Case& c : cases) {
        // Set to a nonzero value before each call, so the check for 0 below shows that Evaluate
        // itself clears the flags. NaN is expected to give the low output, not to pass through.
        ramp.flags = 7;
        EXPECT_EQ(ramp.Evaluate(c.x), c.y) << c.x;
        EXPECT_EQ(ramp.lastOutput, c.y);
        EXPECT_EQ(ramp.flags, 0);
    }
    // A zero input span is widened, so the ramp never divides by zero.
    LinearRamp step(1.0f, 2.0f, 5.0f, 5.0f);
    EXPECT_GT(step.x1, step.x0);
    // The input at the old shared end gives the first output and 6 already gives the second, so
    // the widened span is at most 1 long.
    EXPECT_EQ(step.Evaluate(5.0f), 1.0f);
    EXPECT_EQ(step.Evaluate(6.0f), 2.0f);

    // The shared maps.
    EXPECT_FLOAT_EQ(WindWeatherRamp.Evaluate(35.0f), 0.625f);
    EXPECT_FLOAT_EQ(WooshTunnelRamp.Evaluate(31.5f), 0.5f);
    EXPECT_FLOAT_EQ(UnusedLevelRamp.Evaluate(5500.0f), 29383.5f);
}

TEST_F(MemoryTest, HandlesStartUnresolvedAndAreResolvedOnceWhenAnInstanceFails) {
    for (int i = 0; i < kSoundHandleCount; ++i)
        EXPECT_EQ(GetSoundHandle(SoundHandleId(i)).handle.key, VRISK_UNRESOLVED) << i;
    Start();
    // Without a module the retry fails too.
    VriskInstance* instance = nullptr;
    EXPECT_LT(CreateSoundInstance(kSH_FX_DAMAGE, nullptr, &instance), 0);
    std::vector<uint8_t> image = VriskModuleImage(3772, {}, {{10748, "FX_DAMAGE"}});
    // The image is copied into 32-bit words to align it, with the size rounded up: 10 bytes would
    // need 3 words. The byte count passed on is still the image's own.
    std::vector<uint32_t> words((image.size() + 3) / 4);
    std::memcpy(words.data(), image.data(), image.size());
    ASSERT_EQ(Vrisk::RegisterModule(words.data(), uint32_t(image.size())), VRISK_OK);
    // The failed attempt above may have changed the handle, so it is initialised again. The test
    // never resolves it directly, which leaves that to CreateSoundInstance.
    Vrisk::InitHandle(&GetSoundHandle(kSH_FX_DAMAGE).handle);
    ASSERT_EQ(CreateSoundInstance(kSH_FX_DAMAGE, nullptr, &instance), VRISK_OK);
    ASSERT_NE(instance, nullptr);
    EXPECT_GE(GetSoundHandle(kSH_FX_DAMAGE).handle.key, 0);
    // The instance is released while its module is still registered, and the words stay alive
    // until the module is unregistered by their address.
    Vrisk::Instance::Release(instance);
    Vrisk::UnregisterModule(words.data());
}

TEST_F(MemoryTest, DrainingTheBankQueueResolvesEveryHandleButTheOnUseOnes) {
    Start();
    // One module per module id, holding every name of the table.
    std::vector<std::vector<uint32_t>> modules;
    for (uint16_t module : {2139, 27158, 30723, 23997, 4524, 24306, 17028, 3772, 3507}) {
        // Entries are split by the handle's symbol flag, because the image writer takes symbols
        // and classes as separate lists.
        std::vector<NamedEntry> symbols;
        std::vector<NamedEntry> classes;
        for (int i = 0; i < kSoundHandleCount; ++i) {
            const SoundHandle& h = GetSoundHandle(SoundHandleId(i));
            if (h.record.moduleId != module) continue;
            (h.symbol ? symbols : classes).push_back({h.record.entryId, h.record.name});
        }
        const std::vector<uint8_t> image = VriskModuleImage(module, symbols, classes);
        // When the outer vector grows it moves the inner ones, and their storage stays where it
        // is. The addresses already registered therefore remain valid.
        modules.emplace_back((image.size() + 3) / 4);
        std::memcpy(modules.back().data(), image.data(), image.size());
        ASSERT_EQ(Vrisk::RegisterModule(modules.back().data(), uint32_t(image.size())), VRISK_OK);
    }
    // All the modules are registered before the front end loads, so each name can be found when
    // the handles are resolved.
    ReloadAudioAttributes();
    LoadFrontEnd();
    for (int i = 0; i < kSoundHandleCount; ++i) {
        const SoundHandle& h = GetSoundHandle(SoundHandleId(i));
        // These names are in the registered modules as well, so an unresolved key here comes from
        // the flag and not from a missing entry.
        if (h.onUseOnly)
            EXPECT_EQ(h.handle.key, VRISK_UNRESOLVED) << h.record.name;
        else
            EXPECT_GE(h.handle.key, 0) << h.record.name;
    }
    for (auto& m : modules)
        Vrisk::UnregisterModule(m.data());
}

} // namespace
} // namespace sound_test
