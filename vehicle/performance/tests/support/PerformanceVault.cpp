/*
 * Collects cars, nos kits, statistics, tiers and formulas in one vault writer through thin calls
 * to VehicleWriter, then builds and loads them as a vault. The constructor defines the classes
 * that the Add calls fill, and Load covers what has been added up to then. Vehicle and PVehicle
 * look collections up by class and key, so they are for use after Load, while its result is alive.
 */
#include "vehicle/performance/tests/support/PerformanceVault.h"

#include "attrib/Database.h"
#include "vehicle/performance/VehicleAttributes.h"

namespace PerformanceTest {

using namespace Physics;

// The writer is constructed before the body runs, which needs it to define the classes.
PerformanceVault::PerformanceVault(const char* name, bool pvehicleClass) : mWriter(name), mName(name) {
    VehicleWriter::DefineClasses(mWriter, pvehicleClass);
}

void PerformanceVault::AddVehicle(uint32_t key, const CarSpec& car) {
    VehicleWriter::AddVehicle(mWriter, key, car);
}

void PerformanceVault::AddNos(uint32_t key, float gain, float duration) {
    VehicleWriter::AddNos(mWriter, key, gain, duration);
}

void PerformanceVault::AddPVehicle(uint32_t key, const std::vector<uint32_t>& references) {
    VehicleWriter::AddPVehicle(mWriter, key, references);
}

void PerformanceVault::AddStats(uint32_t key, int32_t mode, const std::vector<MetricRangeElement>& ranges) {
    VehicleWriter::AddStats(mWriter, key, mode, ranges);
}

void PerformanceVault::AddTiers(const char* collection, const std::vector<float>& thresholds) {
    VehicleWriter::AddTiers(mWriter, collection, thresholds);
}

void PerformanceVault::AddFormula(const char* composite, const std::vector<FormulaTermElement>& terms) {
    VehicleWriter::AddFormula(mWriter, composite, terms);
}

std::unique_ptr<Attrib::Test::LoadedVault> PerformanceVault::Load() const {
    return std::make_unique<Attrib::Test::LoadedVault>(mName, mWriter.Build());
}

Attrib::Instance Vehicle(uint32_t key) {
    return Attrib::Instance(Attrib::FindCollection(kVehicleClassKey, key));
}

Attrib::Instance PVehicle(uint32_t key) {
    return Attrib::Instance(Attrib::FindCollection(kPVehicleClassKey, key));
}

} // namespace PerformanceTest
