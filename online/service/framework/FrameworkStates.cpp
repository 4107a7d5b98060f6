// The framework's 18 states.
#include "core/Format.h"
#include "net/crypto/SecureMem.h"
#include "net/socket/Socket.h"
#include "online/service/AccountService.h"
#include "online/service/CindraUserManager.h"
#include "online/service/Debug.h"
#include "online/service/LobbyService.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/SystemServices.h"
#include "online/service/TitleParameters.h"
#include "online/service/TransactionManager.h"
#include "online/service/Utilities.h"
#include "online/service/framework/FrameworkStateMachine.h"

#include <cstring>

namespace Zorv {

namespace {

// Shared by the login request and the add-account request. The other account requests have their
// own limits below.
constexpr uint32_t kLoginTimeoutMs = 20000;

// Returns null when there are no title parameters. Both callers then skip the connect-time
// services and carry on with the connect or the teardown.
ServiceRegistrar* Registrar() {
    TitleParameters* t = TitleParameters::Get();
    return t != nullptr ? &t->Registrar() : nullptr;
}

// ------------------------------------------------------------------ 0 to 6

class IdleState final : public FrameworkState {
public:
    using FrameworkState::FrameworkState;
    // The idle state reacts to the two connect calls and leaves the other events to the base
    // class, so a credential or persona call made here does nothing.
    void Login() override { owner_->Transition(kStateStartConnect); }
    void ConnectLocal() override { owner_->Transition(kStateStartLocal); }
};

// States 1 and 2: the connect-time services, then the network.
class StartState final : public FrameworkState {
public:
    // One class serves two state numbers. RegisterStates creates it once with next 3 for the
    // online path and once with next 4 for the local path.
    StartState(FrameworkStateMachine* owner, int32_t next) : FrameworkState(owner), next_(next) {}
    void Enter(const TransitionRecord*) override {
        // The services are started before the transition because that transition runs the next
        // state's Enter, which already asks for the network.
        if (ServiceRegistrar* registrar = Registrar()) registrar->StartConnectTime(owner_->Hub());
        owner_->Transition(next_);
    }

private:
    // The state number to go on to, fixed at construction: 3 or 4.
    int32_t next_;
};

// Asks for the network once in Enter and then polls its status in Update until it is up or has
// failed. Success leads to the service connection, failure to the disconnect path.
class NetworkConnectState final : public FrameworkState {
public:
    using FrameworkState::FrameworkState;
    void Enter(const TransitionRecord*) override {
        owner_->publicState = kPublicConnectingNetwork;
        NetworkConnect();
        waiting_ = true;
    }
    void Update() override {
        if (!waiting_) return;
        // The status is a four-character code packed into an integer. Codes other than '+onl'
        // whose top byte is not '-' mean the network is still coming up, and the next Update asks
        // again.
        const int32_t status = NetworkStatus(NetCode("conn"), 0, nullptr, 0);
        if (status == NetCode("+onl")) {
            // The mark is cleared before the transition, so polling stays off until Enter sets it
            // again.
            waiting_ = false;
            owner_->Transition(kStateServiceConnect);
        } else if (((uint32_t(status) >> 24) & 0xFF) == '-') {
            // A top byte of '-' (0x2D) marks the whole family of failure codes. A status of
            // 0x2Dxxxxxx shifted right by 24 gives 0x2D, whatever the other three bytes are.
            waiting_ = false;
            owner_->Disconnect(kConnectTimeout, kErrorNetwork);
        }
    }

private:
    bool waiting_ = false;
};

// Passes straight on to state 5 without waiting for the network status, unlike state 3.
class LocalConnectState final : public FrameworkState {
public:
    using FrameworkState::FrameworkState;
    void Enter(const TransitionRecord*) override {
        // A local connect can also start from the online state. With a logged-in session the
        // network is already in use, so it is not requested again.
        if (owner_->publicState != kPublicLoggedIn) NetworkConnect();
        owner_->Transition(kStateLocalManagers);
    }
};

// Tells the components that a local connect begins and then checks their status in the same Enter
// call. When they all pass, listeners are told and the machine goes online without any account
// login.
class LocalManagersState final : public FrameworkState {
public:
    using FrameworkState::FrameworkState;
    void Enter(const TransitionRecord*) override {
        // The local path does not set publicState, so a non-zero phase is what tells the
        // disconnected state that there is something to close. It is 1 while the components start
        // and 2 once they have passed.
        owner_->managersPhase = 1;
        // Every component is started before any status is read, so the loop below never judges one
        // that has not been told to begin.
        owner_->Components().ForEach([](ManagedComponent* c) { c->LocalConnectBegins(); });
        ListenerList<ManagedComponent>& components = owner_->Components();
        for (int32_t i = 0; i < components.Count(); ++i) {
            ManagedComponent* c = components.At(i);
            if (c == nullptr) continue;
            const int32_t status = c->LocalConnectStatus();
            // Statuses 0 and 3 let the loop go on to the next component. The first component with
            // another status ends the check, and a failed one also disconnects with its own error
            // code.
            if (status == 0 || status == 3) continue;
            if (status == kComponentFailed) owner_->Disconnect(c->LocalConnectErrorCode(), kErrorManager);
            return;
        }
        owner_->managersPhase = 2;
        // Listeners hear of the completion while state 5 is still current. The change to the
        // online state follows after the last of them returns.
        owner_->Listeners().ForEach([](ConnectionListener* l) { l->OnLocalConnectComplete(); });
        owner_->Transition(kStateOnline);
    }
};

// Opens the service connection with the machine itself as monitor, then waits. ServiceReady moves
// on to the account login, while connection events go to the machine's OnConnectionEvent.
class ServiceConnectState final : public FrameworkState {
public:
    using FrameworkState::FrameworkState;
    void Enter(const TransitionRecord*) override {
        owner_->publicState = kPublicServiceOpen;
        ServiceHubImpl* hub = owner_->Hub();
        if (hub == nullptr) return;
        if (ConnectionStatus* status = hub->Status(HubConnection::Service)) {
            // Removing first keeps the machine from being registered twice when this state is
            // entered again after a reconnect. The monitor is in place before ConnectService so
            // that early events are not missed.
            status->RemoveMonitor(owner_);
            status->AddMonitor(owner_, hub->Manager(HubConnection::Service));
        }
        hub->ConnectService();
    }
    void ServiceReady() override {
        // The framework's hook runs before the transition because entering state 7 may send the
        // login request at once.
        if (Framework* framework = GetFramework()) framework->ServiceReadyHook();
        owner_->Transition(kStateAccountLogin);
    }
};

// ------------------------------------------------------------------ 7 to 12: the account service

constexpr uint32_t kCountryListTimeoutMs = 10000;
// The terms are a long text, so this request gets three times the limit of the country list: 30000
// against 10000 ms.
constexpr uint32_t kTermsTimeoutMs = 30000;
// Used for the name suggestions and for the persona requests: list, log in, add and remove.
constexpr uint32_t kRequestTimeoutMs = 10000;
// The number of names asked for in both suggestion requests, for accounts and for personas.
constexpr int32_t kMaxSuggestions = 4;
// The answer code for a name already in use. With the caller's suggest flag set it leads to a
// suggestion state; without the flag it is reported like other errors.
constexpr int32_t kNameTaken = 160;

// Null when there is no hub or the hub has no account service. The states that call this then
// return without sending a request and stay where they are.
AccountService* Account(FrameworkStateMachine* machine) {
    ServiceHubImpl* hub = machine->Hub();
    return hub != nullptr ? hub->GetAccountService() : nullptr;
}

// May be null. The login handlers then skip recording the user, and the lobby identification falls
// back to the session's persona name.
CindraUserManager* Users(FrameworkStateMachine* machine) {
    ServiceHubImpl* hub = machine->Hub();
    return hub != nullptr ? hub->GetCindraUserManager() : nullptr;
}

// Replaces a list's names with those of an answer's name list.
void FillNames(NameList& names, TextListReader& reader, const Packet& answer) {
    // The old names go first, so an answer without names leaves an empty list and not a stale one.
    names.Clear();
    reader.Begin(answer);
    // The buffer has the size of a list entry's own name field, so a name that fits here fits in
    // the entry too.
    char name[sizeof(NameEntry::name)];
    while (reader.Next(name, sizeof(name)))
        names.AddName(name);
}

// The keyword texts of a list, for an encoder.
int32_t Keywords(const KeywordList& list, const char* out[kMaxKeywords]) {
    // Copies pointers, not text, so the list has to stay unchanged until the request is encoded.
    // The callers pass a list held in their own details_ member for that reason. The list must not
    // hold more than kMaxKeywords entries, the size of the caller's array.
    for (int32_t i = 0; i < list.Count(); ++i)
        out[i] = list.At(i);
    return list.Count();
}

// A state of the account conversation: answers count only while it is
// still the current state, and never once the machine is being destroyed.
class AccountState : public FrameworkState {
public:
    using FrameworkState::FrameworkState;

protected:
    // Clears the pending mark; true when the answer is to be acted on.
    bool Answered(uint32_t* pending, const Packet& answer) {
        // Cleared even when the answer turns out to be stale, since otherwise the state would
        // refuse to send that request again. Requests without a pending mark pass null.
        if (pending != nullptr) *pending = 0;
        // Done before the check below, so that an ignored answer also gives back its place among
        // the machine's outstanding requests.
        owner_->RequestDone(answer.tid);
        // An answer that arrives after the machine has moved on, for example to state 17, must not
        // cause a transition from a state that is no longer current.
        return !owner_->shuttingDown && owner_->Current() == this;
    }
};

// Logs in to the account from saved login info, from a record or from the listeners' credentials.
// On success it chooses the way on: directly to the lobby when the account is itself the persona,
// otherwise through state 11.
class AccountLoginState final : public AccountState {
public:
    using AccountState::AccountState;

