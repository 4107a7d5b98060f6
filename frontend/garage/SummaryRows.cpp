/*
 * Turns raw race records and performance figures into pairs of header key and finished text, in
 * display order. Each builder wraps the caller's vector in a Rows helper that also holds the unit
 * choice, so a figure goes through conversion, then a format, then onto the end of the vector. The
 * vector is not cleared here, so rows already in it stay in front. The car's mode decides which
 * figures follow the common rows. The two text functions at the end return a single string and
 * touch no vector.
 */
#include "frontend/garage/SummaryRows.h"

#include "frontend/dal/DALCommon.h"

#include "frontend/engine/text/FEFormat.h"
#include "frontend/garage/DynoRows.h"

namespace Garage {

namespace {

constexpr int kTextSize = 100;
constexpr float kFeetToMetres = 0.3048f;
constexpr uint32_t kNumber = DynoKeys::kNumber;

// The format is a language key, not a string. The buffer starts zeroed, so the result is an empty
// string if nothing is written to it.
template <class... A> std::string Localized(uint32_t format, A... a) {
    char text[kTextSize] = {};
    FELocalizedSprintf(text, format, a...);
    return text;
}
template <class... A> std::string Plain(const char* format, A... a) {
    char text[kTextSize] = {};
    FEsprintf(text, format, a...);
    return text;
}

// Holds the vector by reference, so it must not outlive the caller's vector; both builders use it
// as a local.
class Rows {
public:
    Rows(std::vector<SummaryRowText>& rows, bool metric) : mRows(rows), mMetric(metric) {}
    void Add(uint32_t header, std::string value) { mRows.push_back({header, std::move(value)}); }
    // Only the key changes with the unit here. A figure shown with it is not converted, so this
    // suits rows where the header alone names the unit.
    uint32_t Pick(uint32_t metric, uint32_t imperial) const { return mMetric ? metric : imperial; }
    void Number(uint32_t header, float value) { Add(header, Localized(kNumber, value)); }
    // The figure arrives in miles per hour. Conversion and format must switch together, or the
    // number would appear beside the wrong unit.
    void Speed(uint32_t header, float mph) {
        Add(header, mMetric ? Localized(DynoKeys::kSpeedMetric, mph * kMphToKmh)
                            : Localized(DynoKeys::kSpeedImperial, mph));
    }
    // Same pairing for lengths held in feet: 100 feet becomes 30.48 with the metric format.
    void Distance(uint32_t header, float feet) {
        Add(header, mMetric ? Localized(DynoKeys::kDistanceMetric, feet * kFeetToMetres)
                            : Localized(DynoKeys::kDistanceImperial, feet));
    }
    bool Metric() const { return mMetric; }

private:
    std::vector<SummaryRowText>& mRows;
    bool mMetric;
};

} // namespace

void BuildSummaryRecordRows(const SummaryRecords& r, int mode, bool metric, bool online,
                            std::vector<SummaryRowText>& rows) {
    Rows out(rows, metric);
    // The second count as a percentage of the first: 8 and 2 give 25. A first count of zero gives
    // 0 instead of a division by zero.
    const float rate = r.counts[0] != 0.0f ? r.counts[1] / r.counts[0] * 100.0f : 0.0f;
    // Both branches add the same four headers in the same order; only the formats differ. The
    // integer format needs an integer argument, hence the DALTruncate calls.
    if (online) {
        out.Add(0x76D8A40Du, Plain("{0:f.0}", r.counts[0]));
        out.Add(0xF418F5E0u, Plain("{0:f.0}", r.counts[1]));
        out.Add(0x8B0E1E1Au, Plain("{0:f.0}", rate));
        out.Add(0x9926797Du, Plain("{0:f.0}", r.counts[2]));
    } else {
        out.Add(0x76D8A40Du, Plain("{0:d}", DALTruncate(r.counts[0])));
        out.Add(0xF418F5E0u, Plain("{0:d}", DALTruncate(r.counts[1])));
        out.Add(0x8B0E1E1Au, Localized(0x1141B47Du, rate));
        out.Add(0x9926797Du, Plain("{0:d}", DALTruncate(r.counts[2])));
    }
    const float* f = r.figures;
    // The four slots mean something different in each mode, so this switch must agree with
    // whatever fills the figures. Modes 0 and 1 show two of them, the others four.
    switch (mode) {
    case 0:
        out.Number(out.Pick(0xCAE8154Bu, 0x19AB45A2u), f[0]);
        out.Number(out.Pick(0xD8E70911u, 0xCAE81DCDu), f[1]);
        break;
    case 1:
        out.Add(0xD78F6A4Du, Plain("{0:d}", DALTruncate(f[0])));
        out.Add(0xC6B617AFu, Localized(0xCFEDAE10u, f[1]));
        break;
    case 2:
        // Rows follow the display order, not the slot order: figure 1 comes before figure 0.
        out.Number(0xE27184C1u, f[1]);
        out.Number(out.Pick(0x82EA5842u, 0x398A5109u), f[0]);
        out.Speed(0xD86A97A2u, f[2]);
        out.Distance(0x9DD70B0Eu, f[3]);
        break;
    default:
        out.Speed(0x43AC9BBEu, f[0]);
        out.Speed(0xB29FE13Au, f[1]);
        out.Number(out.Pick(0xD8E70911u, 0xCAE81DCDu), f[2]);
        out.Number(out.Pick(0x10193B92u, 0xAA8CAC29u), f[3]);
        break;
    }
}

void BuildSummaryPerformanceRows(const SummaryPerformance& c, int mode, bool metric,
                                 std::vector<SummaryRowText>& rows) {
    Rows out(rows, metric);
    out.Add(0x69F82984u, metric ? Localized(0x2B3D8945u, c.weightPounds * kPoundsToKg)
                                : Localized(0x084A1A74u, c.weightPounds));
    // The weight is the upper part of this ratio, so the pounds factor converts it too; the power
    // unit stays as it is.
    out.Add(0x8F13C624u, metric ? Localized(0xFABFB535u, c.weightToPower * kPoundsToKg)
                                : Localized(0xD71BEF84u, c.weightToPower));
    out.Add(0xEAA1410Au, Localized(0xE0F0F842u, c.redLine));
    switch (mode) {
    case 0:
        out.Number(out.Pick(0x2F7DF1B2u, 0x0D33B129u), c.time0To60);
        out.Number(out.Pick(0x3D7CE578u, 0x2F7DFA34u), c.time0To100);
        // The header changes with the unit as well as the format, and the imperial format is a key
        // of its own, so Distance() is not used. A stop of 120 feet shows as 36.576 metres before
        // formatting.
        if (metric)
            out.Add(0x88B25754u, Localized(DynoKeys::kDistanceMetric, c.distance60To0Feet * kFeetToMetres));
        else
            out.Add(0xE1081DCBu, Localized(0x449D8226u, c.distance60To0Feet));
        break;
    case 1: {
        const uint32_t grip = out.Pick(0x68A858A2u, 0x68A86124u);
        // The last argument is the speed named in the text, not a conversion: the figure for 100
        // mph is labelled 160 in metric, the one for 60 mph is labelled 100.
        out.Add(0xDC067528u, Localized(grip, c.maxGs100, int32_t(metric ? 160 : 100)));
        out.Add(0xF389B63Au, Localized(grip, c.maxGs60, int32_t(metric ? 100 : 60)));
        break;
    }
    case 2:
        out.Number(0xC3F016E8u, c.timeQuarterMile);
        out.Number(out.Pick(0x7672C3C9u, 0xADB41110u), c.time60Feet);
        out.Speed(0x96979837u, c.speedQuarterMile);
        break;
    case 3:
    case 4: {
        out.Speed(0x8F415DB3u, c.topSpeed);
        const uint32_t header = out.Pick(0x10193B92u, 0xAA8CAC29u);
        // A car that cannot reach 150 has no time up to that speed, so a text takes its place. The
        // test uses the unconverted top speed, so the unit option never changes the outcome;
        // exactly 150 shows the time.
        if (c.topSpeed < 150.0f)
            out.Add(header, Localized(DynoKeys::kNoTopSpeedRun));
        else
            out.Number(header, c.time70To150);
        // One row for accelerating and stopping again: 8.2 seconds up and 4.1 down show as 12.3.
        out.Number(out.Pick(0x8E6BDEE7u, 0x04E0EA23u), c.time100To0 + c.time0To100);
        break;
    }
    default:
        break;
    }
}

std::string SummaryPowerText(const SummaryPerformance& c) {
    return Localized(SummaryKeys::kPowerFormat, c.horsepower, c.horsepowerRpm);
}

// Only the torque is converted; the engine speed at which it peaks is the same in both unit
// systems.
std::string SummaryTorqueText(const SummaryPerformance& c, bool metric) {
    return metric ? Localized(SummaryKeys::kTorqueMetric, c.peakTorque * kFtLbToNm, c.peakTorqueRpm)
                  : Localized(SummaryKeys::kTorqueImperial, c.peakTorque, c.peakTorqueRpm);
}

} // namespace Garage
