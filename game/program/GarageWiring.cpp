#include "game/program/GarageWiring.h"
#include "game/program/OnlineAchievementWiring.h"

#include "frontend/dal/DALManager.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/FECustomizeStateManager.h"
#include "frontend/garage/FECustomizeTuning.h"
#include "frontend/garage/FEDyno.h"
#include "frontend/garage/FEMorphsmith.h"
#include "frontend/garage/FeGarageMain.h"
#include "game/main/GameMain.h"
#include "online/play/OnlineHelpers.h"

#include "car/CarSlotID.h"
#include "car/PhysicsFromRideInfo.h"
#include "car/RideInfo.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "core/Hash.h"
#include "frontend/dal/blueprint/FEBlueprint.h"
#include "frontend/engine/framework/ScreenFactory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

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

// The car being raced, which a tuning change made outside the garage (the
// pause menu's tuning) reaches at once: its physics record rebuilt from the
// tuned configuration and handed to its chassis, which rebinds its tuning,
// and the rebuilt record's car to its engine.
class LiveTuning final : public Garage::TuningLiveVehicle {
public:
    bool ApplyConfiguration(const RideInfo& ride) override {
        const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
        const ISimable* simable = player != nullptr ? player->GetSimable() : nullptr;
        UCOM::Object* object =
            simable != nullptr ? static_cast<const UCOM::IUnknown*>(simable)->GetOwner() : nullptr;
        IVehicle* vehicle = object != nullptr ? object->QueryInterface<IVehicle>() : nullptr;
        IChassis* chassis = object != nullptr ? object->QueryInterface<IChassis>() : nullptr;
        if (vehicle == nullptr || chassis == nullptr) return false;
        Attrib::Instance physics(vehicle->GetVehicleAttributes());
        if (!PhysicsFromRideInfo(ride, &physics, true)) return false;
        chassis->OnTuningChanged(physics);
        Attrib::RefSpec car;
        if (IEngine* engine = object->QueryInterface<IEngine>();
            engine != nullptr && Physics::ReadElements(physics, Physics::kVehicleClassKey, &car, sizeof car, 1) == 1)
            engine->Retune(car.GetCollectionKey());
        return true;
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

// The garage's screens, by package: each factory is wrapped so that the run
// knows which screens it made.
constexpr const char* kGaragePackages[] = {
    Garage::Packages::kList,       Garage::Packages::kMenu,        Garage::Packages::kPartList,
    Garage::Packages::kRepair,     Garage::Packages::kModeSelect,  Garage::Packages::kVinylLayers,
    Garage::Packages::kVinylSelect, Garage::Packages::kPaint,      Garage::Packages::kVinylModify,
    Garage::Packages::kDyno,       "FeColourChooser.fng",          "FeVisualWindowTint.fng",
    "FE_Morphsmith.fng",           "FeCustomization_TUNING.fng",   "FeShowcase.fng",
};
constexpr int kGaragePackageCount = int(std::size(kGaragePackages));
ScreenFactoryFunction gGarageFactories[kGaragePackageCount] = {};
std::vector<int> gScreensMade;
// The engine's and the suspension's package slots, the hood's shaping zone
// and the career's cash.
constexpr int kEngineSlot = 124;
constexpr int kSuspensionSlot = 144;
constexpr int kHoodZone = 12;
constexpr int kCashId = 6005;
// The car and blueprint the customise flow last edited.
int32_t gEditedCar = -1;
int gEditedBlueprint = 0;

template <int N> MenuScreen* RecordingFactory(const ScreenConstructorData& data) {
    if (std::find(gScreensMade.begin(), gScreensMade.end(), N) == gScreensMade.end()) gScreensMade.push_back(N);
    return gGarageFactories[N] != nullptr ? gGarageFactories[N](data) : nullptr;
}
template <int... N> void WrapGarageFactories(std::integer_sequence<int, N...>) {
    const auto wrap = [](int n, ScreenFactoryFunction recording) {
        const ScreenFactoryRow* row = FindScreenFactoryRow(FEHashUpper(kGaragePackages[n]));
        if (row == nullptr || row->factory == nullptr || row->factory == recording) return;
        gGarageFactories[n] = row->factory;
        RegisterScreenFactory(kGaragePackages[n], recording);
    };
    (wrap(N, &RecordingFactory<N>), ...);
}

} // namespace

void GarageRootRefresh() {
    Garage::GarageSceneRefresh();
}

void GarageRootUpdate() {
    Garage::GarageSceneUpdate();
    // Only a flow editing a car names it: a later visit that has not chosen
    // one yet keeps the blueprint edited last.
    const Garage::FECustomizeStateManager* flow = Garage::FECustomizeStateManager::Current();
    if (flow != nullptr && Garage::CustomizeSession::Get().IsActive()) {
        gEditedCar = flow->CurrentCar().mHandle;
        gEditedBlueprint = Garage::CustomizeSession::Get().GetBlueprint();
    }
}

// The dyno's mode rows (5 to 8) as first drawn and as last drawn, with the
// results taken: "; dyno 1 results, rows 4.95 s | --- ... then 4.95 s | ...".
std::string DynoRowsText() {
    const Garage::DynoShown& shown = Garage::LastDynoShown();
    auto rows = [](const std::string (&texts)[Garage::DynoPage::kRows]) {
        std::string out;
        for (int row = 5; row <= 8; ++row)
            if (!texts[row].empty()) out += (out.empty() ? "" : " | ") + texts[row];
        return out;
    };
    const std::string first = rows(shown.first), last = rows(shown.last);
    if (first.empty() && last.empty()) return "";
    return "; dyno " + std::to_string(shown.results) + " results, rows " + first + " then " + last;
}

std::string FormatGarageSummary() {
    if (gScreensMade.empty()) return "tarmac: garage not entered";
    std::string line = "tarmac: garage screens";
    for (int n : gScreensMade)
        line += std::string(" ") + kGaragePackages[n];
    FEPlayerCarDB* db = GetPlayerCarDB();
    const FEPlayerCarEntry* car = db != nullptr && gEditedCar >= 0 ? db->FindCarByHandle(gEditedCar) : nullptr;
    const FECustomizationRecord* record = car != nullptr ? car->GetCustomization() : nullptr;
    if (record == nullptr) return line + "; no blueprint" + DynoRowsText();
    uint32_t kitType = 0, kitNumber = 0;
    record->GetBodyKit(gEditedBlueprint, &kitType, &kitNumber);
    const CarPart* swatch = record->GetPartInSlot(gEditedBlueprint, kCarSlotBodyPaintSwatch);
    const uint32_t paint = swatch != nullptr && swatch->IsPresent() ? swatch->GetPartNameHash() : 0u;
    // The record answers into one shared part: one slot read at a time.
    const auto kitIn = [&](int slot) {
        const CarPart* part = record->GetPartInSlot(gEditedBlueprint, slot);
        return part != nullptr && part->IsPresent() ? int(part->mKitNumber) : -1;
    };
    const int engineKit = kitIn(kEngineSlot);
    const int suspensionKit = kitIn(kSuspensionSlot);
    const CarPart* hood = record->GetPartInSlot(gEditedBlueprint, kCarSlotHood);
    const bool hoodFitted = hood != nullptr && hood->IsPresent();
    const FEBlueprint& bp = record->mBlueprints[gEditedBlueprint];
    int cash = 0;
    DALManager::Get().GetInt(kCashId, &cash, -1, -1, -1);
    char tail[224];
    std::snprintf(tail, sizeof(tail),
                  "; blueprint kit %u %u, paint %08X, layers %d, tuning %.2f, engine %d, suspension %d, hood %s %.2f; "
                  "cash %d",
                  unsigned(kitType), unsigned(kitNumber), unsigned(paint), bp.GetVinylLayerCount(),
                  double(bp.mTuning[0]), engineKit, suspensionKit, hoodFitted ? "fitted" : "none",
                  double(bp.GetMorphValue(kHoodZone, 0)), cash);
    return line + tail + DynoRowsText();
}

void InstallGarage() {
    Garage::InstallGarageFlows();
    Garage::InstallGarageScene();
    // The tuning and body-shaping flows and their screens.
    Garage::InstallTuningScreens();
    Garage::InstallMorphsmithScreens();
    WrapGarageFactories(std::make_integer_sequence<int, kGaragePackageCount>());
    if (InitHook previous = SetInitHook(InitStep::CinematicCameras, &RegisterCameraMoves);
        previous != &RegisterCameraMoves)
        gCinematicsStep = previous;
    if (InitHook previous = SetInitHook(InitStep::EnterGameFlow, &BuildStartingGarage);
        previous != &BuildStartingGarage)
        gEnterGameFlowStep = previous;
    static GarageOnline online;
    Garage::GarageServicesService::Install(&online);
    static LiveTuning liveTuning;
    Garage::TuningLiveVehicleService::Install(&liveTuning);
}
