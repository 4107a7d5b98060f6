/*
 * Checks the controller that logs the game in to the online service: its error tables, its single
 * listener slot, and login, logout and loss against local test servers. The fixture scripts the
 * servers' answers, starts the controller and records listener events and hook calls as text, so
 * tests can compare their order. Network work moves on only while a test pumps, so a step either
 * happens inside the call made or is waited for. Listener, endpoint, active game, mode flags and
 * resolver are global and are put back after each test.
 */
#include "online/play/ConnectionSys.h"

#include "game/flow/GameMode.h"
#include "net/crypto/tests/Vectors.h"
#include "net/socket/tests/support/SslFixture.h"
#include "online/play/AchievementTable.h"
#include "online/play/ActiveGame.h"
#include "online/play/OnlineStartup.h"
#include "online/service/CindraUserManager.h"
#include "online/service/ServiceHub.h"
#include "online/service/TitleParameters.h"
#include "online/service/framework/AccountDetails.h"
#include "online/service/framework/Framework.h"
#include "online/service/framework/FrameworkStateMachine.h"
#include "online/service/tests/support/LogCapture.h"
#include "online/service/tests/support/ServiceTestServer.h"
#include "platform/net/Net.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using svctest::FramedServer;
using svctest::TidMode;

TEST(ConnectionSysResults, EveryTableMapsItsCodes) {
    struct Case {
        char table; // A connect, B connection (b while logged in), C login, D account
        int32_t code;
        int32_t result;
    };
    // The same code can mean different things by stage: -261 gives 7 while connecting but 2 on an
    // open connection, and -208 gives 3 before login and 36 after it. Codes a table does not know
    // fall back to 2, except while logged in, where -1 gives 36.
    const Case cases[] = {
        {'A', 193, 7},  {'A', -261, 7}, {'A', -252, 6}, {'A', -250, 6},  {'A', -221, 19}, {'A', 5, 2},
        {'B', -260, 7}, {'B', -261, 2}, {'B', -250, 6}, {'B', -221, 19}, {'B', -208, 3},  {'B', -204, 5},
        {'B', 0, 2},    {'b', -250, 6}, {'b', 193, 7},  {'b', -208, 36}, {'b', -1, 36},   {'C', 160, 10},
        {'C', 161, 11}, {'C', 192, 12}, {'C', -262, 7}, {'C', -165, 9},  {'C', 1, 2},     {'D', 21, 20},
        {'D', 101, 20}, {'D', 102, 21}, {'D', 103, 22}, {'D', 105, 23},  {'D', 121, 25},  {'D', 122, 26},
        {'D', 193, 7},  {'D', 104, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.table) + " " + std::to_string(c.code));
        // No row of the table expects -99, so a call that set nothing could not pass by chance.
        int32_t result = -99;
        switch (c.table) {
        case 'A':
            result = ConnectionSys::ConnectErrorResult(c.code);
            break;
        case 'B':
            result = ConnectionSys::ConnectionErrorResult(c.code, false);
            break;
        case 'b':
            result = ConnectionSys::ConnectionErrorResult(c.code, true);
            break;
        case 'C':
            result = ConnectionSys::LoginErrorResult(c.code, 0, nullptr, 0);
            break;
        default:
            result = ConnectionSys::AccountErrorResult(c.code);
            break;
        }
        EXPECT_EQ(c.result, result);
    }
}

TEST(ConnectionSysResults, AccountFieldErrorsByFirstField) {
    const std::pair<const char*, int32_t> fields[] = {
        {"Account.ScreenName", 13},      {"account.password", 14},  {"Account.EmailAddress", 15},
        {"Account.Address.Country", 16}, {"Account.BirthDate", 17}, {"Account.ParentalEmailAddress", 18},
        {"Account.Nickname", 44}, // no match keeps the previous code
    };
    // Names are compared without regard to case. The second error is a known field in each round,
    // yet an unknown first field keeps the previous 44 and does not give 14: for a login only the
    // first field counts.
    for (const auto& [field, result] : fields) {
        Zorv::FieldError errors[2] = {};
        std::strcpy(errors[0].fieldName, field);
        std::strcpy(errors[1].fieldName, "Account.Password");
        EXPECT_EQ(result, ConnectionSys::LoginErrorResult(21, 2, errors, 44)) << field;
    }
    EXPECT_EQ(44, ConnectionSys::LoginErrorResult(21, 0, nullptr, 44));
}

