#pragma once
// The five screens of the PC login flow, each a widget menu over its own
// package that the flow reaches through the screen's pointer while it
// exists: the choice between an existing and a new account, the login form,
// the account form, another name when the wanted one is taken, and a
// forgotten account name or password.
#include "frontend/engine/widgets/FEWidget.h"
#include "frontend/screens/online/FEPCOnlineAccountWidgets.h"

#include <cstdint>

class FEPCOnlineLoginStateManager;

// What the five screens share: the widgets' body text cleared before they
// are built, the keyboard's text committed into the selected field.
class FEPCOnlineAccountScreen : public ArrayWidgetMenu {
public:
    FEPCOnlineAccountScreen(const ScreenConstructorData& data, int rows);
    // When the on-screen keyboard is open its text goes into the selected
    // field and the keyboard closes as accepted.
    void CommitKeyboardText();
    void AddToggle(FEToggleWidget* widget);
    // 1-based slot of the selected widget (0 for none).
    int SelectedSlot() const;
    FEWidget* WidgetAt(int slot) const;
    int WidgetCount() const { return GetDatumCount(); }

protected:
    // Clears "FONT_QRV_BODY", then the widgets.
    void BeginWidgets();
    // Shows the widgets, the first selected when none is, so the arrows
    // move from it.
    void EndWidgets();
    // Accept inside the keyboard selects the next field.
    bool mAcceptMovesOn = false;
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
};

class FEPCOnlineLoginSelection : public FEPCOnlineAccountScreen {
public:
    explicit FEPCOnlineLoginSelection(const ScreenConstructorData& data);
    ~FEPCOnlineLoginSelection() override;
    static FEPCOnlineLoginSelection* Current();
};

class FEPCOnlineLogin : public FEPCOnlineAccountScreen {
public:
    explicit FEPCOnlineLogin(const ScreenConstructorData& data);
    ~FEPCOnlineLogin() override;
    static FEPCOnlineLogin* Current();

    FEOnlineAccountInputWidget* name = nullptr;
    FEOnlineAccountPasswordWidget* password = nullptr;
    FEOnlineAccountYesNoToggleWidget* autoLogin = nullptr;
};

class FEPCOnlineCreateAccount : public FEPCOnlineAccountScreen {
public:
    explicit FEPCOnlineCreateAccount(const ScreenConstructorData& data);
    ~FEPCOnlineCreateAccount() override;
    static FEPCOnlineCreateAccount* Current();
    // The widgets from the flow's stored values.
    void BuildWidgets(const FEPCOnlineLoginStateManager& flow);

    FEOnlineAccountInputWidget* name = nullptr;
    FEOnlineAccountPasswordWidget* password = nullptr;
    FEOnlineAccountPasswordWidget* confirm = nullptr;
    FEOnlineAccountInputWidget* email = nullptr;
    FEOnlineAccountNumberToggleWidget* year = nullptr;
    FEOnlineAccountMonthToggleWidget* month = nullptr;
    FEOnlineAccountNumberToggleWidget* day = nullptr;
    FEOnlineAccountCountrySelectWidget* country = nullptr;

protected:
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
};

class FEPCOnlineAccountTaken : public FEPCOnlineAccountScreen {
public:
    static constexpr uint32_t kTitle = 0xEBE5850Du;
    explicit FEPCOnlineAccountTaken(const ScreenConstructorData& data);
    ~FEPCOnlineAccountTaken() override;
    static FEPCOnlineAccountTaken* Current();
    void BuildWidgets(const FEPCOnlineLoginStateManager& flow);

    FEOnlineAccountInputWidget* name = nullptr;
};

class FEPCOnlineForgotAccount : public FEPCOnlineAccountScreen {
public:
    static constexpr uint32_t kNameTitle = 0x5155B24Cu;
    static constexpr uint32_t kPasswordTitle = 0x9A8DEB7Fu;
    explicit FEPCOnlineForgotAccount(const ScreenConstructorData& data);
    ~FEPCOnlineForgotAccount() override;
    static FEPCOnlineForgotAccount* Current();
    // password: the forgotten-password form, else the forgotten name's.
    void BuildWidgets(bool forPassword);

    FEOnlineAccountInputWidget* input = nullptr;
};

// The screens' factories in their packages' rows.
void RegisterPCOnlineAccountScreens();
