/*
 * Checks the small helpers of the audio core against cases worked out by hand and against the
 * standard library's power function. Clamping runs once with the vector unit on and once with it
 * off, through a scope object that puts the old setting back. The vector switch and the platform
 * clock outlive a test, so a test that changes one restores it before it ends.
 */
#include "audio/engine/core/Dsp.h"

#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace xj::audio::core {
namespace {

class VectorUnitScope {
public:
    // SetVectorUnit hands back the setting it replaces, so one call both switches and saves. The
    // destructor also runs when an ASSERT leaves the test body early.
    explicit VectorUnitScope(bool enabled) : previous_(SetVectorUnit(enabled)) {}
    ~VectorUnitScope() { SetVectorUnit(previous_); }

private:
    bool previous_;
};

TEST(DspTest, RoundDownToMultiple) {
    struct Case {
        uint32_t a, b, expected;
    };
    // 1000 with 256 gives 3 * 256 = 768. A multiple of zero gives 0 instead of a division by zero.
    for (Case c : {Case{5, 8, 0}, Case{17, 8, 16}, Case{16, 8, 16}, Case{0, 8, 0}, Case{255, 256, 0},
                   Case{1000, 256, 768}, Case{7, 0, 0}})
        EXPECT_EQ(RoundDownToMultiple(c.a, c.b), c.expected) << c.a << ", " << c.b;
}

// Both clamp paths agree for every count and alignment and touch nothing
// outside the samples given.
TEST(DspTest, ClampSamplesOnEveryPath) {
    for (bool vector : {true, false}) {
        VectorUnitScope scope(vector);
        for (uint32_t count : {1u, 3u, 4u, 15u, 16u, 32u, 256u}) {
            // Offset 1 starts one float past the 16-byte boundary, so the data is no longer
            // aligned. The longest run then ends at index 256 and leaves seven guard samples
            // behind it.
            for (uint32_t offset : {0u, 1u}) {
                alignas(16) float data[264];
                for (int i = 0; i < 264; ++i)
                    data[i] = float(i % 9) * 0.75f - 3.0f; // -3 ... 3
                // One sample above the upper limit and one below the lower limit, so that even the
                // short counts have something to clamp.
                data[offset] = 1.5f;
                if (count > 1) data[offset + 1] = -3.0f;
                std::vector<float> before(data, data + 264);
                ClampSamples(data + offset, -1.0f, 1.0f, count);
                for (int i = 0; i < 264; ++i) {
                    const bool inside = uint32_t(i) >= offset && uint32_t(i) < offset + count;
                    const float expected = inside ? std::fmax(std::fmin(before[i], 1.0f), -1.0f) : before[i];
                    ASSERT_EQ(data[i], expected)
                        << "vector " << vector << " count " << count << " index " << i;
                }
                EXPECT_EQ(data[offset], 1.0f);
            }
        }
    }
}

TEST(DspTest, VectorPowFiguresAndAccuracy) {
    std::vector<float> m, t;
    // t = 0 gives 1, u = 1 gives 1, u = 0.5 with t = -1 gives 2.
    for (float u : {1e-6f, 0.01f, 0.5f, 1.0f, 3.0f, 1000.0f}) {
        m.push_back(u);
        t.push_back(0.0f);
    }
    for (float e : {-4.0f, -1.0f, 0.3f, 2.5f}) {
        m.push_back(1.0f);
        t.push_back(e);
    }
    m.push_back(0.5f);
    t.push_back(-1.0f);
    std::vector<float> out(m.size());
    VectorPow(m.data(), 1.0f, t.data(), out.data(), uint32_t(m.size()));
    for (size_t k = 0; k + 1 < out.size(); ++k)
        EXPECT_NEAR(out[k], 1.0f, 1e-6) << k;
    EXPECT_NEAR(out.back(), 2.0f, 2e-6);

    // Against the library power over the ranges the dynamics use; invT
    // scales the input.
    std::vector<float> mm, tt;
    for (float u = 0.001f; u < 50.0f; u *= 1.37f)
        for (float e : {-2.0f, -0.75f, -0.1f, 0.2f, 0.5f, 0.9f}) {
            // Times 4 here and times 0.25 in the call, so the base is u again.
            mm.push_back(u * 4.0f);
            tt.push_back(e);
        }
    std::vector<float> got(mm.size());
    VectorPow(mm.data(), 0.25f, tt.data(), got.data(), uint32_t(mm.size()));
    for (size_t k = 0; k < got.size(); ++k) {
        const double expected = std::pow(double(mm[k]) * 0.25, double(tt[k]));
        // The ratio is compared because the results run from about 1e6 (0.001 to the power -2) to
        // below 1e-3, where one absolute tolerance would not fit.
        EXPECT_NEAR(got[k] / expected, 1.0, 5e-6) << "u " << mm[k] * 0.25f << " t " << tt[k];
    }

    const float zero = 0.0f, two = 2.0f;
    float result = -1.0f;
    VectorPow(&zero, 1.0f, &two, &result, 1);
    EXPECT_EQ(result, 0.0f);
}

TEST(DspTest, ListLinksAtTheHeadAndUnlinksAnywhere) {
    ListNode a{}, b{}, c{};
    ListNode* head = nullptr;
    ListPushFront(&head, &a);
    ListPushFront(&head, &b);
    ListPushFront(&head, &c); // c b a
    EXPECT_EQ(head, &c);
    EXPECT_EQ(c.previous, nullptr);
    EXPECT_EQ(a.previous, &b);
    ListRemove(&head, &b); // c a
    EXPECT_EQ(c.next, &a);
    EXPECT_EQ(a.previous, &c);
    ListRemove(&head, &c); // a
    EXPECT_EQ(head, &a);
    EXPECT_EQ(a.previous, nullptr);
    ListRemove(&head, &a);
    EXPECT_EQ(head, nullptr);
}

TEST(DspTest, StopwatchAccumulatesAcrossTheCounterWrap) {
    platform::sys::ManualClock clock;
    platform::sys::Clock* previous = platform::sys::SetClock(&clock);
    // The manual cycle counter counts nanoseconds; bring its low word just
    // below the wrap.
    clock.AdvanceNs(0xFFFFFF00u);
    Stopwatch watch{5, 0};
    watch.Start();
    clock.AdvanceNs(0x200);
    // The low word has gone from 0xFFFFFF00 to 0x100. The unsigned 32-bit difference is still
    // 0x200, which is added to the 5 already there.
    watch.Stop();
    EXPECT_EQ(watch.accumulated, 5u + 0x200u);
    // The manual clock is a local object, so the old clock must be back before it goes out of
    // scope.
    platform::sys::SetClock(previous);
}

} // namespace
} // namespace xj::audio::core
