/*
 * Holds the sample values behind the AI's lookup tables and wraps them in table objects. The
 * evenly spaced tables are constants fixed at compile time, while the two breakpoint tables are
 * built inside accessor functions.
 */
#include "ai/AITables.h"

#include <cstdint>

namespace AI {
namespace {

// (count - 1) / (max - min) in single precision, as UniformTable computes it.
// Evaluated at compile time so the tables are complete before any start-up
// code runs.
constexpr float StepFactor(uint32_t count, float minX, float maxX) {
    const float span = maxX - minX;
    // Scales a distance from minX into a position among the samples: ten samples over 0..160 give
    // 9 / 160 = 0.05625, so 80 lands at 4.5, midway between the fifth and sixth. Fewer than two
    // samples or an empty range give 0 and avoid a division by zero.
    return (count >= 2 && span != 0.0f) ? static_cast<float>(count - 1) / span : 0.0f;
}

template <uint32_t N> constexpr UniformTable MakeTable(float minX, float maxX, const float (&values)[N]) {
    // N is deduced from the array, so the count cannot disagree with the number of samples.
    return UniformTable{N, minX, maxX, StepFactor(N, minX, maxX), values};
}

constexpr float kGhostA[] = {0.328f, 0.22f, 0.148f, 0.115f, 0.09f, 0.074f, 0.057f, 0.049f, 0.043f, 0.04f};
constexpr float kGhostB[] = {0.0f,   0.0758f, 0.0758f, 0.0738f, 0.0604f,
                             0.047f, 0.047f,  0.0403f, 0.0403f, 0.0403f};
constexpr float kGhostC[] = {0.21f, 0.244f, 0.267f, 0.29f, 0.305f, 0.321f, 0.328f, 0.336f, 0.341f, 0.344f};

constexpr float kDriver1[] = {0.7f, 0.9f, 1.0f};
constexpr float kDriver2[] = {0.5f, 0.2f, 0.2f};
constexpr float kDriver3[] = {0.25f, 0.66f, 1.0f};
constexpr float kDriver4[] = {1.0f, 1.0f, 0.7f};
constexpr float kDriver5[] = {0.25f, 0.66f, 1.0f};
constexpr float kDriver6[] = {1.0f, 0.2f, 0.2f};
constexpr float kDriver7[] = {0.5f, 0.5f, 0.5f};

constexpr TablePoint kG1[] = {{0.0f, 0.0f},    {3.0f, -1.0f},   {6.0f, -2.05f},  {9.0f, -3.5f},
                              {12.0f, -4.94f}, {15.0f, -6.14f}, {18.0f, -7.35f}, {21.0f, -8.55f},
                              {24.0f, -9.4f},  {27.0f, -10.0f}};
// The inputs rise but are unevenly spaced. The output stays 0 from 0 to 2, and the two outermost
// segments are the steepest.
constexpr TablePoint kG2[] = {{-20.0f, 100.0f}, {-10.0f, 10.0f}, {-5.0f, 7.0f},
                              {-2.0f, 3.0f},    {0.0f, 0.0f},    {2.0f, 0.0f},
                              {10.0f, -3.0f},   {20.0f, -10.0f}, {30.0f, -100.0f}};

} // namespace

// constinit turns an initialiser that is no longer a constant expression into a compile error,
// which protects the start-up guarantee.
constinit const UniformTable GhostTableA = MakeTable(0.0f, 160.0f, kGhostA);
constinit const UniformTable GhostTableB = MakeTable(0.0f, 160.0f, kGhostB);
constinit const UniformTable GhostTableC = MakeTable(0.0f, 160.0f, kGhostC);

constinit const UniformTable DriverTable1 = MakeTable(0.0f, 1.0f, kDriver1);
constinit const UniformTable DriverTable2 = MakeTable(0.0f, 1.0f, kDriver2);
constinit const UniformTable DriverTable3 = MakeTable(0.0f, 1.0f, kDriver3);
constinit const UniformTable DriverTable4 = MakeTable(0.0f, 1.0f, kDriver4);
constinit const UniformTable DriverTable5 = MakeTable(0.0f, 1.0f, kDriver5);
constinit const UniformTable DriverTable6 = MakeTable(0.0f, 1.0f, kDriver6);
constinit const UniformTable DriverTable7 = MakeTable(0.0f, 1.0f, kDriver7);

const BreakpointTable& TableG1() {
    // Built once, on the first call; later calls return the same object.
    static const BreakpointTable table(kG1);
    return table;
}

const BreakpointTable& TableG2() {
    static const BreakpointTable table(kG2);
    return table;
}

} // namespace AI
