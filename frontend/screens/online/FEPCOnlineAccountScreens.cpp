/*
 * Fills the PC account screens (login selection, login, account creation, taken name, forgotten
 * account) with rows of input, toggle and button widgets and registers a factory for each package.
 * Each constructor stores its screen in a file-level pointer, which Current() hands out until the
 * destructor clears it. The selection and login screens fill their rows while being constructed.
 * The other three have no rows until BuildWidgets is called, two of them taking their starting
 * values from the login flow. Row filling goes between BeginWidgets, which drops the old rows, and
 * EndWidgets, which settles the selection and refreshes.
 */
#include "frontend/screens/online/FEPCOnlineAccountScreens.h"

#include "core/Hash.h"
#include "frontend/dal/DALManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/widgets/FEKeyboardInput.h"
#include "frontend/screens/online/FEPCOnlineLogin.h"

namespace {

// These pointers do not own their screens. The screen constructed last is the one recorded, and
// null means that there is none.
FEPCOnlineLoginSelection* gSelection = nullptr;
FEPCOnlineLogin* gLogin = nullptr;
FEPCOnlineCreateAccount* gCreate = nullptr;
FEPCOnlineAccountTaken* gTaken = nullptr;
FEPCOnlineForgotAccount* gForgot = nullptr;

constexpr uint32_t kBody = FEHashUpper("FONT_QRV_BODY");

// On-screen keyboard modes.
constexpr int kNameMode = 1;
constexpr int kPasswordMode = 2;
// The forgotten-account screen uses this mode for its field in both of its forms.
constexpr int kEmailMode = 5;

FEObject* Find(const char* packageName, const char* object) {
    return FEngFindObject(packageName, FEHashUpper(object));
}

// The forgotten-account field's caption is its own object.
class ForgotInputDatum final : public InputWidgetDatum {
public:
    using InputWidgetDatum::InputWidgetDatum;
    // The base copy runs first, so nothing it writes can replace the label set here. The label's
    // object name is fixed, so two rows of this datum in one package would share one caption
    // object.
    void CopySlotObjects(WidgetSlot& slot) override {
        InputWidgetDatum::CopySlotObjects(slot);
        if (widget != nullptr) widget->label = Find(slot.packageName, "OPTION_NAME_1_TEXT");
    }
};

// One instantiation per screen class gives the plain function pointer that the registration takes.
template <class Screen> MenuScreen* Make(const ScreenConstructorData& data) {
    return new Screen(data);
}

} // namespace

// --- shared ------------------------------------------------------------------

FEPCOnlineAccountScreen::FEPCOnlineAccountScreen(const ScreenConstructorData& data, int rows)
    : ArrayWidgetMenu(data, rows) {}

// Clearing first means that a second BuildWidgets replaces the rows instead of adding to them. The
// body text is blanked as well, so no message stays from before.
void FEPCOnlineAccountScreen::BeginWidgets() {
    ClearData();
    FEPrintfObject(FEngFindObject(MenuScreen::GetPackageName(), kBody), "{0:s}", "");
}

// Comes after the last row is added. A selection that already exists is kept, and a screen without
// rows gets none.
void FEPCOnlineAccountScreen::EndWidgets() {
    if (GetSelected() == nullptr && GetDatumCount() > 0) SetSelection(0, 0);
    ArrayScroller::Refresh();
}

void FEPCOnlineAccountScreen::AddToggle(FEToggleWidget* widget) {
    AddDatum(new ToggleWidgetDatum(widget));
}

void FEPCOnlineAccountScreen::CommitKeyboardText() {
    if (!IsKeyboardOpen()) return;
    AcceptKeyboardText();
    FEKeyboardInput& keyboard = FEKeyboardInput::Get();
    // The keyboard is asked again because AcceptKeyboardText may already have ended it. It is
    // accepted here only if it is still active.
    if (keyboard.IsActive()) keyboard.Accept();
}

// Slots count from 1 so that 0 can mean no selection: index 0 gives slot 1. WidgetAt takes the
// same numbering and subtracts the 1 again.
int FEPCOnlineAccountScreen::SelectedSlot() const {
    return GetSelected() != nullptr ? GetSelectedIndex() + 1 : 0;
}

// Gives null when the row's datum is not a WidgetDatum, so the result needs a check before use.
FEWidget* FEPCOnlineAccountScreen::WidgetAt(int slot) const {
    auto* item = dynamic_cast<WidgetDatum*>(GetDatum(slot - 1));
    return item != nullptr ? item->widget : nullptr;
}

void FEPCOnlineAccountScreen::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                                  FEPackage* package) {
    // Read before the base class handles the message, since that handling may close the keyboard
    // and the test would then fail.
    const bool acceptedInKeyboard = message == FEWidgetMessages::kKeyboardAccepted && IsKeyboardOpen();
    ArrayWidgetMenu::NotificationMessage(message, object, controllerMask, package);
    // Once the accepted text has been handled, a Down message is queued to this screen's own
    // package to move on to the next row. Login and account creation turn this on.
    if (acceptedInKeyboard && mAcceptMovesOn)
        if (cFEng* feng = cFEng::Get())
            feng->QueueMessage(FEStateMessages::kDown, MenuScreen::GetPackageName(), nullptr, 255);
}

