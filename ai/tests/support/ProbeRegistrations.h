#pragma once
// Test classes registered by ProbeRegistrations.cpp, a translation unit that
// nothing refers to: finding them proves that registrations in a library
// survive static linking. Their create functions hand back the argument they
// were given (as the product pointer) so a test can see it passed through.
namespace AITest {
inline constexpr const char* kProbeGoalName = "AITestProbeGoal";
inline constexpr const char* kProbeControlName = "AITestProbeControl";
} // namespace AITest
