#include "game/program/GarageWiring.h"
#include "game/program/OnlineAchievementWiring.h"

#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/FECustomizeStateManager.h"
#include "frontend/garage/FECustomizeTuning.h"
#include "frontend/garage/FEMorphsmith.h"
#include "frontend/garage/FeGarageMain.h"
#include "game/main/GameMain.h"
#include "online/play/OnlineHelpers.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

uint32_t CodeOf(const char* name) {
    return uint32_t(uint8_t(name[0])) | uint32_t(uint8_t(name[1])) << 8 | uint32_t(uint8_t(name[2])) << 16 |
           uint32_t(uint8_t(name[3])) << 24;
}

// The index of a four-character code in one of the telemetry tables; -1 when
// it has none.
template <typename Code> int32_t IndexOf(const char* name, Code code) {
    const uint32_t wanted = CodeOf(name);
    for (int32_t i = 0; i < 64; ++i)
        if (code(i) == wanted) return i;
    return -1;
}

// The unlock-all flag and the achievement refresh keep the null answers
// until their owners install theirs.
class GarageOnline final : public Garage::GarageServices {
public:
    bool UnlockAll() override { return false; }
    void RequestAchievementStats() override { RequestOnlineAchievementStats(); }
    void LogTelemetry(const char* category, const char* event, const char* text) override {
        const int32_t c = IndexOf(category, &TelemetryCategoryCode);
        const int32_t e = IndexOf(event, &TelemetryEventCode);
        if (c >= 0 && e >= 0) LogTelemetryEvent(c, e, "%s", text);
    }
};

// The camera moves' names go to the cinematics once the vaults are in,
// after the step's own work.
InitHook gCinematicsStep = nullptr;
bool RegisterCameraMoves(GameStartup& startup) {
    if (gCinematicsStep != nullptr && !gCinematicsStep(startup)) return false;
    Garage::FeGarageMain::RegisterCameraMoveNames();
    return true;
}

// The starting garage, once the car records and the car types are in and
// before the game flow starts, unless the profile already holds cars.
InitHook gEnterGameFlowStep = nullptr;
bool BuildStartingGarage(GameStartup& startup) {
    FEPlayerCarDB* db = GetPlayerCarDB();
    if (db != nullptr && std::none_of(std::begin(db->mEntries), std::end(db->mEntries),
                                      [](const FEPlayerCarEntry& e) { return e.InUse(); }))
        db->BuildDefaultCarList();
    return gEnterGameFlowStep == nullptr || gEnterGameFlowStep(startup);
}

} // namespace

void GarageRootRefresh() {
    Garage::GarageSceneRefresh();
}

void GarageRootUpdate() {
    Garage::GarageSceneUpdate();
}

void InstallGarage() {
    Garage::InstallGarageFlows();
    Garage::InstallGarageScene();
    // The tuning and body-shaping flows and their screens.
    Garage::InstallTuningScreens();
    Garage::InstallMorphsmithScreens();
    if (InitHook previous = SetInitHook(InitStep::CinematicCameras, &RegisterCameraMoves);
        previous != &RegisterCameraMoves)
        gCinematicsStep = previous;
    if (InitHook previous = SetInitHook(InitStep::EnterGameFlow, &BuildStartingGarage);
        previous != &BuildStartingGarage)
        gEnterGameFlowStep = previous;
    static GarageOnline online;
    Garage::GarageServicesService::Install(&online);
}
