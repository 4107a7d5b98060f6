#pragma once
// The garage's tuning flow and its screen's message handling: a temporary
// ride built for the tuning screen, the four tuning pages stepped with the
// triggers, the reset question and the flow's notices.
#include "core/Service.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/widgets/FEWidget.h"

#include <cstdint>

class RideInfo;

// What the tuning flow takes from the garage: the tuning part and the tuning
// screen. Until the garage installs its own there is no part and no screen:
// nothing opens and pages and resets change nothing.
class TuningScreens {
public:
    virtual ~TuningScreens() = default;
    // A tuning part (label "PauseMenu TuningSelectablePart") for the player
    // car's blueprint, applied to the ride; false when none can be made.
    virtual bool ApplyPlayerPart(uint32_t carHandle, int blueprint, RideInfo& ride) = 0;
    // The car being raced: its ride, its collection key and its current
    // tuning part applied; false outside a race.
    virtual bool FillRaceCarRide(RideInfo& ride, uint32_t* vehicleKey) = 0;
    // Opens the tuning screen on the part just applied, the ride and the key.
    virtual void OpenScreen(const RideInfo& ride, uint32_t vehicleKey, int options, bool inRace) = 0;
    // The tuning screen's values refreshed and the page (0-3) shown.
    virtual void ShowPage(int page) = 0;
    // The tuning screen's values refreshed on its current page.
    virtual void RefreshValues() = 0;
    // The tuning part back to the blueprint's values (a player car) or to
    // the default set (handle 0).
    virtual void ResetPart(uint32_t carHandle, int blueprint) = 0;
};

class NullTuningScreens final : public TuningScreens {
public:
    bool ApplyPlayerPart(uint32_t, int, RideInfo&) override { return false; }
    bool FillRaceCarRide(RideInfo&, uint32_t*) override { return false; }
    void OpenScreen(const RideInfo&, uint32_t, int, bool) override {}
    void ShowPage(int) override {}
    void RefreshValues() override {}
    void ResetPart(uint32_t, int) override {}
};
using TuningScreensService = Service<TuningScreens, NullTuningScreens>;

class FECustomizeTuningStateManager : public FEStateManager {
public:
    // Its own row, apart from the garage's tuning flow (TuningFlowName.h):
    // here the entry is a player car handle.
    static constexpr const char* kFlowName = "FEBlueprintTuningStateManager";
    static constexpr int kPages = 4;
    static constexpr uint32_t kSavedNotice = 0xAF0E6C81u;
    static constexpr uint32_t kResetQuestion = 0x25B3C0DEu;

    // A player car (non-zero handle) and its blueprint, or the car being
    // raced (handle 0).
    FECustomizeTuningStateManager(FEStateManager* parent, uint32_t carHandle, int blueprint, int options = 0);

    void Start() override {}
    void OnActivate() override;
    void OnLeftTriggerPressed() override;
    void OnRightTriggerPressed() override;
    void OnButtonSelected(uint32_t button) override;
    void ShowState() override;

    // The text hash sub-state 2 shows.
    void SetNotice(uint32_t hash) { mNotice = hash; }
    int GetPage() const { return mPage; }

private:
    void StepPage(int step);

    uint32_t mCarHandle;
    int mBlueprint;
    int mOptions;
    int mPage = 0;
    uint32_t mNotice = 0;
};

// The tuning screen: the widget menu's handling, then its own sounds and
// refreshes, and the highlight script once the selection comes back to the
// first row.
class FECustomizeTuning : public ArrayWidgetMenu {
public:
    static constexpr uint32_t kTriggerStep = 0x5073EF13u;
    static constexpr uint32_t kSliderMoved = 0xD9FEEC59u;

    FECustomizeTuning(const ScreenConstructorData& data, int rows);

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

private:
    bool mLeftFirstRow = false;
};
