// The module loader's game-facing calls: placing an image, refusing a
// damaged one, and unloading at the audio thread's next frame.
#include "audio/engine/modules/Ulma.h"
#include "audio/engine/tests/core_TestPlugIns.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace xj::audio::core;
using namespace audio_test;

namespace {

// An image of `size` bytes that keeps `kept` of them, with an optional
// sample bank at `bankOffset`.
std::vector<uint8_t> Image(uint32_t size, uint32_t kept, uint32_t bankOffset = 0, uint32_t bankSize = 0,
                           uint32_t alignment = 16) {
    // The 0x77 filler makes copied module bytes easy to tell from the zeros of a fresh block. The
    // header is cleared so that fields not set below read as 0, and the clear is clamped because
    // one case builds an image shorter than the header.
    std::vector<uint8_t> image(size, 0x77);
    std::memset(image.data(), 0, kUlmaHeaderBytes < size ? kUlmaHeaderBytes : size);
    auto put = [&](uint32_t at, uint32_t v) {
        // Fields that would cross the end are left out, so a truncated image can be built without
        // writing outside the vector.
        if (at + 4 <= size) std::memcpy(&image[at], &v, 4);
    };
    put(kUlmaAlignmentOffset, alignment);
    put(kUlmaModuleSizeOffset, kept);
    put(kUlmaBankOffsetOffset, bankOffset);
    put(kUlmaBankSizeOffset, bankSize);
    return image;
}

uint32_t Word(const uint8_t* image, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, image + at, 4);
    return v;
}

// Placement callback for the loader, which takes a plain function. Its settings are therefore
// static and outlive a test, so SetUp has to restore them.
struct Placement {
    static inline std::vector<uint8_t>* target = nullptr; // null: the image itself
    static inline uint32_t asked = 0;
    static inline bool refuse = false;
    static void* Place(void* image, uint32_t bytes, uint32_t) {
        // Recorded before the refusal, so a nonzero value shows that the loader got as far as
        // asking for a block.
        asked = bytes;
        if (refuse) return nullptr;
        return target != nullptr ? target->data() : image;
    }
};

class Ulma : public ::testing::Test {
protected:
    void SetUp() override {
        // The loader's state is shared by the whole process. Without the reset the first module of
        // a test would not reliably get id 1.
        UlmaResetForTesting();
        system = System::CreateInstance(&allocator, 0x20000);
        ASSERT_NE(system, nullptr);
        Placement::target = nullptr;
        Placement::asked = 0;
        Placement::refuse = false;
    }
    void TearDown() override {
        // The system goes while the allocator it was created with, a member of this fixture, still
        // exists.
        System::DestroyInstance();
        UlmaResetForTesting();
    }
    // What the audio thread does at the start of its next frame.
    void NextFrame() {
        system->Lock();
        system->ExecuteCommands();
        system->Unlock();
    }
    CountingAllocator allocator;
    System* system = nullptr;
};

TEST_F(Ulma, ModulesArePlacedWhereTheCallerSaysAndNumbered) {
    std::vector<uint8_t> first = Image(200, 200);
    EXPECT_EQ(UlmaLoadModule(first.data(), 200, nullptr, 0, Placement::Place), 1);
    EXPECT_EQ(Placement::asked, 200u);
    EXPECT_EQ(UlmaFindModule(1), first.data()); // placed in the image itself
    EXPECT_EQ(Word(first.data(), kUlmaModuleIdOffset), 1u);
    EXPECT_EQ(Word(first.data(), kUlmaUnloadedOffset), 0u);

    // Elsewhere: the kept module is copied, then its sample bank right after it.
    std::vector<uint8_t> second = Image(400, 120, 300, 50);
    // Byte 310 is the tenth byte of the bank at 300. The bank lands behind the 120 kept bytes, so
    // it is expected at 120 + 10 = 130.
    second[310] = 0x42;
    // Exactly the block that is asked for: 120 kept bytes + 50 bank bytes = 170.
    std::vector<uint8_t> slot(170, 0);
    Placement::target = &slot;
    EXPECT_EQ(UlmaLoadModule(second.data(), 400, nullptr, 0, Placement::Place), 2);
    EXPECT_EQ(Placement::asked, 170u);
    EXPECT_EQ(UlmaFindModule(2), slot.data());
    EXPECT_EQ(Word(slot.data(), kUlmaModuleIdOffset), 2u);
    EXPECT_EQ(slot[100], 0x77);
    EXPECT_EQ(slot[130], 0x42);
    EXPECT_EQ(Word(slot.data(), kUlmaBankAddressOffset),
              uint32_t(reinterpret_cast<uintptr_t>(slot.data() + 300)));

    Placement::refuse = true;
    std::vector<uint8_t> third = Image(100, 100);
    EXPECT_EQ(UlmaLoadModule(third.data(), 100, nullptr, 0, Placement::Place), kUlmaNoBlock);
}

