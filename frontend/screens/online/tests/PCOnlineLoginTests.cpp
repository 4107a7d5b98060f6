// The PC login flow over a stand-in online layer: the stored login, the
// login form's one request per visit, the account form's checks, the
// name-taken choice, the forgotten account forms and the error table with
// its dismissal; and the account widgets: month and day, wrapping toggles,
// the country select and the hidden password.
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/online/FEPCOnlineAccountScreens.h"
#include "frontend/screens/online/FEPCOnlineLogin.h"
#include "frontend/screens/online/PCAccountConnectionSys.h"
#include "frontend/screens/options/FEPCOptionsScreens.h"
#include "frontend/screens/shell/FEOnlineMain.h"
#include "tools/mkdata/AccountSample.h"

#include "core/Hash.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOnline.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/tests/support/FETestRecords.h"
#include "frontend/engine/widgets/FEKeyboardInput.h"
#include "game/events/EventSys.h"
#include "online/service/framework/AccountDetails.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class FakeConnection final : public PCAccountConnection {
public:
    bool IsLoggedIn() override { return loggedIn; }
    bool IsLoginInProgress() override { return inProgress; }
    void Listen(ConnectionSysLoginEventListener* l) override { listener = l; }
    void StopListening(ConnectionSysLoginEventListener* l) override {
        if (listener == l) listener = nullptr;
    }
    void Login() override { ++logins; }
    void LoginWithPassword(const char* name, const char* password, bool remember) override {
        passwordLogins.push_back(std::string(name) + "/" + password + (remember ? " remembered" : ""));
    }
    void LoginWithToken(const char* token) override { tokenLogins.push_back(token); }
    const char* LoginToken() override { return token.c_str(); }
    bool LoginRefused() override { return refused; }
    void RequestNewAccount() override { ++newAccounts; }
    void CreateAccount(const PCAccountRequest& r) override {
        created.push_back(std::string(r.name) + "/" + r.password + "/" + r.email + "/" +
                          std::to_string(r.year) + "-" + std::to_string(r.month) + "-" +
                          std::to_string(r.day) + "/" + r.countryCode);
    }
    void ContinueAfterError() override { ++continues; }
    // The service keeps its form: it is offered again at once, as the
    // later terms notice.
    void ContinueAccountCreation() override {
        ++formsAgain;
        if (listener != nullptr) listener->OnLaterTermsOfService("terms");
    }
    void CancelAccountCreation() override { ++cancels; }
    void SendAccountName(const char* e) override { sentNames.push_back(e); }
    void SendPassword(const char* n) override { sentPasswords.push_back(n); }
    void Abort() override { ++aborts; }
    bool TakeOverListening(ConnectionSysLoginEventListener* l) override {
        if (listener == nullptr) return false;
        listener = l;
        return true;
    }
    void AcceptTerms() override { ++acceptedTerms; }
    bool ServiceSetUp() override { return serviceSetUp; }
    bool serviceSetUp = true;
    const Zorv::CountryList* Countries() override { return &countries; }
    bool IsRegistrationAgeReached(const char* code, int32_t, int32_t, int32_t year) override {
        ageCode = code;
        return year <= oldestRefused - 1;
    }

    bool loggedIn = false, inProgress = false;
    ConnectionSysLoginEventListener* listener = nullptr;
    int logins = 0, newAccounts = 0, continues = 0, cancels = 0, aborts = 0, acceptedTerms = 0,
        formsAgain = 0;
    std::vector<std::string> passwordLogins, tokenLogins, created, sentNames, sentPasswords;
    std::string token;    // what the completed login brought
    bool refused = false; // the service refused the last login
    Zorv::CountryList countries;
    std::string ageCode;
    int oldestRefused = 2000; // birth years from this one on are too young
};

void AddCountry(Zorv::CountryList& list, const char* code, const char* description) {
    Zorv::CountryInfo info{};
    std::strncpy(info.description, description, sizeof info.description - 1);
    std::strncpy(info.isoCode, code, sizeof info.isoCode - 1);
    info.parentalControlAgeLimit = 18;
    info.registrationAgeLimit = 13;
    list.Add(info);
}

uint32_t Slot(int n) {
    return FEHashUpper(("WIDGET_GROUP_" + std::to_string(n)).c_str());
}

std::string ObjectText(const char* package, const char* object) {
    const FEObject* o = FEngFindObject(package, FEHashUpper(object));
    if (o == nullptr || o->type != FEObjType_String) return "?";
    const auto* s = static_cast<const FEString*>(o);
    std::string out;
    for (const uint16_t* c = s->text; c != nullptr && *c != 0; ++c)
        out += char(*c);
    return out;
}

class PCLogin : public ::testing::Test {
protected:
    void SetUp() override {
        EventSys::InitQueues();
        DALManager::Get().Init();
        GetOnlineUserProfile().Reset();
        for (const char* p :
             {FEPCOnlineLoginStateManager::kSelectionPackage, FEPCOnlineLoginStateManager::kLoginPackage,
              FEPCOnlineLoginStateManager::kCreatePackage, FEPCOnlineLoginStateManager::kTakenPackage,
              FEPCOnlineLoginStateManager::kForgotPackage})
            records.images[p] = SampleData::AccountPackage(p);
        cFEng::CreateFEng();
        AddCountry(connection.countries, "AR", "Argentina");
        AddCountry(connection.countries, "FR", "France");
        AddCountry(connection.countries, "CA", "Canada");
    }
    void TearDown() override {
        screens.clear();
        parent.reset();
        FEDialogConfig::SetPending(nullptr);
        cFEng::DestroyFEng();
        GetOnlineUserProfile().Reset();
        SetRememberedLoginToken("");
        EventSys::PumpGeneralQueue();
        EventSys::InitQueues();
    }
    void StartFlow(int entry) {
        parent = std::make_unique<flowtest::Parent>();
        flow = FEPCOnlineLoginStateManager::Create(parent.get(), entry);
        parent->PushChild(flow, 0);
    }
    void Settle() {
        for (int i = 0; i < 4 && flow != nullptr; ++i)
            flow->ProcessTransitions();
    }
    // The screen of the package, as the factory makes it when it is pushed.
    template <class Screen> Screen* Open(const char* package) {
        cFEng::Get()->PushPackage(package, 0);
        cFEng::Get()->UpdateEngineNow();
        auto screen =
            std::make_unique<Screen>(ScreenConstructorData{package, cFEng::Get()->FindPackage(package), 0});
        Screen* raw = screen.get();
        screens.push_back(std::move(screen));
        flow->OnActivate();
        return raw;
    }
    bool Left() const { return parent->GetChild() != flow || !parent->results.empty(); }

    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    FakeConnection connection;
    PCAccountConnectionService::Scoped connectionInstalled{connection};
    std::unique_ptr<flowtest::Parent> parent;
    FEPCOnlineLoginStateManager* flow = nullptr;
    std::vector<std::unique_ptr<MenuScreen>> screens;
};

TEST_F(PCLogin, StartLeavesWhenNothingToDoElseListensAndConnects) {
    GetOnlineUserProfile().mFirstTime = 0;
    StartFlow(0);
    EXPECT_EQ(connection.logins, 0) << "entry 0 without the automatic login";
    EXPECT_EQ(connection.listener, nullptr);

    StartFlow(1);
    EXPECT_EQ(connection.logins, 1);
    EXPECT_EQ(connection.listener, flow);
    EXPECT_EQ(flow->GetSubState(), 0);
    EXPECT_EQ(flow->DialogText(), PCLoginTexts::kConnecting);
}

