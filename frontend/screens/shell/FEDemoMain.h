#pragma once
// The demonstration main menu: a map of two hubs. Choosing a hub writes the
// current hub (data id 14001) and the hub car (6002) and returns to the
// root, which goes on into that hub. The first menu of a run shows the map
// at once; later ones show the marketing screen first.
//
// Game thread only.
#include "frontend/dal/DALInterface.h"
#include "frontend/engine/framework/FEStateManager.h"

#include <cstdint>

namespace DALDemoCommands {
// The demonstration's two hubs, A and B.
class GetDemoHubs final : public DLCommandObject {
public:
    bool Execute() override;
    uint32_t hubA = 0, hubB = 0;
};
// The demonstration's cars, A and B and a third word.
class GetDemoCars final : public DLCommandObject {
public:
    bool Execute() override;
    uint32_t carA = 0, carB = 0, carC = 0;
};
// The driver aids picked in a dialog: level 0 for the dialog's first button,
// 1 for its second, 2 for any other; the options' driver-aid command runs
// for the first local player's vehicle (its work is nothing) when there is
// one.
class SetDriverAidsFromDialogOption final : public DLCommandObject {
public:
    explicit SetDriverAidsFromDialogOption(uint32_t button) : mButton(button) {}
    bool Execute() override;
    uint32_t mButton;
    int mLevel = 2;
    bool mApplied = false;
};
} // namespace DALDemoCommands

class FEDemoMainStateManager final : public FEStateManager {
public:
    static constexpr const char* kMapPackage = "FE_DemoMapScreen.fng";
    static constexpr uint32_t kSoundSet = 0x0C77FBB8u;
    static constexpr uint32_t kCurrentHub = 14001;
    static constexpr uint32_t kHubCar = 6002;

    FEDemoMainStateManager(FEStateManager* parent, int entryValue);
    ~FEDemoMainStateManager() override;

    void Start() override;
    void OnFocusChanged(uint32_t button) override;
    void OnLeft(uint32_t) override;
    void OnRight(uint32_t) override;
    void OnPackageSignalA() override;
    void OnTransitionDone() override;
    void OnActivate() override;
    void OnStart() override;
    void OnButtonPressed4() override;
    void OnButtonPressed5() override;
    void OnChildFinished(int result) override;
    void OnButtonSelected(uint32_t button) override;

    int GetFocus() const { return mFocus; }

private:
    int mFocus = 0;
    bool mSoundSetPushed = false;
};
