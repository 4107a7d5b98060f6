#pragma once
// A fresh first profile with one customisable car of a known vehicle key.
#include "frontend/dal/DALManager.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"

#include <new>

namespace cartest {

// The car's handle, or 0 when it could not be made.
inline uint32_t MakeCustomizableCar(uint32_t vehicleKey) {
    DALManager::Get().Init();
    CreateUserProfiles();
    UserProfile* profile = GetUserProfile(0);
    if (profile == nullptr) return 0;
    profile->~UserProfile();
    new (profile) UserProfile();
    for (FECarCareerRecord& c : profile->mCarDB.mCareers)
        c.mIndex = FECarCareerRecord::kFree;
    FEPlayerCarDB* db = GetPlayerCarDB();
    db->mEntries[0] = {0, 0x100, vehicleKey, 0, kCarFlagStock | kCarFlagAllRaceModes, 255, 255, 0, 0};
    FEPlayerCarEntry* car = db->CreateCustomizableCar(0);
    if (car == nullptr || car->GetCustomization() == nullptr) return 0;
    car->mVehicleKey = vehicleKey;
    return static_cast<uint32_t>(car->mHandle);
}

} // namespace cartest