TEST_F(PCLogin, CredentialsNeededUsesTheStoredAccountOnlyWithTheAutomaticLogin) {
    StartFlow(1);
    flow->StoreCredentials("racer", "s3cret");
    flow->OnLoginProgress();
    Settle();
    EXPECT_TRUE(connection.passwordLogins.empty());
    EXPECT_EQ(flow->GetSubState(), 7) << "the login choice";

    GetOnlineUserProfile().mRememberAccount = 1;
    flow->OnLoginProgress();
    Settle();
    EXPECT_EQ(flow->GetSubState(), 0);
    ASSERT_EQ(connection.passwordLogins.size(), 1u);
    // A password still held (from a settings file from before) asks for the
    // token that replaces it.
    EXPECT_EQ(connection.passwordLogins[0], "racer/s3cret remembered");
}

// The automatic login goes with the token the service issued, never a
// password; the token a login brings is kept only for the remembered
// account; one the service refuses is forgotten, one a failed connection
// could not try is kept; with nothing to log in with the choice comes up.
TEST_F(PCLogin, TheRememberedLoginIsTheServicesToken) {
    StartFlow(1);
    GetOnlineUserProfile().mRememberAccount = 1;
    std::strcpy(GetOnlineUserProfile().mAccountName, "racer");
    SetRememberedLoginToken("TOKEN-1");
    flow->OnLoginProgress();
    Settle();
    EXPECT_EQ(std::vector<std::string>{"TOKEN-1"}, connection.tokenLogins);
    EXPECT_TRUE(connection.passwordLogins.empty());
    // The connection fails: the token stays for the next time.
    connection.refused = false;
    flow->OnLoginFailed(2);
    EXPECT_STREQ("TOKEN-1", GetRememberedLoginToken());
    // The service refuses it: it is forgotten.
    flow->OnLoginProgress();
    Settle();
    connection.refused = true;
    flow->OnLoginFailed(2);
    EXPECT_STREQ("", GetRememberedLoginToken());
    // Nothing left to log in with: the choice, not an empty login.
    StartFlow(1);
    flow->OnLoginProgress();
    Settle();
    EXPECT_EQ(flow->GetSubState(), 7);
    EXPECT_EQ(2u, connection.tokenLogins.size());
    EXPECT_TRUE(connection.passwordLogins.empty());

    // The typed login asks for a token when the account is remembered and
    // keeps the one it brings; typed credentials forget the one before.
    SetRememberedLoginToken("OLD");
    flow->StoreCredentials("racer", "pw");
    EXPECT_STREQ("", GetRememberedLoginToken());
    flow->OnButtonSelected(Slot(1));
    Settle();
    ASSERT_EQ(flow->GetSubState(), 8);
    Open<FEPCOnlineLogin>(FEPCOnlineLoginStateManager::kLoginPackage);
    flow->OnButtonSelected(Slot(4));
    ASSERT_EQ(std::vector<std::string>{"racer/pw remembered"}, connection.passwordLogins);
    connection.token = "TOKEN-2";
    flow->OnLoginComplete();
    EXPECT_STREQ("TOKEN-2", GetRememberedLoginToken());
    // Not remembered: the token is not kept.
    SetRememberedLoginToken("");
    GetOnlineUserProfile().mRememberAccount = 0;
    flow->OnLoginComplete();
    EXPECT_STREQ("", GetRememberedLoginToken());
}

TEST_F(PCLogin, StoredCredentialsAreCutToTheirFields) {
    StartFlow(1);
    const std::string longName(40, 'n'), longPassword(40, 'p');
    flow->StoreCredentials(longName.c_str(), longPassword.c_str());
    EXPECT_EQ(std::string(GetOnlineUserProfile().mAccountName), std::string(31, 'n'));
    EXPECT_EQ(std::string(GetOnlineUserProfile().mPassword), std::string(31, 'p'));
}

// An account screen comes up with its first row selected, so the arrows
// move from it and the package's focus follows (none was selected, and the
// arrows did nothing).
TEST_F(PCLogin, AnAccountScreenStartsOnItsFirstRow) {
    flow = nullptr;
    StartFlow(1);
    flow->OnLoginProgress();
    Settle();
    ASSERT_EQ(flow->GetSubState(), 7);
    auto* screen = Open<FEPCOnlineLoginSelection>(FEPCOnlineLoginStateManager::kSelectionPackage);
    EXPECT_EQ(screen->SelectedSlot(), 1);
    FEPackage* package = cFEng::Get()->FindPackage(FEPCOnlineLoginStateManager::kSelectionPackage);
    MenuScreen* menu = screen; // the engine delivers through the base
    menu->NotificationMessage(FEStateMessages::kDown, nullptr, 1, package);
    EXPECT_EQ(screen->SelectedSlot(), 2);
    ASSERT_NE(package->focusedButton, nullptr);
    EXPECT_EQ(package->focusedButton->nameHash, Slot(2));
    menu->NotificationMessage(FEStateMessages::kDown, nullptr, 1, package);
    EXPECT_EQ(screen->SelectedSlot(), 2) << "the last row stays";
}

// Leaving from one of the flow's own screens takes that screen away with its
// back transition (once for the package's responses, once for its screen):
// the screen stayed in front of the menu and kept the input. Leaving from a
// dialog leaves the packages alone.
TEST_F(PCLogin, LeavingFromItsOwnScreenTakesTheScreenAway) {
    const FEngine* engine = cFEng::Get()->GetEngine();
    StartFlow(1);
    ASSERT_EQ(flow->GetSubState(), 0) << "the connecting dialog";
    uint32_t queued = engine->GetQueuedMessageCount();
    flow->OnBack();
    EXPECT_TRUE(Left());
    EXPECT_EQ(engine->GetQueuedMessageCount(), queued);

    StartFlow(1);
    flow->OnLoginProgress();
    Settle();
    ASSERT_EQ(flow->GetSubState(), 7);
    Open<FEPCOnlineLoginSelection>(FEPCOnlineLoginStateManager::kSelectionPackage);
    // The game pushes it with the player's controller (none here).
    cFEng::Get()->FindPackage(FEPCOnlineLoginStateManager::kSelectionPackage)->controllerMask = 1;
    queued = engine->GetQueuedMessageCount();
    flow->OnBack();
    EXPECT_EQ(connection.aborts, 2);
    EXPECT_TRUE(Left());
    EXPECT_EQ(engine->GetQueuedMessageCount(), queued + 2);
}