    // Outside a relogin, saved encrypted info is tried first, and without it login kinds 0 and 1
    // fail here because they cannot ask the user. After that, or at once in a relogin, a missing
    // record makes the listeners ask for credentials and a record of kind 2 logs in with its
    // values.
    void Enter(const TransitionRecord* record) override {
        // A mark left from an earlier visit would block the new login in SendLogin, so each entry
        // starts without one.
        pendingTid_ = 0;
        FrameworkSession& session = owner_->Session();
        if (!owner_->relogin) {
            if (session.lastLogin.encryptedLoginInfo[0] != 0) {
                // The saved info stands in for name and password. Fresh info is requested in
                // return, and OnLoginAnswer stores it in the session.
                SendLogin(nullptr, nullptr, session.lastLogin.encryptedLoginInfo, true);
                return;
            }
            if (session.lastLogin.kind == 0 || session.lastLogin.kind == 1) {
                owner_->LoginKindFailure(kLoginUnattendedFailed);
                return;
            }
        }
        if (record == nullptr) {
            CredentialsRequired();
        } else if (record->kind == 2) {
            SendLogin(record->name, record->password, record->encryptedInfo, record->returnEncryptedInfo);
        }
    }
    void Credentials(const char* name, const char* password, const char* encryptedInfo,
                     bool returnEncryptedInfo) override {
        SendLogin(name, password, encryptedInfo, returnEncryptedInfo);
    }
    void BeginAccountCreation() override { owner_->Transition(kStateTermsOfService); }
    void Refresh() override { CredentialsRequired(); }

private:
    void CredentialsRequired() {
        owner_->Listeners().ForEach([](ConnectionListener* l) { l->OnCredentialsRequired(); });
    }

