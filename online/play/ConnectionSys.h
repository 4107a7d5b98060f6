#pragma once
// The game's one online connection and login controller: it configures and
// starts the service layer, drives the login through the framework, turns
// every service error into one small result code for the login screens, and
// tells the rest of the game when the player is logged in and when the
// connection is gone.
#include "core/Service.h"
#include "online/service/TitleParameters.h"
#include "online/service/framework/Framework.h"

#include <cstdint>

// The game's empty connection listener; its classes override what they need.
class qrvConnectionAdapter : public Zorv::ConnectionListener {};

// What the login screens hear. Every operation does nothing unless
// overridden.
class ConnectionSysLoginEventListener {
public:
    virtual ~ConnectionSysLoginEventListener() = default;
    virtual void OnLoginComplete() {}
    virtual void OnTermsOfService(const char* terms) { (void)terms; }
    virtual void OnLoginFailed(int32_t resultCode) { (void)resultCode; }
    virtual void OnLoginProgress() {}
    virtual void OnLaterTermsOfService(const char* terms) { (void)terms; }
    virtual void OnPersonaList(const char* const* names, int32_t count) { (void)names, (void)count; }
    virtual void OnAccountNeedsAttention() {}
    virtual void OnAccountNameReminderSent() {}
    virtual void OnPasswordReminderSent() {}
    virtual void OnUnused() {}
};

// Whether the user running the game holds administrator rights.
class AdministratorCheck {
public:
    virtual ~AdministratorCheck() = default;
    virtual bool IsAdministrator() = 0;
};
// The effective user id 0.
class SystemAdministratorCheck final : public AdministratorCheck {
public:
    bool IsAdministrator() override;
};
using AdministratorCheckService = Service<AdministratorCheck, SystemAdministratorCheck>;

class ConnectionSys : public qrvConnectionAdapter {
public:
    enum State : int32_t {
        kCreated = 0,
        kStarted = 1,
        kLoginSent = 2,
        kLogoutRequested = 3,
        kLoginAnswered = 6,
        kLoggedIn = 7,
        kLoginFailed = 8,
        kLoggedInOther = 9,
        kConnectionLost = 10,
        kReportingLoss = 11,
        kLoggedOut = 12,
    };
    static constexpr int32_t kPersonaCount = 10;
    static constexpr int32_t kPersonaNameSize = 32;
    static constexpr int32_t kReminderTimeoutMs = 30000;
    using Hook = void (*)();

    // Fails when the controller exists or the service layer cannot start.
    static bool Start();
    // The title parameters with the game's services and game-manager
    // settings; null on failure.
    static Zorv::TitleParameters* RegisterServices();
    // The service layer's title parameters under the game's identity (build
    // region, version, client string, service port and environment), as
    // every program that logs in as the game starts them; null when they
    // cannot be made.
    static Zorv::TitleParameters* InitTitleParameters();
    // Where the service is reached (null: the title's own address).
    static void SetServiceEndpoint(const char* host, int32_t port);
    // Stops the service layer and destroys the controller (tests and the
    // process end).
    static void Shutdown();

    int32_t Login();
    // remember: the service is asked for a token that logs the account in
    // again later without its password (LoginToken once logged in).
    void LoginWithAccount(const char* name, const char* password, bool remember = false);
    // Logs in with a token the service issued before.
    void LoginWithToken(const char* token);
    // The token the last login brought ("" when it brought none, and after
    // a logout).
    const char* LoginToken() const { return loginToken_; }
    // The service refused the last login (its credentials), as opposed to
    // the connection failing.
    bool LoginRefused() const { return loginRefused_; }
    void CreateAccount(const char* name, const char* password, const char* email, int32_t day, int32_t month,
                       int32_t year, const char* zipCode, const char* countryCode);
    void RequestAccountNameReminder(const char* email);
    void RequestPasswordReminder(const char* name);
    void AcceptTerms() { state_ = kLoginAnswered; }
    void ChooseAccountOption(const char* name);
    void RestartLogin();
    void ContinueLogin();
    void Logout();

