#pragma once
// The two values the dyno screen and the rolling-road test share for the
// whole process: the kind of the next test (4, the full programme, until
// the screen chooses a single run) and whether a test is running, which the
// vehicles' dynamometer question answers from.
namespace Physics {

struct DynoSettings {
    static constexpr int kFullProgramme = 4;
    int testKind = kFullProgramme;
    bool testRunning = false;
};

inline DynoSettings& GetDynoSettings() {
    static DynoSettings settings;
    return settings;
}

} // namespace Physics