    void SendLogin(const char* name, const char* password, const char* encryptedInfo,
                   bool returnEncryptedInfo) {
        // One login at a time: a second set of credentials is dropped while the first is
        // unanswered. Answered clears the mark, after which the user can try again.
        if (pendingTid_ != 0) return;
        AccountService* account = Account(owner_);
        if (account == nullptr) return;
        Utilities::StringCopy(displayName_, sizeof(displayName_), name);
        Packet request;
        account->Login(request, name, password, returnEncryptedInfo, encryptedInfo);
        pendingTid_ = owner_->SendRequest(
            request, TransactionCallback::Bind<&AccountLoginState::OnLoginAnswer>(this), kLoginTimeoutMs);
    }

    void OnLoginAnswer(Packet& answer, void*) {
        if (!Answered(&pendingTid_, answer)) return;
        FrameworkSession& session = owner_->Session();
        const int32_t code = answer.error;
        if (code != 0) {
            // Login kinds 0 and 1 get their own treatment: a wait for relogin or a disconnect. If
            // that does not apply, the error is reported and this state stays current, so new
            // credentials can follow.
            if (!owner_->LoginKindFailure(code)) owner_->ReportLoginError(code, &answer);
            return;
        }
        LoginResponse response;
        response.Decode(answer);
        // Kept in the session because it is handed to the listeners only at the end, when the
        // managers have logged in.
        Utilities::StringCopySecret(session.encryptedLoginInfo, sizeof(session.encryptedLoginInfo),
                                    response.encryptedLoginInfo);
        CindraUserManager* users = Users(owner_);
        if (users != nullptr)
            users->AddUserReference(CindraUserManager::kRoleAccount, response.displayName,
                                    uint64_t(response.userId));
        Utilities::StringCopySecret(owner_->accountKey, sizeof(owner_->accountKey), response.lkey);
        Utilities::StringCopy(displayName_, sizeof(displayName_), response.displayName);
        // With this flag the account acts as its own persona. Its key becomes the session key and
        // its user the current user, which are otherwise set by the persona login in state 11, so
        // that state can be passed over.
        if (session.lastLogin.flags[LoginParameters::kAccountIsPersona] != 0) {
            Utilities::StringCopySecret(owner_->sessionKey, sizeof(owner_->sessionKey), response.lkey);
            if (users != nullptr)
                users->AddUserReference(CindraUserManager::kRoleCurrentUser, response.displayName,
                                        uint64_t(response.userId));
            // The response holds the login key and the encrypted info. It is emptied before the
            // transition, because the next state's Enter runs while this call is still on the
            // stack.
            response.Clear();
            owner_->Transition(kStateLobbyConnect);
            return;
        }
        response.Clear();
        if (!owner_->relogin) {
            // A persona name given with the login is used without asking: subKind 2 makes state 11
            // log in as that persona instead of listing them. In a relogin this step is skipped
            // and the list is shown.
            if (session.lastLogin.personaName[0] != 0) {
                TransitionRecord record;
                record.kind = 6;
                record.subKind = 2;
                record.personaName = session.lastLogin.personaName;
                owner_->Transition(kStatePersonas, &record);
                return;
            }
            // No persona was named and an unattended login has nobody to pick one, so it fails
            // here even though the account login itself succeeded.
            if (session.lastLogin.kind == 0 || session.lastLogin.kind == 1) {
                owner_->LoginKindFailure(kLoginUnattendedFailed);
                return;
            }
        }
        owner_->Transition(kStatePersonas);
    }

    uint32_t pendingTid_ = 0;
    char displayName_[32] = {};
};

// Fetches two things in a row, the country list and then the terms text, and stores both in the
// session for the account form of state 9. An error in either step is reported and leaves this
// state current, so Refresh can start again from the countries.
class TermsOfServiceState final : public AccountState {
public:
    using AccountState::AccountState;
    void Enter(const TransitionRecord*) override {
        // The form then opens without a request for countries or terms. FormReady passes an empty
        // string when the session holds no terms text.
        if (owner_->Session().lastLogin.flags[LoginParameters::kSkipTerms] != 0) {
            owner_->Transition(kStateCreateAccount);
            return;
        }
        RequestCountries();
    }
    void Exit(int32_t next) override {
        // State 9 shows the countries and the terms, so they survive only a change to that state.
        // Every other way out drops them.
        if (next != kStateCreateAccount) ForgetTerms(owner_);
    }
    void Refresh() override { RequestCountries(); }
    void Back() override { owner_->Transition(kStateAccountLogin); }

    // Static because the account form drops the same data when it is left, except on the way to
    // the name suggestions.
    static void ForgetTerms(FrameworkStateMachine* owner) {
        owner->Session().countries.Clear();
        owner->Session().SetTerms(nullptr);
    }

private:
    void RequestCountries() {
        AccountService* account = Account(owner_);
        if (account == nullptr) return;
        Packet request;
        account->GetCountryList(request);
        owner_->SendRequest(request, TransactionCallback::Bind<&TermsOfServiceState::OnCountries>(this),
                            kCountryListTimeoutMs);
    }

