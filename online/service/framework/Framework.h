#pragma once
// The one object through which the game connects to the online service,
// logs in, creates accounts and personas, and hears that the connection is
// lost. Behind it runs the connection and login state machine.
#include "online/service/Date.h"
#include "online/service/framework/AccountDetails.h"

#include <cstdint>

namespace Zorv {

class FrameworkStateMachine;
class ServiceHubImpl;

constexpr const char* kDefaultLocale = "en_US";

// Public states.
enum PublicState : int32_t {
    kPublicNotConnected = 0,
    kPublicConnectingNetwork = 1,
    kPublicServiceOpen = 2,
    kPublicWaitingForRelogin = 3,
    kPublicOpeningLobby = 4,
    kPublicLoggedIn = 5,
};

// Codes of the framework.
constexpr int32_t kLoginUnattendedFailed = -220;

struct FieldError {
    char fieldName[128];
    int32_t fieldError; // -1 when absent
};

struct LoginResult {
    char encryptedLoginInfo[1024];
    char personaName[32];
};

// The listeners' operations; each does nothing unless overridden.
class ConnectionListener {
public:
    virtual ~ConnectionListener() = default;
    virtual void OnLoginComplete(const LoginResult* result) { (void)result; }
    virtual void OnLocalConnectComplete() {}
    virtual void OnReloginRequired() {}
    virtual void OnDisconnected() {}
    virtual void OnNetworkError(int32_t code) { (void)code; }
    virtual void OnManagerError(int32_t code) { (void)code; }
    virtual void OnServerDisconnect(int32_t code) { (void)code; }
    virtual void OnTermsError(int32_t code) { (void)code; }
    virtual void OnAccountError(int32_t code, int32_t count, const FieldError* errors) {
        (void)code, (void)count, (void)errors;
    }
    virtual void OnAddPersonaError(int32_t code) { (void)code; }
    virtual void OnLoginError(int32_t code, int32_t count, const FieldError* errors) {
        (void)code, (void)count, (void)errors;
    }
    virtual void OnPersonaLoginError(int32_t code) { (void)code; }
    virtual void OnRemovePersonaError(int32_t code) { (void)code; }
    virtual void OnCredentialsRequired() {}
    // The further operation the game forwards to RaiseReservedEvent; the
    // framework never raises it.
    virtual void OnReservedNotice() {}
    virtual void OnAccountFormReady(const char* terms, const CountryList* countries) {
        (void)terms, (void)countries;
    }
    virtual void OnPersonaList(const NameList* personas) { (void)personas; }
    virtual void OnAccountNameSuggestions(const NameList* names, const AccountDetails* details) {
        (void)names, (void)details;
    }
    virtual void OnPersonaNameSuggestions(const NameList* names, const PersonaDetails* details) {
        (void)names, (void)details;
    }
};

// Statuses a managed component reports.
enum ComponentStatus : int32_t { kComponentFailed = 5 };

// A manager the framework brings up with each login or local connect.
class ManagedComponent {
public:
    virtual ~ManagedComponent() = default;
    virtual void Start() {}
    virtual void SessionTagChanged(void* tag) { (void)tag; }
    virtual void LoginPhaseBegins() {}
    virtual void LocalConnectBegins() {}
    virtual void Disconnected() {}
    virtual void Shutdown() {}
    virtual void Poll(uint32_t nowMs) { (void)nowMs; }
    // 3 or 4 ready after login, 5 failed, anything else not ready yet.
    virtual int32_t LoginStatus() = 0;
    // 0 or 3 ready after a local connect, 5 failed.
    virtual int32_t LocalConnectStatus() = 0;
    virtual int32_t LoginErrorCode() { return 0; }
    virtual int32_t LocalConnectErrorCode() { return 0; }
};

// What the game passes to Login.
struct LoginParameters {
    // The optional block supplies the encrypted login info and the persona
    // name.
    struct Block {
        const char* encryptedLoginInfo;
        const char* personaName;
    };
    enum Flag { kAccountIsPersona = 0, kSkipTerms = 1 };

    LoginParameters(const char* locale = kDefaultLocale, int32_t kind = 2, int32_t second = 0,
                    const Block* block = nullptr);

    int32_t kind;
    int32_t second;
    char encryptedLoginInfo[1024];
    char personaName[32];
    uint8_t flags[4];
    char locale[16];
};

// A list of listeners that stays safe while it is dispatched: removal
// empties an entry and addition appends during a dispatch, so no entry
// moves under a running loop.
template <class T> class ListenerList {
public:
    ListenerList() = default;
    ListenerList(const ListenerList&) = delete;
    ListenerList& operator=(const ListenerList&) = delete;
    ~ListenerList();

    void Add(T* listener);
    void Remove(T* listener);
    void SetExtra(T* listener) { extra_ = listener; }
    // Every non-empty entry in order, then the extra listener.
    template <class F> void ForEach(F f) {
        ++depth_;
        for (int32_t i = 0; i < count_; ++i)
            if (T* listener = items_[i]) f(listener);
        if (extra_ != nullptr) f(extra_);
        --depth_;
    }
    // Every non-empty entry, the extra listener excluded.
    int32_t Count() const { return count_; }
    T* At(int32_t i) const { return (i >= 0 && i < count_) ? items_[i] : nullptr; }

private:
    T** items_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    int32_t depth_ = 0;
    T* extra_ = nullptr;
};

class Framework {
public:
    // 0, the first managed component's login error code when one fails at
    // start, or -115 when the network layer cannot start. Does nothing and
    // answers 0 when the framework exists.
    static int32_t Create(ServiceHubImpl* hub, uint32_t options);
    static void Destroy();