    void SetLoggedInHook(Hook hook) { loggedInHook_ = hook; }
    void SetLoggedOutHook(Hook hook) { loggedOutHook_ = hook; }

    int32_t GetState() const { return state_; }
    void SetState(int32_t state) { state_ = state; }
    int32_t GetResultCode() const { return resultCode_; }
    bool LostInRace() const { return lostInRace_; }
    int32_t TermsValue() const { return termsValue_; }
    bool IsLoggedInState() const { return state_ == kLoggedIn || state_ == kLoggedInOther; }

    // Runs the hooks the state calls for (logged in, or loss reported).
    void StateReport();
    // One routine for every error: while logged in, state 10 (reported the
    // next frame) and whether a race was live; else state 8 and the failed
    // login reported.
    bool HandleFailure();

    // The framework's notices.
    void OnLoginComplete(const Zorv::LoginResult* result) override;
    void OnDisconnected() override;
    void OnNetworkError(int32_t code) override;
    void OnServerDisconnect(int32_t code) override;
    void OnManagerError(int32_t code) override;
    void OnLoginError(int32_t code, int32_t count, const Zorv::FieldError* errors) override;
    void OnAccountError(int32_t code, int32_t count, const Zorv::FieldError* errors) override;
    void OnPersonaLoginError(int32_t code) override;
    void OnCredentialsRequired() override;
    void OnAccountFormReady(const char* terms, const Zorv::CountryList* countries) override;
    void OnPersonaList(const Zorv::NameList* personas) override;
    void OnPersonaNameSuggestions(const Zorv::NameList* names, const Zorv::PersonaDetails* details) override;
    // The free names offered for a taken account name: the name-taken
    // screen's list, as the persona list is.
    void OnAccountNameSuggestions(const Zorv::NameList* names, const Zorv::AccountDetails* details) override;

    // The result codes of the four tables.
    static int32_t ConnectErrorResult(int32_t code);
    static int32_t ConnectionErrorResult(int32_t code, bool loggedIn);
    // previous: the code kept when an account-field error names no known field.
    static int32_t LoginErrorResult(int32_t code, int32_t count, const Zorv::FieldError* errors,
                                    int32_t previous);
    static int32_t AccountErrorResult(int32_t code);

    ~ConnectionSys() override;

private:
    ConnectionSys() = default;
    void ConnectionError(int32_t code);
    void TakePersonas(const Zorv::NameList* names);
    static void OnReminderAnswer(Zorv::Packet& packet, void* userData);

    Hook loggedInHook_ = nullptr;
    Hook loggedOutHook_ = nullptr;
    int32_t state_ = kCreated;
    int32_t resultCode_ = 0;
    char personaNames_[kPersonaCount][kPersonaNameSize] = {};
    const char* personas_[kPersonaCount] = {};
    int32_t termsValue_ = 0;
    bool termsSeen_ = false;
    bool lostInRace_ = false;
    bool loginRefused_ = false;
    char loginToken_[1024] = {};
};

ConnectionSys* GetConnectionSys();

// Told once a lost connection has been reported (after the logged-out hook),
// for the screen in front; returns the one before.
ConnectionSys::Hook SetOnlineLostReport(ConnectionSys::Hook hook);

// The build region's name ("TARMAC-PC", or "TARMAC-PC-EU" in Europe).
const char* BuildRegionName();

void LogoutIfOnline();
bool IsOnlineLoggedIn();
bool IsOnlineNotLoggedIn();
bool IsOnlineLoginInProgress();
// True only for the first call of the process, and only when not logged in.
bool IsFirstCheckWhileLoggedOut();

bool SetLoginEventListener(ConnectionSysLoginEventListener* listener);
bool ReplaceLoginEventListener(ConnectionSysLoginEventListener* listener);
bool ClearLoginEventListener(ConnectionSysLoginEventListener* listener);
ConnectionSysLoginEventListener* GetLoginEventListener();

// The offline award rows the service layer is handed (filled at start-up).
constexpr int32_t kOfflineAwardRows = 56;
Zorv::OfflineAward* OfflineAwardRows();
