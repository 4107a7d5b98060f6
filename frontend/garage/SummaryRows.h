#pragma once
// The rows of the blueprint summary's three pages after its two title rows:
// the blueprint's own race records, the car's performance figures and the
// online records of a shared blueprint. Each row is a header key and the
// value text made from a language format; the unit option picks metric or
// imperial formats and converts the figures that need it.
#include <cstdint>
#include <string>
#include <vector>

namespace Garage {

struct SummaryRowText {
    uint32_t header = 0;
    std::string value; // at most 99 characters
};

// The race records of a blueprint, its own or those kept online: three
// counts and four figures whose meaning follows the car's mode.
struct SummaryRecords {
    float counts[3] = {};
    float figures[4] = {};
};

// The rated configuration's figures the performance page shows.
struct SummaryPerformance {
    float horsepower = 0, horsepowerRpm = 0, peakTorque = 0, peakTorqueRpm = 0;
    float weightPounds = 0, weightToPower = 0, redLine = 0;
    float time0To60 = 0, time0To100 = 0, distance60To0Feet = 0;      // grip
    float maxGs60 = 0, maxGs100 = 0;                                 // drift
    float timeQuarterMile = 0, time60Feet = 0, speedQuarterMile = 0; // drag
    float topSpeed = 0, time70To150 = 0, time100To0 = 0;             // speed
};

namespace SummaryKeys {
inline constexpr uint32_t kRecordsToggle = 0xE2130E11u; // the records page names the next page
inline constexpr uint32_t kPerformanceToggle = 0xFED3F3B0u;
inline constexpr uint32_t kOnlineToggle = 0x3D36C7C4u;
inline constexpr uint32_t kPowerFormat = 0x78B9E1D8u;
inline constexpr uint32_t kTorqueMetric = 0xCF4D0EE3u, kTorqueImperial = 0x62B4B1C0u;
} // namespace SummaryKeys

// The records page; online selects the online page's "{0:f.0}" counts.
void BuildSummaryRecordRows(const SummaryRecords& records, int mode, bool metric, bool online,
                            std::vector<SummaryRowText>& rows);
// The performance page's rows (weight, weight to power, red line, then the
// mode's); a mode above 4 adds no mode rows.
void BuildSummaryPerformanceRows(const SummaryPerformance& car, int mode, bool metric,
                                 std::vector<SummaryRowText>& rows);
// The texts of "HORSEPOWER_DATA" and "TORQUE_DATA".
std::string SummaryPowerText(const SummaryPerformance& car);
std::string SummaryTorqueText(const SummaryPerformance& car, bool metric);

} // namespace Garage
