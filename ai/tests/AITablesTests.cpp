/*
 * Checks the AI's lookup tables against readings worked out by hand. Evenly spaced tables turn x
 * into a sample position with a step factor stored beside the data, so that factor is tested along
 * with the readings. Breakpoint tables are read between unevenly placed points instead. Both kinds
 * are also read past their ends, where the end value holds.
 */
#include "ai/AITables.h"

#include <gtest/gtest.h>

namespace {

struct UniformCase {
    const char* name;
    const UniformTable* table;
    uint32_t count;
    float minX, maxX, stepFactor;
    float x, value; // a hand-computed reading
};

// The step factor is (count - 1) / (maxX - minX): 9 / 160 = 0.05625 for the ghost tables and 2 / 1
// = 2 for the driver tables. Driver 7 is read at 2, past its end at 1.
TEST(AITables, EvenlySpacedTablesHaveTheirStepFactorsAndValues) {
    const UniformCase kCases[] = {
        // 8 / 160 * 9 = 0.45 of the way from 0.328 to 0.22
        {"ghost A", &AI::GhostTableA, 10, 0.0f, 160.0f, 0.05625f, 8.0f, 0.2794f},
        {"ghost A above max", &AI::GhostTableA, 10, 0.0f, 160.0f, 0.05625f, 500.0f, 0.04f},
        {"ghost B below min", &AI::GhostTableB, 10, 0.0f, 160.0f, 0.05625f, -3.0f, 0.0f},
        // sample 4 exactly (speed 4 * 160 / 9)
        {"ghost B on a sample", &AI::GhostTableB, 10, 0.0f, 160.0f, 0.05625f, 640.0f / 9.0f, 0.0604f},
        // between samples 8 and 9: 0.341 + 0.5 * 0.003
        {"ghost C", &AI::GhostTableC, 10, 0.0f, 160.0f, 0.05625f, 151.1111f, 0.3425f},
        {"driver 1", &AI::DriverTable1, 3, 0.0f, 1.0f, 2.0f, 0.25f, 0.8f},
        {"driver 2", &AI::DriverTable2, 3, 0.0f, 1.0f, 2.0f, 0.25f, 0.35f},
        {"driver 3", &AI::DriverTable3, 3, 0.0f, 1.0f, 2.0f, 0.75f, 0.83f},
        {"driver 4", &AI::DriverTable4, 3, 0.0f, 1.0f, 2.0f, 0.75f, 0.85f},
        {"driver 5", &AI::DriverTable5, 3, 0.0f, 1.0f, 2.0f, 0.5f, 0.66f},
        {"driver 6", &AI::DriverTable6, 3, 0.0f, 1.0f, 2.0f, 0.25f, 0.6f},
        {"driver 7", &AI::DriverTable7, 3, 0.0f, 1.0f, 2.0f, 2.0f, 0.5f},
    };
    for (const UniformCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.table->count, c.count);
        EXPECT_EQ(c.table->minX, c.minX);
        EXPECT_EQ(c.table->maxX, c.maxX);
        EXPECT_EQ(c.table->stepFactor, c.stepFactor);
        UniformTable copy = *c.table; // the factor the table type computes itself
        copy.InitStepFactor();
        // Compared exactly: a stored factor that no longer fits count, minX and maxX would shift
        // the readings between samples.
        EXPECT_EQ(copy.stepFactor, c.table->stepFactor);
        EXPECT_NEAR(c.table->GetValue(c.x), c.value, 1e-4f);
    }
}

// G2 takes x on both sides of zero, so the sign matters there, while G1 answers 0 at -1 just as at
// 0.
TEST(AITables, BreakpointTablesReadBetweenTheirPointsAndClamp) {
    struct Case {
        const BreakpointTable& table;
        float x, value;
    };
    const Case kCases[] = {
        {AI::TableG1(), -1.0f, 0.0f},    {AI::TableG1(), 0.0f, 0.0f},     {AI::TableG1(), 4.5f, -1.525f},
        {AI::TableG1(), 12.0f, -4.94f},  {AI::TableG1(), 25.5f, -9.7f},   {AI::TableG1(), 40.0f, -10.0f},
        {AI::TableG2(), -30.0f, 100.0f}, {AI::TableG2(), -15.0f, 55.0f},  {AI::TableG2(), -7.5f, 8.5f},
        {AI::TableG2(), -1.0f, 1.5f},    {AI::TableG2(), 1.0f, 0.0f},     {AI::TableG2(), 6.0f, -1.5f},
        {AI::TableG2(), 25.0f, -55.0f},  {AI::TableG2(), 31.0f, -100.0f},
    };
    // The case refers to the table itself, so comparing addresses is enough to name the one that
    // failed.
    for (const Case& c : kCases)
        EXPECT_NEAR(c.table.GetValue(c.x), c.value, 1e-4f)
            << (&c.table == &AI::TableG1() ? "G1" : "G2") << " at " << c.x;
    EXPECT_EQ(AI::TableG1().count, 10);
    EXPECT_EQ(AI::TableG2().count, 9);
}

} // namespace
