#pragma once
// The rows of the dyno screen: the figures of the configuration under test
// (power, torque, mass, weight to power, red line) and the rows of the car's
// race mode, first from the configuration's ratings or as placeholders, then
// from the dynamometer's measurements. Each row is a header key, a format key
// and up to two values; a row with no values shows its format's text as it
// stands. Kept apart from the screen so the tables can be checked alone.
#include <cstdint>

namespace Hermes {
struct MDynoResults;
}

namespace Garage {

namespace DynoKeys {
// Shown in a mode row until the measurements arrive (and for a figure the
// run could not measure).
inline constexpr uint32_t kPlaceholder = 0xB5DD59BBu;
inline constexpr uint32_t kNumber = 0xDEDF6E62u;
inline constexpr uint32_t kSpeedMetric = 0x30A6B176u, kSpeedImperial = 0x199F9378u;
inline constexpr uint32_t kDistanceMetric = 0xEE93A843u, kDistanceImperial = 0x76A976ADu;
// Instead of a 70-150 time for a car slower than 150.
inline constexpr uint32_t kNoTopSpeedRun = 0xB33CC978u;
} // namespace DynoKeys

inline constexpr float kMphToKmh = 1.60931f;
inline constexpr float kMetresToFeet = 3.2808f;
inline constexpr float kFtLbToNm = 1.3558f;
inline constexpr float kKgToPounds = 2.2046f;
inline constexpr float kPoundsToKg = 0.45359f;

struct DynoValue {
    bool integer = false;
    float f = 0.0f;
    int32_t i = 0;
};

struct DynoRow {
    bool used = false;
    uint32_t header = 0;
    uint32_t format = 0;
    int count = 0; // values given to the format; 0 shows the format's text
    DynoValue values[2];
};

struct DynoPage {
    static constexpr int kRows = 10;
    DynoRow rows[kRows];
    int set = 0; // the package's row set ("SET_%d")
    // The rows after this one are hidden.
    int LastUsed() const;
};

// The configuration's figures the rows before the run read.
struct DynoConfiguration {
    const float* values = nullptr;  // the performance record's figures by metric
    const float* ratings = nullptr; // its ratings (0-1) by metric
    float mass = 0.0f;              // kg
    float redLine = 0.0f;           // rpm
};

// Modes above 3 count as grip.
int DynoMode(int carMode);

// Rows 0-4 and the mode rows before the run, with the row set.
void BuildDynoSpecifications(const DynoConfiguration& car, int carMode, bool metric, DynoPage& page);
// Overwrites the mode rows with the measurements; the drift rows stay. A
// figure that is not a finite number shows the placeholder.
void ApplyDynoResults(const Hermes::MDynoResults& results, int carMode, bool metric, DynoPage& page);

} // namespace Garage