TEST_F(PCLogin, LoginButtonSendsOnceUntilTheLoginScreenIsEnteredAgain) {
    flow = nullptr;
    StartFlow(1);
    flow->StoreCredentials("racer", "pw");
    flow->OnLoginProgress();
    Settle();
    flow->OnButtonSelected(Slot(1));
    Settle();
    ASSERT_EQ(flow->GetSubState(), 8);
    auto* screen = Open<FEPCOnlineLogin>(FEPCOnlineLoginStateManager::kLoginPackage);
    EXPECT_STREQ(screen->name->GetText(), "racer") << "filled from the stored account";
    EXPECT_STREQ(screen->password->GetText(), "pw");
    EXPECT_EQ(ObjectText(FEPCOnlineLoginStateManager::kLoginPackage, "OPTION_DATA_2"), "**");
    // The text fields' captions are the package's own.
    EXPECT_EQ(ObjectText(FEPCOnlineLoginStateManager::kLoginPackage, "OPTION_NAME_1"), "Account name");
    EXPECT_EQ(ObjectText(FEPCOnlineLoginStateManager::kLoginPackage, "OPTION_NAME_2"), "Password");
    screen->name->SetText("other");
    screen->autoLogin->OnMessage("", FEStateMessages::kLeft); // no automatic login next time

    flow->OnButtonSelected(Slot(4));
    flow->OnButtonSelected(Slot(4));
    flow->OnButtonSelected(Slot(5)); // the forgotten forms wait too
    Settle();
    ASSERT_EQ(connection.passwordLogins.size(), 1u);
    EXPECT_EQ(connection.passwordLogins[0], "other/pw");
    EXPECT_EQ(flow->GetSubState(), 0);
    EXPECT_STREQ(GetOnlineUserProfile().mAccountName, "other");
    EXPECT_EQ(GetOnlineUserProfile().mRememberAccount, 0);

    // A failed login (code 7) clears the automatic login and the choice
    // comes back; the login screen again takes one more press.
    GetOnlineUserProfile().mRememberAccount = 1;
    flow->OnLoginFailed(7);
    Settle();
    EXPECT_EQ(flow->GetSubState(), 28);
    flow->OnButtonSelected(0);
    EXPECT_EQ(GetOnlineUserProfile().mRememberAccount, 0);
    EXPECT_EQ(connection.continues, 1);
    flow->OnLoginProgress();
    Settle();
    EXPECT_EQ(flow->GetSubState(), 7);
    flow->OnButtonSelected(Slot(1));
    Settle();
    flow->OnButtonSelected(Slot(4));
    EXPECT_EQ(connection.passwordLogins.size(), 2u);
}

TEST_F(PCLogin, ErrorDialogTextsAndWhatDismissingDoes) {
    struct Case {
        int32_t code;
        uint32_t text;
        bool ends;
        bool keepsAutoLogin;
    };
    const Case cases[] = {
        {1, 0xEFE3756Au, false, false},  {2, 0x8D824D60u, true, true},    {7, 0x49B4E6E5u, false, false},
        {9, 0x21791B34u, false, true},   {10, 0x101897AAu, false, true},  {12, 0x2898B49Du, false, false},
        {13, 0x2C28520Au, false, true},  {18, 0xEB89551Bu, false, true},  {19, 0x8BB5E568u, false, false},
        {20, 0x101897AAu, false, false}, {28, 0xE64C5A36u, false, false}, {29, 0xE64C5A36u, false, false},
        {30, 0x5934A42Cu, false, false}, {31, 0xCC195A12u, false, false}, {32, 0xD4104AF0u, false, false},
        {33, 0x11A0E21Cu, false, false}, {34, 0x9439030Fu, false, false}, {35, 0x047862A2u, false, false},
        {99, 0x5934A42Cu, false, false}, {0, 0x5934A42Cu, false, false},  {-5, 0x5934A42Cu, false, false},
    };
    for (const Case& c : cases) {
        GetOnlineUserProfile().mRememberAccount = 1;
        connection.continues = connection.aborts = 0;
        StartFlow(1);
        flow->OnLoginFailed(c.code);
        Settle();
        EXPECT_EQ(flow->DialogText(), c.text) << c.code;
        flow->OnBack(); // back dismisses as the button does
        EXPECT_EQ(connection.aborts, c.ends ? 1 : 0) << c.code;
        EXPECT_EQ(connection.continues, c.ends ? 0 : 1) << c.code;
        EXPECT_EQ(GetOnlineUserProfile().mRememberAccount, c.keepsAutoLogin ? 1 : 0) << c.code;
        if (c.ends) {
            EXPECT_EQ(connection.listener, nullptr);
        }
    }
}

TEST_F(PCLogin, AccountFormChecksBeforeAnythingIsSent) {
    StartFlow(1);
    flow->OnAccountNeedsAttention();
    Settle();
    ASSERT_EQ(flow->GetSubState(), 9);
    auto* form = Open<FEPCOnlineCreateAccount>(FEPCOnlineLoginStateManager::kCreatePackage);
    ASSERT_NE(form->country, nullptr);
    EXPECT_EQ(form->year->value, 1980) << "the stored defaults";
    EXPECT_STREQ(form->country->SelectedCode(), "CA");
    form->name->SetText("newbie");
    form->password->SetText("abc");
    form->confirm->SetText("abC");
    form->email->SetText("a@b.c");

    flow->OnButtonSelected(Slot(9));
    EXPECT_EQ(flow->GetSubState(), 11) << "passwords compared exactly";
    EXPECT_EQ(flow->DialogText(), PCLoginTexts::kPasswordsDiffer);
    flow->OnButtonSelected(0);
    Settle();
    EXPECT_EQ(flow->GetSubState(), 9);

    form->confirm->SetText("abc");
    form->year->value = 2001;
    flow->OnButtonSelected(Slot(9));
    EXPECT_EQ(flow->GetSubState(), 14) << "too young for the country";
    EXPECT_EQ(connection.ageCode, "CA");
    EXPECT_TRUE(connection.created.empty());
    flow->OnBack();
    Settle();

    form->year->value = 1990;
    form->country->OnMessage("", FEStateMessages::kRight); // the next entry
    flow->OnButtonSelected(Slot(9));
    Settle();
    EXPECT_EQ(flow->GetSubState(), 10);
    ASSERT_EQ(connection.created.size(), 1u);
    EXPECT_EQ(connection.created[0],
              "newbie/abc/a@b.c/1990-1-1/" + std::string(form->country->SelectedCode()));
    EXPECT_STREQ(GetOnlineUserProfile().mAccountName, "newbie");
    EXPECT_STREQ(GetOnlineUserProfile().mPassword, "abc");

    // Back on the form cancels the account creation, which ends the
    // service's session: the flow ends too.
    flow->OnAccountNeedsAttention();
    Settle();
    flow->OnBack();
    EXPECT_EQ(connection.cancels, 1);
    EXPECT_EQ(connection.aborts, 1);
    EXPECT_TRUE(Left());
}

