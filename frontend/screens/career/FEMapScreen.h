#pragma once
// The career map ("FEHubMap.fng") and the race-day map
// ("FERaceDayHubMap.fng") as the hub map flow drives them: the flow's tier
// list, the selected hub and its tier, the pan and zoom targets for it, tier
// and race-list stepping, the info panel's mode and its entry messages, the
// hub flags as the package sees them (a hub whose icon is missing has none)
// and the unlock animation's news (which hubs unlocked, won or progressed).
// One live instance, reachable through Get(). Game thread only.
#include "frontend/dal/DALHub.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/screens/career/FEMapView.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class ActionQueue;
class FEMapInfoPanel;
class FEMapStreamer;

using DALHubCommands::MapHubEntry;
using DALHubCommands::MapTierEntry;

// Hub flags as the map reads them.
namespace FEMapHubFlags {
inline constexpr uint32_t kUnlocked = 0x0001, kWon = 0x0002, kDominated = 0x0004, kChallenge = 0x0008,
                          kAttribute = 0x0010, kLocked = 0x0020, kRaceDay = 0x0040, kPresetRaceDay = 0x0080,
                          kShowdown = 0x0100, kGarage = 0x1000;
inline constexpr int kGarageNumber = 99;
inline constexpr int kFirstCustomNumber = 16, kCustomSlots = 5, kNoCustomSlot = 255;
} // namespace FEMapHubFlags

class FEMapScreen : public MenuScreen {
public:
    static constexpr const char* kCareerPackage = "FEHubMap.fng";
    static constexpr const char* kRaceDayPackage = "FERaceDayHubMap.fng";
    // Package messages: the selected hub can or cannot be entered; the info
    // panel's race list opened.
    static constexpr uint32_t kCanEnter = 0x41EA3F14u, kCannotEnter = 0x3E77E72Du, kRaceList = 0xD1E6FF09u;
    // The unlock animation's last step.
    static constexpr int kAnimationEnd = 13;
    // The package has finished coming up.
    static constexpr uint32_t kScreenReady = 0x5B481ED5u;
    // The package's accept (a click on the selected hub opens it) and the
    // race list's mouse area.
    static constexpr uint32_t kAcceptMessage = 0x406415E3u, kRaceListArea = 0x5E7618BBu;
    // The front-end actions the map moves its selection by.
    static constexpr int kActionUp = 46, kActionDown = 47, kActionLeft = 48, kActionRight = 49;
    // A directional move waits this long after the last one.
    static constexpr float kMoveInterval = 0.25f;

    explicit FEMapScreen(const ScreenConstructorData& data);
    ~FEMapScreen() override;
    static FEMapScreen* Get();

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

    bool IsRaceDayMap() const { return mRaceDayMap; }
    // The per-frame steps (the unlock animation, directional moves) run only
    // once the package has said it is up.
    bool IsScreenReady() const { return mScreenReady; }
    // The map's own queue of front-end actions (port 0), drained each frame.
    ActionQueue* DirectionQueue() const { return mQueue.get(); }

    // Takes the flow's tier list (not owned) and the hub to select first;
    // the news of the unlock animation is read (and consumed) once per map.
    void LoadTiers(std::vector<MapTierEntry>* tiers, uint32_t firstHub, bool career);
    // The flow's tier list is going: nothing of it is kept.
    void ReleaseTiers();
    // With a key: that hub selected; 0: no particular hub. Then the default
    // selection and pan, without animation.
    void SelectHubByKey(uint32_t key);
    void SelectDefault(bool animatePan, bool animateZoom);
    // A step to the previous or next tier's gate hub; true when the
    // selection moved.
    bool PreviousTier() { return StepTier(false); }
    bool NextTier() { return StepTier(true); }
    void PreviousRace();
    void NextRace();
    void ToggleInfoPanel();
    void RefillInfoPanel();
    void ShowPanelButtons(bool unlocked);
    void ShowCrown(const MapHubEntry* hub, bool shown);
    // A hub's traffic (1 low, 2 medium, 3 high, any other none) and its
    // friends tag, both on open hubs only; the online marker.
    void ShowTraffic(const MapHubEntry* hub, int level);
    void ShowFriendsTag(const MapHubEntry* hub, bool shown);
    void SetOnlineMarker(bool shown);
    // The user-made race day of that slot (0 to 4) selected as a tier step
    // selects; null (nothing changed) when the map has none there.
    MapHubEntry* SelectRaceDaySlot(int slot);
    void Tick(float seconds);

    // The flags of a hub as the package has it: none without its icon; the
    // garage icon is always 0x1021.
    uint32_t FlagsOf(const MapHubEntry* hub) const;
    MapHubEntry* GetSelectedHub() const { return mSelected; }
    uint32_t SelectedFlags() const { return FlagsOf(mSelected); }
    // The selected user-made race day's slot (hub number - 16), 255 for
    // any other selection or a number outside the five slots.
    int CustomSlot() const;
    int InfoMode() const { return mInfoMode; }
    int RaceIndex() const { return mRaceIndex; }
    FEMapTarget Target() const { return mTarget; }
    const FEMapInfoPanel& InfoPanel() const { return *mPanel; }
    const FEMapStreamer& Streamer() const { return *mStreamer; }
    // The backing texture's name for a map ("RACEDAYMAP_BACKING",
    // "CAREERMAP_CE_BACKING" with the additional hub set, else
    // "CAREERMAP_BACKING").
    static const char* BackingName(bool raceDayMap, bool additionalHubs);