// Each event becomes a short text, so one vector comparison checks kind, order and argument. The
// persona names are copied so that they can be read after the callback has returned.
struct LoginEvents final : ConnectionSysLoginEventListener {
    std::vector<std::string> events;
    std::vector<std::string> personas;
    void OnLoginComplete() override { events.push_back("complete"); }
    void OnTermsOfService(const char* terms) override { events.push_back(std::string("terms ") + terms); }
    void OnLaterTermsOfService(const char* terms) override {
        events.push_back(std::string("later ") + terms);
    }
    void OnLoginFailed(int32_t code) override { events.push_back("failed " + std::to_string(code)); }
    void OnLoginProgress() override { events.push_back("progress"); }
    void OnAccountNeedsAttention() override { events.push_back("attention"); }
    void OnPersonaList(const char* const* names, int32_t count) override {
        events.push_back("personas " + std::to_string(count));
        personas.assign(names, names + count);
    }
};

// The hooks are plain functions without captures, so they reach the current test's list through
// this pointer. It is set before the hooks are installed and must stay valid for as long as they
// can run.
std::vector<std::string>* gHookCalls = nullptr;

// The controller started against the project's service test server.
class Connection : public ::testing::Test {
protected:
    struct NotAdministrator final : AdministratorCheck {
        bool IsAdministrator() override { return administrator; }
        bool administrator = false;
    };

    void SetUp() override {
        REQUIRE_REFERENCE(ssltest::TestKeys().ok, "the openssl command could not make the test keys");
        svctest::UseSslTestService(service, resolver, previousResolver);
        ASSERT_TRUE(service.Start());
        // The messenger the login includes: empty lists.
        ASSERT_TRUE(messenger.Start());
        for (const char* kind : {"AUTH", "RGET", "EPGT"})
            messenger.Answer(kind, "USER=Racer\nSIZE=0\n");
        // The lobby server the game manager's connection opens.
        ASSERT_TRUE(lobby.Start());
        // The answer to the first request tells the client where the messenger and the lobby are.
        // Their ports are known only once they have started, so both servers come up before this
        // text is put together.
        service.Answer("Hello", "TXN=Hello\nactivityTimeoutSecs=300\ncurTime=\"JAN-05-2030 12:00:00\"\n"
                                "messengerIp=127.0.0.1\nmessengerPort=" +
                                    std::to_string(messenger.Port()) +
                                    "\ntollbrayIp=127.0.0.1\ntollbrayPort=" + std::to_string(lobby.Port()) +
                                    "\n");
        service.Answer("Login", "TXN=Login\nlkey=KEY\ndisplayName=Racer\nuserId=5000000001\n");
        // The play-now manager the login waits for: its start-up request and
        // an empty ping-site list.
        service.Answer("GameStartup", "TXN=GameStartup\n");
        service.Answer("GetPingSites", "TXN=GetPingSites\n");
        // The achievement loading the login includes: no service definitions.
        for (const char* txn : {"GetAchievementGroupDefinitions", "GetAchievementDefinitionsByGroup",
                                "GetOwnerAchievementsByGroup"})
            service.Answer(txn, std::string("TXN=") + txn + "\n");

        // The game's offline awards, as the program's start-up fills them.
        Zorv::OfflineAward* rows = OfflineAwardRows();
        // Each row is cleared and then filled up to one character less than its field, so the last
        // byte stays zero and the text is ended. No row may stay blank, since a single blank one
        // fails every login.
        for (int32_t i = 0; i < kOfflineAwardRows; ++i) {
            rows[i] = Zorv::OfflineAward{};
            std::strncpy(rows[i].awardId, kAchievementTable[i].name, sizeof rows[i].awardId - 1);
            std::strncpy(rows[i].group, "default", sizeof rows[i].group - 1);
        }

        // The endpoint has to be set before the controller starts, so that its connection goes to
        // the local server.
        ConnectionSys::SetServiceEndpoint(ssltest::kServerName, service.Port());
        ASSERT_TRUE(ConnectionSys::Start());
        // No router is asked to open the game port.
        Zorv::TitleParameters::Get()->GameManager().upnpOff = true;
        sys = GetConnectionSys();
        // Registering works only while the slot is free, so a listener left behind by an earlier
        // test would show up here.
        ASSERT_TRUE(SetLoginEventListener(&events));
        hookCalls.clear();
        gHookCalls = &hookCalls;
        // Each hook notes a state number at the moment it runs: this one the controller's, the
        // logged-out one the framework's, or -1 when there is no framework. The tests use these
        // numbers to prove when a hook ran.
        sys->SetLoggedInHook(
            [] { gHookCalls->push_back("in " + std::to_string(GetConnectionSys()->GetState())); });
        sys->SetLoggedOutHook([] {
            const int32_t frameworkState = Zorv::GetFramework() ? Zorv::GetFramework()->GetState() : -1;
            gHookCalls->push_back("out " + std::to_string(frameworkState));
        });
    }
    // The controller is shut down before the hook list is dropped, because the hooks write through
    // that pointer without checking it. The active game is reset because a test may have
    // registered one of its own local objects.
    void TearDown() override {
        ClearLoginEventListener(&events);
        ConnectionSys::Shutdown();
        ConnectionSys::SetServiceEndpoint(nullptr, 0);
        SetActiveGame(nullptr);
        SetGameModeFlags(0);
        gHookCalls = nullptr;
        if (previousResolver != nullptr) platform::net::SetResolver(previousResolver);
    }