    // Once per frame: the network idle (unless option bit 1), the current
    // state's update, the after-update hook.
    void Update();
    LoginParameters* GetLoginParameters();
    const char* GetLocalName();
    void DisconnectWithError(int32_t code, int32_t errorType, int32_t reason, const char* message);
    void AddManagedComponent(ManagedComponent* component);
    void RemoveManagedComponent(ManagedComponent* component);

    virtual ~Framework();
    virtual void AddConnectionListener(ConnectionListener* listener);
    virtual void RemoveConnectionListener(ConnectionListener* listener);
    virtual int32_t GetState();
    virtual int32_t GetManagersPhase();
    virtual void SetSessionTag(void* tag);
    virtual void* GetSessionTag();
    virtual void Login(const LoginParameters& parameters);
    virtual void ConnectLocal(const char* name);
    virtual void Relogin();
    virtual void Refresh();
    virtual void Back();
    virtual void Cancel();
    virtual void RaiseReservedEvent();
    virtual void SubmitAccount(const AccountDetails& details);
    virtual void BeginAccountCreation();
    virtual void LoginWithEncryptedInfo(const char* text);
    virtual void LoginWithCredentials(const char* name, const char* password, bool returnEncryptedInfo);
    virtual void AddPersona(const PersonaDetails& details);
    virtual void SelectPersona(const char* name);
    virtual void RemovePersona(const char* name);
    // Disconnect with code 0 and error type 0.
    virtual void Disconnect(int32_t reason, const char* message);
    virtual const char* GetSessionKey();
    virtual const char* GetAccountKey();
    // Local UTC now plus the server offset, in UTC.
    virtual const ZorvDateTime& GetServerTime();
    // The same instant in the local time zone.
    virtual const ZorvDateTime& GetServerTimeLocal();
    virtual int64_t GetServerTimeOffset();
    virtual const char* GetLocale();
    virtual void RegisterStates();
    virtual void SetServerTimeFields(int32_t month, int32_t day, int32_t year, int32_t hour, int32_t minute,
                                     int32_t second);
    virtual void SetServerTime(const ZorvDateTime& time);
    virtual int32_t StartNetwork();
    virtual void StopNetwork();
    virtual void ServiceReadyHook() {}
    virtual void BeforeCloseHook() {}
    virtual void AfterUpdateHook() {}

    FrameworkStateMachine* Machine() const { return machine_; }
    ListenerList<ConnectionListener>& Listeners() { return listeners_; }
    ListenerList<ManagedComponent>& Components() { return components_; }

private:
    Framework(ServiceHubImpl* hub, uint32_t options);
    int32_t Start();

    FrameworkStateMachine* machine_;
    ListenerList<ConnectionListener> listeners_;
    ListenerList<ManagedComponent> components_;
    int64_t serverOffset_ = 0;
    ZorvDateTime serverTime_;
    ZorvDateTime serverTimeLocal_;
};

Framework* GetFramework();

} // namespace Zorv

#include "online/service/Allocator.h"

namespace Zorv {

template <class T> ListenerList<T>::~ListenerList() {
    Allocator::Free(items_);
}

template <class T> void ListenerList<T>::Add(T* listener) {
    if (listener == nullptr) return;
    for (int32_t i = 0; i < count_; ++i)
        if (items_[i] == listener) return;
    if (depth_ == 0) {
        for (int32_t i = 0; i < count_; ++i) {
            if (items_[i] == nullptr) {
                items_[i] = listener;
                return;
            }
        }
    }
    if (count_ == capacity_) {
        const int32_t capacity = capacity_ == 0 ? 1 : capacity_ * 2;
        T** grown = static_cast<T**>(Allocator::Alloc(uint32_t(capacity) * sizeof(T*)));
        if (grown == nullptr) return;
        for (int32_t i = 0; i < count_; ++i)
            grown[i] = items_[i];
        Allocator::Free(items_);
        items_ = grown;
        capacity_ = capacity;
    }
    items_[count_++] = listener;
}

template <class T> void ListenerList<T>::Remove(T* listener) {
    if (listener == nullptr) return;
    for (int32_t i = 0; i < count_; ++i) {
        if (items_[i] == listener) {
            items_[i] = nullptr;
            return;
        }
    }
}

} // namespace Zorv
