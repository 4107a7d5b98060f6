#pragma once
// The PC login flow: from logged out to logged in through the online
// service, choosing an existing or a new account, typing the name and
// password, creating an account, picking another name when the wanted one is
// taken, and asking for a forgotten account name or password by e-mail. The
// online layer drives the flow through its login reports; the flow never
// waits, it shows a dialog and reacts to the next report.
#include "core/Service.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "online/play/ConnectionSys.h" // the listener interface only

#include <cstdint>
#include <vector>

namespace Zorv {
class CountryList;
}
class FEPackage;

// What an account request carries.
struct PCAccountRequest {
    const char* name;
    const char* password;
    const char* email;
    int32_t year;
    int32_t month;
    int32_t day;
    const char* countryCode;
    const char* parentalEmail;
};

// The online layer's calls the login flow makes. Until the program installs
// the connection controller's (PCAccountConnectionSys.h) there is no
// service: nobody is logged in, the calls do nothing and there are no
// countries.
class PCAccountConnection {
public:
    virtual ~PCAccountConnection() = default;
    virtual bool IsLoggedIn() { return false; }
    virtual bool IsLoginInProgress() { return false; }
    virtual void Listen(ConnectionSysLoginEventListener*) {}
    virtual void StopListening(ConnectionSysLoginEventListener*) {}
    virtual void Login() {}
    // remember: a token is asked for, to log in with later in place of
    // the password.
    virtual void LoginWithPassword(const char*, const char*, bool /*remember*/) {}
    virtual void LoginWithToken(const char*) {}
    // The token the completed login brought ("" when none).
    virtual const char* LoginToken() { return ""; }
    // The service refused the last login (not the connection failing it).
    virtual bool LoginRefused() { return false; }
    virtual void RequestNewAccount() {}
    virtual void CreateAccount(const PCAccountRequest&) {}
    virtual void ContinueAfterError() {}
    // The account form is asked for again after a refused field, with the
    // creation still under way (the service's form comes back).
    virtual void ContinueAccountCreation() {}
    virtual void CancelAccountCreation() {}
    virtual void SendAccountName(const char*) {}
    virtual void SendPassword(const char*) {}
    // The login is given up: the service is told.
    virtual void Abort() {}
    // A login already running reports to this listener from now on; false
    // when nobody listens to it.
    virtual bool TakeOverListening(ConnectionSysLoginEventListener*) { return false; }
    // The player accepted the terms the service sent.
    virtual void AcceptTerms() {}
    // An online service is set up, so a fresh profile's login prompt may
    // start a login at once; without one the prompt is kept for later.
    virtual bool ServiceSetUp() { return false; }
    // The service's country list (null before the account form is ready).
    virtual const Zorv::CountryList* Countries() { return nullptr; }
    // Age against the country's registration limit by the service's date; an
    // unknown code fails.
    virtual bool IsRegistrationAgeReached(const char*, int32_t, int32_t, int32_t) { return false; }
};
using PCAccountConnectionService = Service<PCAccountConnection, PCAccountConnection>;

// The front end's online flow object as the login reaches it. Until online
// play installs its own there is none: the automatic login starts nothing
// and a completed login links no in-game listener.
class FEOnlineFlowHook {
public:
    virtual ~FEOnlineFlowHook() = default;
    // The automatic login path with the remembered account: the flow object
    // logs in on behalf of the manager that asked.
    virtual void StartLogin(FEStateManager* from) { (void)from; }
    // A login completed: the active game reports its in-game events to the
    // flow object.
    virtual void LinkInGameListener() {}
};
using FEOnlineFlowService = Service<FEOnlineFlowHook, FEOnlineFlowHook>;

namespace PCLoginTexts {
inline constexpr uint32_t kConnecting = 0xB920C156u;
inline constexpr uint32_t kWaiting = 0xA73FC705u;
inline constexpr uint32_t kDeclineTerms = 0x4A25CBF0u;
inline constexpr uint32_t kSettling = 0x6829DFE7u;
inline constexpr uint32_t kCreating = 0x1B513681u;
inline constexpr uint32_t kSending = 0x74A611F2u;
inline constexpr uint32_t kPasswordsDiffer = 0xA09BBCEDu;
inline constexpr uint32_t kTooYoung = 0xB178A6F6u;
inline constexpr uint32_t kSendingName = 0x0DA31A9Eu;
inline constexpr uint32_t kNameSent = 0x46716429u;
inline constexpr uint32_t kSendingPassword = 0x27812991u;
inline constexpr uint32_t kPasswordSent = 0xBE9CB61Cu;
inline constexpr uint32_t kTermsShown = 0x89E00F95u;
inline constexpr uint32_t kTermsDeclined = 0x9517AEAEu;
inline constexpr uint32_t kUnknownError = 0x5934A42Cu;
} // namespace PCLoginTexts

