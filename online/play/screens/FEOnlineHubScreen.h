#pragma once
// The hub screen of a joined online hub: the base hub screen with the hub's
// newest chat lines, and, while a keyboard entry is open over it, the
// entry's own messages (typing keeps the idle clock fresh, a tick runs the
// front end once, closing sends back or accept to the manager in front).
// Game thread only.
#include "frontend/screens/career/FEHubScreen.h"

#include <cstdint>

class FEOnlineHubScreen final : public FEHubScreen {
public:
    static constexpr int kChatLines = 3;
    // The keyboard entry's messages.
    static constexpr uint32_t kTyped = 0x5073EF13u, kTypedOther = 0xD9FEEC59u, kTick = 0xC98356BAu,
                              kCancelled = 0xC9D30688u, kAccepted = 0xDA5B8712u, kEntryObject = 0x7F7787E7u;

    explicit FEOnlineHubScreen(const ScreenConstructorData& data);
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    // The chat lines the online hub keeps, empty where it holds fewer.
    void ShowChat();
    // The online clock's time of the last typed input (0 before any).
    uint32_t LastInput() const { return mLastInput; }

private:
    uint32_t mLastInput = 0;
};

// The hub package's screen becomes this one.
void RegisterOnlineHubScreen();
