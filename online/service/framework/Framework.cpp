/*
 * Implements the one object the game talks to: it builds the login state machine, starts the
 * managed components and the network layer, and takes all of it down again. Requests from the game
 * are handed to the machine's current state, which decides what they mean at that moment; Login
 * and ConnectLocal first store their input in the session. The listener and component lists belong
 * to the framework while the machine works on them through pointers. Server time is kept as an
 * offset to the local clock.
 */
#include "online/service/framework/Framework.h"

#include "net/socket/Socket.h"
#include "online/service/InstrumentationHook.h"
#include "online/service/ServiceHub.h"
#include "online/service/Telemetry.h"
#include "online/service/TitleParameters.h"
#include "online/service/Utilities.h"
#include "online/service/framework/FrameworkStateMachine.h"
#include "platform/sys/Time.h"

#include <cstring>
#include <new>

namespace Zorv {

namespace {

// Set by Create and cleared by Destroy. It stays set while the components shut down, so they can
// still use GetFramework(), but is null while the states are deleted.
Framework* gFramework = nullptr;

// Seconds since 1970 of the broken-down fields.
int64_t FieldSeconds(const platform::sys::CalendarFields& f) {
    // The year counts from 1900 and the month from 0. Year 70, month 0, day 2, 01:00:00 gives 1 *
    // 86400 + 3600 = 90000.
    return DaysFromCivil(int64_t(f.year) + 1900, f.month + 1, f.day) * 86400 + int64_t(f.hour) * 3600 +
           int64_t(f.minute) * 60 + f.second;
}

} // namespace

// All texts are zeroed first, so without a block the login info and persona name stay empty. The
// block's texts are copied and need not outlive the call.
LoginParameters::LoginParameters(const char* locale_, int32_t kind_, int32_t second_, const Block* block)
    : kind(kind_), second(second_), encryptedLoginInfo{}, personaName{}, flags{}, locale{} {
    Utilities::StringCopy(locale, sizeof(locale), locale_);
    if (block != nullptr) {
        Utilities::StringCopySecret(encryptedLoginInfo, sizeof(encryptedLoginInfo),
                                    block->encryptedLoginInfo);
        Utilities::StringCopy(personaName, sizeof(personaName), block->personaName);
    }
}

Framework* GetFramework() {
    return gFramework;
}

Framework::Framework(ServiceHubImpl* hub, uint32_t options)
    : machine_(New<FrameworkStateMachine>(hub, options)) {
    if (machine_ != nullptr) {
        machine_->SetListeners(&listeners_);
        machine_->SetComponents(&components_);
    }
}

// Only detaches the lists, which die with this object. The machine itself is deleted by Destroy,
// after the framework.
Framework::~Framework() {
    if (machine_ != nullptr) {
        machine_->SetListeners(nullptr);
        machine_->SetComponents(nullptr);
    }
}

int32_t Framework::Create(ServiceHubImpl* hub, uint32_t options) {
    if (gFramework != nullptr) return 0;
    void* memory = Allocator::Alloc(sizeof(Framework));
    Framework* framework = memory != nullptr ? new (memory) Framework(hub, options) : nullptr;
    InstrumentationHook* hook = GetInstrumentationHook();
    if (framework == nullptr || framework->machine_ == nullptr) {
        Delete(framework);
        hook->FrameworkCreated(kInitFrameworkFailed);
        return kInitFrameworkFailed;
    }
    // Published before the states are registered and the components start, so code run by those
    // steps can reach the framework, and Destroy can undo a failed start.
    gFramework = framework;
    framework->RegisterStates();
    framework->listeners_.SetExtra(hook->FrameworkExtraListener());
    int32_t result = framework->Start();
    // The network starts only when the components did, so a component's error code is never
    // replaced. Only a negative network result counts as failure.
    if (result == 0 && framework->StartNetwork() < 0) result = kInitFrameworkFailed;
    if (result != 0) {
        // The framework is gone after this call, so only locals are used below. The hook hears
        // FrameworkDestroyed first, then FrameworkCreated with the error.
        Destroy();
        hook->FrameworkCreated(result);
        return result;
    }
    TitleParameters* t = TitleParameters::Get();
    if (t != nullptr && t->Framework().localAddress != 0)
        SocketControl(nullptr, NetCode("ladr"), int32_t(t->Framework().localAddress), nullptr, nullptr);
    if (t != nullptr) t->Dump("Logging TitleParameters.");
    if (hub != nullptr)
        if (TelemetryManager* telemetry = hub->GetTelemetryManager()) telemetry->LogSystemInfo();
    hook->FrameworkCreated(0);
    return 0;
}

int32_t Framework::Start() {
    ServiceHubImpl* hub = machine_->Hub();
    TitleParameters* t = TitleParameters::Get();
    if (t != nullptr) t->Registrar().StartInitTime(hub);
    components_.ForEach([](ManagedComponent* c) { c->Start(); });
    for (int32_t i = 0; i < components_.Count(); ++i) {
        ManagedComponent* c = components_.At(i);
        // The first failed component ends the start before the transition to idle, which leaves
        // the machine without a current state. Removed components show up as null entries.
        if (c != nullptr && c->LoginStatus() == kComponentFailed) return c->LoginErrorCode();
    }
    machine_->Transition(kStateIdle);
    return 0;
}

void Framework::Destroy() {
    Framework* framework = gFramework;
    if (framework == nullptr) return;
    FrameworkStateMachine* machine = framework->machine_;
    if (machine != nullptr) {
        // A connection or a manager phase still under way is closed as a requested disconnect. The
        // state entered by it gets one update here, because no further frame will drive it.
        if (machine->Current() != nullptr && (machine->publicState != 0 || machine->managersPhase != 0)) {
            machine->Disconnect(0, kErrorRequested);
            if (FrameworkState* state = machine->Current()) state->Update();
        }
        framework->components_.ForEach([](ManagedComponent* c) { c->Shutdown(); });
        if (TitleParameters* t = TitleParameters::Get()) t->Registrar().StopInitTime(machine->Hub());
    }
    // Must come before the deletes: StopNetwork reads the options from the machine.
    framework->StopNetwork();
    Delete(framework);
    gFramework = nullptr;
    // Deleted last, through the saved pointer. The framework's destructor has already detached the
    // lists, so states being destroyed have no listeners left to call.
    Delete(machine);
    GetInstrumentationHook()->FrameworkDestroyed();
}

void Framework::Update() {
    if ((machine_->Options() & OPTION_TARNWHISK_NO_AUTO_IDLE) == 0) NetworkIdle();
    // The state is fetched after the network idle, so a transition made during the idle takes
    // effect in this same frame.
    if (FrameworkState* state = machine_->Current()) state->Update();
    AfterUpdateHook();
}

// Hands out the stored parameters themselves, not a copy: changes made through the pointer stay
// until the next Login overwrites them.
LoginParameters* Framework::GetLoginParameters() {
    return machine_ != nullptr ? &machine_->Session().lastLogin : nullptr;
}

const char* Framework::GetLocalName() {
    return machine_ != nullptr ? machine_->Session().localName : nullptr;
}

void Framework::DisconnectWithError(int32_t code, int32_t errorType, int32_t reason, const char* message) {
    if (machine_ != nullptr) machine_->Disconnect(code, errorType, reason, message);
}

void Framework::AddManagedComponent(ManagedComponent* component) {
    components_.Add(component);
}

void Framework::RemoveManagedComponent(ManagedComponent* component) {
    components_.Remove(component);
}

void Framework::AddConnectionListener(ConnectionListener* listener) {
    listeners_.Add(listener);
}

void Framework::RemoveConnectionListener(ConnectionListener* listener) {
    listeners_.Remove(listener);
}

int32_t Framework::GetState() {
    return machine_ != nullptr ? machine_->publicState : 0;
}

int32_t Framework::GetManagersPhase() {
    return machine_ != nullptr ? machine_->managersPhase : 0;
}

void Framework::SetSessionTag(void* tag) {
    // The tag is frozen while logged in, and setting the same tag again does not notify the
    // components.
    if (machine_ == nullptr || machine_->publicState == kPublicLoggedIn || machine_->sessionTag == tag)
        return;
    machine_->sessionTag = tag;
    components_.ForEach([&](ManagedComponent* c) { c->SessionTagChanged(tag); });
}

void* Framework::GetSessionTag() {
    return machine_ != nullptr ? machine_->sessionTag : nullptr;
}

void Framework::Login(const LoginParameters& parameters) {
    if (machine_ == nullptr) return;
    // Stored before the state is called, because its Login takes no arguments. The parameters are
    // kept even when there is no current state.
    machine_->Session().lastLogin = parameters;
    if (FrameworkState* state = machine_->Current()) state->Login();
}

void Framework::ConnectLocal(const char* name) {
    if (machine_ == nullptr) return;
    Utilities::StringCopy(machine_->Session().localName, sizeof(machine_->Session().localName), name);
    if (FrameworkState* state = machine_->Current()) state->ConnectLocal();
}

namespace {

// Calls f at once, so lambdas may capture the caller's arguments by reference. The request is
// dropped when no state is current, for example while a state is being left.
template <class F> void ToState(FrameworkStateMachine* machine, F f) {
    if (machine == nullptr) return;
    if (FrameworkState* state = machine->Current()) f(state);
}

} // namespace

void Framework::Relogin() {
    ToState(machine_, [](FrameworkState* s) { s->Relogin(); });
}

void Framework::Refresh() {
    ToState(machine_, [](FrameworkState* s) { s->Refresh(); });
}

void Framework::Back() {
    ToState(machine_, [](FrameworkState* s) { s->Back(); });
}

void Framework::Cancel() {
    ToState(machine_, [](FrameworkState* s) { s->Cancel(); });
}

void Framework::RaiseReservedEvent() {
    ToState(machine_, [](FrameworkState* s) { s->Reserved(); });
}

void Framework::SubmitAccount(const AccountDetails& details) {
    ToState(machine_, [&](FrameworkState* s) { s->SubmitAccount(details); });
}

void Framework::BeginAccountCreation() {
    ToState(machine_, [](FrameworkState* s) { s->BeginAccountCreation(); });
}

void Framework::LoginWithEncryptedInfo(const char* text) {
    // Both login forms share one state operation; the null name and password mark this as the
    // encrypted form, and LoginWithCredentials passes a null text instead.
    ToState(machine_, [&](FrameworkState* s) { s->Credentials(nullptr, nullptr, text, false); });
}

void Framework::LoginWithCredentials(const char* name, const char* password, bool returnEncryptedInfo) {
    ToState(machine_,
            [&](FrameworkState* s) { s->Credentials(name, password, nullptr, returnEncryptedInfo); });
}

void Framework::AddPersona(const PersonaDetails& details) {
    ToState(machine_, [&](FrameworkState* s) { s->AddPersona(details); });
}

void Framework::SelectPersona(const char* name) {
    ToState(machine_, [&](FrameworkState* s) { s->SelectPersona(name); });
}

void Framework::RemovePersona(const char* name) {
    ToState(machine_, [&](FrameworkState* s) { s->RemovePersona(name); });
}

void Framework::Disconnect(int32_t reason, const char* message) {
    if (machine_ != nullptr) machine_->Disconnect(0, kErrorRequested, reason, message);
}

const char* Framework::GetSessionKey() {
    return machine_ != nullptr ? machine_->sessionKey : nullptr;
}

const char* Framework::GetAccountKey() {
    return machine_ != nullptr ? machine_->accountKey : nullptr;
}

// Until a server time is set the offset is 0 and this is the local clock. The result refers to a
// member that the next call overwrites.
const ZorvDateTime& Framework::GetServerTime() {
    serverTime_.SetFromSeconds(platform::sys::CalendarTime() + serverOffset_);
    return serverTime_;
}

const ZorvDateTime& Framework::GetServerTimeLocal() {
    // The local zone's offset from UTC now, daylight saving time included:
    // the local broken-down time read against the UTC one.
    const int64_t now = platform::sys::CalendarTime();
    platform::sys::CalendarFields local{}, utc{};
    // Stays 0 when either conversion fails, so the result is then in UTC. Whole dates are
    // compared, not just hours: local 01:00 on the 2nd against UTC 23:00 on the 1st gives 90000 -
    // 82800 = 7200 seconds.
    int64_t zone = 0;
    if (platform::sys::LocalCalendarFields(now, &local) && platform::sys::UtcCalendarFields(now, &utc))
        zone = FieldSeconds(local) - FieldSeconds(utc);
    serverTimeLocal_.SetFromSeconds(now + serverOffset_ + zone);
    return serverTimeLocal_;
}

int64_t Framework::GetServerTimeOffset() {
    return serverOffset_;
}

const char* Framework::GetLocale() {
    return machine_ != nullptr ? machine_->Session().lastLogin.locale : nullptr;
}

void Framework::RegisterStates() {
    if (machine_ != nullptr) machine_->RegisterStates();
}

void Framework::SetServerTimeFields(int32_t month, int32_t day, int32_t year, int32_t hour, int32_t minute,
                                    int32_t second) {
    ZorvDateTime time;
    time.SetDateTime(month, day, year, hour, minute, second);
    SetServerTime(time);
}

void Framework::SetServerTime(const ZorvDateTime& time) {
    // Server 1000 against local 940 stores 60; when the local clock reads 950, GetServerTime gives
    // 1010. The time must be in UTC.
    serverOffset_ = time.ToSeconds() - platform::sys::CalendarTime();
}

int32_t Framework::StartNetwork() {
    if ((machine_->Options() & OPTION_TARNWHISK_NO_AUTO_INIT) != 0) return 0;
    // A nonzero status means the network layer is already open, which counts as success.
    if (NetworkStatus(NetCode("open"), 0, nullptr, 0) != 0) return 0;
    return NetworkStart();
}

void Framework::StopNetwork() {
    // The same option as in StartNetwork, so a layer the framework was told not to start is not
    // shut down here either.
    if ((machine_->Options() & OPTION_TARNWHISK_NO_AUTO_INIT) != 0) return;
    if (NetworkStatus(NetCode("open"), 0, nullptr, 0) != 0) NetworkShutdown();
}

} // namespace Zorv
