#include "frontend/dal/FECareer.h"

#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"

#include <cstring>

namespace {
FECareer gCareer;
bool gCareerCreated = false;
} // namespace

FECareer* GetFECareer() {
    return gCareerCreated ? &gCareer : nullptr;
}

FECareer* CreateFECareer() {
    if (gCareerCreated) return &gCareer;
    std::memset(&gCareer, 0, sizeof(gCareer));
    gCareer.mHubCars[0] = gCareer.mHubCars[1] = -1;
    for (int kind = 0; kind < FECareer::kNumKinds; ++kind)
        gCareer.ClearCareerCars(kind);
    gCareerCreated = true;
    return &gCareer;
}

void FECareer::ClearCareerCars(int kind) {
    if (kind < 0 || kind >= kNumKinds) return;
    FECareerCarTable& t = mTables[kind];
    for (int m = 0; m < kNumModes; ++m)
        for (int e = 0; e < kEntries; ++e) {
            t.mHandles[m][e] = -1;
            t.mShortNames[m][e] = 0;
            t.mLogos[m][e] = 0;
            t.mValues[m][e] = 0;
        }
}

bool FECareer::SetCareerCar(int32_t handle, int entry, int kind, int mode) {
    if (entry < 0 || entry >= kEntries) return true;
    if (kind < 0 || kind >= kNumKinds || mode < 0 || mode >= kNumModes) return false;
    FECareerCarTable& t = mTables[kind];
    t.mHandles[mode][entry] = handle;
    t.mShortNames[mode][entry] = 0;
    t.mLogos[mode][entry] = 0;
    t.mValues[mode][entry] = 0;
    FEPlayerCarDB* db = GetPlayerCarDB();
    const FEPlayerCarEntry* car = db != nullptr && handle != -1 ? db->FindCarByHandle(handle) : nullptr;
    if (car == nullptr) return true;
    t.mShortNames[mode][entry] = car->GetShortNameHash();
    t.mLogos[mode][entry] = car->GetManufacturerLogoHash();
    const int slot = car->GetActiveBlueprint();
    if (slot >= 0 && slot < 3) {
        DALVehicleCommands::GetCarTotalValue value(handle, slot);
        value.Execute();
        t.mValues[mode][entry] = value.mValue;
    }
    return true;
}