    void OnCountries(Packet& answer, void*) {
        if (!Answered(nullptr, answer)) return;
        if (answer.error != 0) {
            owner_->NotifyError(kErrorTerms, answer.error);
            return;
        }
        CountryList& countries = owner_->Session().countries;
        countries.Clear();
        CountryListReader reader;
        reader.Begin(answer);
        for (int32_t i = 0; i < reader.Count(); ++i) {
            CountryInfo info;
            // Entries that the reader cannot deliver are left out, so the stored list can be
            // shorter than the answer's count.
            if (reader.Get(i, &info)) countries.Add(info);
        }
        // The terms are requested only now, after the countries are stored. The account form
        // therefore never opens with terms but no country answer, unless the terms step was
        // skipped altogether.
        AccountService* account = Account(owner_);
        if (account == nullptr) return;
        Packet request;
        account->GetTos(request, nullptr);
        owner_->SendRequest(request, TransactionCallback::Bind<&TermsOfServiceState::OnTerms>(this),
                            kTermsTimeoutMs);
    }

    void OnTerms(Packet& answer, void*) {
        if (!Answered(nullptr, answer)) return;
        if (answer.error != 0) {
            owner_->NotifyError(kErrorTerms, answer.error);
            return;
        }
        // A buffer as long as the answer's body holds any value of it.
        const uint32_t size = answer.Length() + 1;
        char* terms = static_cast<char*>(Allocator::Alloc(size));
        if (terms == nullptr) return;
        // An answer without a terms value counts as empty text, and account creation still goes
        // on.
        if (!answer.GetString("tos", terms, int32_t(size))) terms[0] = 0;
        owner_->Session().SetTerms(terms);
        // The buffer belongs to this method and ends here, so nothing may hold on to a pointer
        // into it.
        Allocator::Free(terms);
        owner_->Transition(kStateCreateAccount);
    }
};

// Shows the account form and sends the filled-in details. Success logs in with the new account, a
// taken name can lead to suggestions in state 10, and other failures are reported with the form
// still current.
class CreateAccountState final : public AccountState {
public:
    using AccountState::AccountState;
    void Enter(const TransitionRecord* record) override {
        if (record == nullptr) {
            FormReady();
        } else if (record->kind == 4 && record->account != nullptr) {
            SubmitAccount(*record->account);
        }
    }
    void Exit(int32_t next) override {
        // The user can come back from the name suggestions to this form, which needs the countries
        // and terms again, so they are kept for that one transition.
        if (next != kStateSuggestAccountNames) TermsOfServiceState::ForgetTerms(owner_);
    }
    void SubmitAccount(const AccountDetails& details) override {
        if (pendingTid_ != 0) return;
        AccountService* account = Account(owner_);
        if (account == nullptr) return;
        // A copy is needed because the answer comes after the caller's object may be gone, and
        // OnAddAccount uses name, password and suggest flag. It is made after the pending check,
        // so a second submit cannot alter the details of the request under way.
        details_ = details;
        Packet request;
        account->AddAccount(request, details_.name, details_.password, details_.email, details_.birthDate.day,
                            details_.birthDate.month, details_.birthDate.year, details_.zipCode,
                            details_.countryCode, details_.parentalEmail, details_.ownMail != 0,
                            details_.partnerMail != 0);
        pendingTid_ = owner_->SendRequest(
            request, TransactionCallback::Bind<&CreateAccountState::OnAddAccount>(this), kLoginTimeoutMs);
    }
    void Refresh() override { FormReady(); }
    void Back() override { owner_->Transition(kStateAccountLogin); }

private:
    void FormReady() {
        FrameworkSession& session = owner_->Session();
        // Listeners receive an empty string and not null when the terms step was skipped.
        const char* terms = session.terms != nullptr ? session.terms : "";
        owner_->Listeners().ForEach(
            [&](ConnectionListener* l) { l->OnAccountFormReady(terms, &session.countries); });
    }

    void OnAddAccount(Packet& answer, void*) {
        if (!Answered(&pendingTid_, answer)) return;
        const int32_t code = answer.error;
        if (code == 0) {
            // The new account logs in.
            TransitionRecord record;
            record.kind = 2;
            // The record points into details_, which lives as long as this state object. The
            // transition runs the login state's Enter before it returns, so the record itself can
            // be a local.
            record.name = details_.name;
            record.password = details_.password;
            record.returnEncryptedInfo = false;
            owner_->Transition(kStateAccountLogin, &record);
        } else if (code == kNameTaken && details_.suggestNames != 0) {
            TransitionRecord record;
            record.kind = 5;
            record.account = &details_;
            owner_->Transition(kStateSuggestAccountNames, &record);
        } else {
            owner_->ReportAccountError(code, &answer);
        }
    }

    AccountDetails details_;
    uint32_t pendingTid_ = 0;
};

// Asks for other names when the wanted one was taken and passes them to the listeners. A new
// submission goes back to state 9, where the add-account request is sent.
class SuggestAccountNamesState final : public AccountState {
public:
    using AccountState::AccountState;
    void Enter(const TransitionRecord* record) override {
        // Without a record of kind 5 there is no name to base suggestions on, so nothing is
        // requested.
        if (record == nullptr || record->kind != 5 || record->account == nullptr) return;
        details_ = *record->account;
        if (pendingTid_ != 0) return;
        AccountService* account = Account(owner_);
        if (account == nullptr) return;
        const char* keywords[kMaxKeywords];
        const int32_t count = Keywords(details_.keywords, keywords);
        Packet request;
        account->SuggestScreenNames(request, details_.name, keywords, count, kMaxSuggestions);
        pendingTid_ = owner_->SendRequest(
            request, TransactionCallback::Bind<&SuggestAccountNamesState::OnNames>(this), kRequestTimeoutMs);
    }
    void SubmitAccount(const AccountDetails& details) override {
        TransitionRecord record;
        record.kind = 4;
        record.account = &details;
        // The reference stays valid long enough, because state 9 copies the details during this
        // call.
        owner_->Transition(kStateCreateAccount, &record);
    }
    // Repeats the stored suggestions to the listeners and sends no new request.
    void Refresh() override { Tell(); }
    // Entering state 9 without a record shows the form again, with the terms and countries that
    // its Exit kept.
    void Back() override { owner_->Transition(kStateCreateAccount); }

private:
    void Tell() {
        FrameworkSession& session = owner_->Session();
        owner_->Listeners().ForEach([&](ConnectionListener* l) {
            l->OnAccountNameSuggestions(&session.accountSuggestions, &details_);
        });
    }

