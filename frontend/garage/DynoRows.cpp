/*
 * Fills the dyno page in two passes over the same fixed row slots. BuildDynoSpecifications clears
 * the page, writes the configuration's figures into rows 0 to 4, then chooses the mode rows and
 * the row set. ApplyDynoResults later rewrites measured mode rows in place. Both passes need the
 * same carMode and metric, because row positions, headers and formats depend on them. Units are
 * converted here, so a stored value already matches its row's format key.
 */
#include "frontend/garage/DynoRows.h"

#include "game/hermes/ScriptMessages.h"
#include "vehicle/performance/PerformanceMetrics.h"

#include <cmath>

namespace Garage {

namespace {

using namespace DynoKeys;

DynoValue Float(float f) {
    DynoValue v;
    v.f = f;
    return v;
}
DynoValue Int(int32_t i) {
    DynoValue v;
    v.integer = true;
    v.i = i;
    return v;
}

// Resets the whole row first, so a value or count from an earlier pass cannot survive. Called on
// its own it leaves count at 0, which is how placeholder rows are made; the overloads below build
// on it.
void Set(DynoRow& row, uint32_t header, uint32_t format) {
    row = DynoRow();
    row.used = true;
    row.header = header;
    row.format = format;
}
void Set(DynoRow& row, uint32_t header, uint32_t format, DynoValue a) {
    Set(row, header, format);
    row.count = 1;
    row.values[0] = a;
}
void Set(DynoRow& row, uint32_t header, uint32_t format, DynoValue a, DynoValue b) {
    Set(row, header, format, a);
    row.count = 2;
    row.values[1] = b;
}

// A measured figure through a format, or the placeholder when the run gave
// no number.
void Measured(DynoRow& row, uint32_t header, uint32_t format, float value) {
    // Rejects NaN and both infinities, and keeps the header so the row still says what could not
    // be measured.
    if (std::isfinite(value))
        Set(row, header, format, Float(value));
    else
        Set(row, header, kPlaceholder);
}
// Takes mph in either unit system: 100 mph is stored as 160.931 when metric. A NaN or infinite
// speed stays so through the multiplication, so Measured still catches it.
void Speed(DynoRow& row, uint32_t header, float mph, bool metric) {
    Measured(row, header, metric ? kSpeedMetric : kSpeedImperial, metric ? mph * kMphToKmh : mph);
}

// Maps a 0-1 rating linearly to a grip figure: rating 0.5 with scale 0.305 and offset 0.75 gives
// 0.9025.
float LateralGrip(const float* ratings, int metric, float scale, float offset) {
    return ratings[metric] * scale + offset;
}

} // namespace

// Searches from the end, so unused rows in the middle do not cut the page short. A drift page
// gives 6, an empty page -1.
int DynoPage::LastUsed() const {
    for (int i = kRows - 1; i >= 0; --i)
        if (rows[i].used) return i;
    return -1;
}

int DynoMode(int carMode) {
    return carMode >= 0 && carMode <= 3 ? carMode : 0;
}

void BuildDynoSpecifications(const DynoConfiguration& car, int carMode, bool metric, DynoPage& page) {
    // Drops the rows of an earlier mode: drift stops at row 6, so a speed page's rows 7 and 8
    // would otherwise stay visible.
    page = DynoPage();
    const float* v = car.values;
    const float* r = car.ratings;
    DynoRow* row = page.rows;
    Set(row[0], 0x98963E95u, 0x78B9E1D8u, Float(v[Physics::HORSEPOWER]), Float(v[Physics::HORSEPOWERRPM]));
    if (metric)
        Set(row[1], 0xFC746667u, 0xCF4D0EE3u, Float(v[Physics::PEAKTORQUE] * kFtLbToNm),
            Float(v[Physics::PEAKTORQUERPM]));
    else
        Set(row[1], 0xFC746667u, 0x62B4B1C0u, Float(v[Physics::PEAKTORQUE]),
            Float(v[Physics::PEAKTORQUERPM]));
    // The mass comes in kg, so only the imperial branch converts it: 1500 kg becomes 3306.9
    // pounds. The weight to power ratio below is the other way round, held in pounds and converted
    // for metric.
    Set(row[2], 0x69F82984u, metric ? 0x2B3D8945u : 0x084A1A74u,
        Float(metric ? car.mass : car.mass * kKgToPounds));
    const float ratio = v[Physics::WEIGHT_TO_POWER_RATIO];
    Set(row[3], 0x8F13C624u, metric ? 0xFABFB535u : 0xD71BEF84u, Float(metric ? ratio * kPoundsToKg : ratio));
    Set(row[4], 0xEAA1410Au, 0xE0F0F842u, Float(car.redLine));

    const uint32_t gripFormat = metric ? 0x68A858A2u : 0x68A86124u;
    switch (DynoMode(carMode)) {
    case 1: // drift: lateral grip at 100 km/h or 60 mph, 160 km/h or 100 mph
        Set(row[5], 0xF389B63Au, gripFormat, Float(LateralGrip(r, Physics::MAX_GS_60_MPH, 0.305f, 0.75f)),
            Int(metric ? 100 : 60));
        Set(row[6], 0xDC067528u, gripFormat, Float(LateralGrip(r, Physics::MAX_GS_100_MPH, 0.3f, 0.85f)),
            Int(metric ? 160 : 100));
        page.set = 5;
        break;
    case 2: // drag
        Set(row[5], 0xE27184C1u, kPlaceholder);
        Set(row[6], metric ? 0x82EA5842u : 0xADB41110u, kPlaceholder);
        Set(row[7], 0xD86A97A2u, kPlaceholder);
        page.set = 6;
        break;
    case 3: // speed
        Set(row[5], 0xC4607DD2u, kPlaceholder);
        Set(row[6], metric ? 0x3D7CE578u : 0x2F7DFA34u, kPlaceholder);
        Set(row[7], metric ? 0xF197CDB9u : 0xA1DE1570u, kPlaceholder);
        Set(row[8], metric ? 0x8E6BDEE7u : 0x04E0EA23u, kPlaceholder);
        page.set = 7;
        break;
    // Row 8 comes from the ratings and is final, since ApplyDynoResults rewrites only rows 5 to 7
    // in this mode.
    default: // grip
        Set(row[5], metric ? 0x2F7DF1B2u : 0x0D33B129u, kPlaceholder);
        Set(row[6], metric ? 0x3D7CE578u : 0x2F7DFA34u, kPlaceholder);
        Set(row[7], metric ? 0x88B25754u : 0x32B04442u, kPlaceholder);
        Set(row[8], 0x131E9BA6u, 0x365745A8u, Float(LateralGrip(r, Physics::MAX_GS_60_MPH, 0.305f, 0.75f)));
        page.set = 7;
        break;
    }
}

// Does not clear the page: rows 0 to 4 and page.set are kept from BuildDynoSpecifications, which
// must have run first.
void ApplyDynoResults(const Hermes::MDynoResults& m, int carMode, bool metric, DynoPage& page) {
    DynoRow* row = page.rows;
    switch (DynoMode(carMode)) {
    case 1: // the drift rows are the configuration's ratings only
        break;
    case 2:
        Measured(row[5], 0xE27184C1u, kNumber, m.TimeQuarterMile);
        Measured(row[6], metric ? 0x82EA5842u : 0xADB41110u, kNumber, m.Time60Ft);
        Speed(row[7], 0xD86A97A2u, m.SpeedQuarterMile, metric);
        break;
    case 3: {
        Speed(row[5], 0xC4607DD2u, m.TopSpeed, metric);
        Measured(row[6], metric ? 0x3D7CE578u : 0x2F7DFA34u, kNumber, m.Time0To100);
        const uint32_t header = metric ? 0xF197CDB9u : 0xA1DE1570u;
        // Finiteness is tested first because NaN < 150 is false and would fall through to the
        // time. The limit is compared in mph even when metric: 149.9 gives the no-run text, 150
        // gives the time.
        if (!std::isfinite(m.TopSpeed))
            Set(row[7], header, kPlaceholder);
        else if (m.TopSpeed < 150.0f)
            Set(row[7], header, kNoTopSpeedRun);
        else
            Measured(row[7], header, kNumber, m.Time70To150);
        // If either time is not finite the sum is not finite either, so one missing part is enough
        // for the placeholder. Times of 9.5 and 4.5 show 14.
        Measured(row[8], metric ? 0x8E6BDEE7u : 0x04E0EA23u, kNumber, m.Time0To100 + m.Time100To0);
        break;
    }
    default:
        Measured(row[5], metric ? 0x2F7DF1B2u : 0x0D33B129u, kNumber, m.Time0To60);
        Measured(row[6], metric ? 0x3D7CE578u : 0x2F7DFA34u, kNumber, m.Time0To100);
        // The results' imperial header differs from the one shown before the run.
        Measured(row[7], metric ? 0x88B25754u : 0xE1081DCBu, metric ? kDistanceMetric : kDistanceImperial,
                 metric ? m.Distance60To0 : m.Distance60To0 * kMetresToFeet);
        break;
    }
}

} // namespace Garage
