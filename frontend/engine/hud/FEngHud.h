#pragma once
// The in-race HUD of one local player: made by the local player when a race
// with race parameters starts, it loads the bundle and package of its type,
// creates its widgets on the package, and each frame works out which widgets
// may show (base mask & option mask & race mask & frame mask & situation),
// toggles them, scales the main group, updates the shown widgets and handles
// one HUD action of the player. At most two live at once. Game thread only.
#include "frontend/engine/hud/HudInterfaces.h"
#include "frontend/engine/hud/HudWidgets.h"

#include "core/UCOM.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class ActionQueue;
class FEObject;
class IPlayer;
struct ResourceFile;
namespace Hermes {
class Message;
}

// The HUD of a type: its bundle, package and texture pack (null for the
// second player's types, which use the first player's pack).
struct HudTypeInfo {
    const char* bundle;
    const char* package;
    const char* texturePack;
};
// Types 1 to 6; null otherwise.
const HudTypeInfo* FindHudType(int type);
// The type a player's HUD takes: by the number of local players, the race
// kind (6 and 7 are drag) and the player number; 0 for no HUD (race kinds
// outside 1-10, more than two players).
int ChooseHudType(int localPlayers, int raceKind, int playerNumber);

// The one texture loader of the process: loads a type's texture pack.
class HudTextureLoader {
public:
    enum State { kNone = 0, kLoading = 1, kLoaded = 2, kUnloading = 3 };
    static HudTextureLoader& Get();
    void Load(int type);
    void Unload();
    State GetState() const { return mState; }
    int GetLoadedType() const { return mType; }

private:
    static void Loaded(void* self);
    State mState = kNone;
    ResourceFile* mFile = nullptr;
    int mType = 0;
};

class FEngHud final : public UCOM::Object, public IHud, public ICountdown {
public:
    static constexpr uint64_t kAllWidgets = ~uint64_t(0);
    static constexpr int kPackagePriority = 102;

    FEngHud(int type, const char* packageName, IPlayer* player, int playerNumber);
    ~FEngHud() override;
    FEngHud(const FEngHud&) = delete;
    FEngHud& operator=(const FEngHud&) = delete;

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // IHud.
    void Update(IPlayer* player) override;
    void Release() override;
    void HideAll() override;
    void SetDeactivated(bool deactivated) override;
    void FadeHud(bool in) override;
    bool AreTexturesReady() const override;
    bool IsAnyWidgetVisible() const override { return mVisibleMask != 0; }
    void EnableInput() override;
    void DisableInput() override;
    void ResetWidgets(IPlayer* player) override;
    uint8_t GetCallerByte() const override { return mCallerByte; }
    void SetCallerByte(uint8_t value) override { mCallerByte = value; }
    float GetMirrorOpacity() const override;
    void SetDebugLine(int index, const char* text) override;
    int GetHudType() const override { return mType; }
    void StartRace() override;
    bool AreWidgetsCreated() const override { return mWidgetsCreated; }
    bool IsBundleLoading() const override { return mBundleLoading; }

    // ICountdown, served by the countdown widget.
    void Start(bool silent) override;
    bool IsRunning() const override;
    float GetSecondsLeft() const override;

    // The bundle's completion: the widget factory.
    void OnBundleLoaded();

    // The masks of this frame's computation.
    uint64_t ComputeVisibleMask() const;
    uint64_t ComputeSituationMask() const;
    void ComputeRaceMask();
    void ComputeOptionMask();
    void ApplyVisibleMask(uint64_t mask);
    void ScaleMainGroup();
    void HandleInput();

    uint64_t GetVisibleMask() const { return mVisibleMask; }
    uint64_t GetRaceMask() const { return mRaceMask; }
    uint64_t GetOptionMask() const { return mOptionMask; }
    uint64_t GetBaseMask() const { return mBaseMask; }
    HudElement* GetWidget(int slot) const {
        return slot >= 0 && slot < HudSlots::kCount ? mWidgets[slot] : nullptr;
    }
    const char* GetPackageName() const { return mPackageName; }
    int GetPlayerNumber() const { return mPlayerNumber; }
    IPlayer* GetPlayer() const { return mPlayer; }
    bool IsPreRace() const { return mPreRace; }
    bool IsHiddenByMessage() const { return mHiddenByMessage; }
    ActionQueue* GetActionQueue() const { return mActions.get(); }
    FEObject* GetMainGroup() const { return mMainGroup; }

    // The HUD debug switch (off; no setting changes it).
    static bool DebugSwitch;

private:
    void CreateWidgets();
    void DeleteWidgets();
    void HearShowHud(const Hermes::Message& message);
    void HearHideHud(const Hermes::Message& message);
    static void BundleLoaded(void* self);
    int DalInt(int id, int a) const;
    int SettingsNumber() const;
    int RaceKind() const;

    int mType;
    IPlayer* mPlayer;
    int mPlayerNumber;
    std::unique_ptr<ActionQueue> mActions;
    uint8_t mCallerByte = 0;
    ResourceFile* mBundle = nullptr;
    const char* mPackageName;
    FEObject* mMainGroup = nullptr;
    FEObject* mMirrorFader = nullptr;
    HudElement* mWidgets[HudSlots::kCount] = {};
    uint64_t mVisibleMask = 0;
    uint64_t mRaceMask = 0;
    uint64_t mOptionMask = 0;
    uint64_t mBaseMask = 0;
    uint32_t mShowSubscription = 0;
    uint32_t mHideSubscription = 0;
    bool mWidgetsCreated = false;
    bool mBundleLoading = false;
    bool mWideScreenApplied = false;
    bool mHiddenByMessage = false;
    bool mPreRace = true;
    bool mKeepGenericMessage = false;
};

// Makes the HUD of a type for a player (null for a type that has none or
// when it cannot be allocated).
FEngHud* CreateHud(int type, IPlayer* player, int playerNumber);

// The local players' HUD maker: the type a player's race wants (by the
// number of local players, the race kind and the player's place among
// them), made with CreateHud and released.
class PlayerHudMaker;
PlayerHudMaker& FrontEndHudMaker();

// Installs the HUD into the front end and the game: the local players' HUD
// maker, the HUDs' frame update after the front end's, the loading's HUD
// input, the engine wrapper's hiding of the HUDs and the HUD events' actions.
void InstallHud();
