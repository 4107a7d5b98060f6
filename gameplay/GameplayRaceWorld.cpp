// The race world's answers held in gameplay and below it: the career hub,
// the start-up options, the game flow's mode and the road network.
#include "game/events/RaceEvents.h"
#include "game/flow/GameMode.h"
#include "game/main/StartupOptions.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/RaceServices.h"
#include "gameplay/RoadQueries.h"
#include "vehicle/performance/PerformanceMetrics.h"

#include <cmath>

namespace {

// The front end's current hub key and the hub's countdown attribute.
constexpr int kCurrentHubItem = 14001;
constexpr uint32_t kHubCountdownAttribute = 0x53C36D25u;
constexpr int32_t kDragCountdown = 2;

// The pvehicle record's "vehicle" references and the two drift values their
// records hold.
constexpr uint32_t kPVehicleClass = Attrib::StringToKey("pvehicle");
constexpr uint32_t kVehicleReferences = 0xCA832D18u;
constexpr uint32_t kDriftRangeValue = 0x496CAD7Cu;
constexpr uint32_t kDriftFactorValue = 0xCF986DB8u;
// The "vehicle" record's nitrous tuning reference; the first byte of the
// record it names is the drag-skill flag.
constexpr uint32_t kNitrousTuningReference = 0x40DFADC5u;
// The figure the trap speed of a race not driven comes from (mph).
constexpr int kTopSpeedFigure = Physics::SPEED_QUARTER_MILE_MPH;

// The opponent of a key: a racer's, else the opponent manager's.
const GOpponent* FindOpponent(uint32_t key) {
    if (GRaceStatus* race = GRaceStatus::Get())
        for (int i = 0; i < race->GetRacerCount(); ++i)
            if (const GOpponent* o = race->Slot(i).opponent; o != nullptr && o->GetKey() == key) return o;
    const GOpponentManager* manager = GOpponentManager::Get();
    return manager != nullptr ? manager->FindOpponent(key) : nullptr;
}

// The pvehicle record of the opponent's car; invalid without one.
Attrib::Instance OpponentCar(uint32_t opponentKey) {
    const GOpponent* opponent = FindOpponent(opponentKey);
    const char* name = opponent != nullptr ? opponent->GetCarName() : nullptr;
    if (name == nullptr || name[0] == '\0') return Attrib::Instance();
    return Attrib::Instance(kPVehicleClass, Attrib::StringToKey(name));
}

// The value `key` of the records named by the car's "vehicle" references 3
// and 4; false when either reference names no record.
bool VehicleReferencePair(uint32_t opponentKey, uint32_t key, float& lo, float& hi) {
    const Attrib::Instance car = OpponentCar(opponentKey);
    if (car.GetCollection() == nullptr) return false;
    float values[2] = {0.0f, 0.0f};
    for (int i = 0; i < 2; ++i) {
        const Attrib::RefSpec ref =
            GameplayAttrib::Read<Attrib::RefSpec>(&car, kVehicleReferences, uint32_t(3 + i));
        const Attrib::Collection* record = ref.GetCollection();
        if (record == nullptr) return false;
        const Attrib::Instance instance(record);
        values[i] = GameplayAttrib::Read<float>(&instance, key);
        if (!std::isfinite(values[i])) return false;
    }
    lo = values[0];
    hi = values[1];
    return true;
}

} // namespace

int GameplayRaceWorld::GetHubDifficultyTier() {
    int tier = 0;
    return GetCurrentHubTier(tier) ? tier : 0;
}

bool GameplayRaceWorld::HubWantsDragCountdown() {
    const GKelmorathGame* game = GKelmorathGame::Get();
    const int key = GetDataValue(kCurrentHubItem);
    const GHub* hub = game != nullptr && key != 0 ? game->FindHub(uint32_t(key)) : nullptr;
    return hub != nullptr && GameplayAttrib::Read<int32_t>(hub, kHubCountdownAttribute) == kDragCountdown;
}

bool GameplayRaceWorld::IsBootToRace() {
    return TheBootToRace.active;
}

uint32_t GameplayRaceWorld::GameModeFlags() {
    const uint32_t flags = GetGameModeFlags();
    return flags != 0 ? flags : uint32_t(kGameMode_Offline);
}

bool GameplayRaceWorld::NearestRoadPoint(const Vector3& position, Vector3& point) {
    return NearestRoadCentre(position, point);
}

bool GameplayRaceWorld::LocateOnRoad(const Vector3& position, uint16_t& segmentWord, uint16_t& positionWord) {
    return LocateRoadPosition(position, Vector3{0.0f, 0.0f, 1.0f}, segmentWord, positionWord);
}

bool GameplayRaceWorld::RoadPointBehind(const Vector3& position, const Vector3& direction, float back,
                                        Vector3& point, Vector3& forward) {
    return RoadPointBehindPose(position, direction, back, point, forward);
}

bool GameplayRaceWorld::GetCarTopSpeedFigure(uint32_t opponentKey, int column, float& figure) {
    const Attrib::Instance car = OpponentCar(opponentKey);
    if (car.GetCollection() == nullptr) return false;
    Physics::Info::CorrectedPerformance performance;
    performance.Build(car, column);
    const float value = performance.values[kTopSpeedFigure];
    if (!std::isfinite(value)) return false;
    figure = value;
    return true;
}

bool GameplayRaceWorld::CarHasDragSkillFlag(uint32_t opponentKey) {
    const Attrib::Instance car = OpponentCar(opponentKey);
    const Attrib::Collection* vehicle =
        GameplayAttrib::Read<Attrib::RefSpec>(&car, kVehicleReferences).GetCollection();
    if (vehicle == nullptr) return false;
    const Attrib::Instance record(vehicle);
    const Attrib::Collection* tuning =
        GameplayAttrib::Read<Attrib::RefSpec>(&record, kNitrousTuningReference).GetCollection();
    if (tuning == nullptr || tuning->GetClass() == nullptr || tuning->GetClass()->GetLayoutSize() < 1)
        return false;
    const Attrib::Instance flagged(tuning);
    const auto* layout = static_cast<const uint8_t*>(flagged.GetLayoutPointer());
    return layout != nullptr && layout[0] != 0;
}

int GameplayRaceWorld::GetOpponentRatingTier(uint32_t opponentKey) {
    const GOpponent* opponent = FindOpponent(opponentKey);
    return opponent != nullptr ? opponent->GetDamageState() : -1;
}

bool GameplayRaceWorld::BootWithGhosts() {
    return TheStartupWords.ghostSwitch;
}

void GameplayRaceWorld::ShowTotalledAnim(int player) {
    EShowTotalledAnim::Post(player);
}

bool GameplayRaceWorld::GetDriftCarRange(uint32_t opponentKey, float& lo, float& hi) {
    return VehicleReferencePair(opponentKey, kDriftRangeValue, lo, hi);
}

bool GameplayRaceWorld::GetCarDriftFactorRange(uint32_t opponentKey, float& lo, float& hi) {
    return VehicleReferencePair(opponentKey, kDriftFactorValue, lo, hi);
}