// The platform-neutral part of the login: start, terms, error report, abort
// and leaving.
class FEOnlineLoginStateManager : public FEStateManager, public ConnectionSysLoginEventListener {
public:
    static constexpr const char* kTermsPackage = "FEOnlineTOS.fng";
    static constexpr int kDalAutoLogin = 12000;
    static constexpr int kDalLoginPrompt = 12004;
    // The terms text is held in at most this many UTF-16 units.
    static constexpr int kTermsCapacity = 131072;

    FEOnlineLoginStateManager(FEStateManager* parent, int entry);
    ~FEOnlineLoginStateManager() override;

    // Leaves at once when logged in. Entry 0 is the automatic path: the
    // remembered account hands the login to the online flow object, the
    // prompt flag (cleared on use, and only used once a service is set up)
    // logs in here, else it leaves. Any other
    // entry attaches to a login already running or starts one.
    void Start() override;
    void OnButtonSelected(uint32_t button) override;
    void OnBack() override;
    void ShowState() override;
    void OnActivate() override;
    void OnPop() override;
    void Update() override;
    void OnSubStateChanged() override;
    // The connection went: back to the screen that asked.
    virtual void OnOnlineLost();

    void OnLoginComplete() override;
    void OnTermsOfService(const char* terms) override;
    void OnLoginFailed(int32_t code) override;

    // A waiting dialog that hears nothing for this long gives up: the
    // online layer's own limits (connection 16 s, requests 20 s and 30 s)
    // end its requests well before, so only a report that never comes
    // reaches it. It then shows the time-out's error, whose dismissal ends
    // the flow.
    static constexpr uint32_t kWaitLimitSeconds = 60;
    // The flow's clock (the machine's milliseconds); tests give their own.
    using Clock = uint32_t (*)();
    static void SetClock(Clock clock);
    // A waiting dialog of the base or the PC flow is up.
    virtual bool IsWaitingState(int subState) const;
    // The result code the time-out shows ("the connection timed out").
    static constexpr int32_t kWaitTimedOut = 5;

    int32_t ErrorCode() const { return mErrorCode; }
    int32_t AutoLoginFlag() const { return mAutoLoginFlag; }
    bool IsWaitingForLogin() const { return mWaitingForLogin; }
    bool TermsShown() const { return mTermsShown; }
    // The terms as the terms screen gets them (terminated; empty for none).
    const std::vector<uint16_t>& TermsText() const { return mTermsText; }
    // UTF-8 into at most `capacity` UTF-16 units, terminated; invalid bytes
    // become U+FFFD and characters beyond the basic plane surrogate pairs.
    static void DecodeTerms(const char* utf8, int capacity, std::vector<uint16_t>& out);
    // The language text of the last dialog the flow opened.
    uint32_t DialogText() const { return mDialogText; }
    // The error dialog's text for a code.
    static uint32_t ErrorText(int32_t code);
    // Registers as the login listener, asks for the login, shows sub-state 0.
    void StartLogin();
    // Logs out, stops listening and leaves: the player ends logged out.
    void CancelLogin();
    void Abort() { CancelLogin(); }
    void Leave();

protected:
    enum DialogKind { kDialogCancel, kDialogOK, kDialogChoice };
    // The package is one of the flow's own screens'.
    virtual bool OwnsPackage(const FEPackage* package) const;
    // One of them is the package in front.
    bool OwnScreenOnTop() const;
    static bool IsPackage(const FEPackage* package, const char* name);
    void ShowDialog(DialogKind kind, uint32_t text);
    // Dismissing the error dialog.
    virtual void DismissError();
    // The active game's in-game listener becomes the flow object's.
    static void LinkInGameListener();
    // The failure came while waiting for an account to be made.
    bool mFailedCreating = false;
    // The waiting dialog gave up.
    bool mTimedOut = false;
    // The sub-state whose wait is timed, and when it began.
    int mTimedState = -1;
    uint32_t mWaitStart = 0;
    int32_t mErrorCode = 0;
    int32_t mAutoLoginFlag = 0;
    bool mWaitingForLogin = false;
    std::vector<uint16_t> mTermsText;
    bool mTermsShown = false;
    uint32_t mDialogText = 0;
    bool mListening = false;
};