TEST_F(PCLogin, NameTakenSendsTheChosenNameWithTheStoredAccountAndBackGivesUp) {
    StartFlow(1);
    std::strcpy(flow->password, "pw");
    std::strcpy(flow->email, "e@x");
    std::strcpy(flow->accountName, "taken");
    const char* names[] = {"taken1", "taken_2"};
    flow->OnPersonaList(names, 2);
    Settle();
    ASSERT_EQ(flow->GetSubState(), 15);
    auto* screen = Open<FEPCOnlineAccountTaken>(FEPCOnlineLoginStateManager::kTakenPackage);
    EXPECT_EQ(screen->WidgetCount(), 4);

    flow->OnButtonSelected(Slot(1)); // the field itself does nothing
    EXPECT_TRUE(connection.created.empty());
    flow->OnButtonSelected(Slot(4));
    Settle();
    EXPECT_EQ(flow->GetSubState(), 10);
    ASSERT_EQ(connection.created.size(), 1u);
    EXPECT_EQ(connection.created[0], "taken_2/pw/e@x/1980-1-1/CA");
    EXPECT_STREQ(GetOnlineUserProfile().mAccountName, "taken_2");

    flow->OnPersonaList(names, 2);
    Settle();
    screen->name->SetText("mine");
    flow->OnButtonSelected(Slot(2));
    EXPECT_EQ(connection.created.back(), "mine/pw/e@x/1980-1-1/CA");

    flow->OnPersonaList(names, 2);
    Settle();
    GetOnlineUserProfile().mRememberAccount = 1;
    flow->OnBack();
    Settle();
    EXPECT_EQ(flow->GetSubState(), 6);
    EXPECT_EQ(flow->DialogText(), PCLoginTexts::kCreating);
    EXPECT_EQ(GetOnlineUserProfile().mRememberAccount, 0);
    EXPECT_EQ(connection.cancels, 1);
    flow->OnButtonSelected(0);
    flow->OnBack();
    EXPECT_EQ(connection.aborts, 0) << "the waiting dialog waits for the service";
}

TEST_F(PCLogin, ARefusedFieldBringsTheFormBackWithWhatWasTypedAndTheTermsOnceMoreDoToo) {
    StartFlow(1);
    connection.Listen(flow);
    flow->OnAccountNeedsAttention();
    Settle();
    auto* form = Open<FEPCOnlineCreateAccount>(FEPCOnlineLoginStateManager::kCreatePackage);
    form->name->SetText("zz");
    form->password->SetText("abc");
    form->confirm->SetText("abc");
    form->email->SetText("a@b.c");
    form->year->value = 1990;
    flow->OnButtonSelected(Slot(9));
    Settle();
    ASSERT_EQ(flow->GetSubState(), 10);
    // The service refuses the name: its reason shows, and the form comes back.
    flow->OnLoginFailed(13);
    Settle();
    EXPECT_EQ(flow->DialogText(), 0x2C28520Au) << "the account name is not allowed";
    flow->OnButtonSelected(0);
    Settle();
    EXPECT_EQ(connection.formsAgain, 1);
    EXPECT_EQ(connection.continues, 0) << "not back to the account choice";
    ASSERT_EQ(flow->GetSubState(), 9);
    form = Open<FEPCOnlineCreateAccount>(FEPCOnlineLoginStateManager::kCreatePackage);
    EXPECT_STREQ(form->name->GetText(), "zz");
    EXPECT_STREQ(form->password->GetText(), "abc");
    EXPECT_STREQ(form->email->GetText(), "a@b.c");
    EXPECT_EQ(form->year->value, 1990);

    // A refusal without a field goes back to the account choice; a new
    // account asked for there once more brings the form (the terms are not
    // sent as new the second time).
    flow->OnButtonSelected(Slot(9));
    Settle();
    flow->OnLoginFailed(20);
    Settle();
    flow->OnButtonSelected(0);
    EXPECT_EQ(connection.continues, 1);
    flow->OnLoginProgress();
    Settle();
    ASSERT_EQ(flow->GetSubState(), 7);
    flow->OnButtonSelected(Slot(2));
    Settle();
    EXPECT_EQ(flow->GetSubState(), 6);
    EXPECT_EQ(connection.newAccounts, 1);
    flow->OnLaterTermsOfService("terms");
    Settle();
    EXPECT_EQ(flow->GetSubState(), 9) << "no wait without an end";
}

// Each waiting dialog, left without any report: it gives up after the
// flow's limit with the time-out's error, whose dismissal ends the flow.
TEST_F(PCLogin, AWaitingDialogThatHearsNothingGivesUp) {
    static uint32_t now = 0;
    FEOnlineLoginStateManager::SetClock([] { return now; });
    struct Case {
        const char* what;
        int subState;
        void (*reach)(FEPCOnlineLoginStateManager*);
    } const cases[] = {
        {"connecting", 0, [](FEPCOnlineLoginStateManager* f) { f->StartLogin(); }},
        {"new account", 6,
         [](FEPCOnlineLoginStateManager* f) {
             f->OnLoginProgress();
             f->ProcessTransitions();
             f->OnButtonSelected(Slot(2));
         }},
        {"creating", 10, nullptr}, // the form sent (below)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        connection.aborts = 0;
        StartFlow(1);
        if (c.reach != nullptr) {
            c.reach(flow);
        } else {
            flow->OnAccountNeedsAttention();
            Settle();
            auto* form = Open<FEPCOnlineCreateAccount>(FEPCOnlineLoginStateManager::kCreatePackage);
            form->name->SetText("newbie");
            form->password->SetText("abc");
            form->confirm->SetText("abc");
            form->year->value = 1990;
            flow->OnButtonSelected(Slot(9));
        }
        Settle();
        ASSERT_EQ(flow->GetSubState(), c.subState);
        now = 1000;
        flow->Update(); // the wait is timed from here
        now += 59 * 1000;
        flow->Update();
        Settle();
        EXPECT_EQ(flow->GetSubState(), c.subState) << "still waiting within the limit";
        now += 2 * 1000;
        flow->Update();
        Settle();
        EXPECT_EQ(flow->GetSubState(), 28);
        EXPECT_EQ(flow->DialogText(),
                  FEOnlineLoginStateManager::ErrorText(FEOnlineLoginStateManager::kWaitTimedOut));
        flow->OnButtonSelected(0);
        EXPECT_EQ(connection.aborts, 1) << "the login is given up";
        EXPECT_TRUE(Left());
    }
    FEOnlineLoginStateManager::SetClock(nullptr);
}

TEST_F(PCLogin, ForgottenNameAndPasswordAreSentAndTheLoginScreenComesBack) {
    StartFlow(1);
    flow->OnLoginProgress();
    Settle();
    flow->OnButtonSelected(Slot(1));
    Settle();
    flow->OnButtonSelected(Slot(6));
    Settle();
    ASSERT_EQ(flow->GetSubState(), 19);
    auto* form = Open<FEPCOnlineForgotAccount>(FEPCOnlineLoginStateManager::kForgotPackage);
    form->input->SetText("racer");
    flow->OnButtonSelected(Slot(2));
    Settle();
    EXPECT_EQ(flow->GetSubState(), 20);
    EXPECT_EQ(connection.sentPasswords, std::vector<std::string>{"racer"});
    flow->OnPasswordReminderSent();
    Settle();
    EXPECT_EQ(flow->DialogText(), PCLoginTexts::kPasswordSent);
    flow->OnButtonSelected(0);
    Settle();
    EXPECT_EQ(flow->GetSubState(), 8);

    flow->OnButtonSelected(Slot(5));
    Settle();
    ASSERT_EQ(flow->GetSubState(), 16);
    flow->OnActivate();
    form->input->SetText("a_b@c.d");
    flow->OnButtonSelected(Slot(2));
    EXPECT_EQ(connection.sentNames, std::vector<std::string>{"a_b@c.d"});
    // A reminder that failed comes back as its error.
    flow->OnLoginFailed(34);
    Settle();
    EXPECT_EQ(flow->DialogText(), 0x9439030Fu);
}

TEST_F(PCLogin, LoggedInLeavesTheFlow) {
    StartFlow(1);
    flow->OnLoginComplete();
    EXPECT_EQ(connection.listener, nullptr);
    Settle();
    EXPECT_EQ(parent->results.size(), 1u);
}

