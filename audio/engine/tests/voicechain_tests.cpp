// The voice chain's results held bit for bit: one second of the 64-voice
// scene, every signal plug-in in stage order on each voice, folded into a
// digest of the bits of every sample the voices hand to the mix. The digests
// were taken before the chain's fast paths existed; the 32-byte kernels and
// the cascades run in one pass must reproduce them, and so must the
// flushing of denormals while the voices run.
#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/ButterworthFilters.h"
#include "audio/engine/plugins/Fir64Filters.h"
#include "audio/engine/plugins/GainFader.h"
#include "audio/engine/plugins/Iir2Filters.h"
#include "audio/engine/plugins/Pan2D1.h"
#include "audio/engine/plugins/TimeStretch.h"
#include "audio/engine/tests/support/VoiceScene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <xmmintrin.h>

namespace {

using namespace xj::audio::core;

// 48,000 samples at 256 a frame.
constexpr uint32_t kSecondFrames = 188;

uint64_t SceneDigest(VoiceScene::Settings settings) {
    VoiceScene scene(settings, true);
    EXPECT_EQ(scene.Created(), VoiceScene::kVoices);
    for (uint32_t f = 0; f < kSecondFrames; ++f)
        scene.Frame();
    return scene.Digest();
}

// The x86-64 measuring build holds digests of its own: its maths library is
// another build, whose last bits in the designs and fades differ.
#if defined(__x86_64__)
constexpr uint64_t kUniformDigest = 0x15065BBE31C8F79Aull;
constexpr uint64_t kVariedDigest = 0xE5B08142110EB9B3ull;
#else
constexpr uint64_t kUniformDigest = 0x81EAE919109A4295ull;
constexpr uint64_t kVariedDigest = 0x0EB8A84AFA77AF3Aull;
#endif

struct DigestCase {
    const char* name;
    VoiceScene::Settings settings;
    bool wide;
    bool longest;
    uint64_t digest;
};

TEST(VoiceChain, OneSecondOfSixtyFourVoicesKeepsItsDigest) {
    const DigestCase cases[] = {
        {"uniform", VoiceScene::Settings::kUniform, true, true, kUniformDigest},
        {"varied", VoiceScene::Settings::kVaried, true, true, kVariedDigest},
        // The 32-byte and 16-byte kernels give the same bits as the widest
        // ones the processor has.
        {"varied, 32-byte kernels", VoiceScene::Settings::kVaried, true, false, kVariedDigest},
        {"varied, 16-byte kernels", VoiceScene::Settings::kVaried, false, false, kVariedDigest},
    };
    for (const DigestCase& c : cases) {
        const bool previous = SetWideVectorUnit(c.wide);
        const bool previousLong = SetLongVectorUnit(false);
        if (c.longest) SetLongVectorUnit(previousLong);
        const uint64_t digest = SceneDigest(c.settings);
        SetLongVectorUnit(previousLong);
        SetWideVectorUnit(previous);
        EXPECT_EQ(digest, c.digest) << c.name;
    }
}

// Voices run side by side give the bits each gives alone, with chains that
// differ between neighbours (a stage left out, a stage that runs alone in the
// middle or right after the source section, a frame ended early), and the
// mix's context ends with the last voice's frame as before.
TEST(VoiceChain, VoicesSideBySideGiveWhatEachGivesAlone) {
    // The signal plug-ins say they may run side by side once their
    // descriptors are asked for (as building a voice does).
    for (const PlugInDescriptor* d :
         {LowPassIir2::GetDescriptor(), PeakingIir2::GetDescriptor(), LowPassButterworth::GetDescriptor(),
          BandPassFir64::GetDescriptor(), GainFader::GetDescriptor(), TimeStretch::GetDescriptor(),
          Pan2D1::GetDescriptor()})
        EXPECT_NE(FindLaneProcess(d), nullptr) << d->mName;
    for (const VoiceScene::Settings settings :
         {VoiceScene::Settings::kVaried, VoiceScene::Settings::kMixed}) {
        uint64_t digests[2];
        std::vector<float> last[2];
        for (const bool together : {true, false}) {
            const bool previous = SetVoicesSideBySide(together);
            VoiceScene scene(settings, true);
            EXPECT_EQ(scene.Created(), VoiceScene::kVoices);
            for (uint32_t f = 0; f < 60; ++f)
                scene.Frame();
            digests[together] = scene.Digest();
            last[together].assign(scene.Output(), scene.Output() + 256);
            SetVoicesSideBySide(previous);
        }
        EXPECT_EQ(digests[true], digests[false]) << int(settings);
        EXPECT_EQ(0, std::memcmp(last[true].data(), last[false].data(), 256 * sizeof(float)))
            << int(settings);
    }
}

TEST(VoiceChain, VoicesRunWithDenormalsFlushedAndTheCallersSettingComesBack) {
    VoiceScene scene(VoiceScene::Settings::kUniform, true);
    const uint32_t before = _mm_getcsr();
    const uint64_t empty = scene.Digest();
    // The first frames fill the time-stretch windows; then the tap runs.
    for (uint32_t f = 0; f < 20; ++f)
        scene.Frame();
    ASSERT_NE(scene.Digest(), empty);
    EXPECT_EQ(VoiceScene::TapControlWord() & 0x8040u, 0x8040u); // flush to zero, denormals are zero
    EXPECT_EQ(_mm_getcsr(), before);
}

} // namespace
