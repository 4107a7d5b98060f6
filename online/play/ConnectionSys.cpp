/*
 * Runs the game's single online controller, from starting the service layer to reporting a lost
 * connection. Start builds the title parameters, initialises the service layer and registers the
 * controller as the framework's connection listener. Login requests go out through the framework
 * and come back as notices, whose handlers update state_ and, for errors, set resultCode_ before
 * calling HandleFailure. Whether an error counts as a failed login or a lost connection depends on
 * state_ at that moment. Login screens hear the outcome through one registered listener, the rest
 * of the game through hooks and the free query functions.
 */
#include "online/play/ConnectionSys.h"

#include "core/BuildRegion.h"
#include "game/flow/GameMode.h"
#include "online/matchmaking/GameManagerEntry.h"
#include "online/play/ActiveGame.h"
#include "online/play/OnlineHelpers.h"
#include "online/service/AccountService.h"
#include "online/service/Allocator.h"
#include "online/service/Packet.h"
#include "online/service/ServiceEntries.h"
#include "online/service/ServiceHub.h"
#include "online/service/TransactionManager.h"
#include "online/service/framework/AccountDetails.h"

#include <strings.h>
#include <unistd.h>

#include <cstring>

namespace {

// Set by Start and cleared by Shutdown. The free functions below check it for null, so they can be
// called before the one and after the other.
ConnectionSys* gConnectionSys = nullptr;
ConnectionSys::Hook gOnlineLostReport = nullptr;
// Not owned: the pointer is only stored and called here, so whoever registers a listener must
// clear or replace it before destroying it.
ConnectionSysLoginEventListener* gLoginListener = nullptr;
bool gFirstCheckUsed = false;
Zorv::OfflineAward gOfflineAwards[kOfflineAwardRows] = {};

// The client identification and the service's port and environment.
constexpr const char* kClientString = "tarmac";
constexpr int32_t kServicePort = 18580;
constexpr int32_t kServiceEnvironment = 1;

// Where the service is reached; empty: the title's own address.
char gServiceHost[128] = {};
// Used only together with a non-empty gServiceHost; a port given without a host has no effect.
int32_t gServiceHostPort = 0;

ConnectionSysLoginEventListener* Listener() {
    return gLoginListener;
}

// Which reminder an answer belongs to.
enum Reminder : int32_t { kAccountName = 1, kPassword = 2 };

} // namespace

bool SystemAdministratorCheck::IsAdministrator() {
    return geteuid() == 0;
}

// ---------------------------------------------------------------- result tables

int32_t ConnectionSys::ConnectErrorResult(int32_t code) {
    // The tables differ in which codes they know, so they cannot be merged: -261 gives 7 and -252
    // gives 6 here, but ConnectionErrorResult turns both into its default.
    switch (code) {
    case 193:
    case -262:
    case -261:
    case -260:
        return 7;
    case -252:
    case -250:
        return 6;
    case -221:
        return 19;
    default:
        return 2;
    }
}

// While logged in, just three results are possible: 6, 7 and the general 36. Code -221 shows the
// difference: it gives 36 when logged in and 19 when not.
int32_t ConnectionSys::ConnectionErrorResult(int32_t code, bool loggedIn) {
    if (loggedIn) {
        if (code == -250) return 6;
        if (code == 193 || code == -262 || code == -260) return 7;
        return 36;
    }
    switch (code) {
    case 193:
    case -262:
    case -260:
        return 7;
    case -250:
        return 6;
    case -221:
        return 19;
    case -208:
        return 3;
    case -204:
        return 5;
    default:
        return 2;
    }
}