    // The unlock animation: whether a hub unlocked in a plain or ten-step
    // tier or the current hub's tier progressed; its step (0 before it
    // starts, 13 at its end). The steps select the news' hubs in turn and
    // play their unlock, win or dominate animations, each waiting its time
    // (or for the map to settle) before the next.
    bool HasNews() const { return !mNewsUnlocked.empty() || !mNewsTenStep.empty() || mNewsProgressed != 0; }
    void StartAnimation();
    int AnimationStep() const { return mStep; }

private:
    static void BackingReady(void* parameter);
    MapHubEntry* FindHub(uint32_t key) const;
    // Every hub of newly taken tiers starts hidden; a locked career hub
    // shows its lock sign.
    void PrepareIcons() const;
    // The direction queue into the stick vector; outside the map's own
    // sub-state the actions are dropped (false).
    bool DrainDirections(float* stickX, float* stickY);
    void TryDirectionalMove(float stickX, float stickY);
    // A hub's place on the map: its pan group's centre plus its key
    // object's; false without a key object.
    bool HubPosition(const MapHubEntry* hub, float* x, float* y) const;
    bool IsGateHub(const MapHubEntry* hub) const;
    void SetInfoMode(int mode);
    // A left click: on the selected hub it opens it, on another selectable
    // hub it selects that one; over the race list it does nothing else.
    void OnClick();
    // "L1" and "R1" enabled by whether a tier lies before and after the
    // selection's, and the package told which of them the list may use.
    void RefreshShoulderButtons();
    // The info panel beside the selected hub for the map at `at`.
    void PlacePanel(const FEMapTarget& at) const;
    // A hub's own objects by their formats ("HUB_%02d" ...).
    FEObject* HubObject(const MapHubEntry* hub, const char* format) const;
    // A hub's state script on its icon, highlight and backer: the scripts it
    // borrowed last time are given back first; an object without a script
    // of that name borrows it from the package's template for it.
    void RunHubScripts(const MapHubEntry* hub, const char* script) const;
    void ReturnBorrowed(int hubNumber) const;
    bool HasBorrowed(int hubNumber) const;
    // A hub's normal or selected look by its state (locked, dominated, won,
    // unlocked); none for a hub without its highlight object.
    void ShowLook(const MapHubEntry* hub, bool selected) const;
    void PlayHubAnimation(const MapHubEntry* hub, const char* script, const char* sound) const;
    void HideHub(const MapHubEntry* hub) const;
    void RefreshIcons() const;
    void HideFooter() const;
    // The animation's own selection: the hub and its pan and zoom only.
    void AnimationSelect(MapHubEntry* hub);
    void ChooseNext();
    void EndAnimation();
    void GoToStep(int step);
    void UnlockNode(const std::vector<uint32_t>& list, int next);
    bool NextNode(const std::vector<uint32_t>& list, int step);
    void StepAnimation();
    bool Selectable(const MapHubEntry* hub) const;
    bool CanEnter(const MapHubEntry* hub) const;
    void Select(MapHubEntry* hub, int tier, bool animate);
    void Queue(uint32_t message) const;
    void ShowFooter();
    std::vector<FEMapTierStep> TierSteps() const;
    MapHubEntry* GateOf(int tier) const;
    bool StepTier(bool next);
    int TierOf(const MapHubEntry* hub) const;
    int PanGroupOf(const MapHubEntry* hub) const;

    bool mRaceDayMap;
    std::vector<MapTierEntry>* mTiers = nullptr;
    uint32_t mFirstHub = 0;
    int mCurrentTier = -1;
    MapHubEntry* mSelected = nullptr;
    int mInfoMode = 0;
    int mRaceIndex = 0;
    // The backing texture and the map group's placement; it owns the pan
    // and zoom animators.
    std::unique_ptr<FEMapStreamer> mStreamer;
    FEMapTarget mTarget;
    bool mPanSound = false;
    // The hub the panel was last placed beside, and whether the map moved
    // on the last tick.
    const MapHubEntry* mPanelPlacedFor = nullptr;
    bool mPanelWasMoving = false;
    bool mNewsRead = false;
    // The news by hub key (the tiers may be loaded again): hubs unlocked in
    // plain tiers (U) and in ten-step tiers (W), the one of a row tier (G)
    // and the current hub whose tier progressed (R).
    std::vector<uint32_t> mNewsUnlocked, mNewsTenStep;
    uint32_t mNewsRow = 0, mNewsProgressed = 0, mRowToAnimate = 0;
    size_t mNode = 0;
    int mStep = 0;
    float mNow = 0.0f;
    float mStepStart = 0.0f;
    bool mScreenReady = false;
    // The scripts each hub (by number) borrowed from the templates, on its
    // icon, highlight and backer, until its next state.
    struct Borrowed {
        FEObject* object[3] = {};
        FEScript* script[3] = {};
    };
    mutable std::map<int, Borrowed> mBorrowed;
    std::unique_ptr<ActionQueue> mQueue;
    std::unique_ptr<FEMapInfoPanel> mPanel;
    bool mSoundsPushed = false;
    float mLastMove = 0.0f;
};

void RegisterMapScreens();