class FEPCOnlineLoginStateManager : public FEOnlineLoginStateManager {
public:
    static constexpr const char* kFlowName = "FEPCOnlineLoginStateManager";
    static constexpr const char* kSelectionPackage = "FEPCOnlineLoginSelection.fng";
    static constexpr const char* kLoginPackage = "FEPCOnlineLogin.fng";
    static constexpr const char* kCreatePackage = "FEPCOnlineCreateAccount.fng";
    static constexpr const char* kTakenPackage = "FEPCOnlineAccountTaken.fng";
    static constexpr const char* kForgotPackage = "FEPCOnlineForgotAccount.fng";
    static constexpr int kDalAccountName = 12017;
    static constexpr int kDalPassword = 12018;
    static constexpr int kNameSize = 32;
    static constexpr int kEmailSize = 64;

    static FEPCOnlineLoginStateManager* Create(FEStateManager* parent, int entry);
    FEPCOnlineLoginStateManager(FEStateManager* parent, int entry);

    // The name and password into the profile's stored account (32 characters
    // each, held while the program runs; the password only ever goes
    // there); a remembered token is forgotten.
    virtual void StoreCredentials(const char* name, const char* password);
    // The automatic login: with the remembered token, else with a password
    // still held from a settings file from before (which asks for a token).
    virtual void LoginWithStoredCredentials();
    // A token or such a password is there to log in with.
    static bool HasStoredLogin();

    void OnButtonSelected(uint32_t button) override;
    void OnBack() override;
    void OnLoginComplete() override;
    // A remembered token the service refused is forgotten.
    void OnLoginFailed(int32_t code) override;
    void OnUp() override;
    void OnDown() override;
    void OnActivate() override;
    void ShowState() override;

    void OnLoginProgress() override;
    // The account form again, this run having seen the terms already.
    void OnLaterTermsOfService(const char* terms) override;
    void OnAccountNeedsAttention() override;
    bool IsWaitingState(int subState) const override;
    void OnPersonaList(const char* const* names, int32_t count) override;
    void OnAccountNameReminderSent() override;
    void OnPasswordReminderSent() override;

    // The account being created (kept between visits of its screen).
    char accountName[kNameSize] = {};
    char password[kNameSize] = {};
    char email[kEmailSize] = {};
    int32_t birthYear = 1980;
    int32_t birthMonth = 1;
    int32_t birthDay = 1;
    char countryCode[4] = "CA";
    char parentalEmail[kEmailSize] = {};
    const char* const* suggestedNames = nullptr;
    int32_t suggestedCount = 0;
    bool loginSent = false;
    // The login under way went with the remembered token.
    bool tokenLogin = false;
    // The account form was asked for again (the service's later terms).
    bool mFormAgain = false;

protected:
    bool OwnsPackage(const FEPackage* package) const override;

private:
    // The widget slot a selected object names (WIDGET_GROUP_n), 0 for none.
    static int SlotOf(uint32_t button);
    void ToLoginScreen(bool back);
    void LogIn(int slot);
    void CreateAccount();
    void ChooseOtherName(int slot);
    void DismissError() override;
    void KeyboardStep(bool up);
    void SendCreate();
};

// The flow table's rows of the login flow.
void RegisterPCOnlineLogin();

// The login is offered once a run: the main menu's first screen, or the
// first online choice before it, while logged out. The first call pushes the
// PC login flow with the entry as the menu's child in the sub-state; every
// later one does nothing. True when it pushed it.
bool OfferMenuLogin(FEStateManager* menu, int entry, int subState);
// The main menu's online choice: pushes the PC login flow (entry 1) as the
// menu's child in the sub-state while a login runs, or when the login has
// not been offered yet this run and nobody is logged in. True when it pushed
// it.
bool PushMenuLogin(FEStateManager* menu, int subState);
// Tests: the login has not been offered this run.
void ResetMenuLoginChoice();