TEST_F(PCLogin, DeclinedTermsAbort) {
    StartFlow(1);
    flow->OnTermsOfService("terms");
    Settle();
    ASSERT_EQ(flow->GetSubState(), 1);
    flow->OnButtonSelected(FEHashUpper("BUTTON_2"));
    EXPECT_EQ(flow->GetSubState(), 3);
    flow->OnButtonSelected(FEDialogScreen::kNormalSet[1]);
    EXPECT_EQ(connection.aborts, 1);
}

TEST_F(PCLogin, EveryLoginNameMakesThisFlowAndTheScreensHaveFactories) {
    // The rows go back to what they were: other flows' tests run without a
    // login flow.
    FEFlows::ScopedRow pc("FEPCOnlineLoginStateManager", nullptr),
        neutral("FEOnlineLoginStateManager", nullptr);
    RegisterPCOnlineLogin();
    parent = std::make_unique<flowtest::Parent>();
    for (const char* name : {"FEPCOnlineLoginStateManager", "FEOnlineLoginStateManager"}) {
        std::unique_ptr<FEStateManager> made(FEFlows::Create(name, {parent.get(), 1}));
        EXPECT_NE(dynamic_cast<FEPCOnlineLoginStateManager*>(made.get()), nullptr) << name;
    }
    for (const char* p :
         {FEPCOnlineLoginStateManager::kSelectionPackage, FEPCOnlineLoginStateManager::kLoginPackage,
          FEPCOnlineLoginStateManager::kCreatePackage, FEPCOnlineLoginStateManager::kTakenPackage,
          FEPCOnlineLoginStateManager::kForgotPackage}) {
        const ScreenFactoryRow* row = FindScreenFactoryRow(FEHashUpper(p));
        ASSERT_NE(row, nullptr) << p;
        EXPECT_NE(row->factory, nullptr) << p;
    }
}

// The main menu's online choice: the login flow comes up on the first
// choice since start-up while logged out, and whenever a login runs; when
// it returns, the menu gets its child's result.
TEST_F(PCLogin, MenuChoiceBringsTheLoginUpOnceWhileLoggedOut) {
    FEFlows::ScopedRow pc("FEPCOnlineLoginStateManager", nullptr);
    RegisterPCOnlineLogin();
    parent = std::make_unique<flowtest::Parent>();
    struct Case {
        const char* what;
        bool first, loggedIn, inProgress;
        bool login;
    } cases[] = {
        {"first choice, logged out", true, false, false, true},
        {"a later choice, logged out", false, false, false, false},
        {"a later choice while a login runs", false, false, true, true},
        {"first choice, logged in", true, true, false, false},
    };
    for (const Case& c : cases) {
        if (c.first) ResetMenuLoginChoice();
        connection.loggedIn = c.loggedIn;
        connection.inProgress = c.inProgress;
        const int logins = connection.logins;
        const size_t results = parent->results.size();
        EXPECT_EQ(PushMenuLogin(parent.get(), 37), c.login) << c.what;
        auto* login = dynamic_cast<FEPCOnlineLoginStateManager*>(parent->GetChild());
        if (!c.login) continue;
        ASSERT_NE(login, nullptr) << c.what;
        EXPECT_EQ(parent->GetSubState(), 37) << c.what;
        EXPECT_EQ(connection.logins, logins + (c.inProgress ? 0 : 1))
            << c.what << ": entry 1 asks for a login or attaches to the running one";
        login->OnLoginComplete();
        for (int i = 0; i < 4; ++i)
            login->ProcessTransitions();
        EXPECT_EQ(parent->results.size(), results + 1) << c.what;
    }
    ResetMenuLoginChoice();
}

// The online main menu's items: the menu's first screen offers the login
// once (entry 0: the profile decides whether it logs in), after
// which the career entry pushes it only while a login runs; a quick match
// asks for it while logged out; the messenger and leaderboard entries push
// their flows with the entries of their items.
TEST_F(PCLogin, OnlineMainMenuItemsPushTheirFlows) {
    FEFlows::ScopedRow pc("FEPCOnlineLoginStateManager", nullptr);
    RegisterPCOnlineLogin();
    std::vector<std::pair<std::string, int>> made;
    static std::vector<std::pair<std::string, int>>* sMade = nullptr;
    sMade = &made;
    FEFlows::ScopedRow messenger(FEOnlineMainStateManager::kMessengerFlow, [](const FEFlowRequest& r) {
        sMade->push_back({"messenger", r.entryValue});
        return static_cast<FEStateManager*>(new flowtest::Child(r.parent));
    });
    FEFlows::ScopedRow leaderboard(FEOnlineMainStateManager::kLeaderboardFlow, [](const FEFlowRequest& r) {
        sMade->push_back({"leaderboard", r.entryValue});
        return static_cast<FEStateManager*>(new flowtest::Child(r.parent));
    });
    ResetMenuLoginChoice();
    parent = std::make_unique<flowtest::Parent>();
    auto* menu = new FEOnlineMainStateManager(parent.get(), 3);
    parent->PushChild(menu, 3);
    menu->SetSubState(FEMainStates::kMenu);
    // A profile that logs in by itself hands its login to the online flow
    // object at the first screen.
    struct Flow final : FEOnlineFlowHook {
        void StartLogin(FEStateManager* from) override { starts.push_back(from); }
        std::vector<FEStateManager*> starts;
    } flowObject;
    FEOnlineFlowService::Scoped flowInstalled{flowObject};
    DALManager::Get().SetInt(FEOnlineLoginStateManager::kDalAutoLogin, 1, -1, -1, -1);
    menu->OnActivate();
    ASSERT_EQ(flowObject.starts.size(), 1u) << "the first screen offers the login";
    EXPECT_EQ(flowObject.starts[0], menu);
    EXPECT_FALSE(menu->HasActiveChild()) << "the automatic login leaves at once";
    EXPECT_EQ(connection.logins, 0);
    for (int i = 0; i < 4; ++i)
        menu->ProcessTransitions();
    EXPECT_EQ(menu->GetSubState(), FEMainStates::kMenu) << "the menu is back when the login leaves";
    menu->OnActivate();
    EXPECT_EQ(flowObject.starts.size(), 1u) << "the login is offered once a run";
    DALManager::Get().SetInt(FEOnlineLoginStateManager::kDalAutoLogin, 0, -1, -1, -1);

    struct Case {
        const char* what;
        uint32_t item;
        bool loggedIn, inProgress;
        int subState; // -1: nothing pushed
        const char* flow;
        int entry;
    } cases[] = {
        {"career, logged out, the login offered already", 24, false, false, -1, "", 0},
        {"career while a login runs", 24, false, true, 37, "login", 1},
        {"quick match, logged out", 36, false, false, 18, "login", 1},
        {"freestyle quick match, logged out", 37, false, false, 18, "login", 1},
        {"quick match, logged in", 36, true, false, -1, "", 0},
        {"messenger", 29, true, false, FEMainStates::kMenu, "messenger", 0},
        {"leaderboards 38", 38, true, false, 36, "leaderboard", 2},
        {"leaderboards 39", 39, true, false, 36, "leaderboard", 3},
        {"leaderboards 40", 40, true, false, 36, "leaderboard", 3},
        {"leaderboards 41", 41, true, false, 36, "leaderboard", 4},
    };
    for (const Case& c : cases) {
        connection.loggedIn = c.loggedIn;
        connection.inProgress = c.inProgress;
        menu->SetSubState(FEMainStates::kMenu);
        FEStateManager* before = menu->GetChild();
        made.clear();
        const int logins = connection.logins;
        menu->OnItemChosen(c.item, 12);
        FEStateManager* child = menu->GetChild();
        if (c.subState < 0) {
            EXPECT_EQ(child, before) << c.what;
            EXPECT_EQ(menu->GetSubState(), FEMainStates::kMenu) << c.what;
            EXPECT_EQ(connection.logins, logins) << c.what;
            continue;
        }
        ASSERT_NE(child, before) << c.what;
        EXPECT_EQ(menu->GetSubState(), c.subState) << c.what;
        if (std::string(c.flow) == "login") {
            auto* login = dynamic_cast<FEPCOnlineLoginStateManager*>(child);
            ASSERT_NE(login, nullptr) << c.what;
            EXPECT_EQ(login->GetEntryValue(), c.entry) << c.what;
        } else {
            ASSERT_EQ(made.size(), 1u) << c.what;
            EXPECT_EQ(made[0].first, c.flow) << c.what;
            EXPECT_EQ(made[0].second, c.entry) << c.what;
        }
        if (c.item == 36 || c.item == 37) {
            EXPECT_EQ(menu->GetQuickMatchKind(), c.item == 36 ? 1 : 0) << c.what;
        }
    }
    ResetMenuLoginChoice();
}

