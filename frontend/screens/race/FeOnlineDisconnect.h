#pragma once
// The screen of "FeOnlineDisconnect.fng": why an online game ended, by the
// kind the package was pushed with; when it goes away most kinds take the
// race back to the front end (MNotifyEscaped with reason 2 or 8).
#include "frontend/engine/framework/MenuScreen.h"

#include <cstdint>

class FeOnlineDisconnect final : public MenuScreen {
public:
    static constexpr uint32_t kMessageObject = 0xC49A35E6u;
    static constexpr uint32_t kFollowUp = 0xC8E784F7u;

    explicit FeOnlineDisconnect(const ScreenConstructorData& data);
    ~FeOnlineDisconnect() override;
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

    // The kind's message (0 none) and, for kinds 0 and 1, its follow-up.
    static uint32_t MessageOf(int kind, bool connectionState7, bool monitorPending);
    // The reason of the quit on removal; 0 when the kind quits nothing.
    static int QuitReason(int kind);
    int GetKind() const { return mKind; }

private:
    int mKind;
};

MenuScreen* CreateFeOnlineDisconnect(const ScreenConstructorData& data);
