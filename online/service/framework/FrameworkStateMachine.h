#pragma once
// The framework's 18 numbered states: network, service connection and
// Hello, account login, account creation, personas, the lobby-server and
// messenger connections, the managers, the logged-in session and the one
// disconnect path every failure ends in.
#include "online/service/TransactionManager.h"
#include "online/service/Transport.h"
#include "online/service/framework/AccountDetails.h"
#include "online/service/framework/Framework.h"

#include <cstdint>

namespace Zorv {

class FrameworkStateMachine;
class Packet;

enum FrameworkStateNumber : int32_t {
    kStateIdle = 0,
    kStateStartConnect = 1,
    kStateStartLocal = 2,
    kStateNetworkConnect = 3,
    kStateLocalConnect = 4,
    kStateLocalManagers = 5,
    kStateServiceConnect = 6,
    kStateAccountLogin = 7,
    kStateTermsOfService = 8,
    kStateCreateAccount = 9,
    kStateSuggestAccountNames = 10,
    kStatePersonas = 11,
    kStateSuggestPersonaNames = 12,
    kStateLobbyConnect = 13,
    kStateManagersLogin = 14,
    kStateReloginWait = 15,
    kStateOnline = 16,
    kStateDisconnected = 17,
    kStateCount = 18,
};

// Error types of a disconnect.
enum ErrorType : int32_t {
    kErrorRequested = 0,
    kErrorNetwork = 2,
    kErrorManager = 3,
    kErrorServer = 4,
    kErrorTerms = 5,
    kErrorAccount = 6,
    kErrorLogin = 7,
    kErrorAddPersona = 8,
    kErrorPersonaLogin = 9,
    kErrorRemovePersona = 10,
};

// What a state receives on entry; each state accepts only its own kind.
struct TransitionRecord {
    int32_t kind = -1;
    // Kind 0.
    int32_t errorType = 0;
    int32_t code = 0;       // kinds 0 and 1
    int32_t nextAction = 0; // 0 none, 1 restart login, 2 restart local connect
    int32_t nextArgument = 0;
    // Kind 2.
    const char* name = nullptr;
    const char* password = nullptr;
    const char* encryptedInfo = nullptr;
    bool returnEncryptedInfo = false;
    // Kinds 4 and 5.
    const AccountDetails* account = nullptr;
    // Kinds 6 and 7.
    int32_t subKind = 0; // 0 list personas, 1 add persona, 2 log in as persona
    const PersonaDetails* persona = nullptr;
    const char* personaName = nullptr;
    // Kind 8.
    int32_t value = 0;
};

class FrameworkState {
public:
    explicit FrameworkState(FrameworkStateMachine* owner) : owner_(owner) {}
    virtual ~FrameworkState() = default;

    virtual void Enter(const TransitionRecord* record) { (void)record; }
    virtual void Exit(int32_t next) { (void)next; }
    virtual void Update() {}
    virtual void BeginAccountCreation() {}
    virtual void Login() {}
    virtual void ConnectLocal() {}
    virtual void Relogin() {}
    virtual void ServiceReady() {}
    virtual void Reserved() {}
    virtual void SubmitAccount(const AccountDetails& details) { (void)details; }
    virtual void Credentials(const char* name, const char* password, const char* encryptedInfo,
                             bool returnEncryptedInfo) {
        (void)name, (void)password, (void)encryptedInfo, (void)returnEncryptedInfo;
    }
    virtual void SelectPersona(const char* name) { (void)name; }
    virtual void AddPersona(const PersonaDetails& details) { (void)details; }
    virtual void RemovePersona(const char* name) { (void)name; }
    virtual void Refresh() {}
    // Back and cancel default to the machine's Cancel.
    virtual void Back();
    virtual void Cancel();