// The account screens' rows, titles and notes lie on the 640 x 480 screen
// (they were placed from its top-left corner as if from its middle, and so
// drawn off it); each row is one of the package's buttons and the first has
// the focus once the package is up, so accept reports a row.
TEST_F(PCLogin, AccountScreensLieOnTheScreenWithTheirRowsAsButtons) {
    const struct {
        const char* package;
        int rows;
    } screens[] = {{FEPCOnlineLoginStateManager::kSelectionPackage, 3},
                   {FEPCOnlineLoginStateManager::kLoginPackage, 6},
                   {FEPCOnlineLoginStateManager::kCreatePackage, 11},
                   {FEPCOnlineLoginStateManager::kTakenPackage, 7},
                   {FEPCOnlineLoginStateManager::kForgotPackage, 2}};
    for (const auto& s : screens) {
        cFEng::Get()->PushPackage(s.package, 0);
        cFEng::Get()->UpdateEngineNow();
        cFEng::Get()->UpdateEngineNow();
        const FEPackage* package = cFEng::Get()->FindPackage(s.package);
        ASSERT_NE(package, nullptr) << s.package;
        EXPECT_EQ(package->buttonCount, uint32_t(s.rows)) << s.package;
        ASSERT_NE(package->focusedButton, nullptr) << s.package;
        EXPECT_EQ(package->focusedButton->nameHash, Slot(1)) << s.package;
        std::vector<std::string> names = {"TITLE_GROUP", "TITLE_DATA", "FONT_QRV_BODY", "FONT_QRV_BODY_1"};
        for (int row = 1; row <= s.rows; ++row)
            for (const char* format : {"OPTION_NAME_%d", "TEXT_GROUP_%d", "OPTION_DATA_%d"}) {
                char name[32];
                std::snprintf(name, sizeof name, format, row);
                names.push_back(name);
            }
        for (const std::string& name : names) {
            const FEObject* o = FEngFindObject(s.package, FEHashUpper(name.c_str()));
            ASSERT_NE(o, nullptr) << s.package << " " << name;
            // Positions are kept from the screen's middle.
            const float x = o->GetPosition().x, y = o->GetPosition().y;
            EXPECT_TRUE(x >= -320 && x <= 320 && y >= -240 && y <= 240)
                << s.package << " " << name << " at " << x << ", " << y;
        }
    }
}

// Without the connection controller and the service framework every call is
// safe and the account form finds no country.
TEST(PCAccountConnectionSys, WithoutAServiceNothingHappensAndNoAgeIsReached) {
    ASSERT_EQ(GetConnectionSys(), nullptr);
    PCAccountConnectionSys sys;
    sys.Login();
    sys.LoginWithPassword("a", "b", true);
    sys.LoginWithToken("t");
    EXPECT_STREQ("", sys.LoginToken());
    EXPECT_FALSE(sys.LoginRefused());
    sys.CreateAccount({"a", "b", "c", 1980, 1, 1, "CA", ""});
    sys.ContinueAfterError();
    sys.SendAccountName("a@b");
    sys.SendPassword("a");
    sys.Abort();
    EXPECT_FALSE(sys.IsLoggedIn());
    EXPECT_EQ(sys.Countries(), nullptr);
    EXPECT_FALSE(sys.IsRegistrationAgeReached("CA", 1, 1, 1900));
}

// --- widgets -----------------------------------------------------------------

TEST(PCAccountWidgets, MonthGovernsTheDay) {
    FEOnlineAccountNumberToggleWidget day(0, 1, 31, 31);
    FEOnlineAccountMonthToggleWidget month(0, 1, &day);
    month.OnMessage("", FEStateMessages::kRight);
    EXPECT_EQ(month.value, 2);
    EXPECT_EQ(day.value, 28);
    EXPECT_EQ(day.maximum, 28);
    month.OnMessage("", FEStateMessages::kLeft);
    EXPECT_EQ(day.value, 28) << "going back keeps the lowered day";
    EXPECT_EQ(day.maximum, 31);
    day.OnMessage("", FEStateMessages::kLeft);
    EXPECT_EQ(day.value, 27);
    const int lengths[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 1; m <= 12; ++m)
        EXPECT_EQ(FEOnlineAccountMonthToggleWidget::DaysIn(m), lengths[m]) << m;
    day.value = 31;
    day.maximum = 31;
    month.value = 3;
    month.OnMessage("", FEStateMessages::kRight);
    EXPECT_EQ(day.value, 30) << "April";
}

TEST(PCAccountWidgets, TogglesWrapAtTheirEnds) {
    struct Case {
        int lo, hi, start;
        uint32_t step;
        int expected;
    };
    const Case cases[] = {
        {1900, 2008, 2008, FEStateMessages::kRight, 1900}, {1900, 2008, 1900, FEStateMessages::kLeft, 2008},
        {1, 12, 12, FEStateMessages::kRight, 1},           {1, 31, 1, FEStateMessages::kLeft, 31},
        {1900, 2008, 1980, FEStateMessages::kRight, 1981},
    };
    for (const Case& c : cases) {
        FEOnlineAccountNumberToggleWidget w(0, c.lo, c.hi, c.start);
        w.OnMessage("", c.step);
        EXPECT_EQ(w.value, c.expected) << c.start;
    }
    FEOnlineAccountYesNoToggleWidget yes(0, true);
    yes.OnMessage("", FEStateMessages::kRight);
    EXPECT_FALSE(yes.Flag());
    yes.OnMessage("", FEStateMessages::kLeft);
    EXPECT_TRUE(yes.Flag());
}

