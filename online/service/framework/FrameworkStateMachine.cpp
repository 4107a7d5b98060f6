/*
 * Runs the connection and login state machine: it moves between the registered states, sends and
 * tracks their account requests, and turns failures into listener calls. Transition leaves one
 * state and enters the next, optionally with a record of why. Connection events arrive in
 * OnConnectionEvent, which either wakes the current state or ends in Disconnect. The session holds
 * what the states gather during a login and is cleared on disconnect, while the last login
 * parameters survive. Requests still waiting for an answer are remembered so that the destructor
 * can cancel them.
 */
#include "online/service/framework/FrameworkStateMachine.h"

#include "core/Format.h"
#include "net/crypto/SecureMem.h"
#include "net/socket/Socket.h"
#include "online/service/AccountService.h"
#include "online/service/Debug.h"
#include "online/service/FsysService.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/Telemetry.h"
#include "online/service/TransactionManager.h"
#include "online/service/Utilities.h"

#include <cstring>

namespace Zorv {

namespace {

constexpr uint32_t kAcct = uint32_t(NetCode("ACCT"));
constexpr uint32_t kErrr = uint32_t(NetCode("ERRR"));

// Logs codes 160 and 163 as the telemetry event ACCT/ERRR.
void LogAccountTelemetry(int32_t code) {
    if (code == 160 || code == 163) TelemetryLogInt(kAcct, kErrr, code);
}

// Reads up to 32 field errors of a refusal with code 21.
int32_t ReadFieldErrors(const Packet* answer, FieldError* errors) {
    if (answer == nullptr) return 0;
    FieldErrorList list(*answer);
    int32_t n = 0;
    // The bound is tested first, so Next never writes past the array. An entry counts only once it
    // was read in full.
    while (n < FieldErrorList::kMaxErrors &&
           list.Next(errors[n].fieldName, sizeof(errors[n].fieldName), &errors[n].fieldError))
        ++n;
    return n;
}

} // namespace

// ------------------------------------------------------------------ state base

void FrameworkState::Back() {
    // By default a state treats Back the same as Cancel.
    owner_->Cancel();
}

void FrameworkState::Cancel() {
    owner_->Cancel();
}

// ------------------------------------------------------------------ machine mechanics

void StateMachine::Register(FrameworkState* state, int32_t number) {
    // The machine takes ownership and deletes the state in DeleteStates, so a state may be
    // registered under one number only.
    if (state == nullptr || number < 0 || number >= kStateCount) return;
    states_[number] = state;
    state->SetNumber(number);
}

FrameworkState* StateMachine::State(int32_t number) const {
    return (number >= 0 && number < kStateCount) ? states_[number] : nullptr;
}

void StateMachine::Transition(int32_t next, const TransitionRecord* record) {
    if (current_ != nullptr) {
        FrameworkState* leaving = current_;
        previous_ = leaving->Number();
        // No state is current while the old one exits, so requests made from Exit find no
        // receiver. The previous number is already updated by then.
        current_ = nullptr;
        leaving->Exit(next);
    }
    // The new state is current before Enter runs, and nothing follows Enter, so Enter may itself
    // transition again. An unregistered number leaves the machine without a state. The record is
    // only lent for the call.
    current_ = State(next);
    if (current_ != nullptr) current_->Enter(record);
}

void StateMachine::DeleteStates() {
    // Cleared first so nothing reaches a state being deleted. Exit is not called for it.
    current_ = nullptr;
    for (FrameworkState*& state : states_) {
        Delete(state);
        state = nullptr;
    }
}

// ------------------------------------------------------------------ session

FrameworkSession::~FrameworkSession() {
    Clear();
    SecureWipe(lastLogin.encryptedLoginInfo, sizeof(lastLogin.encryptedLoginInfo));
}

// Leaves lastLogin and localName alone, so the parameters of the last login outlive a disconnect;
// the destructor wipes the login info in them.
void FrameworkSession::Clear() {
    countries.Clear();
    accountSuggestions.Clear();
    personaSuggestions.Clear();
    personas.Clear();
    SetTerms(nullptr);
    SecureWipe(encryptedLoginInfo, sizeof(encryptedLoginInfo));
    personaName[0] = 0;
}

void FrameworkSession::SetTerms(const char* text) {
    // The old text is freed before the new one is copied, so text must not point into the current
    // terms.
    Allocator::Free(terms);
    terms = StringDup(text);
}

// ------------------------------------------------------------------ machine

FrameworkStateMachine::FrameworkStateMachine(ServiceHubImpl* hub, uint32_t options)
    : hub_(hub), options_(options), session_(New<FrameworkSession>()) {}

FrameworkStateMachine::~FrameworkStateMachine() {
    // The states' answers must not arrive once they are gone.
    shuttingDown = true;
    AccountService* account = hub_ != nullptr ? hub_->GetAccountService() : nullptr;
    TransactionManager* manager = account != nullptr ? account->GetTransactionManager() : nullptr;
    for (uint32_t& tid : outstanding_) {
        const uint32_t pending = tid;
        // The slot is emptied before the cancel, so a RequestDone for this id during the call
        // finds nothing to do.
        tid = 0;
        if (pending != 0 && manager != nullptr) manager->Cancel(pending);
    }
    DeleteStates();
    if (session_ != nullptr) session_->Clear();
    Delete(session_);
    SecureWipe(sessionKey, sizeof(sessionKey));
    SecureWipe(accountKey, sizeof(accountKey));
}

void FrameworkStateMachine::Disconnect(int32_t code, int32_t errorType, int32_t reason, const char* message) {
    // Leaving the state can bring further connection events, which must not start a second
    // disconnect.
    if (disconnecting) return;
    disconnecting = true;
    FsysService* fsys = hub_ != nullptr ? hub_->GetFsysService() : nullptr;
    TransactionManager* manager = fsys != nullptr ? fsys->GetTransactionManager() : nullptr;
    if (manager != nullptr) {
        char text[64];
        // Without a message the server is sent the type and code instead, for example "ErrType=0
        // ErrCode=0" for a disconnect requested by the game.
        if (message == nullptr || message[0] == 0) {
            FormatStringN(text, sizeof(text), "ErrType=%d ErrCode=%d", errorType, code);
            message = text;
        }
        char buffer[256];
        Packet goodbye(buffer, sizeof(buffer));
        fsys->Goodbye(goodbye, reason, message);
        manager->SendOneWay(goodbye);
    }
    TransitionRecord record;
    record.kind = 0;
    record.errorType = errorType;
    record.code = code;
    Transition(kStateDisconnected, &record);
    SecureWipe(sessionKey, sizeof(sessionKey));
    // Cleared only after the transition, so the old state's Exit and the new state's Enter can
    // still read the session.
    if (session_ != nullptr) session_->Clear();
    relogin = false;
}

void FrameworkStateMachine::NotifyError(int32_t errorType, int32_t code) {
    // Logged once here rather than per listener. A type without a case below, such as a requested
    // disconnect, reaches no listener.
    LogAccountTelemetry(code);
    Listeners().ForEach([&](ConnectionListener* l) {
        switch (errorType) {
        case kErrorNetwork:
            l->OnNetworkError(code);
            break;
        case kErrorManager:
            l->OnManagerError(code);
            break;
        case kErrorServer:
            l->OnServerDisconnect(code);
            break;
        case kErrorTerms:
            l->OnTermsError(code);
            break;
        case kErrorAccount:
            l->OnAccountError(code, 0, nullptr);
            break;
        case kErrorLogin:
            l->OnLoginError(code, 0, nullptr);
            break;
        case kErrorAddPersona:
            l->OnAddPersonaError(code);
            break;
        case kErrorPersonaLogin:
            l->OnPersonaLoginError(code);
            break;
        case kErrorRemovePersona:
            l->OnRemovePersonaError(code);
            break;
        default:
            break;
        }
    });
}

void FrameworkStateMachine::ReportLoginError(int32_t code, const Packet* answer) {
    LogAccountTelemetry(code);
    // The errors live on the stack, so listeners must copy what they want to keep. With any code
    // but 21, or no readable entries, they get count 0 and a null pointer.
    FieldError errors[FieldErrorList::kMaxErrors];
    const int32_t count = code == 21 ? ReadFieldErrors(answer, errors) : 0;
    Listeners().ForEach(
        [&](ConnectionListener* l) { l->OnLoginError(code, count, count > 0 ? errors : nullptr); });
}

void FrameworkStateMachine::ReportAccountError(int32_t code, const Packet* answer) {
    LogAccountTelemetry(code);
    FieldError errors[FieldErrorList::kMaxErrors];
    // Same rule as for login errors: field details are read only for code 21.
    const int32_t count = code == 21 ? ReadFieldErrors(answer, errors) : 0;
    Listeners().ForEach(
        [&](ConnectionListener* l) { l->OnAccountError(code, count, count > 0 ? errors : nullptr); });
}

void FrameworkStateMachine::Cancel() {
    // Only the states of a login in progress can be cancelled; in any other state the call does
    // nothing.
    switch (CurrentNumber()) {
    case kStateAccountLogin:
    case kStateCreateAccount:
    case kStateSuggestAccountNames:
    case kStatePersonas:
    case kStateSuggestPersonaNames:
    case kStateManagersLogin:
        break;
    default:
        return;
    }
    // Kind 1 goes back to waiting, but only during a relogin; kind 2 ends in the disconnected
    // state without a goodbye or a record. Other combinations stay where they are.
    const int32_t kind = session_->lastLogin.kind;
    if (kind == 1 && relogin)
        Transition(kStateReloginWait);
    else if (kind == 2)
        Transition(kStateDisconnected);
}

uint32_t FrameworkStateMachine::Track(Packet& request, const TransactionCallback& callback, void* context,
                                      uint32_t timeoutMs) {
    AccountService* account = hub_ != nullptr ? hub_->GetAccountService() : nullptr;
    TransactionManager* manager = account != nullptr ? account->GetTransactionManager() : nullptr;
    // 0 tells the caller that nothing was sent, so no answer will come.
    if (manager == nullptr) return 0;
    manager->Send(request, callback, context, timeoutMs);
    const uint32_t tid = request.tid;
    // Remembers the id for the destructor, with 0 marking a free slot. RequestDone has to be
    // called once the answer is in, or the slot stays taken.
    for (uint32_t& slot : outstanding_) {
        if (slot == 0) {
            slot = tid;
            break;
        }
    }
    return tid;
}

uint32_t FrameworkStateMachine::SendRequest(Packet& request, const TransactionCallback& callback,
                                            uint32_t timeoutMs) {
    return Track(request, callback, nullptr, timeoutMs);
}

uint32_t FrameworkStateMachine::SendRequest(Packet& request, TransactionCallback::Function function,
                                            void* context, uint32_t timeoutMs) {
    return Track(request, TransactionCallback::FromFunction(function), context, timeoutMs);
}

void FrameworkStateMachine::RequestDone(uint32_t tid) {
    // 0 is the mark of a free slot and the result of a failed send, never a request to look up.
    if (tid == 0) return;
    for (uint32_t& slot : outstanding_)
        if (slot == tid) slot = 0;
}

// True when the failure was dealt with here. On a first login, kind 1 waits for a relogin with the
// code in the record, and kind 0 disconnects with -220. Kind 2, or a failure during a relogin,
// gives false and leaves the reporting to the caller.
bool FrameworkStateMachine::LoginKindFailure(int32_t code) {
    const int32_t kind = session_->lastLogin.kind;
    if (relogin || (kind != 0 && kind != 1)) return false;
    if (kind == 1) {
        TransitionRecord record;
        record.kind = 1;
        record.code = code;
        Transition(kStateReloginWait, &record);
    } else {
        Disconnect(kLoginUnattendedFailed, kErrorNetwork);
    }
    return true;
}

void FrameworkStateMachine::OnConnectionEvent(int32_t status, TransactionManager* connection,
                                              const int32_t* error) {
    if (status == kStatusDisconnected) {
        // The disconnect under way already handles the lost connection.
        if (disconnecting) return;
        if (error == nullptr) {
            Disconnect(kClosedHere, kErrorServer);
            return;
        }
        const int32_t code = *error;
        if (code == kClosedHere) return;
        // These three codes reach NotifyError's network case as a type; every other code counts as
        // a server disconnect.
        const int32_t type = (code == kHostNotFound || code == kNotConnected || code == kConnectTimeout)
                                 ? kErrorNetwork
                                 : kErrorServer;
        if (Debug* debug = Debug::Get()) {
            if (hub_ != nullptr && connection != nullptr && connection == hub_->Manager(HubConnection::Lobby))
                debug->Print("TollbrayConn broken\n");
            else if (hub_ != nullptr && connection != nullptr &&
                     connection == hub_->Manager(HubConnection::Messenger))
                debug->Print("MessageConn broken\n");
            else
                debug->Print("ZorvConn broken\n");
        }
        Disconnect(code, type);
        return;
    }
    // Only the greeting of the main service connection matters to the states. The null check keeps
    // a null connection from matching a manager that does not exist.
    if (status == kStatusGreeted && hub_ != nullptr && connection != nullptr &&
        connection == hub_->Manager(HubConnection::Service))
        if (FrameworkState* state = Current()) state->ServiceReady();
}

} // namespace Zorv
