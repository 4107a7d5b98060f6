#pragma once
// The garage's two dialogs over the customise flow and the showroom: the
// repair dialog ("FeGarageRepairDialog.fng": repair marker, total-repair
// marker or cash) and the car-mode dialog ("FE_ModeSelect.fng": four mode
// buttons, the drift one offered only for cars of that drive layout). The
// flows keep the choices; each screen shows the choice of the flow that
// opened it as it arrives and whenever the flow moves it.
#include "frontend/engine/framework/MenuScreen.h"

#include <cstdint>

namespace Garage {

struct GarageRepairDialog;

class FECustomizeRepairDialog : public MenuScreen {
public:
    static constexpr const char* kPackage = "FeGarageRepairDialog.fng";
    // Currency and plain-number formats.
    static constexpr uint32_t kCurrencyFormat = 0xE97F5CFC;

    explicit FECustomizeRepairDialog(const ScreenConstructorData& data);
    ~FECustomizeRepairDialog() override;
    static FECustomizeRepairDialog* Get();
    static MenuScreen* Create(const ScreenConstructorData& data);

    // The figures and the choices of the dialog's state.
    void Show(const GarageRepairDialog& dialog);
    // The selection highlighted; every closed choice disabled.
    void DrawSelection(const GarageRepairDialog& dialog);

protected:
    // Messages go to the dialog's own package (tests record them).
    virtual void Send(uint32_t message);
};

class FEModeSelectDialog final : public MenuScreen {
public:
    static constexpr const char* kPackage = "FE_ModeSelect.fng";
    static constexpr uint32_t kDriftButton = 0x213135D7, kDriftLockedImage = 0x96D847AB;

    explicit FEModeSelectDialog(const ScreenConstructorData& data);
    ~FEModeSelectDialog() override;
    static FEModeSelectDialog* Get();
    static MenuScreen* Create(const ScreenConstructorData& data);

    void EnableDriftMode();
    void DisableDriftMode();
    // The button of the mode takes the focus (any mode but 1-3 is mode 0).
    void FocusMode(int mode);
};

void RefreshRepairDialog(const GarageRepairDialog& dialog);
void InstallGarageDialogs();

} // namespace Garage
