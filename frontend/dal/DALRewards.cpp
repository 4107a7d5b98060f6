#include "frontend/dal/DALRewards.h"

#include "core/Hash.h"
#include "frontend/dal/DALCareer.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALServices.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"

#include <algorithm>
#include <new>

namespace {

const DALSubLayerRegistration gRegistration(
    DALRewards::kSubLayerIndex, []() -> DALInterface* { return new (std::nothrow) DALRewards; },
    DALSubLayerRegistration::kDefault);

constexpr int32_t kDefaultPresetCar = int32_t(0xD1D7CB0Eu);
constexpr uint32_t kCode5Car = 0x3AF6861B;
constexpr uint32_t kCode15Car = 0x6B8F9A20;
constexpr int kFirstCode = 2;
constexpr int kLastCode = 17;

void AddCash(int amount) {
    DALManager::Get().AddInt(6005, amount, -1, -1, -1);
}

void CreateCarFrom(int32_t source) {
    DALVehicleCommands::CreateCustomizableCar create(source, 4);
    create.Execute();
}

// The stock car of the player car database with the vehicle key.
void CreateCarFromStock(uint32_t vehicleKey) {
    FEPlayerCarDB* db = GetPlayerCarDB();
    const FEPlayerCarEntry* car = db != nullptr ? db->FindCarByVehicleKey(vehicleKey) : nullptr;
    if (car != nullptr) CreateCarFrom(car->mHandle);
}

// Three times, a repair marker while fewer than the limit are owned.
void AddRepairMarkers() {
    FEMarkerManager* markers = GetFEMarkerManager();
    if (markers == nullptr) return;
    for (int i = 0; i < 3; ++i)
        if (markers->CountMarkersOfType(DALCareerCommands::kRepairMarker) < DALCareerCommands::kMarkerLimit)
            markers->AddMarker(DALCareerCommands::kRepairMarker);
}

} // namespace

bool DALRewards::GetFloat(DALDataId id, float*, int a, int b, int c) {
    IsAvailable(id, a, b, c);
    return false;
}

bool DALRewards::SetInt(DALDataId id, int, int a, int b, int c) {
    IsAvailable(id, a, b, c);
    return false;
}

bool DALRewards::GetString(DALDataId id, char*, int, int a, int b, int c) {
    IsAvailable(id, a, b, c);
    return false;
}

bool DALRewards::GetInt(DALDataId id, int* out, int a, int, int) {
    if (out == nullptr || !IsAvailable(id, -1, -1, -1)) return false;
    const FEMarkerManager* markers = GetFEMarkerManager();
    switch (id) {
    case 16000:
        if (markers == nullptr || a < 0 || a >= FEMarkerManager::kRewardLists) return false;
        *out = std::clamp(markers->mRewards[a].count, 0, FEMarkerManager::kRewardEntries);
        return true;
    case 16002:
        if (markers == nullptr) return false;
        *out = markers->CountMarkersOfType(a) > 0 ? 1 : 0;
        return true;
    case 16003: {
        const char* icon = nullptr;
        switch (a) {
        case 12:
            icon = "CASH_ICON";
            break;
        case 15:
            icon = "MARKER_REPAIR_CAR";
            break;
        case 16:
            icon = "MARKER_TOTAL_CAR";
            break;
        case 17:
            icon = "MARKER_FREE_CAR";
            break;
        case 18:
            icon = "MARKER_FREE_PACKAGE";
            break;
        default:
            return false;
        }
        // Texture names hash case-sensitively.
        *out = int(StringHash(icon));
        return true;
    }
    default:
        return false;
    }
}

bool DL_RW_GetListOfRewards::Execute() {
    mCount = 0;
    const FEMarkerManager* markers = GetFEMarkerManager();
    if (markers == nullptr || mList < 0 || mList >= FEMarkerManager::kRewardLists) return false;
    const FEMarkerManager::RewardList& list = markers->mRewards[mList];
    // A saved count beyond the list's room copies only what the list holds.
    mCount = std::clamp(list.count, 0, FEMarkerManager::kRewardEntries);
    for (int i = 0; i < mCount; ++i)
        for (int w = 0; w < 3; ++w)
            mEntries[i][w] = list.entries[i].words[w];
    return true;
}

bool DL_RW_UtilizePlayerMarker::Execute() {
    FEMarkerManager* markers = GetFEMarkerManager();
    return markers != nullptr && markers->RemoveMarker(mType);
}

bool ApplyUnlockCodeReward(int code) {
    switch (code) {
    case 2:
    case 10:
    case 12:
    case 13:
        AddCash(10000);
        return true;
    case 7:
        AddCash(2000);
        return true;
    case 8:
        AddCash(4000);
        return true;
    case 9:
        AddCash(8000);
        return true;
    case 4:
    case 11:
        CreateCarFrom(kDefaultPresetCar);
        return true;
    case 5:
        CreateCarFromStock(kCode5Car);
        AddRepairMarkers();
        return true;
    case 14:
        AddRepairMarkers();
        return true;
    case 15:
        CreateCarFromStock(kCode15Car);
        return true;
    case 17:
        // The flag career id 6027 reads is the code's own entered state.
        return true;
    default:
        return false;
    }
}

void ReapplyUnlockCodeRewards() {
    FECareer* career = GetFECareer();
    const UserProfile* profile = GetUserProfile(0);
    if (career != nullptr && profile != nullptr) career->mProfileValueA = profile->mSavedValueA;
    DALUnlockCodes& codes = DALUnlockCodesService::Get();
    for (int code = kFirstCode; code <= kLastCode; ++code)
        if (codes.IsCodeEntered(code)) ApplyUnlockCodeReward(code);
}