    void OnNames(Packet& answer, void*) {
        if (!Answered(&pendingTid_, answer)) return;
        if (answer.error != 0) {
            owner_->NotifyError(kErrorAccount, answer.error);
            return;
        }
        NameListReader reader;
        FillNames(owner_->Session().accountSuggestions, reader, answer);
        Tell();
    }

    AccountDetails details_;
    uint32_t pendingTid_ = 0;
};

// Lists, adds, removes and selects personas. A successful add or remove enters this same state
// again without a record, which fetches a new list. A successful selection stores the session key
// and goes on to the lobby.
class PersonasState final : public AccountState {
public:
    using AccountState::AccountState;
    void Enter(const TransitionRecord* record) override {
        personaName_[0] = 0;
        // Kind 6 selects by subKind: 0 lists, 1 adds the given persona and 2 logs in by name.
        // Having no record means the same as subKind 0.
        if (record == nullptr || (record->kind == 6 && record->subKind == 0)) {
            ListPersonas();
        } else if (record->kind == 6 && record->subKind == 1 && record->persona != nullptr) {
            AddPersona(*record->persona);
        } else if (record->kind == 6 && record->subKind == 2) {
            SelectPersona(record->personaName);
        }
    }
    void SelectPersona(const char* name) override {
        if (loginTid_ != 0) return;
        AccountService* account = Account(owner_);
        if (account == nullptr) return;
        // The name is kept because the answer handler records it as the session's persona. The
        // request uses this copy too, so the name sent and the name recorded are the same.
        Utilities::StringCopy(personaName_, sizeof(personaName_), name);
        Packet request;
        account->LoginSubAccount(request, personaName_);
        loginTid_ = owner_->SendRequest(
            request, TransactionCallback::Bind<&PersonasState::OnPersonaLogin>(this), kRequestTimeoutMs);
    }
    void AddPersona(const PersonaDetails& details) override {
        // Login, add and remove have separate marks: each blocks a second request of its own kind
        // but not the other two.
        if (addTid_ != 0) return;
        AccountService* account = Account(owner_);
        if (account == nullptr) return;
        // Kept for the answer: if the name is taken, the suggestion state receives these details.
        adding_ = details;
        Packet request;
        account->AddSubAccount(request, adding_.name);
        addTid_ = owner_->SendRequest(request, TransactionCallback::Bind<&PersonasState::OnAddPersona>(this),
                                      kRequestTimeoutMs);
    }
    void RemovePersona(const char* name) override {
        if (removeTid_ != 0) return;
        AccountService* account = Account(owner_);
        if (account == nullptr) return;
        Packet request;
        account->DisableSubAccount(request, name);
        removeTid_ = owner_->SendRequest(
            request, TransactionCallback::Bind<&PersonasState::OnRemovePersona>(this), kRequestTimeoutMs);
    }
    // Tells the listeners the list already held. A new one is fetched only by entering the state.
    void Refresh() override { TellList(); }
    void Back() override { owner_->Transition(kStateAccountLogin); }

private:
    void TellList() {
        FrameworkSession& session = owner_->Session();
        owner_->Listeners().ForEach([&](ConnectionListener* l) { l->OnPersonaList(&session.personas); });
    }

    void ListPersonas() {
        AccountService* account = Account(owner_);
        if (account == nullptr) return;
        Packet request;
        account->GetSubAccounts(request);
        owner_->SendRequest(request, &PersonasState::OnPersonaListAnswer, this, kRequestTimeoutMs);
    }

    // The framework's completion function: the context is the state.
    static void OnPersonaListAnswer(Packet& answer, void* context) {
        auto* self = static_cast<PersonasState*>(context);
        // No pending mark exists for the list request, but the check for the current state applies
        // as it does elsewhere.
        if (!self->Answered(nullptr, answer)) return;
        NameList& personas = self->owner_->Session().personas;
        // A failed list is not reported as an error. Listeners receive an empty list, so they
        // always get an answer to the wait for personas.
        if (answer.error != 0) {
            DebugPrintf(64, "ConnMgr: Error enumerating subaccounts (%d)\n", answer.error);
            personas.Clear();
        } else {
            SubAccountListReader reader;
            FillNames(personas, reader, answer);
        }
        self->TellList();
    }

    void OnPersonaLogin(Packet& answer, void*) {
        if (!Answered(&loginTid_, answer)) return;
        const int32_t code = answer.error;
        if (code != 0) {
            // The state stays current after a reported failure, and with the mark cleared another
            // persona can be selected.
            if (!owner_->LoginKindFailure(code)) owner_->NotifyError(kErrorPersonaLogin, code);
            return;
        }
        FrameworkSession& session = owner_->Session();
        // Name, key and user are stored before the transition, because the lobby state identifies
        // the player with them as soon as the lobby connects.
        Utilities::StringCopy(session.personaName, sizeof(session.personaName), personaName_);
        char key[128];
        // A missing key becomes an empty string, so the copy below never reads an uninitialised
        // buffer.
        if (!answer.GetString("lkey", key, sizeof(key))) key[0] = 0;
        Utilities::StringCopySecret(owner_->sessionKey, sizeof(owner_->sessionKey), key);
        // The session key must not remain on the stack once the machine holds its copy.
        SecureWipe(key, sizeof(key));
        if (CindraUserManager* users = Users(owner_))
            users->AddUserReference(CindraUserManager::kRoleCurrentUser, personaName_,
                                    uint64_t(answer.GetInt64("userId", 0)));
        owner_->Transition(kStateLobbyConnect);
    }

