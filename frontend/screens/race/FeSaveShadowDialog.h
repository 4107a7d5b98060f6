#pragma once
// The screen of "FeSaveShadowDialog.fng": what a ghost save will store (the
// slot's title, the new score and car) beside what it replaces (the old
// score and name), filled by the memory-card ghost flow, which then asks it
// to reveal its content. Reachable through Get() while it exists.
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/screens/race/FERegisteredScreen.h"

#include <cstdint>

class FeSaveShadowDialog final : public MenuScreen, public FERegisteredScreen<FeSaveShadowDialog> {
public:
    static constexpr const char* kPackage = "FeSaveShadowDialog.fng";
    static constexpr uint32_t kSlotObject = 0x03C458C1u, kNewScoreObject = 0xA04A02E4u,
                              kCarNameObject = 0x0121CE48u, kOldNameObject = 0x0121CE47u,
                              kOldScoreObject = 0xA04A02E3u;
    static constexpr uint32_t kRevealMessages[2] = {0xBE3E422Bu, 0x59291F95u};
    // What an empty old name or score shows.
    static constexpr const char* kNoValue = "-----";

    explicit FeSaveShadowDialog(const ScreenConstructorData& data);
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

    // Null or empty old name or score prints kNoValue; other null texts print
    // empty.
    void SetTexts(const char* slot, const char* oldScore, const char* oldName, const char* newScore,
                  const char* carName);
    void Reveal();
    FEObject* GetRememberedButton() const { return mRemembered; }

private:
    FEObject* mRemembered = nullptr;
};

MenuScreen* CreateFeSaveShadowDialog(const ScreenConstructorData& data);