    // Logs in and answers the credentials request.
    void LogIn() {
        ASSERT_EQ(ConnectionSys::kStarted, sys->GetState());
        sys->Login();
        EXPECT_EQ(ConnectionSys::kLoginSent, sys->GetState());
        EXPECT_TRUE(IsOnlineLoginInProgress());
        bool answered = false;
        ASSERT_TRUE(svctest::PumpUntil([&] {
            // The condition runs over and over while "progress" is still the latest event; the
            // flag keeps the credentials from being sent more than once.
            if (!answered && !events.events.empty() && events.events.back() == "progress") {
                answered = true;
                sys->LoginWithAccount("racer", "pass word");
            }
            // The logged-in state only follows the framework's own.
            if (sys->GetState() == ConnectionSys::kLoggedIn) {
                EXPECT_EQ(Zorv::kPublicLoggedIn, Zorv::GetFramework()->GetState());
            }
            return sys->GetState() == ConnectionSys::kLoggedIn;
        })) << log.Text();
    }

    svctest::LogCapture log;
    platform::net::TableResolver resolver;
    platform::net::Resolver* previousResolver = nullptr;
    FramedServer service{TidMode::CodeWord};
    FramedServer messenger{TidMode::BodyId};
    FramedServer lobby{TidMode::BodyTid};
    ConnectionSys* sys = nullptr;
    LoginEvents events;
    NotAdministrator administrator;
    // Holds a reference to the check above it, so it must be declared after it. Tests change the
    // flag in that object and not the installation.
    AdministratorCheckService::Scoped administratorScope{administrator};
    std::vector<std::string> hookCalls;
};

TEST_F(Connection, StartRegistersTheGameServicesOnce) {
    // A second start is refused and leaves the running instance alone. The lists below would show
    // any service registered twice.
    EXPECT_FALSE(ConnectionSys::Start());
    EXPECT_EQ(sys, GetConnectionSys());
    std::vector<std::string> names;
    // Walks the registered services in their linked order; the comparison fixes the order as well
    // as the names.
    for (auto* e = Zorv::TitleParameters::Get()->Registrar().ConnectTime().first; e != nullptr; e = e->next)
        names.push_back(e->Name());
    const std::vector<std::string> expected = {"Core Services (Chunk, Account, CindraUserManager)",
                                               "GameManager",
                                               "Communicator",
                                               "AchievementManager",
                                               "BlobService",
                                               "ContentService",
                                               "FeedbackService",
                                               "PresenceService",
                                               "RankingService",
                                               "HttpFileService"};
    EXPECT_EQ(expected, names);
    // The telemetry manager lives from the framework's creation on: it is
    // there before any login, so the machine's facts were logged at start.
    std::vector<std::string> initNames;
    for (auto* e = Zorv::TitleParameters::Get()->Registrar().InitTime().first; e != nullptr; e = e->next)
        initNames.push_back(e->Name());
    EXPECT_EQ(std::vector<std::string>{"TelemetryManager"}, initNames);
    Zorv::Framework* framework = Zorv::GetFramework();
    ASSERT_NE(framework, nullptr);
    ASSERT_NE(framework->Machine(), nullptr);
    EXPECT_NE(framework->Machine()->Hub()->GetTelemetryManager(), nullptr);
    const Zorv::GameManagerParameters& gm = Zorv::TitleParameters::Get()->GameManager();
    EXPECT_EQ(1042, gm.gameListenPort);
    EXPECT_EQ(64, gm.queueIncomingLength);
    EXPECT_EQ(20, gm.gameBase.maxCount);
    EXPECT_EQ(2, gm.player.maxCount);
    EXPECT_EQ(64, gm.player.maxValueLength);
    EXPECT_EQ(kOfflineAwardRows, Zorv::TitleParameters::Get()->Achievements().GetOfflineAwardCount());
}