    void OnAddPersona(Packet& answer, void*) {
        if (!Answered(&addTid_, answer)) return;
        const int32_t code = answer.error;
        if (code == 0) {
            owner_->Transition(kStatePersonas); // the list is fetched again
        } else if (code == kNameTaken && adding_.suggest != 0) {
            TransitionRecord record;
            record.kind = 7;
            record.persona = &adding_;
            owner_->Transition(kStateSuggestPersonaNames, &record);
        } else {
            owner_->NotifyError(kErrorAddPersona, code);
        }
    }

    void OnRemovePersona(Packet& answer, void*) {
        if (!Answered(&removeTid_, answer)) return;
        // Entering the state again fetches the list, so the removed persona disappears by way of
        // the server's answer and not by editing the local list.
        if (answer.error == 0)
            owner_->Transition(kStatePersonas);
        else
            owner_->NotifyError(kErrorRemovePersona, answer.error);
    }

    PersonaDetails adding_;
    uint32_t loginTid_ = 0;
    uint32_t addTid_ = 0;
    uint32_t removeTid_ = 0;
    char personaName_[32] = {};
};

// The persona counterpart of state 10. It needs a record of kind 7, and a new choice goes back to
// state 11, which sends the add request.
class SuggestPersonaNamesState final : public AccountState {
public:
    using AccountState::AccountState;
    void Enter(const TransitionRecord* record) override {
        if (record == nullptr || record->kind != 7 || record->persona == nullptr) return;
        // Copied because the listeners receive these details together with the suggestions, after
        // the answer has arrived.
        details_ = *record->persona;
        if (pendingTid_ != 0) return;
        AccountService* account = Account(owner_);
        if (account == nullptr) return;
        const char* keywords[kMaxKeywords];
        const int32_t count = Keywords(details_.keywords, keywords);
        Packet request;
        account->SuggestSubScreenNames(request, details_.name, keywords, count, kMaxSuggestions);
        pendingTid_ = owner_->SendRequest(
            request, TransactionCallback::Bind<&SuggestPersonaNamesState::OnNames>(this), kRequestTimeoutMs);
    }
    void AddPersona(const PersonaDetails& details) override {
        TransitionRecord record;
        record.kind = 6;
        record.subKind = 1;
        record.persona = &details;
        // Kind 6 with subKind 1 makes state 11 add the persona on entry instead of listing.
        owner_->Transition(kStatePersonas, &record);
    }
    void Refresh() override { Tell(); }
    // Without a record state 11 fetches the list again.
    void Back() override { owner_->Transition(kStatePersonas); }

private:
    void Tell() {
        FrameworkSession& session = owner_->Session();
        owner_->Listeners().ForEach([&](ConnectionListener* l) {
            l->OnPersonaNameSuggestions(&session.personaSuggestions, &details_);
        });
    }

    void OnNames(Packet& answer, void*) {
        if (!Answered(&pendingTid_, answer)) return;
        if (answer.error != 0) {
            owner_->NotifyError(kErrorAccount, answer.error);
            return;
        }
        NameListReader reader;
        FillNames(owner_->Session().personaSuggestions, reader, answer);
        Tell();
    }

    PersonaDetails details_;
    uint32_t pendingTid_ = 0;
};

// ------------------------------------------------------------------ 13 to 17

class LobbyConnectState final : public FrameworkState {
public:
    using FrameworkState::FrameworkState;

    // A connection whose service is absent counts as done at once. With a lobby but no messenger,
    // for example, messengerDone_ starts true and lobbyDone_ false, and Update waits for the lobby
    // alone.
    void Enter(const TransitionRecord*) override {
        owner_->publicState = kPublicOpeningLobby;
        ServiceHubImpl* hub = owner_->Hub();
        messengerDone_ =
            !Open(hub, hub != nullptr && hub->GetCommunicator() != nullptr, HubConnection::Messenger);
        lobbyDone_ = !Open(hub, hub != nullptr && hub->GetGameManager() != nullptr, HubConnection::Lobby);
    }
    void Exit(int32_t) override {
        ServiceHubImpl* hub = owner_->Hub();
        if (hub == nullptr) return;
        // The callback leads back to this state, so it must not stay on a connection after the
        // state is left, for instance when one connection fails while the other is still opening.
        for (HubConnection c : {HubConnection::Messenger, HubConnection::Lobby})
            if (ConnectionStatus* status = hub->Status(c)) status->RemoveMonitor(&callback_);
    }
    void Update() override {
        // The step on is taken here and not in the connection event, so the transition does not
        // run inside a connection's own callback.
        if (messengerDone_ && lobbyDone_) owner_->Transition(kStateManagersLogin);
    }
    // Back and Cancel do nothing here; the base class would pass them to the machine's Cancel.
    void Back() override {}
    void Cancel() override {}

private:
    // Watches the two connections until each has connected.
    class Callback final : public ConnectionMonitor {
    public:
        explicit Callback(LobbyConnectState* state) : state_(state) {}
        // The state is not a monitor itself, so this small object forwards the events to it. That
        // keeps them apart from the machine's own monitoring, which takes over after the connect.
        void OnConnectionEvent(int32_t status, TransactionManager* connection,
                               const int32_t* error) override {
            state_->OnConnectionEvent(status, connection, error);
        }

    private:
        LobbyConnectState* state_;
    };

