#include "frontend/dal/FECarDataSource.h"

namespace {

FECarDataSource gNoData;
FECarDataSource* gSource = &gNoData;

} // namespace

FECarDataSource& GetFECarDataSource() {
    return *gSource;
}

void SetFECarDataSource(FECarDataSource* source) {
    gSource = source ? source : &gNoData;
}

bool FECarDataSource::GetFrontendMode(uint32_t, int*) {
    return false;
}
bool FECarDataSource::GetFrontendStock(uint32_t, bool*) {
    return false;
}
bool FECarDataSource::GetFrontendPrice(uint32_t, int*) {
    return false;
}
const char* FECarDataSource::GetManufacturerName(uint32_t) {
    return nullptr;
}
uint32_t FECarDataSource::GetVehicleParentKey(uint32_t) {
    return 0;
}
const char* FECarDataSource::GetVehicleName(uint32_t) {
    return nullptr;
}
const char* FECarDataSource::GetModelName(uint32_t) {
    return nullptr;
}
bool FECarDataSource::GetDriveSplit(uint32_t, float*) {
    return false;
}
uint32_t FECarDataSource::GetCarTypeKey(uint32_t) {
    return 0;
}
bool FECarDataSource::GetCarTypeAvailability(const char*, uint8_t*) {
    return false;
}
bool FECarDataSource::GetDetuningFactor(float*) {
    return false;
}
bool FECarDataSource::GetPartPrice(uint32_t, int, int, int, int*) {
    return false;
}
int FECarDataSource::GetTuningIndex(uint32_t) {
    return -1;
}
bool FECarDataSource::TextExists(uint32_t) {
    return false;
}
const char* FECarDataSource::GetText(uint32_t) {
    return nullptr;
}
bool FECarDataSource::TextureExists(uint32_t) {
    return false;
}
bool FECarDataSource::IsRegionSet() {
    return false;
}
bool FECarDataSource::FormatText(char*, int, uint32_t, uint32_t, int) {
    return false;
}
bool FECarDataSource::BuildStockRide(uint32_t, FEBlueprint*, uint32_t*, uint32_t*) {
    return false;
}
bool FECarDataSource::BuildPresetRide(uint32_t, uint32_t, bool, FEBlueprint*, uint32_t*, uint32_t*) {
    return false;
}
bool FECarDataSource::ReadRide(const RideInfo*, FEBlueprint*, uint32_t*, uint32_t*) {
    return false;
}
bool FECarDataSource::BuildRide(RideInfo*, uint32_t, const FEBlueprint&, uint8_t) {
    return false;
}
bool FECarDataSource::ComputePerformanceLevel(const FEBlueprint&, uint32_t, uint32_t, int, int*) {
    return false;
}
bool FECarDataSource::ResolvePart(uint32_t, const CarPart*, int*, int*, int*, uint32_t*) {
    return false;
}
const CarPart* FECarDataSource::GetPartInSlot(uint32_t, const FEBlueprint&, int) {
    return nullptr;
}
bool FECarDataSource::SetPartFromCarPart(uint32_t, FEBlueprint*, int, const CarPart*) {
    return false;
}