TEST_F(Connection, LoginLogoutAndTheHooksInOrder) {
    EXPECT_FALSE(IsOnlineLoggedIn());
    ASSERT_NO_FATAL_FAILURE(LogIn());
    EXPECT_TRUE(IsOnlineLoggedIn());
    EXPECT_FALSE(IsOnlineLoginInProgress());
    EXPECT_EQ((std::vector<std::string>{"progress", "complete"}), events.events);
    // 7 is the number of the logged-in state, so the controller had already changed state when the
    // hook ran.
    EXPECT_EQ((std::vector<std::string>{"in 7"}), hookCalls) << "the hook runs before the listener hears";
    const auto login = service.ReceivedNamed("Login");
    ASSERT_FALSE(login.empty());
    // The buddy entries ask the login's game manager who plays in its game.
    Zorv::ServiceHubImpl* hub = Zorv::GetFramework()->Machine()->Hub();
    ASSERT_NE(nullptr, hub->GetGameManager());
    ASSERT_NE(nullptr, hub->GetCindraUserManager());
    EXPECT_NE(nullptr, hub->GetCindraUserManager()->GetGamePlayerQuery());

    // The framework alone decides: 7 without its logged-in state is not in.
    sys->SetState(ConnectionSys::kLoggedInOther);
    EXPECT_TRUE(IsOnlineLoggedIn());
    // The state is put back before the logout, which has to start from an ordinary logged-in
    // controller.
    sys->SetState(ConnectionSys::kLoggedIn);

    sys->Logout();
    // The logged-out hook runs inside Logout, before anything is pumped. The logout itself is only
    // requested at this point; the final state comes later, with the service's part done during
    // the pump.
    ASSERT_EQ(1u + 1u, hookCalls.size());
    EXPECT_EQ("out 5", hookCalls[1]) << "the hook runs while the framework is still connected";
    EXPECT_EQ(ConnectionSys::kLogoutRequested, sys->GetState());
    ASSERT_TRUE(svctest::PumpUntil([&] { return sys->GetState() == ConnectionSys::kLoggedOut; }));
    EXPECT_FALSE(IsOnlineLoggedIn());
}