    // True when the connection is being opened.
    bool Open(ServiceHubImpl* hub, bool present, HubConnection connection) {
        if (!present) return false;
        const bool made = connection == HubConnection::Messenger ? hub->CreateMessengerConnection()
                                                                 : hub->CreateLobbyConnection();
        ConnectionStatus* status = made ? hub->Status(connection) : nullptr;
        if (status == nullptr) {
            owner_->Disconnect(kConnectTimeout, kErrorNetwork);
            // True leaves the done mark unset, so a connection that could not be made never counts
            // as connected.
            return true;
        }
        status->RemoveMonitor(&callback_);
        status->AddMonitor(&callback_, hub->Manager(connection));
        if (connection == HubConnection::Messenger)
            hub->OpenMessenger();
        else
            hub->OpenLobby();
        return true;
    }

    void OnConnectionEvent(int32_t status, TransactionManager* connection, const int32_t* error) {
        ServiceHubImpl* hub = owner_->Hub();
        // A connection lost while this state watches ends the whole login. The connection's error
        // is used when there is one, otherwise the timeout code.
        if (status == kStatusDisconnected) {
            owner_->Disconnect(error != nullptr ? *error : kConnectTimeout, kErrorNetwork);
            return;
        }
        if (status != kStatusConnected || hub == nullptr) return;
        for (HubConnection c : {HubConnection::Messenger, HubConnection::Lobby}) {
            // Events carry only the transaction manager, so the connection is found by comparing
            // it with the hub's two managers.
            if (connection != hub->Manager(c)) continue;
            // Has to come before the done mark is set: the mark tells whether the player was
            // already identified, and it also lets Update start the managers, whose requests need
            // the identification first.
            if (c == HubConnection::Lobby && !lobbyDone_) Identify(*hub, *connection);
            (c == HubConnection::Messenger ? messengerDone_ : lobbyDone_) = true;
            ConnectionStatus* s = hub->Status(c);
            // From here on the machine watches the connection, so a later loss reaches its
            // OnConnectionEvent and no longer this state.
            s->RemoveMonitor(&callback_);
            s->AddMonitor(owner_, connection);
        }
    }

    // The lobby server knows who is on a connection only from this first
    // message: the session's login key and the player's name. Its answer
    // changes nothing here; a refused key shows in the refusals of the
    // requests that follow.
    void Identify(ServiceHubImpl& hub, TransactionManager& lobby) {
        TitleParameters* title = hub.GetTitleParameters();
        CindraUserManager* users = Users(owner_);
        // The recorded current user supplies the name; without a user the session's persona name
        // is sent.
        const User* user = users != nullptr ? users->GetUser() : nullptr;
        Packet request;
        TollbrayService::USER(request, "", "", title != nullptr ? title->Title().GetSku() : "",
                              owner_->sessionKey,
                              user != nullptr ? user->name : owner_->Session().personaName);
        // Sent on the lobby's own transaction manager, because SendRequest goes through the
        // account service's. The completion function captures nothing, so an answer that comes
        // after the state was left touches no state.
        lobby.Send(request, TransactionCallback::FromFunction([](Packet&, void*) {}), nullptr,
                   kLobbyIdentifyTimeoutMs);
    }

    static constexpr uint32_t kLobbyIdentifyTimeoutMs = 10000;

