/*
 * Creates the local player from a typed parameter record and keeps its HUD in step with the race.
 * The task calls RefreshHud, which talks to the front end through the maker service.
 */
#include "game/sim/LocalPlayer.h"

#include "core/Hash.h"

namespace {

// The first row of the player-kinds factory.
const Sim::EntityFactory::Prototype gLocalPlayerRow(UCrc32(LocalPlayer::kClassName), &LocalPlayer::Construct);

} // namespace

LocalPlayer::LocalPlayer(const LocalPlayerParams& params)
    : Sim::Entity(1), IPlayer(this, true), mParams(params) {
    mTask = AddTask(kTaskList, 1.0f);
}

LocalPlayer::~LocalPlayer() {
    DeleteHud();
}

Sim::IEntity* LocalPlayer::Construct(Sim::Param param) {
    const LocalPlayerParams* params = param.Fetch<LocalPlayerParams>(UCrc32(kParamsName));
    if (params == nullptr) return nullptr;
    return new LocalPlayer(*params);
}

void LocalPlayer::DeleteHud() {
    if (mHud == nullptr) return;
    UCOM::Object* hud = mHud;
    // Cleared before the maker runs, so GetHudOwner already answers null during the deletion.
    mHud = nullptr;
    PlayerHudMakerService::Get().DeleteHud(hud);
}

void LocalPlayer::RefreshHud() {
    PlayerHudMaker& maker = PlayerHudMakerService::Get();
    const int wanted = maker.WantedHudType(*this);
    // With type 2 held and 3 wanted, the old HUD goes and a new one is made; with 0 wanted, it
    // only goes. A failed creation leaves null and is retried next step.
    if (mHud != nullptr && maker.HudType(mHud) != wanted) DeleteHud();
    if (mHud == nullptr && wanted != 0) mHud = maker.CreateHud(*this, wanted);
}

void LocalPlayer::OnTask(Sim::HSIMTASK task, float) {
    if (task == mTask) RefreshHud();
}
