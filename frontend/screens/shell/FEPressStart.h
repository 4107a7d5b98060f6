#pragma once
// The second player's join: "FePressStart.fng" is up until another
// controller presses START (the flow returns 1 and that controller becomes
// player 2's) or player 1 presses back (the flow returns 0). The screen
// decides by the port each message came from.
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/MenuScreen.h"

#include <cstdint>

class FEPressStartStateManager final : public FEStateManager {
public:
    static constexpr const char* kPackage = "FePressStart.fng";
    static constexpr int kSecondPlayer = 1;
    static constexpr int kNoPort = 255;

    explicit FEPressStartStateManager(FEStateManager* parent);
    void Start() override;
    void OnActivate() override;
    void OnStart() override;
    void OnBack() override;
};

class FePressStart final : public MenuScreen {
public:
    static constexpr uint32_t kPromptObject = 0x6BDEE191u;
    static constexpr uint32_t kPromptText = 0x33C78313u;
    static constexpr uint32_t kBack = 0x911AB364u;
    static constexpr uint32_t kStart = 0xB5AF2461u;

    explicit FePressStart(const ScreenConstructorData& data);
    ~FePressStart() override;
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    static FePressStart* Get();
    int GetSlotToFill() const { return mSlotToFill; }
    void SetSlotToFill(int slot) { mSlotToFill = slot; }

private:
    int mSlotToFill = FEPressStartStateManager::kSecondPlayer;
};

MenuScreen* CreateFePressStart(const ScreenConstructorData& data);