int32_t ConnectionSys::LoginErrorResult(int32_t code, int32_t count, const Zorv::FieldError* errors,
                                        int32_t previous) {
    switch (code) {
    case 21: {
        static const struct {
            const char* field;
            int32_t result;
        } kFields[] = {{"Account.ScreenName", 13},   {"Account.Password", 14},
                       {"Account.EmailAddress", 15}, {"Account.Address.Country", 16},
                       {"Account.BirthDate", 17},    {"Account.ParentalEmailAddress", 18}};
        // Without a field entry there is nothing to look up, so the caller's code stands.
        if (count <= 0 || errors == nullptr) return previous;
        // The name is copied and terminated first because the received array may be filled to its
        // last byte, and strcasecmp needs a terminator.
        char name[sizeof(errors[0].fieldName)];
        std::memcpy(name, errors[0].fieldName, sizeof(name));
        name[sizeof(name) - 1] = 0;
        // Just the first error entry decides, and case is ignored: "account.password" gives 14. A
        // name outside the table gives previous.
        for (const auto& f : kFields)
            if (strcasecmp(name, f.field) == 0) return f.result;
        return previous;
    }
    case 160:
        return 10;
    case 161:
        return 11;
    case 192:
        return 12;
    case 193:
    case -262:
    case -260:
        return 7;
    case -165:
        return 9;
    default:
        return 2;
    }
}

// Code 21 means the general 20 in this table; OnAccountError refines it to 13 to 18 when the
// refusal names a known field.
int32_t ConnectionSys::AccountErrorResult(int32_t code) {
    switch (code) {
    case 21:
    case 101:
        return 20;
    case 102:
        return 21;
    case 103:
        return 22;
    case 105:
        return 23;
    case 121:
        return 25;
    case 122:
        return 26;
    case 193:
    case -262:
    case -260:
        return 7;
    default:
        return 2;
    }
}

// ---------------------------------------------------------------- start-up

Zorv::OfflineAward* OfflineAwardRows() {
    return gOfflineAwards;
}

// Must run before Start, since RegisterServices reads the values once while it builds the title
// parameters. Host names are cut to 127 characters.
void ConnectionSys::SetServiceEndpoint(const char* host, int32_t port) {
    gServiceHost[0] = 0;
    if (host != nullptr) {
        std::strncpy(gServiceHost, host, sizeof(gServiceHost) - 1);
        // strncpy writes no terminator when the source fills the whole count.
        gServiceHost[sizeof(gServiceHost) - 1] = 0;
    }
    gServiceHostPort = port;
}

Zorv::TitleParameters* ConnectionSys::InitTitleParameters() {
    return Zorv::TitleParameters::Init(BuildRegionName(), "1.0", kClientString, kServicePort,
                                       kServiceEnvironment);
}

// On success the caller goes on to initialise the service layer with the returned parameters. On
// failure they have already been shut down here, or were never made, so the caller must not shut
// them down again.
Zorv::TitleParameters* ConnectionSys::RegisterServices() {
    Zorv::TitleParameters* t = InitTitleParameters();
    if (t == nullptr) return nullptr;
    if (gServiceHost[0] != 0) t->Server().SetServiceHostOverride(gServiceHost, gServiceHostPort);
    for (const Zorv::GameServiceEntry& e : Zorv::kGameServiceEntries) {
        // The game manager has a factory of its own; the other services are created by name.
        Zorv::ServiceRegistrationEntry* entry = std::strcmp(e.name, "GameManager") == 0
                                                    ? Zorv::CreateGameManagerEntry()
                                                    : Zorv::CreateServiceEntry(e.name);
        // One entry that cannot be made fails the whole set-up, so the service layer is not
        // started with part of its services.
        if (entry == nullptr) {
            Zorv::TitleParameters::Shutdown();
            return nullptr;
        }
        // The table's initTime flag decides in which of the registrar's two lists the entry goes.
        if (e.initTime)
            t->Registrar().RegisterInitTime(entry);
        else
            t->Registrar().RegisterConnectTime(entry);
    }
    Zorv::GameManagerParameters& gm = t->GameManager();
    gm.gameListenPort = 1042;
    gm.SetQueueLengths(64, 64);
    gm.gameBase = {20, 32, 64};
    gm.player = {2, 32, 64};
    // This is the same array OfflineAwardRows exposes, so the code that fills the rows writes to
    // what is registered here.
    t->Achievements().SetOfflineAwards(gOfflineAwards, kOfflineAwardRows);
    return t;
}