// A login to be remembered asks the service for a token and keeps the one
// it brings; a login with the token sends it in place of the name and
// password; a refusal by the service is told apart from a failed
// connection.
TEST_F(Connection, ARememberedLoginsTokenAndItsRefusal) {
    service.Answer("Login", "TXN=Login\nlkey=KEY\ndisplayName=Racer\nuserId=5000000001\n"
                            "encryptedLoginInfo=TOKEN-1\n");
    // Runs one login to either outcome, so a refused one ends the wait as well as a completed one.
    // The events are cleared first, because a "progress" left from the last login would trigger
    // the credentials too early.
    auto logIn = [&](const std::function<void()>& credentials) {
        events.events.clear();
        sys->Login();
        bool answered = false;
        return svctest::PumpUntil([&] {
            if (!answered && !events.events.empty() && events.events.back() == "progress") {
                answered = true;
                credentials();
            }
            const std::string last = events.events.empty() ? "" : events.events.back();
            return last == "complete" || last.rfind("failed", 0) == 0;
        });
    };
    ASSERT_TRUE(logIn([&] { sys->LoginWithAccount("racer", "pass word", true); })) << log.Text();
    EXPECT_EQ("complete", events.events.back());
    EXPECT_STREQ("TOKEN-1", sys->LoginToken());
    // The third argument of the login call is what puts this field into the request; without the
    // wish to be remembered the fixture's other logins leave it at its default.
    EXPECT_EQ("1", service.ReceivedNamed("Login").back().Get("returnEncryptedInfo"));
    sys->Logout();
    ASSERT_TRUE(svctest::PumpUntil([&] { return sys->GetState() == ConnectionSys::kLoggedOut; }));
    EXPECT_STREQ("", sys->LoginToken()) << "until the next login";

    // The service no longer takes the token.
    service.Answer("Login", "TXN=Login\n", 122);
    // Code 122 gives the general result 2 for a login, although the account table maps the same
    // number to 26. The result code alone does not show a refusal, which is why there is a
    // separate query for it.
    ASSERT_TRUE(logIn([&] { sys->LoginWithToken("TOKEN-1"); })) << log.Text();
    const svctest::Message byToken = service.ReceivedNamed("Login").back();
    EXPECT_EQ("TOKEN-1", byToken.Get("encryptedInfo"));
    EXPECT_FALSE(byToken.Has("password"));
    EXPECT_FALSE(byToken.Has("name"));
    EXPECT_EQ("failed 2", events.events.back());
    EXPECT_TRUE(sys->LoginRefused());
    // A login the connection fails is not refused.
    sys->LoginWithToken("TOKEN-0");
    // The previous login was refused, so the false that follows also shows that the mark does not
    // carry over to the next attempt. The error is handed in directly, with no server involved.
    sys->OnNetworkError(-201);
    EXPECT_FALSE(sys->LoginRefused());
}

// A blank row in the game's offline awards fails the achievement manager's
// start; every login then fails with it, however quickly the messenger and
// the achievement loading would have come up.
TEST_F(Connection, ABlankOfflineAwardFailsTheLogin) {
    // The controller has already started with complete rows. Blanking one now still takes effect,
    // so the rows are read again when a login starts.
    OfflineAwardRows()[3] = Zorv::OfflineAward{};
    // The second round shows that the failure is not a one-time event: the same two events come
    // again, and the logged-in hook stays silent both times.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        events.events.clear();
        sys->Login();
        bool answered = false;
        ASSERT_TRUE(svctest::PumpUntil([&] {
            if (!answered && !events.events.empty() && events.events.back() == "progress") {
                answered = true;
                sys->LoginWithAccount("racer", "pass word");
            }
            const std::string last = events.events.empty() ? "" : events.events.back();
            return last == "complete" || last.rfind("failed", 0) == 0;
        })) << log.Text();
        EXPECT_EQ((std::vector<std::string>{"progress", "failed 2"}), events.events);
        EXPECT_TRUE(hookCalls.empty());
        // The next attempt may begin only once the framework is back at state 0, fully
        // disconnected.
        ASSERT_TRUE(svctest::PumpUntil([&] { return Zorv::GetFramework()->GetState() == 0; }));
    }
    EXPECT_TRUE(service.ReceivedNamed("GetAchievementGroupDefinitions").empty()) << "nothing loaded";
    // The server reads on a thread of its own: the farewell may still be on its way.
    ASSERT_TRUE(FramedServer::WaitFor([&] { return !service.ReceivedNamed("Goodbye").empty(); }, 5000));
    const auto goodbye = service.ReceivedNamed("Goodbye");
    // The reason for leaving is sent to the service too: the text of the last farewell carries the
    // error code.
    EXPECT_NE(std::string::npos, goodbye.back().Get("message").find("ErrCode=-720"));
}

TEST_F(Connection, LoginFlagsFollowTheAdministratorCheck) {
    for (bool isAdministrator : {false, true}) {
        administrator.administrator = isAdministrator;
        sys->Login();
        // The parameters are filled in during Login itself, so they can be read without pumping.
        const Zorv::LoginParameters* p = Zorv::GetFramework()->GetLoginParameters();
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(1, p->flags[0]);
        // This flag is the reverse of the check: 1 for an ordinary user and 0 for an
        // administrator.
        EXPECT_EQ(isAdministrator ? 0 : 1, p->flags[2]);
        EXPECT_EQ(2, p->kind);
        EXPECT_STREQ("en_US", p->locale);
        // Breaks the login off through the framework and waits for state 0, so that the second
        // round starts from a closed connection.
        Zorv::GetFramework()->Disconnect(5, "");
        svctest::PumpUntil([&] { return Zorv::GetFramework()->GetState() == 0; });
    }
}