    int32_t Number() const { return number_; }
    void SetNumber(int32_t number) { number_ = number; }

protected:
    FrameworkStateMachine* owner_;

private:
    int32_t number_ = -1;
};

// Maps the 18 state numbers to their states.
class StateMachine {
public:
    virtual ~StateMachine() = default;
    // Stores the state under its number and writes the number into it.
    void Register(FrameworkState* state, int32_t number);
    // Leaves the current state (exit with next), then enters the state
    // registered under next with the record; a number without a state leaves
    // none current.
    void Transition(int32_t next, const TransitionRecord* record = nullptr);
    FrameworkState* Current() const { return current_; }
    int32_t CurrentNumber() const { return current_ != nullptr ? current_->Number() : -1; }
    int32_t PreviousNumber() const { return previous_; }
    FrameworkState* State(int32_t number) const;

protected:
    void DeleteStates();

private:
    FrameworkState* states_[kStateCount] = {};
    FrameworkState* current_ = nullptr;
    int32_t previous_ = -1;
};

// What one login session keeps.
class FrameworkSession {
public:
    ~FrameworkSession();
    // Empties the lists, frees the terms text, wipes the encrypted login
    // info and empties the persona name.
    void Clear();
    void SetTerms(const char* text);

    CountryList countries;
    NameList accountSuggestions;
    NameList personaSuggestions;
    NameList personas;
    LoginParameters lastLogin;
    char encryptedLoginInfo[1024] = {};
    char personaName[32] = {};
    char localName[128] = {};
    char* terms = nullptr;
};

class FrameworkStateMachine : public StateMachine, public ConnectionMonitor {
public:
    FrameworkStateMachine(ServiceHubImpl* hub, uint32_t options);
    ~FrameworkStateMachine() override;

    // The one disconnect path: goodbye, state 17, the session cleared.
    void Disconnect(int32_t code, int32_t errorType, int32_t reason, const char* message);
    void Disconnect(int32_t code, int32_t errorType) { Disconnect(code, errorType, 5, ""); }
    void NotifyError(int32_t errorType, int32_t code);
    // Only in states 7, 9, 10, 11, 12 and 14.
    void Cancel();
    // For login kinds 0 and 1 without the relogin flag: kind 1 waits for a
    // relogin, kind 0 disconnects with -220. False when it does not apply.
    bool LoginKindFailure(int32_t code);
    // Reports an account-state failure (code 160 or 163 also as telemetry).
    void ReportLoginError(int32_t code, const Packet* answer);
    void ReportAccountError(int32_t code, const Packet* answer);

    void OnConnectionEvent(int32_t status, TransactionManager* connection, const int32_t* error) override;

    // The listeners: the framework's list once a framework points here.
    ListenerList<ConnectionListener>& Listeners() { return *listeners_; }
    void SetListeners(ListenerList<ConnectionListener>* list) { listeners_ = list != nullptr ? list : &own_; }
    ListenerList<ManagedComponent>& Components() { return *components_; }
    void SetComponents(ListenerList<ManagedComponent>* list) {
        components_ = list != nullptr ? list : &ownComponents_;
    }

    ServiceHubImpl* Hub() const { return hub_; }
    FrameworkSession& Session() { return *session_; }
    uint32_t Options() const { return options_; }
    int32_t publicState = kPublicNotConnected;
    int32_t managersPhase = 0;
    bool disconnecting = false;
    bool relogin = false;
    void* sessionTag = nullptr;
    char sessionKey[128] = {};
    char accountKey[128] = {};

    // Creates and registers the 18 states.
    void RegisterStates();

    // Sends a request through the account service's transaction manager as
    // a non-blocking transaction: with a completion function and its
    // context (the framework's operation), or with a state's own member.
    // The transaction id, 0 when there is no account service.
    uint32_t SendRequest(Packet& request, TransactionCallback::Function function, void* context,
                         uint32_t timeoutMs);
    uint32_t SendRequest(Packet& request, const TransactionCallback& callback, uint32_t timeoutMs);
    // An answer arrived: the request is no longer outstanding.
    void RequestDone(uint32_t tid);
    // Set while the machine is destroyed: answers are no longer acted on.
    bool shuttingDown = false;

private:
    ServiceHubImpl* hub_;
    uint32_t options_;
    FrameworkSession* session_;
    ListenerList<ConnectionListener> own_;
    ListenerList<ConnectionListener>* listeners_ = &own_;
    ListenerList<ManagedComponent> ownComponents_;
    ListenerList<ManagedComponent>* components_ = &ownComponents_;
    uint32_t Track(Packet& request, const TransactionCallback& callback, void* context, uint32_t timeoutMs);
    // Requests sent and not yet answered, cancelled when the machine goes.
    uint32_t outstanding_[16] = {};
};

} // namespace Zorv
