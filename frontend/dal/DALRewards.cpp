/*
 * Answers integer queries about reward lists and player markers, and runs the two commands that
 * copy out a list or use up a marker. Queries and commands share the manager from
 * GetFEMarkerManager, which is fetched again on each call and tested for null before use. GetInt
 * is the one accessor that gives values; the others refuse.
 */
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

} // namespace

// The availability result is dropped, so the answer is false for each id; SetInt and GetString
// work the same way.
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
    // Availability is asked with -1 for all selectors, so a bad a is caught by the cases below,
    // not here.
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
    // Zeroed first, so a refused list leaves a count of 0; rows from an earlier run stay in
    // mEntries, and readers must stop at mCount.
    mCount = 0;
    const FEMarkerManager* markers = GetFEMarkerManager();
    if (markers == nullptr || mList < 0 || mList >= FEMarkerManager::kRewardLists) return false;
    const FEMarkerManager::RewardList& list = markers->mRewards[mList];
    // A saved count beyond the list's room copies only what the list holds.
    mCount = std::clamp(list.count, 0, FEMarkerManager::kRewardEntries);
    // mEntries has kRewardListEntries (5) rows, so kRewardEntries must not grow beyond that.
    for (int i = 0; i < mCount; ++i)
        for (int w = 0; w < 3; ++w)
            mEntries[i][w] = list.entries[i].words[w];
    return true;
}

bool DL_RW_UtilizePlayerMarker::Execute() {
    FEMarkerManager* markers = GetFEMarkerManager();
    return markers != nullptr && markers->RemoveMarker(mType);
}

