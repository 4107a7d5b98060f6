#include "core/Average.h"

#include <gtest/gtest.h>

TEST(Average, BaseFieldsAreBytes) {
    tAverage<bVector3> big(300), none(0);
    EXPECT_EQ(big.GetCapacity(), 255);
    EXPECT_EQ(none.GetCapacity(), 1);
    EXPECT_EQ(big.GetElementSize(), 16);
    EXPECT_EQ(big.GetCount(), 0);
    EXPECT_EQ(big.GetPosition(), 0);
}

TEST(Average, VectorAverageKeepsTheLastCapacitySamples) {
    tAverage<bVector3> avg(5);
    EXPECT_EQ(avg.average.x, 0.0f);
    for (int i = 1; i <= 7; ++i)
        avg.Record(bVector3{float(i), float(-2 * i), 1, 0});
    // Samples 3..7.
    EXPECT_EQ(avg.GetCount(), 5);
    EXPECT_EQ(avg.GetPosition(), 2);
    EXPECT_FLOAT_EQ(avg.average.x, 5.0f);
    EXPECT_FLOAT_EQ(avg.average.y, -10.0f);
    EXPECT_FLOAT_EQ(avg.average.z, 1.0f);
    const bVector3 running = avg.sum;
    avg.Recalculate();
    EXPECT_FLOAT_EQ(avg.sum.x, running.x);
    EXPECT_FLOAT_EQ(avg.average.x, 5.0f);

    tAverage<float> partial(4);
    partial.Record(2);
    partial.Record(4);
    EXPECT_FLOAT_EQ(partial.average, 3.0f) << "divides by the samples held";
}

TEST(Average, FloatAverageWrapsAtCapacity) {
    Average avg(3);
    for (int i = 1; i <= 5; ++i)
        avg.Record(float(i));
    EXPECT_EQ(avg.GetCount(), 3);
    EXPECT_FLOAT_EQ(avg.GetSum(), 12.0f);
    EXPECT_FLOAT_EQ(avg.GetMean(), 4.0f);
    avg.Recalculate();
    EXPECT_FLOAT_EQ(avg.GetSum(), 12.0f);

    avg.Reset(9);
    EXPECT_EQ(avg.GetCount(), 0);
    EXPECT_EQ(avg.GetMean(), 9.0f);
    avg.Record(1);
    EXPECT_FLOAT_EQ(avg.GetMean(), 1.0f) << "the refill value is not part of the next sum";
}

TEST(Average, WindowCapacityIsRoundedLengthTimesRate) {
    struct Case {
        float seconds, rate;
        int capacity;
    };
    const Case cases[] = {{0.55f, 60, 33}, {0.15f, 60, 9}, {0.1f, 45, 5}, {0.0f, 60, 1}, {100.0f, 60, 255}};
    for (const Case& c : cases)
        EXPECT_EQ(AverageWindow(c.seconds, c.rate).GetCapacity(), c.capacity) << c.seconds;
}

TEST(Average, WindowDropsOldSamples) {
    AverageWindow w(0.1f, 45); // five slots
    w.Record(1, 0.00f);
    w.Record(3, 0.05f);
    EXPECT_FLOAT_EQ(w.GetMean(), 2.0f);
    w.Record(5, 0.12f); // the sample at 0 is now more than 0.1 s old
    EXPECT_EQ(w.GetCount(), 2);
    EXPECT_FLOAT_EQ(w.GetMean(), 4.0f);
    w.Record(7, 1.0f); // everything else is stale
    EXPECT_EQ(w.GetCount(), 1);
    EXPECT_FLOAT_EQ(w.GetMean(), 7.0f);

    // A full ring overwrites its oldest sample.
    for (int i = 0; i < 8; ++i)
        w.Record(float(i), 1.0f);
    EXPECT_EQ(w.GetCount(), 5);
    EXPECT_FLOAT_EQ(w.GetMean(), 5.0f); // 3..7

    w.Reset(2.5f);
    EXPECT_EQ(w.GetCount(), 0);
    EXPECT_EQ(w.GetMean(), 2.5f);
    w.Record(10, 2.0f);
    EXPECT_FLOAT_EQ(w.GetMean(), 10.0f);
}

TEST(Average, RateTracker) {
    RateTracker t(5, 3, 30);
    EXPECT_EQ(t.GetIntegral(), 0.0f) << "nothing recorded";
    t.Record(2, 0.5f);                                        // previous 0: integral 0.5 × 1, rate 4
    t.Record(4, 0.5f);                                        // integral 0.5 × 3, rate 4
    t.Record(4, 1.0f, /*noRate=*/true, /*noIntegral=*/false); // integral 4, rate 0
    EXPECT_EQ(t.GetValue(), 4.0f);
    EXPECT_EQ(t.GetPrevious(), 4.0f);
    EXPECT_FLOAT_EQ(t.GetRate(), 8.0f / 3);
    // (3 samples × sum 6) / (30 × time-step sum 2)
    EXPECT_FLOAT_EQ(t.GetIntegral(), 3 * 6.0f / (30 * 2.0f));

    t.Record(6, 1.0f, false, /*noIntegral=*/true);
    EXPECT_FLOAT_EQ(t.GetIntegralSamples().GetSum(), 6.0f);

    // A reset empties the integral and rate averages but keeps the time steps,
    // so the integral term weighs the new samples against all kept steps.
    t.Reset(3);
    EXPECT_EQ(t.GetValue(), 0.0f);
    EXPECT_EQ(t.GetPrevious(), 3.0f);
    EXPECT_EQ(t.GetIntegral(), 0.0f);
    EXPECT_EQ(t.GetTimeSteps().GetCount(), 4);
    t.Record(2, 1.0f); // previous 0 again: integral sample 1
    EXPECT_FLOAT_EQ(t.GetIntegral(), 1 * 1.0f / (30 * 4.0f));
    EXPECT_FLOAT_EQ(t.GetRate(), 2.0f);

    // A zero step records no rate rather than an infinity that would stay in
    // the running sum.
    t.Record(5, 0.0f);
    t.Record(5, 1.0f);
    EXPECT_FLOAT_EQ(t.GetRate(), (2.0f + 0 + 0) / 3);
}