// A second call returns false and leaves the running controller alone. The controller must exist
// before Init succeeds, because it is registered with the framework right afterwards.
bool ConnectionSys::Start() {
    if (gConnectionSys != nullptr) return false;
    void* memory = Zorv::Allocator::Alloc(sizeof(ConnectionSys));
    if (memory == nullptr) return false;
    // Built in place in memory from the service layer's allocator, which is why it is destroyed
    // with Zorv::Delete and not with plain delete.
    gConnectionSys = new (memory) ConnectionSys();
    Zorv::TitleParameters* t = RegisterServices();
    if (t == nullptr || Zorv::Init(t) != 0) {
        // The parameters are shut down here only if they were made and Init left no framework
        // behind. A null t was already dealt with in RegisterServices.
        if (t != nullptr && Zorv::GetFramework() == nullptr) Zorv::TitleParameters::Shutdown();
        Zorv::Delete(gConnectionSys);
        gConnectionSys = nullptr;
        return false;
    }
    Zorv::GetFramework()->AddConnectionListener(gConnectionSys);
    gConnectionSys->state_ = kStarted;
    return true;
}

void ConnectionSys::Shutdown() {
    if (gConnectionSys != nullptr) {
        // The controller goes first: its destructor removes it from the framework's listeners,
        // which needs the framework to be still there.
        Zorv::Delete(gConnectionSys);
        gConnectionSys = nullptr;
    }
    Zorv::Shutdown();
}

ConnectionSys::~ConnectionSys() {
    if (Zorv::Framework* framework = Zorv::GetFramework()) framework->RemoveConnectionListener(this);
}

ConnectionSys* GetConnectionSys() {
    return gConnectionSys;
}

// ---------------------------------------------------------------- requests

int32_t ConnectionSys::Login() {
    // Every attempt starts without the results of the last one. A resultCode_ left over would keep
    // StateReport from announcing the new login, and termsSeen_ would send the terms to the
    // later-terms notice.
    resultCode_ = 0;
    termsSeen_ = false;
    loginRefused_ = false;
    std::memset(loginToken_, 0, sizeof(loginToken_));
    Zorv::LoginParameters parameters(GetOnlineLocaleCode(), 2, 0, nullptr);
    parameters.flags[0] = 1;
    if (!AdministratorCheckService::Get().IsAdministrator()) parameters.flags[2] = 1;
    if (Zorv::Framework* framework = Zorv::GetFramework()) framework->Login(parameters);
    state_ = kLoginSent;
    return 0;
}

void ConnectionSys::LoginWithAccount(const char* name, const char* password, bool remember) {
    loginRefused_ = false;
    if (Zorv::Framework* framework = Zorv::GetFramework())
        framework->LoginWithCredentials(name, password, remember);
}

void ConnectionSys::LoginWithToken(const char* token) {
    loginRefused_ = false;
    if (Zorv::Framework* framework = Zorv::GetFramework()) framework->LoginWithEncryptedInfo(token);
}