TEST_F(Connection, LossWhileLoggedInIsReportedOneFrameLater) {
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ActiveGame race;
    // A loss counts as one in a race here with a live peer game registered and the online mode
    // set. The server-drop test below sets up neither and expects false.
    race.SetPeerGameLive(true);
    SetActiveGame(&race);
    SetGameModeFlags(kGameMode_Online);
    hookCalls.clear();

    // Called directly in place of a real drop. Code -208 gives 36 because the user is logged in;
    // before login the same code would give 3.
    sys->OnServerDisconnect(-208);
    EXPECT_EQ(ConnectionSys::kConnectionLost, sys->GetState());
    EXPECT_TRUE(sys->LostInRace());
    EXPECT_EQ(36, sys->GetResultCode());
    EXPECT_TRUE(IsDisconnectedGameMode());
    EXPECT_TRUE(hookCalls.empty()) << "not at once";
    EXPECT_EQ((std::vector<std::string>{"progress", "complete"}), events.events) << "no failed login";

    // What the per-frame update does with the lost state: the logged-out hook,
    // then the screen in front hears it.
    const ConnectionSys::Hook before = SetOnlineLostReport(
        [] { gHookCalls->push_back("lost " + std::to_string(GetConnectionSys()->GetState())); });
    // Does by hand what the next frame would do, so the test can look at the moment between the
    // loss and its report.
    sys->SetState(ConnectionSys::kReportingLoss);
    sys->StateReport();
    // The former report is put back before the assertions, since a failing ASSERT leaves the test
    // at once.
    SetOnlineLostReport(before);
    // The first entry comes from the logged-out hook and the second from the loss report, with the
    // controller's state number at that moment.
    ASSERT_EQ(2u, hookCalls.size());
    EXPECT_EQ("lost 11", hookCalls[1]);
}

TEST_F(Connection, ServerDropIsReportedOnTheFrameAfterTheLoss) {
    ASSERT_NO_FATAL_FAILURE(LogIn());
    hookCalls.clear();
    service.DropConnection();
    ASSERT_TRUE(svctest::PumpUntil([&] {
        UpdateOnline();
        // Holds on every pass: a hook call may be seen only once the controller is in its
        // reporting state, never while it still counts as logged in.
        EXPECT_TRUE(hookCalls.empty() || sys->GetState() == ConnectionSys::kReportingLoss);
        return sys->GetState() != ConnectionSys::kLoggedIn;
    })) << log.Text();
    // The loss arrives inside the pump; the same update reports it after it.
    EXPECT_EQ(ConnectionSys::kReportingLoss, sys->GetState());
    EXPECT_EQ(1u, hookCalls.size());
    EXPECT_FALSE(sys->LostInRace());
    EXPECT_FALSE(IsOnlineLoggedIn());
}

TEST_F(Connection, ReminderAnswers) {
    ASSERT_NO_FATAL_FAILURE(LogIn());
    // Handles three of the events; the others fall to what the base listener does with them.
    struct Reminders final : ConnectionSysLoginEventListener {
        std::vector<std::string> events;
        void OnAccountNameReminderSent() override { events.push_back("name sent"); }
        void OnPasswordReminderSent() override { events.push_back("password sent"); }
        void OnLoginFailed(int32_t code) override { events.push_back("failed " + std::to_string(code)); }
    } reminders;
    ASSERT_TRUE(ReplaceLoginEventListener(&reminders));
    service.Answer("SendAccountName", "TXN=SendAccountName\n");
    service.Answer("SendPassword", "TXN=SendPassword\n", 101);
    sys->RequestAccountNameReminder("racer@example.org");
    ASSERT_TRUE(svctest::PumpUntil([&] { return reminders.events.size() == 1; })) << log.Text();
    sys->SetState(ConnectionSys::kLoginFailed); // a reminder asked for before login
    sys->RequestPasswordReminder("racer");
    ASSERT_TRUE(svctest::PumpUntil([&] { return reminders.events.size() == 2; })) << log.Text();
    // Code 101 for a reminder gives 35, not the 20 the account table gives for the same number.
    EXPECT_EQ((std::vector<std::string>{"name sent", "failed 35"}), reminders.events);
    EXPECT_EQ("racer@example.org", service.ReceivedNamed("SendAccountName")[0].Get("email"));
    // The local listener is about to go out of scope, so the fixture's own takes the slot again.
    // That also lets the teardown clear it, which works only for the listener that is registered.
    ReplaceLoginEventListener(&events);
}

