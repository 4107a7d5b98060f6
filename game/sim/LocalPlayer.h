#pragma once
// The local player: the player entity of a human on this machine (the first
// row of the player-kinds entity factory, "LocalPlayer"). It answers the
// player queries the game asks (its car, settings, settings number, view,
// controller port, input device, HUD) and keeps its HUD for the race: once a
// simulation step it compares the HUD type the race wants with the one it
// has, deletes a HUD of another type first and makes the wanted one; with no
// race the HUD goes. The HUDs belong to the front end, which installs the
// maker. Game thread only.
#include "core/Service.h"
#include "game/sim/Activity.h"
#include "game/sim/Player.h"

#include <cstdint>

// What a local player's creation record holds (Sim::Param of type
// "LocalPlayerParams").
struct LocalPlayerParams {
    PlayerSettings* settings = nullptr; // the settings record, null without one
    int settingsIndex = -1;             // the index of per-player values
    int controllerPort = -1;
    int viewIndex = -1;
    UCOM::Object* inputDevice = nullptr;
};

// The front end's HUDs of the local players. Until installed a race wants
// no HUD.
class PlayerHudMaker {
public:
    virtual ~PlayerHudMaker() = default;
    // The HUD type the player's race wants, 0 for none.
    virtual int WantedHudType(IPlayer& /*player*/) { return 0; }
    // A new HUD of the type; the object holding its interfaces, null when
    // none was made.
    virtual UCOM::Object* CreateHud(IPlayer& /*player*/, int /*type*/) { return nullptr; }
    virtual int HudType(const UCOM::Object* /*hud*/) { return 0; }
    virtual void DeleteHud(UCOM::Object* /*hud*/) {}
};
using PlayerHudMakerService = Service<PlayerHudMaker, PlayerHudMaker>;

class LocalPlayer : public Sim::Entity, public IPlayer {
public:
    static constexpr const char* kClassName = "LocalPlayer";
    static constexpr const char* kParamsName = "LocalPlayerParams";
    static constexpr unsigned kTaskList = 12;

    explicit LocalPlayer(const LocalPlayerParams& params);
    // The HUD goes with the player.
    ~LocalPlayer() override;
    // The factory's create function: null for a record of another type.
    static Sim::IEntity* Construct(Sim::Param param);

    // 1, 2, 5, 7, 8, 10, 12, 14, 16.
    ISimable* GetSimable() const override { return Sim::Entity::GetSimable(); }
    bool IsLocal() const override { return true; }
    PlayerSettings* GetSettings() const override { return mParams.settings; }
    int GetSettingsIndex() const override { return mParams.settingsIndex; }
    UCOM::Object* GetHudOwner() const override { return mHud; }
    void DeleteHud() override;
    void SetViewIndex(int view) override { mParams.viewIndex = view; }
    int GetViewIndex() const override { return mParams.viewIndex; }
    int GetControllerPort() const override { return mParams.controllerPort; }
    UCOM::Object* GetInputDevice() const override { return mParams.inputDevice; }

    // The HUD made, replaced or deleted as the race wants.
    void RefreshHud();
    void OnTask(Sim::HSIMTASK task, float dt) override;

private:
    LocalPlayerParams mParams;
    UCOM::Object* mHud = nullptr;
    Sim::HSIMTASK mTask = nullptr;
};
