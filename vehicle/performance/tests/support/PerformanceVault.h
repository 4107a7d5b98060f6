#pragma once
// Builds vaults of cars for the performance tests, benchmarks and fuzz
// targets with the vehicle writer, and loads them for a test's length.
#include "attrib/tests/support/VaultWriter.h"
#include "vehicle/performance/PerformanceMetrics.h"
#include "vehicle/performance/writers/VehicleWriter.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace PerformanceTest {

using VehicleWriter::CarSpec;

class PerformanceVault {
public:
    // `pvehicleClass`: whether this vault defines the pvehicle class (another
    // loaded vault may).
    explicit PerformanceVault(const char* name = "performance", bool pvehicleClass = true);

    void AddVehicle(uint32_t key, const CarSpec& car);
    void AddNos(uint32_t key, float gain, float duration);
    // references[slot]: the key of a vehicle collection, 0 for none.
    void AddPVehicle(uint32_t key, const std::vector<uint32_t>& references);
    void AddStats(uint32_t key, int32_t mode, const std::vector<Physics::MetricRangeElement>& ranges);
    void AddTiers(const char* collection, const std::vector<float>& thresholds);
    void AddFormula(const char* composite, const std::vector<Physics::FormulaTermElement>& terms);

    // Loads what was added; the vault stays loaded while the result lives.
    std::unique_ptr<Attrib::Test::LoadedVault> Load() const;
    Attrib::Test::VaultWriter& Writer() { return mWriter; }

private:
    Attrib::Test::VaultWriter mWriter;
    std::string mName;
};

// A vehicle instance of a loaded collection.
Attrib::Instance Vehicle(uint32_t key);
Attrib::Instance PVehicle(uint32_t key);

} // namespace PerformanceTest
