/*
 * Turns the login flow's requests into calls on the connection controller or on the service
 * framework. Whichever is needed is looked up at the time of the call, so this object may be
 * installed before either exists; a call that finds none does nothing or answers false, empty or
 * null. Starting and cancelling an account creation go to the framework, while sending the form
 * and carrying it on go to the controller. The login state and the listener go through free
 * functions, and the one thing held here is the set-up flag.
 */
#pragma once
// The PC login flow's online calls over the game's connection controller and
// the service framework. Header-only: it is compiled where it is installed
// (the program), so the screens' library needs no link to online play.
#include "frontend/screens/online/FEPCOnlineLogin.h"
#include "online/play/ConnectionSys.h"
#include "online/service/framework/AccountDetails.h"
#include "online/service/framework/Framework.h"
#include "online/service/framework/FrameworkStateMachine.h"

class PCAccountConnectionSys final : public PCAccountConnection {
public:
    bool IsLoggedIn() override { return IsOnlineLoggedIn(); }
    bool IsLoginInProgress() override { return IsOnlineLoginInProgress(); }
    void Listen(ConnectionSysLoginEventListener* listener) override { SetLoginEventListener(listener); }
    void StopListening(ConnectionSysLoginEventListener* listener) override {
        ClearLoginEventListener(listener);
    }
    void Login() override {
        if (ConnectionSys* sys = GetConnectionSys()) sys->Login();
    }
    void LoginWithPassword(const char* name, const char* password, bool remember) override {
        if (ConnectionSys* sys = GetConnectionSys()) sys->LoginWithAccount(name, password, remember);
    }
    void LoginWithToken(const char* token) override {
        if (ConnectionSys* sys = GetConnectionSys()) sys->LoginWithToken(token);
    }
    const char* LoginToken() override {
        const ConnectionSys* sys = GetConnectionSys();
        return sys != nullptr ? sys->LoginToken() : "";
    }
    bool LoginRefused() override {
        const ConnectionSys* sys = GetConnectionSys();
        // Without a controller no refusal is reported, so a caller that drops its token on a
        // refusal keeps it.
        return sys != nullptr && sys->LoginRefused();
    }
    void RequestNewAccount() override {
        if (Zorv::Framework* framework = Zorv::GetFramework()) framework->BeginAccountCreation();
    }
    // The controller's account form has no parental address: no screen
    // edits one, so it is always empty.
    void CreateAccount(const PCAccountRequest& r) override {
        // The request lists the birth date year first, while the controller takes day, month, year
        // and then the country code last; swapped numbers would still compile.
        if (ConnectionSys* sys = GetConnectionSys())
            sys->CreateAccount(r.name, r.password, r.email, r.day, r.month, r.year, "", r.countryCode);
    }
    // An error starts the login over, whereas ContinueAccountCreation carries the running one on.
    void ContinueAfterError() override {
        if (ConnectionSys* sys = GetConnectionSys()) sys->RestartLogin();
    }
    void ContinueAccountCreation() override {
        if (ConnectionSys* sys = GetConnectionSys()) sys->ContinueLogin();
    }
    void CancelAccountCreation() override {
        if (Zorv::Framework* framework = Zorv::GetFramework()) framework->Cancel();
    }
    void SendAccountName(const char* email) override {
        if (ConnectionSys* sys = GetConnectionSys()) sys->RequestAccountNameReminder(email);
    }
    void SendPassword(const char* name) override {
        if (ConnectionSys* sys = GetConnectionSys()) sys->RequestPasswordReminder(name);
    }
    void Abort() override {
        if (ConnectionSys* sys = GetConnectionSys()) sys->Logout();
    }
    bool TakeOverListening(ConnectionSysLoginEventListener* listener) override {
        return ReplaceLoginEventListener(listener);
    }
    void AcceptTerms() override {
        if (ConnectionSys* sys = GetConnectionSys()) sys->AcceptTerms();
    }
    bool ServiceSetUp() override { return serviceSetUp; }
    // The program's settings name the service's endpoint.
    bool serviceSetUp = false;
    const Zorv::CountryList* Countries() override {
        Zorv::Framework* framework = Zorv::GetFramework();
        if (framework == nullptr || framework->Machine() == nullptr) return nullptr;
        // Points into the machine's session, so ask again for each use and do not keep it beyond
        // the machine.
        return &framework->Machine()->Session().countries;
    }
    bool IsRegistrationAgeReached(const char* code, int32_t day, int32_t month, int32_t year) override {
        const Zorv::CountryList* countries = Countries();
        // A missing table or code answers false, the same as a player who is too young.
        return countries != nullptr && code != nullptr &&
               countries->MeetsRegistrationAge(code, day, month, year);
    }
};