void ConnectionSys::CreateAccount(const char* name, const char* password, const char* email, int32_t day,
                                  int32_t month, int32_t year, const char* zipCode, const char* countryCode) {
    static const char* const kKeywords[] = {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10"};
    Zorv::ZorvDate date;
    // Set takes the month first while this method takes the day first: day 5, month 3, 1990
    // becomes Set(3, 5, 1990).
    date.Set(month, day, year);
    // A taken name is answered with free ones (the name-taken screen offers
    // them), not with a bare refusal.
    const Zorv::AccountDetails details(name, password, email, date, zipCode, countryCode, "", false, false,
                                       true, kKeywords, 10);
    if (Zorv::Framework* framework = Zorv::GetFramework()) framework->SubmitAccount(details);
}

void ConnectionSys::OnReminderAnswer(Zorv::Packet& packet, void* userData) {
    // The request stores its Reminder value directly in the pointer, so there is nothing to free
    // and nothing that can dangle.
    const int32_t which = int32_t(reinterpret_cast<intptr_t>(userData));
    // The controller is looked up again instead of travelling with the request, since the answer
    // may arrive after Shutdown has destroyed it.
    ConnectionSys* self = gConnectionSys;
    if (self == nullptr) return;
    if (packet.GetErrorCode() != 0) {
        // The code must be set before HandleFailure, which passes it to the listener when no one
        // is logged in.
        self->resultCode_ = which == kAccountName ? 34 : 35;
        self->HandleFailure();
        return;
    }
    if (ConnectionSysLoginEventListener* listener = Listener()) {
        if (which == kAccountName)
            listener->OnAccountNameReminderSent();
        else
            listener->OnPasswordReminderSent();
    }
}

// Without a hub, account service or transaction manager the call ends silently: no state changes
// and the listener hears nothing. Otherwise OnReminderAnswer reports the outcome.
void ConnectionSys::RequestAccountNameReminder(const char* email) {
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    Zorv::AccountService* account = hub != nullptr ? hub->GetAccountService() : nullptr;
    if (account == nullptr || account->GetTransactionManager() == nullptr) return;
    Zorv::Packet packet;
    account->SendAccountName(packet, email);
    account->GetTransactionManager()->SendWithFunction(
        packet, OnReminderAnswer, reinterpret_cast<void*>(intptr_t(kAccountName)), kReminderTimeoutMs);
}

void ConnectionSys::RequestPasswordReminder(const char* name) {
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    Zorv::AccountService* account = hub != nullptr ? hub->GetAccountService() : nullptr;
    if (account == nullptr || account->GetTransactionManager() == nullptr) return;
    Zorv::Packet packet;
    account->SendPassword(packet, name);
    account->GetTransactionManager()->SendWithFunction(
        packet, OnReminderAnswer, reinterpret_cast<void*>(intptr_t(kPassword)), kReminderTimeoutMs);
}

void ConnectionSys::ChooseAccountOption(const char* name) {
    // Keeps the attempt within the range IsOnlineLoginInProgress tests while the framework works
    // on the choice.
    state_ = kLoginAnswered;
    if (Zorv::Framework* framework = Zorv::GetFramework()) framework->SelectPersona(name);
}

void ConnectionSys::RestartLogin() {
    resultCode_ = 0;
    if (Zorv::Framework* framework = Zorv::GetFramework()) framework->Back();
}

void ConnectionSys::ContinueLogin() {
    if (Zorv::Framework* framework = Zorv::GetFramework()) framework->Refresh();
}

void ConnectionSys::Logout() {
    std::memset(loginToken_, 0, sizeof(loginToken_));
    // Runs while state_ still says logged in; the assignment below would make the test fail. The
    // hook therefore sees the login as it was.
    if (IsLoggedInState() && loggedOutHook_ != nullptr) loggedOutHook_();
    Zorv::Framework* framework = Zorv::GetFramework();
    if (framework != nullptr && framework->GetState() != Zorv::kPublicNotConnected) {
        // Set before Disconnect so that OnDisconnected recognises a requested logout, even if the
        // notice comes during the call.
        state_ = kLogoutRequested;
        framework->Disconnect(5, "");
    }
}

void LogoutIfOnline() {
    if (gConnectionSys != nullptr) gConnectionSys->Logout();
}

// ---------------------------------------------------------------- state

void ConnectionSys::StateReport() {
    // A login is announced only with a zero resultCode_, the hook before the listener.
    // HandleFailure stops at kConnectionLost, so the loss branch runs only after SetState has
    // moved the controller on to kReportingLoss.
    if (state_ == kLoggedIn) {
        if (resultCode_ != 0) return;
        if (loggedInHook_ != nullptr) loggedInHook_();
        if (ConnectionSysLoginEventListener* listener = Listener()) listener->OnLoginComplete();
    } else if (state_ == kReportingLoss) {
        if (loggedOutHook_ != nullptr) loggedOutHook_();
        if (gOnlineLostReport != nullptr) gOnlineLostReport();
    }
}

// Also given to TitleParameters::Init, so a changed text changes the identity the service layer is
// started with and not just a label.
const char* BuildRegionName() {
    return IsEuropeanBuildRegion() ? "TARMAC-PC-EU" : "TARMAC-PC";
}

ConnectionSys::Hook SetOnlineLostReport(ConnectionSys::Hook hook) {
    const ConnectionSys::Hook previous = gOnlineLostReport;
    gOnlineLostReport = hook;
    return previous;
}

// Callers set resultCode_ first. True is returned only when a logged-in player lost the connection
// during a live peer game; a failed login returns false and leaves lostInRace_ as it was.
bool ConnectionSys::HandleFailure() {
    if (IsLoggedInState()) {
        ActiveGame* game = GetActiveGame();
        lostInRace_ = game != nullptr && game->IsPeerGameLive();
        state_ = kConnectionLost;
        return lostInRace_;
    }
    state_ = kLoginFailed;
    if (ConnectionSysLoginEventListener* listener = Listener()) listener->OnLoginFailed(resultCode_);
    return false;
}

void ConnectionSys::OnLoginComplete(const Zorv::LoginResult* result) {
    std::memset(loginToken_, 0, sizeof(loginToken_));
    if (result != nullptr) {
        // At most 1023 bytes are copied into the zeroed buffer, so the token stays terminated
        // whatever its length.
        const size_t n = strnlen(result->encryptedLoginInfo, sizeof(loginToken_) - 1);
        std::memcpy(loginToken_, result->encryptedLoginInfo, n);
    }
    state_ = kLoggedIn;
    StateReport();
}

// Tells an expected disconnect from a loss by state_. After an error has moved the controller to
// kConnectionLost, the disconnect that follows changes nothing and the first result code is kept.
void ConnectionSys::OnDisconnected() {
    if (state_ == kLogoutRequested) {
        state_ = kLoggedOut;
        StateReport();
    } else if (state_ == kLoggedInOther) {
        ConnectionError(-1);
    }
}

void ConnectionSys::OnNetworkError(int32_t code) {
    // Uses the connect table whether or not a login is active, and unlike ConnectionError does not
    // touch the game mode.
    resultCode_ = ConnectErrorResult(code);
    HandleFailure();
}

void ConnectionSys::ConnectionError(int32_t code) {
    // Read once, before HandleFailure changes state_, because the mode flag and the result table
    // both depend on it. With code -221 a logged-in player ends at result 36 and state 10, others
    // at 19 and state 8.
    const bool loggedIn = IsLoggedInState();
    // The flag is added to the existing ones, so the mode keeps its online flags while being
    // marked as disconnected.
    if (loggedIn && IsOnlineGameMode() && !IsDisconnectedGameMode())
        SetGameModeFlags(GetGameModeFlags() | kGameMode_Disconnected);
    resultCode_ = ConnectionErrorResult(code, loggedIn);
    HandleFailure();
}

void ConnectionSys::OnServerDisconnect(int32_t code) {
    ConnectionError(code);
}

void ConnectionSys::OnManagerError(int32_t code) {
    ConnectionError(code);
}

void ConnectionSys::OnLoginError(int32_t code, int32_t count, const Zorv::FieldError* errors) {
    // The service's own codes are positive; a request that timed out or
    // could not be sent is the connection's failure.
    loginRefused_ = code > 0;
    // The present code goes in as the fallback, so a field error that names no known field leaves
    // resultCode_ unchanged.
    resultCode_ = LoginErrorResult(code, count, errors, resultCode_);
    HandleFailure();
}

void ConnectionSys::OnPersonaLoginError(int32_t code) {
    // With no field entries, code 21 keeps the earlier result; the other codes map as in a normal
    // login error.
    OnLoginError(code, 0, nullptr);
}

void ConnectionSys::OnAccountError(int32_t code, int32_t count, const Zorv::FieldError* errors) {
    // These two codes are no failure: state_ and resultCode_ stay as they are and the listener
    // gets a notice of its own.
    if (code == 120 || code == 123) {
        if (ConnectionSysLoginEventListener* listener = Listener()) listener->OnAccountNeedsAttention();
        return;
    }
    // A refusal that names a field of the account form says which (the
    // login's field codes 13 to 18, whose texts name the field); without a
    // known field it is the general "could not be created".
    const int32_t unnamed = AccountErrorResult(code);
    // Code 21 naming "Account.BirthDate" gives 17, code 21 with an unknown field gives 20, and
    // code 102 gives 21 whatever fields come with it.
    resultCode_ = code == 21 && count > 0 && errors != nullptr
                      ? LoginErrorResult(code, count, errors, unnamed)
                      : unnamed;
    HandleFailure();
}

void ConnectionSys::OnCredentialsRequired() {
    if (ConnectionSysLoginEventListener* listener = Listener()) listener->OnLoginProgress();
}

void ConnectionSys::OnAccountFormReady(const char* terms, const Zorv::CountryList* countries) {
    // What TermsValue returns is the number of countries in the form, 0 without a list.
    termsValue_ = countries != nullptr ? countries->Count() : 0;
    ConnectionSysLoginEventListener* listener = Listener();
    if (!termsSeen_) {
        // Marked even when no listener is registered, so the next form counts as a later one until
        // Login resets the flag.
        termsSeen_ = true;
        if (listener != nullptr) listener->OnTermsOfService(terms);
    } else if (listener != nullptr) {
        listener->OnLaterTermsOfService(terms);
    }
}

// Copies the names into the controller's own storage and hands the listener pointers to it. They
// hold until the next list overwrites them.
void ConnectionSys::TakePersonas(const Zorv::NameList* names) {
    const int32_t count = names != nullptr ? names->Count() : 0;
    // An empty list or one of more than 10 names is dropped whole, without a listener call; the
    // arrays have just kPersonaCount rows.
    if (count < 1 || count > kPersonaCount) return;
    for (int32_t i = 0; i < count; ++i) {
        const char* name = names->Name(i);
        // Names are cut to 31 characters, and a missing one becomes an empty string so that the
        // listener gets no null entries.
        std::strncpy(personaNames_[i], name != nullptr ? name : "", kPersonaNameSize - 1);
        personaNames_[i][kPersonaNameSize - 1] = 0;
        personas_[i] = personaNames_[i];
    }
    if (ConnectionSysLoginEventListener* listener = Listener()) listener->OnPersonaList(personas_, count);
}

void ConnectionSys::OnPersonaList(const Zorv::NameList* personas) {
    TakePersonas(personas);
}

// Suggestions arrive at the listener through the same call as real personas, so the screen must
// know from its own state which list it asked for.
void ConnectionSys::OnAccountNameSuggestions(const Zorv::NameList* names, const Zorv::AccountDetails*) {
    TakePersonas(names);
}

void ConnectionSys::OnPersonaNameSuggestions(const Zorv::NameList* names, const Zorv::PersonaDetails*) {
    TakePersonas(names);
}

// ---------------------------------------------------------------- tests of the login

bool IsOnlineLoggedIn() {
    Zorv::Framework* framework = Zorv::GetFramework();
    return framework != nullptr && framework->GetState() == Zorv::kPublicLoggedIn &&
           gConnectionSys != nullptr && gConnectionSys->IsLoggedInState();
}

bool IsOnlineNotLoggedIn() {
    return !IsOnlineLoggedIn();
}

bool IsOnlineLoginInProgress() {
    Zorv::Framework* framework = Zorv::GetFramework();
    if (framework == nullptr) return false;
    const int32_t state = framework->GetState();
    // Any framework state between the two ends counts as in progress, whatever the controller
    // says.
    if (state != Zorv::kPublicNotConnected && state != Zorv::kPublicLoggedIn) return true;
    // Relies on the numeric order of State: 2 to 6 covers kLoginSent and kLoginAnswered, and
    // kLogoutRequested too. New states must be numbered with this range in mind.
    return gConnectionSys != nullptr && gConnectionSys->GetState() >= ConnectionSys::kLoginSent &&
           gConnectionSys->GetState() <= ConnectionSys::kLoginAnswered;
}

bool IsFirstCheckWhileLoggedOut() {
    const bool first = !gFirstCheckUsed;
    // Used up by the first call even if the player is logged in then; later calls return false.
    gFirstCheckUsed = true;
    return first && !IsOnlineLoggedIn();
}

// Refuses to displace a listener already registered; taking over from one needs
// ReplaceLoginEventListener, which in turn fails when there is none.
bool SetLoginEventListener(ConnectionSysLoginEventListener* listener) {
    if (gLoginListener != nullptr) return false;
    gLoginListener = listener;
    return true;
}

bool ReplaceLoginEventListener(ConnectionSysLoginEventListener* listener) {
    if (gLoginListener == nullptr) return false;
    gLoginListener = listener;
    return true;
}

// Only the registered listener can be cleared, so a screen that closes late cannot remove its
// successor's registration.
bool ClearLoginEventListener(ConnectionSysLoginEventListener* listener) {
    if (gLoginListener != listener) return false;
    gLoginListener = nullptr;
    return true;
}

ConnectionSysLoginEventListener* GetLoginEventListener() {
    return gLoginListener;
}