// --- login selection ---------------------------------------------------------

FEPCOnlineLoginSelection::FEPCOnlineLoginSelection(const ScreenConstructorData& data)
    : FEPCOnlineAccountScreen(data, 3) {
    gSelection = this;
    BeginWidgets();
    AddButtonWidget(new FEOnlineAccountButtonWidget(0xEE7E608Au));
    AddButtonWidget(new FEOnlineAccountButtonWidget(0xF3805E93u));
    EndWidgets();
}

FEPCOnlineLoginSelection::~FEPCOnlineLoginSelection() {
    // A newer screen of the same type may have been constructed before this one is destroyed. The
    // test keeps the newer screen's pointer in place.
    if (gSelection == this) gSelection = nullptr;
}

FEPCOnlineLoginSelection* FEPCOnlineLoginSelection::Current() {
    return gSelection;
}

// --- login -------------------------------------------------------------------

FEPCOnlineLogin::FEPCOnlineLogin(const ScreenConstructorData& data) : FEPCOnlineAccountScreen(data, 6) {
    gLogin = this;
    mAcceptMovesOn = true;
    BeginWidgets();
    // Both buffers start zeroed, so they read as empty strings if nothing is written to them.
    char storedName[FEPCOnlineLoginStateManager::kNameSize] = {};
    char storedPassword[FEPCOnlineLoginStateManager::kNameSize] = {};
    DALManager::Get().GetString(FEPCOnlineLoginStateManager::kDalAccountName, storedName, sizeof storedName,
                                -1, -1, -1);
    DALManager::Get().GetString(FEPCOnlineLoginStateManager::kDalPassword, storedPassword,
                                sizeof storedPassword, -1, -1, -1);
    name = new FEOnlineAccountInputWidget(0x069E1B94u, 14, storedName, kNameMode, true, 0);
    // The widget has to be built before the loop below overwrites the local copy of the password.
    // The loop writes through volatile because plain stores to a buffer that is not read again
    // could be optimised away.
    password = new FEOnlineAccountPasswordWidget(0x005ACA06u, 31, storedPassword, kPasswordMode, true, 0);
    for (char& c : storedPassword)
        reinterpret_cast<volatile char&>(c) = 0;
    autoLogin = new FEOnlineAccountYesNoToggleWidget(0x04CA47C6u, true);
    // The order of adding sets the slot numbers SelectedSlot reports: name 1, password 2, toggle 3
    // and the buttons 4 to 6. Moving a row changes the numbers for whoever tests them.
    AddInputWidget(name);
    AddInputWidget(password);
    AddToggle(autoLogin);
    AddButtonWidget(new FEOnlineAccountButtonWidget(0xCB38A6F4u));
    AddButtonWidget(new FEOnlineAccountButtonWidget(0xBF8A58EBu));
    AddButtonWidget(new FEOnlineAccountButtonWidget(0xD96867DEu));
    EndWidgets();
}

FEPCOnlineLogin::~FEPCOnlineLogin() {
    if (gLogin == this) gLogin = nullptr;
}

FEPCOnlineLogin* FEPCOnlineLogin::Current() {
    return gLogin;
}

// --- account creation --------------------------------------------------------

FEPCOnlineCreateAccount::FEPCOnlineCreateAccount(const ScreenConstructorData& data)
    : FEPCOnlineAccountScreen(data, 11) {
    gCreate = this;
    mAcceptMovesOn = true;
}

FEPCOnlineCreateAccount::~FEPCOnlineCreateAccount() {
    if (gCreate == this) gCreate = nullptr;
}

FEPCOnlineCreateAccount* FEPCOnlineCreateAccount::Current() {
    return gCreate;
}

void FEPCOnlineCreateAccount::BuildWidgets(const FEPCOnlineLoginStateManager& flow) {
    BeginWidgets();
    name = new FEOnlineAccountInputWidget(0x069E1B94u, 14, flow.accountName, kNameMode, true, 0);
    password = new FEOnlineAccountPasswordWidget(0x005ACA06u, 14, flow.password, kPasswordMode, true, 0);
    // Both password fields start from the flow's password, so they match until one of them is
    // edited.
    confirm = new FEOnlineAccountPasswordWidget(0x364DFAF3u, 14, flow.password, kPasswordMode, true, 0);
    email = new FEOnlineAccountInputWidget(0x32335CB6u, 63, flow.email, kEmailMode, true, 0);
    year = new FEOnlineAccountNumberToggleWidget(0xEBDA7797u, 1900, 2008, flow.birthYear);
    // Created before the month widget, which takes it as an argument, although the month's row is
    // added ahead of the day's.
    day = new FEOnlineAccountNumberToggleWidget(0xC915C8E4u, 1, 31, flow.birthDay);
    month = new FEOnlineAccountMonthToggleWidget(0x6655F80Cu, flow.birthMonth, day);
    country = new FEOnlineAccountCountrySelectWidget(
        0xF8A00EE2u, PCAccountConnectionService::Get().Countries(), flow.countryCode);
    month->GovernDay();
    AddInputWidget(name);
    AddInputWidget(password);
    AddInputWidget(confirm);
    AddInputWidget(email);
    AddToggle(year);
    AddToggle(month);
    AddToggle(day);
    AddToggle(country);
    AddButtonWidget(new FEOnlineAccountButtonWidget(0x416884DBu));
    EndWidgets();
}

