#include "audio/engine/core/System.h"

#include <gtest/gtest.h>

using namespace xj::audio::core;

TEST(AudioSystem, CreatesAndDestroys) {
    System* s = System::CreateInstance(QZ::Allocator::GetDefaultCoreAllocator(), 0x20000);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(GetAudioSystem(), s);
    System::DestroyInstance();
    EXPECT_EQ(GetAudioSystem(), nullptr);
}
