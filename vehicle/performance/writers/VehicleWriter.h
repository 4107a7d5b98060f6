#pragma once
// Writes vehicle physics attributes into a vault being built: the vehicle
// class and its collections from a plain description (layout figures,
// arrays, a torque curve), nitrous records, pvehicle collections that
// reference them, and the designers' ranges, thresholds and formulas.
// Shared by the tests and tarmac-mkdata (no test framework).
#include "attrib/writers/VaultWriter.h"
#include "vehicle/performance/PerformanceMetrics.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace VehicleWriter {

struct CarSpec {
    // Layout floats by byte offset, over the figures below.
    std::vector<std::pair<uint32_t, float>> layout;
    float mass = 1400.0f;
    float drag = 0.4f;
    float downforce = 0.1f;
    float sectionWidth[2] = {245.0f, 245.0f}; // front, rear (mm)
    float aspectRatio[2] = {40.0f, 40.0f};    // percent
    float rimSize[2] = {18.0f, 18.0f};        // inches
    float brakeTorque[2] = {1500.0f, 1000.0f};
    float frontDriveShare = 0.0f;
    float minRpm = 1000.0f;
    float redLine = 7000.0f;
    float gainLow = 0.0f, gainHigh = 0.0f;
    float finalDrive = 3.5f;
    float shiftTime = 0.3f;
    float frontGripDivisor = 1.0f;
    std::vector<float> gears{-3.0f, 0.0f, 3.2f, 2.1f, 1.5f, 1.15f, 0.9f};
    std::vector<float> efficiency{0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f};
    std::vector<std::pair<float, float>> bandGrip = std::vector<std::pair<float, float>>(12, {1.1f, 1.0f});
    std::vector<float> bandFactor = std::vector<float>(12, 1.0f);
    std::vector<float> engineBraking{0.1f};
    std::vector<float> speedLimiter;
    std::vector<std::pair<float, float>> toe;
    // Torque curve: (rpm, ft-lb) points, ascending.
    std::vector<std::pair<float, float>> torque{{1000.0f, 250.0f}, {4000.0f, 350.0f}, {7000.0f, 280.0f}};
    uint32_t nos = 0; // key of a nitrous collection, 0: none
    std::vector<Physics::MetricValueElement> trueMetrics;
    std::vector<Physics::MetricValueElement> ratingBias;
};

// The vehicle and nitrous classes and, with pvehicleClass, the pvehicle
// class with its vehicle references (another vault of the same data may
// define it).
void DefineVehicleClasses(Attrib::VaultWriter& w, bool pvehicleClass = true);
// The performance-stats, tiers and formulas classes.
void DefinePerformanceClasses(Attrib::VaultWriter& w);
// Both.
void DefineClasses(Attrib::VaultWriter& w, bool pvehicleClass = true);

void AddVehicle(Attrib::VaultWriter& w, uint32_t key, const CarSpec& car);
void AddNos(Attrib::VaultWriter& w, uint32_t key, float gain, float duration);
// references[slot]: the key of a vehicle collection, 0 for none.
void AddPVehicle(Attrib::VaultWriter& w, uint32_t key, const std::vector<uint32_t>& references);
void AddStats(Attrib::VaultWriter& w, uint32_t key, int32_t mode,
              const std::vector<Physics::MetricRangeElement>& ranges);
void AddTiers(Attrib::VaultWriter& w, const char* collection, const std::vector<float>& thresholds);
void AddFormula(Attrib::VaultWriter& w, const char* composite,
                const std::vector<Physics::FormulaTermElement>& terms);

} // namespace VehicleWriter