    Callback callback_{this};
    bool messengerDone_ = true;
    bool lobbyDone_ = true;
};

// Polls the components until each has finished its login phase, then marks the session logged in,
// goes online and tells the listeners.
class ManagersLoginState final : public FrameworkState {
public:
    using FrameworkState::FrameworkState;
    void Enter(const TransitionRecord*) override {
        owner_->Components().ForEach([](ManagedComponent* c) { c->LoginPhaseBegins(); });
    }
    void Update() override {
        // The time is read once, so every component is polled with the same value in one Update.
        const uint32_t now = SystemServices::Get().Now();
        owner_->Components().ForEach([&](ManagedComponent* c) { c->Poll(now); });
        ListenerList<ManagedComponent>& components = owner_->Components();
        for (int32_t i = 0; i < components.Count(); ++i) {
            ManagedComponent* c = components.At(i);
            if (c == nullptr) continue;
            const int32_t status = c->LoginStatus();
            // Statuses 3 and 4 count as finished. Any other status stops the check: a failed
            // component disconnects, and an unfinished one is looked at again in the next Update.
            if (status == 3 || status == 4) continue;
            if (status == kComponentFailed) owner_->Disconnect(c->LoginErrorCode(), kErrorNetwork);
            return;
        }
        owner_->publicState = kPublicLoggedIn;
        // The state changes before the listeners are told, so a listener that calls ConnectLocal
        // from its completion call already finds the online state, which handles it.
        owner_->Transition(kStateOnline);
        FrameworkSession& session = owner_->Session();
        if (session.encryptedLoginInfo[0] != 0) {
            // The result lives only for this round of calls and its login info is wiped
            // afterwards, so a listener must copy what it wants to keep. Without login info in the
            // session the listeners receive null instead.
            LoginResult result = {};
            Utilities::StringCopySecret(result.encryptedLoginInfo, sizeof(result.encryptedLoginInfo),
                                        session.encryptedLoginInfo);
            Utilities::StringCopy(result.personaName, sizeof(result.personaName), session.personaName);
            owner_->Listeners().ForEach([&](ConnectionListener* l) { l->OnLoginComplete(&result); });
            SecureWipe(result.encryptedLoginInfo, sizeof(result.encryptedLoginInfo));
        } else {
            owner_->Listeners().ForEach([](ConnectionListener* l) { l->OnLoginComplete(nullptr); });
        }
    }
};

// Waits after a failed unattended login until Relogin is called, and tells the listeners once per
// entry that this is needed.
class ReloginWaitState final : public FrameworkState {
public:
    using FrameworkState::FrameworkState;
    void Enter(const TransitionRecord* record) override {
        owner_->publicState = kPublicWaitingForRelogin;
        if (record != nullptr && record->kind == 1) code_ = record->code;
        // The notice is left to the next Update, so listeners are called when the transition is
        // over and can themselves start a new one.
        noticePending_ = true;
    }
    void Update() override {
        if (!noticePending_) return;
        // Cleared before the calls, because a listener may call Relogin, and a notice set by a new
        // entry must not be erased afterwards.
        noticePending_ = false;
        owner_->Listeners().ForEach([](ConnectionListener* l) { l->OnReloginRequired(); });
    }
    void Relogin() override {
        // Set before the transition, because state 7 reads it on entry: with the flag it skips the
        // saved login info and the check for login kinds 0 and 1, and asks for credentials.
        owner_->relogin = true;
        owner_->Transition(kStateAccountLogin);
    }

private:
    int32_t code_ = 0;
    bool noticePending_ = false;
};

class OnlineState final : public FrameworkState {
public:
    using FrameworkState::FrameworkState;
    // Goes to state 4 and not to state 2, so the connect-time services are not started a second
    // time.
    void ConnectLocal() override { owner_->Transition(kStateLocalConnect); }
};

// Closes everything down after a disconnect, tells the listeners and, when the record asks for it,
// starts a new connect. Afterwards it waits for Login or ConnectLocal like the idle state.
class DisconnectedState final : public FrameworkState {
public:
    using FrameworkState::FrameworkState;
    void Enter(const TransitionRecord* record) override {
        if (record != nullptr && record->kind == 0) {
            errorType_ = record->errorType;
            code_ = record->code;
            nextAction_ = record->nextAction;
            nextArgument_ = record->nextArgument;
        }
        // Enter only notes what is to be done. A disconnect can come from inside a component loop
        // or a connection event, and closing the connections there would pull them from under the
        // running code.
        workPending_ = true;
    }
    void Update() override {
        if (!workPending_) return;
        ServiceHubImpl* hub = owner_->Hub();
        // Both values are tested because the local path from idle sets only managersPhase. When
        // both are zero no connection was opened, and the hook and CloseAll are left out.
        if (owner_->publicState != 0 || owner_->managersPhase != 0) {
            // The hook runs while the connections are still open, so it has to come before
            // CloseAll.
            if (Framework* framework = GetFramework()) framework->BeforeCloseHook();
            if (hub != nullptr) hub->CloseAll();
            owner_->publicState = kPublicNotConnected;
            owner_->managersPhase = 0;
        }
        // The network is released after the hub has closed the connections that use it. Components
        // hear of the disconnect after that.
        NetworkDisconnect();
        owner_->Components().ForEach([](ManagedComponent* c) { c->Disconnected(); });
        // The counterpart of StartConnectTime in states 1 and 2. A restart below passes through
        // one of those states and starts the services again.
        if (ServiceRegistrar* registrar = Registrar()) registrar->StopConnectTime(hub);
        // Listeners are told only when the disconnect is final. A requested one gives
        // OnDisconnected, any other type an error with its code; with a restart to follow, neither
        // is sent.
        if (nextAction_ == 0) {
            if (errorType_ == kErrorRequested)
                owner_->Listeners().ForEach([](ConnectionListener* l) { l->OnDisconnected(); });
            else
                owner_->NotifyError(errorType_, code_);
        }
        // Lowered after the teardown and the notices but before a restart, so the new connect does
        // not begin with the machine still marked as disconnecting.
        owner_->disconnecting = false;
        workPending_ = false;
        // Action 2 restarts the local connect and action 1 the login, with the argument passed
        // along in a record of kind 8. Action 0 stays here until the next call.
        if (nextAction_ == 2) {
            owner_->Transition(kStateStartLocal);
        } else if (nextAction_ == 1) {
            TransitionRecord record;
            record.kind = 8;
            record.value = nextArgument_;
            owner_->Transition(kStateStartConnect, &record);
        }
    }
    void Login() override { owner_->Transition(kStateStartConnect); }
    void ConnectLocal() override { owner_->Transition(kStateStartLocal); }

private:
    int32_t errorType_ = 0;
    int32_t code_ = 0;
    int32_t nextAction_ = 0;
    int32_t nextArgument_ = 0;
    bool workPending_ = false;
};

} // namespace

// Each state must be registered under the number that the transitions use, since a number without
// a state would leave the machine with no current state. The order of the calls does not matter.
void FrameworkStateMachine::RegisterStates() {
    Register(New<IdleState>(this), kStateIdle);
    // StartState is registered twice, and the second argument is the state it goes on to: 3 for
    // the online path here, 4 for the local path below.
    Register(New<StartState>(this, int32_t(kStateNetworkConnect)), kStateStartConnect);
    Register(New<StartState>(this, int32_t(kStateLocalConnect)), kStateStartLocal);
    Register(New<NetworkConnectState>(this), kStateNetworkConnect);
    Register(New<LocalConnectState>(this), kStateLocalConnect);
    Register(New<LocalManagersState>(this), kStateLocalManagers);
    Register(New<ServiceConnectState>(this), kStateServiceConnect);
    Register(New<AccountLoginState>(this), kStateAccountLogin);
    Register(New<TermsOfServiceState>(this), kStateTermsOfService);
    Register(New<CreateAccountState>(this), kStateCreateAccount);
    Register(New<SuggestAccountNamesState>(this), kStateSuggestAccountNames);
    Register(New<PersonasState>(this), kStatePersonas);
    Register(New<SuggestPersonaNamesState>(this), kStateSuggestPersonaNames);
    Register(New<LobbyConnectState>(this), kStateLobbyConnect);
    Register(New<ManagersLoginState>(this), kStateManagersLogin);
    Register(New<ReloginWaitState>(this), kStateReloginWait);
    Register(New<OnlineState>(this), kStateOnline);
    Register(New<DisconnectedState>(this), kStateDisconnected);
}

} // namespace Zorv