TEST_F(Ulma, DamagedImagesAreRefusedBeforeAnythingIsPlaced) {
    // Most limits are missed by one: 101 bytes kept of 100, or a bank ending at 150 + 51 = 201 in
    // 200 bytes. A bank offset of 201 is refused even though that bank is empty.
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        uint32_t bytes;
    } cases[] = {
        {"shorter than its header", Image(60, 60), 60},
        {"keeps more than it holds", Image(100, 101), 100},
        {"keeps less than its header", Image(100, 40), 100},
        {"its bank runs past its end", Image(200, 100, 150, 51), 200},
        {"its bank starts past its end", Image(200, 100, 201, 0), 200},
        {"an alignment that is no power of two", Image(100, 100, 0, 0, 24), 100},
    };
    for (Case& c : cases) {
        // Cleared for each case, so a 0 afterwards proves that the callback was not reached for
        // this image.
        Placement::asked = 0;
        EXPECT_EQ(UlmaLoadModule(c.image.data(), c.bytes, nullptr, 0, Placement::Place), kUlmaBadImage)
            << c.what;
        EXPECT_EQ(Placement::asked, 0u) << c.what;
    }
    EXPECT_EQ(UlmaLoadModule(nullptr, 100, nullptr, 0, Placement::Place), kUlmaBadImage);
}

TEST_F(Ulma, UnloadingCompletesAtTheAudioThreadsNextFrame) {
    std::vector<uint8_t> image = Image(100, 100);
    const int32_t id = UlmaLoadModule(image.data(), 100, nullptr, 0, Placement::Place);
    ASSERT_GT(id, 0);
    EXPECT_FALSE(UlmaIsModuleUnloaded(id));
    EXPECT_EQ(UlmaUnloadModule(id), 0);
    // The mark in the image is set at once, but the module stays in the loader's list until the
    // queued removal runs.
    EXPECT_EQ(Word(image.data(), kUlmaUnloadedOffset), 1u);
    EXPECT_FALSE(UlmaIsModuleUnloaded(id)); // still listed until the frame
    EXPECT_EQ(UlmaUnloadModule(id), 0);     // its removal is queued already
    NextFrame();
    EXPECT_TRUE(UlmaIsModuleUnloaded(id));
    EXPECT_EQ(UlmaFindModule(id), nullptr);
    // After the frame the id is treated like 99, which was never given out.
    EXPECT_EQ(UlmaUnloadModule(id), kUlmaNoSuchModule);
    EXPECT_EQ(UlmaUnloadModule(99), kUlmaNoSuchModule);
}

// Uses no fixture, because the fixture would create the audio system whose absence is tested here.
TEST(UlmaWithoutCore, NothingLoadsAndEveryModuleCountsAsUnloaded) {
    UlmaResetForTesting();
    ASSERT_EQ(GetAudioSystem(), nullptr);
    std::vector<uint8_t> image = Image(100, 100);
    EXPECT_EQ(UlmaLoadModule(image.data(), 100, nullptr, 0, Placement::Place), kUlmaNotInitialised);
    EXPECT_EQ(UlmaUnloadModule(1), kUlmaUnloadNotInitialised);
    EXPECT_TRUE(UlmaIsModuleUnloaded(1));
}

} // namespace