TEST(PCAccountWidgets, CountrySelectLeadsWithTheCommonCountries) {
    Zorv::CountryList list;
    for (const char* code : {"AR", "US", "FR", "ZZ", "CAN", "GB"})
        AddCountry(list, code, code);
    FEOnlineAccountCountrySelectWidget fr(0, &list, "FR");
    // US, FR, GB lead ("CAN" is no exact match), then all six.
    ASSERT_EQ(fr.Count(), 9);
    const char* order[] = {"US", "FR", "GB", "AR", "US", "FR", "ZZ", "CAN", "GB"};
    for (int i = 0; i < 9; ++i)
        EXPECT_STREQ(fr.At(i)->code, order[i]) << i;
    EXPECT_EQ(fr.Selected(), 1) << "the first FR, in the leading group";

    FEOnlineAccountCountrySelectWidget unknown(0, &list, "QQ");
    EXPECT_EQ(unknown.Selected(), 0);
    unknown.OnMessage("", FEStateMessages::kLeft);
    EXPECT_EQ(unknown.Selected(), 8) << "wraps to the last filled entry";
    unknown.OnMessage("", FEStateMessages::kRight);
    EXPECT_EQ(unknown.Selected(), 0);

    FEOnlineAccountCountrySelectWidget none(0, nullptr, "CA");
    none.OnMessage("", FEStateMessages::kRight);
    EXPECT_EQ(none.Count(), 0);
    EXPECT_STREQ(none.SelectedCode(), "");
}

TEST(PCAccountWidgets, CountryDescriptionsAreBoundedToSixtyFourCharacters) {
    Zorv::CountryList list;
    Zorv::CountryInfo info{};
    // 127 bytes of two-byte characters and no terminator, and a code that
    // fills its four bytes.
    for (int i = 0; i + 1 < 128; i += 2) {
        info.description[i] = char(0xC3);
        info.description[i + 1] = char(0xA9);
    }
    info.description[126] = char(0xC3);
    info.description[127] = char(0xA9);
    std::memcpy(info.isoCode, "FRAX", 4);
    list.Add(info);
    FEOnlineAccountCountrySelectWidget w(0, &list, "FRA");
    ASSERT_EQ(w.Count(), 1);
    EXPECT_EQ(std::strlen(w.At(0)->description), 128u) << "64 characters of two bytes";
    EXPECT_STREQ(w.At(0)->code, "FRA");
    EXPECT_EQ(w.Selected(), 0);

    char cut[8];
    CopyUtf8Characters(cut, sizeof cut, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 9, 64);
    EXPECT_STREQ(cut, "\xC3\xA9\xC3\xA9\xC3\xA9") << "never half a character";
}

TEST(PCAccountWidgets, KeyboardModesTakeTheirCharacters) {
    struct Case {
        int mode;
        char c;
        bool takes;
    };
    const Case cases[] = {
        {1, ' ', true},  {1, '.', false}, {1, 'a', true},  {1, '7', true},  {2, '@', true},
        {2, ',', true},  {5, '.', true},  {5, '@', true},  {5, '_', true},  {5, '-', false},
        {5, '+', false}, {5, ' ', false}, {2, '-', false}, {1, '@', false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FEKeyboardInput::Accepts(c.mode, c.c), c.takes) << c.mode << " '" << c.c << "'";
}

} // namespace

// The platform-neutral login on its own: the automatic path, attaching to a
// running login, the terms and the way every ending leaves the player.
class OnlineLogin : public PCLogin {
protected:
    class FakeFlow final : public FEOnlineFlowHook {
    public:
        void StartLogin(FEStateManager* from) override { starts.push_back(from); }
        void LinkInGameListener() override { ++links; }
        std::vector<FEStateManager*> starts;
        int links = 0;
    };
    void StartBase(int entry) {
        parent = std::make_unique<flowtest::Parent>();
        base = new FEOnlineLoginStateManager(parent.get(), entry);
        parent->PushChild(base, 0);
    }
    void SettleBase() {
        for (int i = 0; i < 4; ++i)
            base->ProcessTransitions();
    }
    bool BaseLeft() const { return parent->GetChild() != base || !parent->results.empty(); }
    FakeFlow onlineFlow;
    FEOnlineFlowService::Scoped flowInstalled{onlineFlow};
    FEOnlineLoginStateManager* base = nullptr;
};

TEST_F(OnlineLogin, TheAutomaticPathFollowsTheRememberedAccountThenThePromptFlag) {
    struct Case {
        bool loggedIn;
        int remember, prompt;
        bool flowStarts, logsIn;
        int promptAfter;
    };
    const Case cases[] = {
        {true, 1, 1, false, false, 1},  // already logged in: nothing at all
        {false, 1, 1, true, false, 1},  // remembered: the flow object logs in
        {false, 0, 1, false, true, 0},  // prompted: logs in here, prompt used up
        {false, 0, 0, false, false, 0}, // neither: leaves
    };
    for (const Case& c : cases) {
        GetOnlineUserProfile().mRememberAccount = uint8_t(c.remember);
        GetOnlineUserProfile().mFirstTime = uint8_t(c.prompt);
        connection.loggedIn = c.loggedIn;
        connection.logins = 0;
        onlineFlow.starts.clear();
        StartBase(0);
        const size_t row = size_t(&c - cases);
        EXPECT_EQ(onlineFlow.starts.size(), c.flowStarts ? 1u : 0u) << row;
        if (c.flowStarts) {
            EXPECT_EQ(onlineFlow.starts[0], parent.get()) << row;
        }
        EXPECT_EQ(connection.logins, c.logsIn ? 1 : 0) << row;
        EXPECT_EQ(BaseLeft(), !c.logsIn) << row;
        EXPECT_EQ(GetOnlineUserProfile().mFirstTime, c.promptAfter) << row;
        if (c.logsIn) {
            EXPECT_EQ(base->GetSubState(), 0) << row;
            EXPECT_EQ(connection.listener, base) << row;
            EXPECT_EQ(base->AutoLoginFlag(), 1) << row;
        }
    }
    // The prompt was used up: the next automatic start does not log in.
    GetOnlineUserProfile().mRememberAccount = 0;
    connection.logins = 0;
    StartBase(0);
    EXPECT_EQ(connection.logins, 0);
    EXPECT_TRUE(BaseLeft());

    // Without a service set up the prompt waits for a later start.
    GetOnlineUserProfile().mFirstTime = 1;
    connection.serviceSetUp = false;
    StartBase(0);
    EXPECT_EQ(connection.logins, 0);
    EXPECT_TRUE(BaseLeft());
    EXPECT_EQ(GetOnlineUserProfile().mFirstTime, 1);
}

TEST_F(OnlineLogin, ARunningLoginIsTakenOverAndItsEndIsNoticed) {
    connection.inProgress = true;
    FEOnlineLoginStateManager other(nullptr, 1);
    connection.listener = &other; // the login another screen started
    StartBase(1);
    EXPECT_EQ(connection.logins, 0) << "no second login";
    EXPECT_EQ(base->GetSubState(), 4);
    EXPECT_TRUE(base->IsWaitingForLogin());
    EXPECT_EQ(base->DialogText(), PCLoginTexts::kConnecting);
    EXPECT_EQ(connection.listener, base);
    base->Update();
    EXPECT_FALSE(BaseLeft()) << "still running";

    // Its failure reaches this manager through the taken listener.
    base->OnLoginFailed(5);
    SettleBase();
    EXPECT_EQ(base->GetSubState(), 28);
    EXPECT_EQ(base->DialogText(), 0x4ECC049Cu);

    // Ended elsewhere, without an event: the next update leaves, nothing is cancelled.
    connection.listener = nullptr;
    StartBase(1);
    EXPECT_EQ(base->GetSubState(), 4);
    connection.inProgress = false;
    base->Update();
    EXPECT_TRUE(BaseLeft());
    EXPECT_FALSE(base->IsWaitingForLogin());
    EXPECT_EQ(connection.aborts, 0);
}