TEST_F(Connection, FailuresBeforeLoginReachTheListener) {
    sys->Login();
    sys->OnNetworkError(-261);
    EXPECT_EQ(ConnectionSys::kLoginFailed, sys->GetState());
    // The same -261 as above, but as a lost connection: the connect table gave 7 and the
    // connection table gives 2.
    sys->OnServerDisconnect(-261);
    Zorv::FieldError password = {"Account.Password", 3};
    sys->OnLoginError(21, 1, &password);
    sys->OnLoginError(21, 0, nullptr); // keeps 14 and still fails
    // Code 120 does not count as a failed login; it is passed on as an account that needs
    // attention.
    sys->OnAccountError(120, 0, nullptr);
    sys->OnAccountError(105, 0, nullptr);
    // A refused account names its fields: the first known one decides, as
    // for a login; none known is the general refusal.
    Zorv::FieldError name[2] = {{"Account.ScreenName", 2}, {"Account.Password", 1}};
    sys->OnAccountError(21, 2, name);
    Zorv::FieldError unknown = {"Account.Nickname", 2};
    sys->OnAccountError(21, 1, &unknown);
    sys->OnAccountError(21, 0, nullptr);
    EXPECT_EQ((std::vector<std::string>{"failed 7", "failed 2", "failed 14", "failed 14", "attention",
                                        "failed 23", "failed 13", "failed 20", "failed 20"}),
              events.events);
    EXPECT_TRUE(hookCalls.empty());
}

TEST_F(Connection, PersonaListsAndTermsNotices) {
    Zorv::NameList none, eleven, two;
    for (int i = 0; i < 11; ++i)
        eleven.AddName(("name" + std::to_string(i)).c_str());
    two.AddName("first");
    two.AddName(std::string(40, 'x').c_str());
    // Neither an empty list nor one of eleven names reaches the listener, and no failure is
    // reported in their place.
    sys->OnPersonaList(&none);
    sys->OnPersonaList(&eleven);
    EXPECT_TRUE(events.events.empty());
    sys->OnPersonaNameSuggestions(&two, nullptr);
    ASSERT_EQ((std::vector<std::string>{"personas 2"}), events.events);
    EXPECT_EQ("first", events.personas[0]);
    // The name of 40 characters arrives cut to 31.
    EXPECT_EQ(std::string(31, 'x'), events.personas[1]);
    // The free names for a taken account name reach the name-taken screen
    // the same way.
    events.events.clear();
    sys->OnAccountNameSuggestions(&two, nullptr);
    sys->OnAccountNameSuggestions(&eleven, nullptr);
    EXPECT_EQ((std::vector<std::string>{"personas 2"}), events.events);

    events.events.clear();
    sys->Login(); // clears the terms flag
    // The first form after a login shows its terms as the ones to accept. It also sets the flag,
    // so the second is passed on as later terms.
    sys->OnAccountFormReady("T1", nullptr);
    sys->OnAccountFormReady("T2", nullptr);
    EXPECT_EQ((std::vector<std::string>{"terms T1", "later T2"}), events.events);
}

// Set works only on an empty slot, Replace only on a taken one, and Clear only for the listener
// that holds it. The test ends with the slot empty, which the fixture's set-up depends on.
TEST(ConnectionSysListeners, OneLoginListenerAtATime) {
    LoginEvents a, b;
    EXPECT_FALSE(ReplaceLoginEventListener(&a));
    EXPECT_TRUE(SetLoginEventListener(&a));
    EXPECT_FALSE(SetLoginEventListener(&b));
    EXPECT_FALSE(ClearLoginEventListener(&b));
    EXPECT_TRUE(ReplaceLoginEventListener(&b));
    EXPECT_TRUE(ClearLoginEventListener(&b));
    EXPECT_EQ(nullptr, GetLoginEventListener());
}

} // namespace