void FEPCOnlineCreateAccount::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                                  FEPackage* package) {
    FEPCOnlineAccountScreen::NotificationMessage(message, object, controllerMask, package);
    // The month widget is tied to the day widget, so a change in one row can alter another. The
    // list is refreshed after the base class has applied the step.
    if (message == FEStateMessages::kLeft || message == FEStateMessages::kRight) ArrayScroller::Refresh();
}

// --- name taken --------------------------------------------------------------

FEPCOnlineAccountTaken::FEPCOnlineAccountTaken(const ScreenConstructorData& data)
    : FEPCOnlineAccountScreen(data, 7) {
    gTaken = this;
}

FEPCOnlineAccountTaken::~FEPCOnlineAccountTaken() {
    if (gTaken == this) gTaken = nullptr;
    // Without this, an open keyboard would outlive the screen whose name field it edits.
    if (IsKeyboardOpen()) FEKeyboardInput::Get().Close();
}

FEPCOnlineAccountTaken* FEPCOnlineAccountTaken::Current() {
    return gTaken;
}

void FEPCOnlineAccountTaken::BuildWidgets(const FEPCOnlineLoginStateManager& flow) {
    BeginWidgets();
    FEngSetLanguageHash(Find(MenuScreen::GetPackageName(), "TITLE_GROUP"), kTitle);
    name = new FEOnlineAccountInputWidget(0x069E1B94u, 14, flow.accountName, kNameMode, true, 0);
    AddInputWidget(name);
    AddButtonWidget(new FEOnlineAccountButtonWidget(0x159D2F37u));
    // A null list or a count of 0 adds no rows. Suggestions are numbered from 1 and follow the
    // name and the button, so suggestion 1 sits in slot 3 and suggestion 2 in slot 4.
    for (int i = 0; flow.suggestedNames != nullptr && i < flow.suggestedCount; ++i)
        AddButtonWidget(new FEOnlineSuggestedNameWidget(i + 1, flow.suggestedNames[i]));
    EndWidgets();
}

// --- forgotten name or password ----------------------------------------------

FEPCOnlineForgotAccount::FEPCOnlineForgotAccount(const ScreenConstructorData& data)
    : FEPCOnlineAccountScreen(data, 2) {
    gForgot = this;
}

FEPCOnlineForgotAccount::~FEPCOnlineForgotAccount() {
    if (gForgot == this) gForgot = nullptr;
}

FEPCOnlineForgotAccount* FEPCOnlineForgotAccount::Current() {
    return gForgot;
}

void FEPCOnlineForgotAccount::BuildWidgets(bool forPassword) {
    BeginWidgets();
    const char* package = MenuScreen::GetPackageName();
    FEngSetLanguageHash(Find(package, "TITLE_DATA"), forPassword ? kPasswordTitle : kNameTitle);
    // This package has a second body text, which BeginWidgets does not blank.
    FEPrintfObject(Find(package, "FONT_QRV_BODY_1"), "{0:s}", "");
    // For a forgotten password the field has the text hash of the login screen's name field. For a
    // forgotten name it has that of the creation screen's email field.
    input = forPassword ? new FEOnlineAccountInputWidget(0x069E1B94u, 31, "", kEmailMode, true, 0)
                        : new FEOnlineAccountInputWidget(0x32335CB6u, 63, "", kEmailMode, true, 0);
    // Added through its own datum instead of AddInputWidget, so that the caption comes from the
    // separate object.
    AddDatum(new ForgotInputDatum(input));
    AddButtonWidget(new FEOnlineAccountButtonWidget(0x159D2F37u));
    EndWidgets();
}

// The package names are the login flow's own constants, so the flow and the factories cannot drift
// apart.
void RegisterPCOnlineAccountScreens() {
    RegisterScreenFactory(FEPCOnlineLoginStateManager::kSelectionPackage, &Make<FEPCOnlineLoginSelection>);
    RegisterScreenFactory(FEPCOnlineLoginStateManager::kLoginPackage, &Make<FEPCOnlineLogin>);
    RegisterScreenFactory(FEPCOnlineLoginStateManager::kCreatePackage, &Make<FEPCOnlineCreateAccount>);
    RegisterScreenFactory(FEPCOnlineLoginStateManager::kTakenPackage, &Make<FEPCOnlineAccountTaken>);
    RegisterScreenFactory(FEPCOnlineLoginStateManager::kForgotPackage, &Make<FEPCOnlineForgotAccount>);
}