TEST_F(OnlineLogin, TermsAcceptedOrDeclinedThenReturnedOrConfirmed) {
    StartBase(1);
    base->OnTermsOfService("Rules: \xC3\xA9t\xC3\xA9");
    SettleBase();
    ASSERT_EQ(base->GetSubState(), 1);
    base->OnActivate();
    EXPECT_TRUE(base->TermsShown());
    const std::vector<uint16_t> terms = base->TermsText();
    ASSERT_EQ(terms.size(), 11u);
    EXPECT_EQ(terms[7], 0xE9);

    // Declined, then the first button of the question: the same terms again.
    base->OnButtonSelected(FEHashUpper("BUTTON_2"));
    EXPECT_EQ(base->GetSubState(), 3);
    EXPECT_EQ(base->DialogText(), PCLoginTexts::kDeclineTerms);
    base->OnButtonSelected(FEDialogScreen::kNormalSet[0]);
    SettleBase();
    EXPECT_EQ(base->GetSubState(), 1);
    EXPECT_EQ(base->TermsText(), terms);
    EXPECT_EQ(connection.aborts, 0);

    // Accepted: told to the service, waiting for the login in sub-state 0.
    base->OnButtonSelected(FEHashUpper("BUTTON_1"));
    SettleBase();
    EXPECT_EQ(connection.acceptedTerms, 1);
    EXPECT_EQ(base->GetSubState(), 0);
    base->OnPop();
    EXPECT_FALSE(base->TermsShown());
    EXPECT_FALSE(BaseLeft());

    // Declined and confirmed: logged out and gone.
    StartBase(1);
    base->OnTermsOfService("");
    SettleBase();
    EXPECT_EQ(base->TermsText(), std::vector<uint16_t>{0}) << "an empty terms screen";
    base->OnBack();
    EXPECT_EQ(base->GetSubState(), 3);
    base->OnButtonSelected(FEDialogScreen::kNormalSet[1]);
    EXPECT_EQ(connection.aborts, 1);
    EXPECT_EQ(connection.listener, nullptr);
    EXPECT_TRUE(BaseLeft());
    EXPECT_EQ(base->GetSubState(), 27);
}

// The terms viewer is made when its package comes up, before the flow's
// activation in sub-state 1: it must find the service's terms already (it
// showed an empty page), and after the flow is gone it finds none.
TEST_F(OnlineLogin, TheTermsViewerMadeAfterTheTermsArriveShowsThem) {
    StartBase(1);
    std::string terms;
    for (int line = 1; line <= 20; ++line)
        terms += "Rule " + std::to_string(line) + "\n";
    base->OnTermsOfService(terms.c_str());
    {
        FEOnlineTOS viewer(ScreenConstructorData{FEOnlineTOS::kPackage, nullptr, 0});
        viewer.Scroll(100);
        EXPECT_EQ(viewer.GetFirstLine(), 20 - FEOnlineTOS::kTextObjects) << "scrolls to the last page";
    }
    SettleBase();
    base->OnActivate();
    base->OnBack();
    base->OnButtonSelected(FEDialogScreen::kNormalSet[1]);
    ASSERT_TRUE(BaseLeft());
    parent.reset();
    EventSys::PumpGeneralQueue(); // the deletions the flows posted
    FEOnlineTOS viewer(ScreenConstructorData{FEOnlineTOS::kPackage, nullptr, 0});
    viewer.Scroll(100);
    EXPECT_EQ(viewer.GetFirstLine(), 0) << "no text once the flow is gone";
}

TEST(OnlineLoginTerms, DecodingCutsAtTheCapacityAndReplacesBrokenBytes) {
    struct Case {
        std::string utf8;
        int capacity;
        std::vector<uint16_t> units; // without the terminator
    };
    const Case cases[] = {
        {"", 8, {}},
        {"ab\xC3\xA9", 8, {'a', 'b', 0xE9}},
        {"\xF0\x9F\x98\x80", 8, {0xD83D, 0xDE00}}, // beyond the basic plane: a pair
        {"ab\xF0\x9F\x98\x80", 3, {'a', 'b'}},     // a pair never split by the cut
        {"a\xFF"
         "b",
         8,
         {'a', 0xFFFD, 'b'}}, // a byte that starts nothing
        {"a\xE2\x82"
         "b",
         8,
         {'a', 0xFFFD, 'b'}},          // a cut sequence
        {"\xC0\xAF", 8, {0xFFFD}},     // an overlong form
        {"\xED\xA0\x80", 8, {0xFFFD}}, // an encoded surrogate
        {"abcdef", 4, {'a', 'b', 'c', 'd'}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> out;
        FEOnlineLoginStateManager::DecodeTerms(c.utf8.c_str(), c.capacity, out);
        std::vector<uint16_t> want = c.units;
        want.push_back(0);
        EXPECT_EQ(out, want) << c.utf8;
    }
    std::vector<uint16_t> out;
    const std::string longText(FEOnlineLoginStateManager::kTermsCapacity + 5, 'x');
    FEOnlineLoginStateManager::DecodeTerms(longText.c_str(), FEOnlineLoginStateManager::kTermsCapacity, out);
    EXPECT_EQ(out.size(), size_t(FEOnlineLoginStateManager::kTermsCapacity) + 1);
}

TEST_F(OnlineLogin, EveryEndingButSuccessLogsOutAndLeaves) {
    // A failure's dialog, closed by its button or by back; cancelling the
    // connecting dialog.
    for (int way = 0; way < 3; ++way) {
        connection.aborts = 0;
        StartBase(1);
        if (way < 2) {
            base->OnLoginFailed(way == 0 ? 12 : 77);
            SettleBase();
            EXPECT_EQ(base->DialogText(), way == 0 ? 0x2898B49Du : PCLoginTexts::kUnknownError);
        }
        if (way == 1)
            base->OnBack();
        else
            base->OnButtonSelected(FEDialogScreen::kNormalSet[0]);
        EXPECT_EQ(connection.aborts, 1) << way;
        EXPECT_EQ(connection.listener, nullptr) << way;
        EXPECT_TRUE(BaseLeft()) << way;
        EXPECT_EQ(connection.continues, 0) << way;
    }
    // The connection lost: back to the screen that asked.
    StartBase(1);
    base->OnOnlineLost();
    EXPECT_TRUE(BaseLeft());
}

TEST_F(OnlineLogin, ACompletedLoginLeavesAndLinksTheInGameListener) {
    StartBase(1);
    base->OnLoginComplete();
    EXPECT_TRUE(BaseLeft());
    EXPECT_EQ(connection.listener, nullptr);
    EXPECT_EQ(onlineFlow.links, 1);

    // The PC flow goes through its leaving sub-state first.
    StartFlow(1);
    flow->OnLoginComplete();
    Settle();
    EXPECT_EQ(parent->results.size(), 1u);
    EXPECT_EQ(onlineFlow.links, 2);
    EXPECT_EQ(connection.aborts, 0);
}
