#pragma once
// A wrecked or damaged car: the crash overlay in a race, which lets the race
// go on when the player accepts, and the repair questions after a race. The
// repair rules live in the race's damage record (owned by the calling flow
// and lent here); these flows present them and apply the player's choice.
// Game thread only.
#include "frontend/dal/DALCareer.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/screens/race/FEPostRace.h"
#include "frontend/screens/race/FERegisteredScreen.h"

#include <cstdint>

// The totalled-car overlay over the race.
class CrashFlowStateManager final : public FEPostRaceStateManager {
public:
    static constexpr const char* kPackage = "TotaledOverlay.fng";
    explicit CrashFlowStateManager(FEStateManager* parent) : FEPostRaceStateManager(parent) {}

    void Start() override;
    // The overlay is up only once its package reports ready.
    void OnActivate() override {}
    void OnScreenReady() override;
    void OnAccept() override;
    void OnExit() override;

    // Leaves with the result (once); before the overlay is ready the leave
    // waits and becomes result 2 when it is.
    void RequestLeave(int result);
};

// After a race that totalled the car: repair it with a totalled marker?
// Result 0 after the marker repair was chosen, 1 without a repair.
class FixTotaledCarStateManager final : public FEStateManager {
public:
    static constexpr const char* kDialogPackage = "FeDamageDialog.fng";
    enum : int { kAsk = 1, kNoMarker = 2, kToDialog = 3, kDialog = 5, kRepaired = 6, kDeclined = 7 };
    FixTotaledCarStateManager(FEStateManager* parent, DALCareerCommands::CarDamageInfoFromRace* record);

    void Start() override;
    void ShowState() override;
    void OnButtonSelected(uint32_t button) override;
    void OnActivate() override;
    void OnSubStateChanged() override;

    bool MarkerOfferShown() const { return mMarkerOffer; }

private:
    DALCareerCommands::CarDamageInfoFromRace* mRecord;
    bool mMarkerOffer = false;
    bool mCashOffer = false;
};

// After a race that damaged the car, and on the pause menu's restart: this
// build asks nothing and returns 0 at once, leaving the car as it is.
class FixDamagedCarStateManager final : public FEStateManager {
public:
    FixDamagedCarStateManager(FEStateManager* parent, DALCareerCommands::CarDamageInfoFromRace* record)
        : FEStateManager(parent), mRecord(record) {}
    void Start() override { ExitWithResult(0, false); }

private:
    DALCareerCommands::CarDamageInfoFromRace* mRecord;
    bool mMarkerOffer = false;
    bool mCashOffer = false;
};

// The repair flow a damage record calls for: the totalled-car question when
// repairs apply, the hub is not a challenge hub and the car is totalled; the
// damaged-car flow for levels 1-2; none for an undamaged car.
FEStateManager* CreateCarRepairFlow(FEStateManager* parent, DALCareerCommands::CarDamageInfoFromRace* record);

// The damage dialog: marker counts, damage lamps, cash and cost, three
// buttons.
class FeDamageDialog final : public MenuScreen, public FERegisteredScreen<FeDamageDialog> {
public:
    static constexpr uint32_t kButtons[3] = {0xD869BC97u, 0x2563F958u, 0x725E3619u};
    static constexpr uint32_t kLamps[3] = {0x80B3FF42u, 0x80B3FF43u, 0x80B3FF44u};
    explicit FeDamageDialog(const ScreenConstructorData& data);

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

    void SetTitle(uint32_t languageHash);
    void SetMarkerCounts(int repairMarkers, int totalledMarkers);
    // 0 all lamps "UNFILLED", 1-3 that many "FILLED".
    void SetDamageLevel(int level);
    void SetCashAndCost(int32_t cash, uint32_t cashLabel, int32_t cost, uint32_t costLabel);
    void SetQuestion(uint32_t languageHash);
    void SetButtonText(int button, uint32_t languageHash);
    // Up: the dialog's reveal, button 1 focused and button 0 disabled.
    void Show();

    bool IsShown() const { return mShown; }
    uint32_t GetFocused() const { return mFocused; }

private:
    FEObject* Find(uint32_t hash) const;
    void Focus(int button);
    uint32_t FocusHash() const;

    bool mShown = false;
    uint32_t mFocused = 0;
};

// The totalled-car overlay's screen: registered while up, plain otherwise.
class FETotaledOverlay final : public MenuScreen, public FERegisteredScreen<FETotaledOverlay> {
public:
    explicit FETotaledOverlay(const ScreenConstructorData& data);
};

// The flow and screen rows of these flows and the crash event's action.
void InstallCarRepairFlows();
