// The race world's answers held in gameplay and below it: the career hub,
// the start-up options, the game flow's mode and the road network.
#include "game/flow/GameMode.h"
#include "game/main/StartupOptions.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/RaceServices.h"
#include "gameplay/RoadQueries.h"

namespace {

// The front end's current hub key and the hub's countdown attribute.
constexpr int kCurrentHubItem = 14001;
constexpr uint32_t kHubCountdownAttribute = 0x53C36D25u;
constexpr int32_t kDragCountdown = 2;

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
