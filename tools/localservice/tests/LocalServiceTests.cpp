// The local service program, started as its own process: its help text, a
// start, the real service layer logging in to it over SSL 3.0, its other
// ports, and a clean stop on a signal.
#include "gameplay/OnlineRaceMessages.h"
#include "net/socket/Socket.h"
#include "online/matchmaking/GameManagerEntry.h"
#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/playnow/PlayNowHubPort.h"
#include "online/matchmaking/playnow/PlayNowManager.h"
#include "online/play/OnlinePeerMessages.h"
#include "online/play/OnlineRankingTransactions.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/stats/RVarRanker.h"
#include "online/service/AchievementService.h"
#include "online/service/BlobServices.h"
#include "online/service/CindraUserManager.h"
#include "online/service/Deployment.h"
#include "online/service/FsysService.h"
#include "online/service/Helpers.h"
#include "online/service/HttpFileService.h"
#include "online/service/PlayNowService.h"
#include "online/service/PresenceRanking.h"
#include "online/service/ServiceEntries.h"
#include "online/service/ServiceHub.h"
#include "online/service/ServiceRegistrar.h"
#include "online/service/SystemServices.h"
#include "online/service/Telemetry.h"
#include "online/service/TitleParameters.h"
#include "online/service/TransactionManager.h"
#include "online/service/framework/AccountDetails.h"
#include "online/service/framework/Framework.h"
#include "online/service/messenger/Communicator.h"
#include "online/service/telemetry/TelemetryClient.h"
#include "online/service/telemetry/TelemetryManager.h"
#include "online/service/tests/support/LogCapture.h"
#include "online/service/tests/support/ServiceTestServer.h"
#include "online/service/tests/support/StandInEntries.h"
#include "platform/settings/FileSettingsStore.h"
#include "tools/localservice/AccountRequests.h"
#include "tools/localservice/Accounts.h"
#include "tools/localservice/Body.h"
#include "tools/localservice/LocalService.h"
#include "tools/localservice/tests/LobbyLine.h"
#include "tools/localservice/tests/LocalServiceProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using localservicetest::MakeFolder;
using localservicetest::Program;
using svctest::PumpUntil;

// The tests also search the log and the program's output for this text, so it has to be something
// that would not turn up there by chance.
constexpr const char* kPassword = "correct horse 7";

using svctest::StandInEntry;

// Notes what the framework reports as short texts in the order of arrival, so a test can wait on
// events.back() and compare it. The encrypted login info starts as "(none)", which tells a login
// without a result apart from one that brought an empty text.
struct Listener final : Zorv::ConnectionListener {
    std::vector<std::string> events;
    bool credentialsAsked = false;
    std::string encrypted = "(none)";
    void OnLoginComplete(const Zorv::LoginResult* result) override {
        events.push_back("complete");
        if (result != nullptr) encrypted = result->encryptedLoginInfo;
    }
    void OnCredentialsRequired() override {
        // Stays set once the credentials have been asked for, which is why the tests pair it with
        // a flag of their own to answer a single time.
        credentialsAsked = true;
        events.push_back("credentials");
    }
    void OnServerDisconnect(int32_t code) override { events.push_back("server " + std::to_string(code)); }
    void OnNetworkError(int32_t code) override { events.push_back("network " + std::to_string(code)); }
    void OnLoginError(int32_t code, int32_t, const Zorv::FieldError*) override {
        events.push_back("login error " + std::to_string(code));
    }
    void OnDisconnected() override { events.push_back("disconnected"); }
    std::vector<std::string> personas;
    void OnPersonaList(const Zorv::NameList* list) override {
        // A null list leaves the names empty, but the event is noted all the same.
        personas.clear();
        for (int32_t i = 0; list != nullptr && i < list->Count(); ++i)
            personas.push_back(list->Name(i));
        events.push_back("personas");
    }
};

// A plain TCP exchange with one of the service's ports.
std::string Exchange(uint16_t port, const std::string& bytes, size_t want, int timeoutMs = 20000) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(0x7F000001);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        // An empty answer therefore means either that the port refused the connection or that
        // nothing came back.
        return "";
    }
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Ends when want bytes are in, when the peer closes or when the time is up. A caller that
    // knows the answer's length passes it; one that wants everything up to the close passes a size
    // no answer reaches, such as 1u << 20.
    while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of 50 ms, so that the deadline is looked at again even when the peer
        // stays silent.
        if (::poll(&p, 1, 50) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, size_t(n));
    }
    ::close(fd);
    return got;
}

// Gives each test a service process of its own, with a fresh data folder and a fresh settings
// folder. The program writes its addresses to settings.ini in the settings folder, and the tests'
// clients read them back from there; the ports a test needs directly come from the program's
// output through Value.
class LocalServiceProgram : public ::testing::Test {
protected:
    void SetUp() override {
        data = MakeFolder();
        settings = MakeFolder();
        ASSERT_FALSE(data.empty());
        ASSERT_FALSE(settings.empty());
        // The account ids lie a hundred apart because personas have ids too: the racer's second
        // persona is expected at 5000000003, two past the account's own 5000000001, and must not
        // run into the next account at 5000000101.
        std::ofstream accounts(data + "/accounts.txt");
        accounts << "# test accounts\n"
                 << localservice::AccountLine("racer", "s4lt", kPassword, 5000000001ull, "Racer",
                                              {"RacerOne", "RacerTwo"})
                 << localservice::AccountLine("other", "pepper", "another pass", 5000000101ull, "Other", {})
                 << localservice::AccountLine("third", "cumin", "third pass", 5000000201ull, "Third", {});
        accounts.close();
        // FirstLap needs a "laps" statistic of at least 1 and BigTotal a "total" of at least 15,
        // so an evaluation can award them. Drifter names no statistic and is awarded by an
        // explicit request in the tests.
        std::ofstream(data + "/achievements.txt")
            << "# groups and achievements\n"
               "group racing icon=cup\n"
               "group style\n"
               "achievement FirstLap racing 1 stat=laps min=1\n"
               "achievement BigTotal racing 2 stat=total min=15 icon=star\n"
               "achievement Drifter style 1\n";
        std::filesystem::create_directories(data + "/http/news");
        std::ofstream(data + "/http/news/today.txt") << "fresh news\n";
        // No port is asked for here. The tests must look up the ports instead of assuming fixed
        // numbers.
        std::vector<std::string> arguments = {"--data", data, "--settings", settings};
        if (pingSites) arguments.push_back("--ping-sites");
        ASSERT_TRUE(program.Spawn(arguments));
        // Value searches just the output read so far, so the tests depend on the port lines having
        // been printed by the time this line is seen.
        ASSERT_TRUE(program.WaitForLine("ready", 60000)) << program.Output();
    }
    void TearDown() override {
        // The overloads with an error code do not throw, so a file that cannot be removed does not
        // fail the test. The program itself is a member and is killed by its destructor, after
        // this.
        std::error_code ec;
        std::filesystem::remove_all(data, ec);
        std::filesystem::remove_all(settings, ec);
    }

    // The race host logged in as the other account (with its password file
    // written), with the further arguments, up and hosting its game.
    void StartRaceHost(Program& host, std::vector<std::string> more) {
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // the host is started.
        std::ofstream(data + "/host-password") << "another pass\n";
        std::vector<std::string> arguments = {
            "--race-host",     "--settings",           settings, "--account", "other",
            "--password-file", data + "/host-password"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        // A fatal assertion in a helper returns from the helper alone; a caller has to wrap the
        // call in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(host.Spawn(arguments));
        // 100 is the number a fresh service gives its first game. The tests that join by number
        // rely on no other game having been made before.
        ASSERT_TRUE(host.WaitForLine("hosting 100", 60000)) << host.Output();
    }

    std::string data, settings;
    Program program;
    // Read while SetUp builds the arguments, so it has to be set before the base SetUp runs;
    // setting it in a test body would come too late.
    bool pingSites = false;
};

// A service that names its loopback ping sites.
class LocalServiceWithPingSites : public LocalServiceProgram {
protected:
    void SetUp() override {
        pingSites = true;
        LocalServiceProgram::SetUp();
    }
};

TEST(LocalServiceHelp, PrintsItsOptions) {
    Program help;
    ASSERT_TRUE(help.Spawn({"--help"}));
    // Wait collects the output after the program has ended, so Output would still be empty before
    // this call, and the help text has to fit into the pipe's buffer.
    const int status = help.Wait(60000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
    for (const char* option : {"--data", "--settings", "--service-port", "--lobby-port", "--messenger-port",
                               "--http-port", "--telemetry-port", "SIGTERM"})
        EXPECT_NE(std::string::npos, help.Output().find(option)) << option;

    Program bad;
    // One value past the range of a port, which ends at 65535, has to be refused with exit status
    // 2 instead of being cut to 16 bits.
    ASSERT_TRUE(bad.Spawn({"--service-port", "70000"}));
    const int badStatus = bad.Wait(60000);
    ASSERT_TRUE(WIFEXITED(badStatus));
    EXPECT_EQ(2, WEXITSTATUS(badStatus));
}

// Follows one client through a whole session: a refused password, a good one, the lobby and
// messenger connections, two requests, and the logout. The inner scope ends the client's service
// layer before the service itself is stopped, so that the stop is tested on a service with no
// client left.
TEST_F(LocalServiceProgram, RealClientLogsInAndTheServiceStopsCleanly) {
    const int servicePort = program.Value("service");
    ASSERT_GT(servicePort, 0);
    ASSERT_GT(program.Value("lobby"), 0);
    ASSERT_GT(program.Value("messenger"), 0);

    // The deployment values the game reads.
    platform::settings::FileSettingsStore store(settings + "/settings.ini");
    const Zorv::ServiceDeployment deployment = Zorv::ReadServiceDeployment(store);
    EXPECT_EQ("127.0.0.1", deployment.host);
    EXPECT_EQ(servicePort, deployment.port);
    // Asserted rather than expected, because without this value in the settings the login that
    // follows would have nothing to go by.
    ASSERT_EQ(1, deployment.authorities);
    EXPECT_EQ("http://127.0.0.1:" + std::to_string(program.Value("http")) + "/news/",
              deployment.editorialBase);

    {
        svctest::LogCapture log;
        Zorv::TitleParameters* t = Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
        t->Server().SetServiceHostOverride(deployment.host.c_str(), deployment.port);
        t->Registrar().RegisterConnectTime(Zorv::New<StandInEntry>(false));
        t->Registrar().RegisterConnectTime(Zorv::CreateServiceEntry("Communicator"));
        // The service host and the registrar entries are set before Init, and the framework is
        // fetched after it; the other tests keep to the same order.
        ASSERT_EQ(0, Zorv::Init(t));
        Zorv::Framework* framework = Zorv::GetFramework();
        Listener listener;
        framework->AddConnectionListener(&listener);

        // A wrong password first: refused, the framework asks again.
        Zorv::LoginParameters parameters("en_US", 2, 0);
        // With this flag the account plays as its own persona and the login goes straight on to
        // "complete". Without it the service answers with a list of personas to choose from.
        parameters.flags[Zorv::LoginParameters::kAccountIsPersona] = 1;
        framework->Login(parameters);
        // credentialsAsked stays true across the pumps, so without this mark the wrong password
        // would be sent again on each round.
        int answered = 0;
        ASSERT_TRUE(PumpUntil(
            [&] {
                if (listener.credentialsAsked && answered == 0) {
                    answered = 1;
                    framework->LoginWithCredentials("racer", "wrong password", true);
                }
                // The prefix is tested here and the code afterwards, so a login refused for
                // another reason ends the wait at once and shows its code.
                return !listener.events.empty() && listener.events.back().rfind("login error", 0) == 0;
            },
            60000))
            << log.Text();
        EXPECT_EQ("login error " + std::to_string(localservice::kErrorWrongPassword), listener.events.back());

        // No second Login call is made: the framework is still in the login that was refused and
        // takes new credentials for it.
        framework->LoginWithCredentials("racer", kPassword, true);
        ASSERT_TRUE(PumpUntil(
            [&] {
                // The state alone is not enough, as the test goes on to read what OnLoginComplete
                // stored in the listener.
                return framework->GetState() == Zorv::kPublicLoggedIn && listener.events.back() == "complete";
            },
            60000))
            << log.Text();
        Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
        EXPECT_EQ(Zorv::kStatusGreeted, hub->Status(Zorv::HubConnection::Service)->Get());
        // These two connections can come up after the login has completed, so they are waited for
        // instead of being checked at once.
        ASSERT_TRUE(PumpUntil(
            [&] {
                return hub->Status(Zorv::HubConnection::Lobby)->Get() == Zorv::kStatusConnected &&
                       hub->Status(Zorv::HubConnection::Messenger)->Get() == Zorv::kStatusConnected;
            },
            60000));
        const Zorv::User* user = hub->GetCindraUserManager()->GetUser();
        ASSERT_NE(nullptr, user);
        EXPECT_EQ(5000000001ull, user->id);
        EXPECT_STREQ("Racer", user->name);
        EXPECT_STREQ("local", hub->GetDomainPartition()->domain);

        // Feedback is recorded with its sender; the content service has nothing.
        char a[256], b[256];
        // The packets write into these buffers, so a and b have to live as long as the packets and
        // be large enough for the whole request and answer.
        Zorv::Packet request(a, sizeof a), response(b, sizeof b);
        request.kind = svctest::Kind("fdbk");
        request.SetString("TXN", "SendFeedback");
        request.SetString("text", "the brakes squeal");
        hub->Manager(Zorv::HubConnection::Service)->SendBlocking(request, response, 30000);
        EXPECT_EQ(0, response.error);
        std::ifstream feedback(data + "/feedback.txt");
        const std::string recorded((std::istreambuf_iterator<char>(feedback)),
                                   std::istreambuf_iterator<char>());
        // The number counts the records and the name is the account of the connection, not
        // something the request said. The text is compared whole, so an extra field in the record
        // would show.
        EXPECT_EQ("# 1 from racer\ntext=\"the brakes squeal\"\n", recorded);

        // The same two buffers are used again, so request and response must not be read from here
        // on.
        Zorv::Packet content(a, sizeof a), none(b, sizeof b);
        content.kind = svctest::Kind("fcms");
        content.SetString("TXN", "GetAvailableContent");
        hub->Manager(Zorv::HubConnection::Service)->SendBlocking(content, none, 30000);
        EXPECT_EQ(localservice::kErrorNothingAvailable, none.error);

        // Copied, because it is searched for in the log after the framework has been shut down.
        const std::string sessionKey = framework->GetSessionKey();
        EXPECT_EQ(32u, sessionKey.size()) << "the service's session key";
        EXPECT_EQ(64u, listener.encrypted.size()) << "the encrypted login info";
        framework->Disconnect(5, "");
        // The listener has to stay registered until this last event; it is removed before Shutdown
        // and before it goes out of scope.
        ASSERT_TRUE(PumpUntil([&] { return listener.events.back() == "disconnected"; }, 60000));
        framework->RemoveConnectionListener(&listener);
        Zorv::Shutdown();

        // The whole run's debug output holds no password, key or login info.
        EXPECT_TRUE(log.Contains("password=***")) << "debug output was on";
        // The two masked fields prove that the log recorded these packets at all. Without them,
        // the absence of the secrets below would prove nothing.
        EXPECT_TRUE(log.Contains("lkey=***"));
        for (const std::string& secret :
             {std::string(kPassword), std::string("wrong password"), sessionKey, listener.encrypted})
            EXPECT_FALSE(log.Contains(secret)) << secret;
    }

    // A zero exit status and the line "stopped" together show that the signal was handled: a
    // process killed by SIGTERM would fail WIFEXITED.
    const int status = program.Stop(SIGTERM, 60000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_NE(std::string::npos, program.Output().find("stopped\n"));
    EXPECT_EQ(std::string::npos, program.Output().find(kPassword)) << "the service never logs a password";
}

// A login gets a telemetry token naming the service's telemetry port; the
// login's events are uploaded there and recorded under the account, and a
// connection that names no handed-out key is closed unanswered.
TEST_F(LocalServiceProgram, ALoginsTelemetryTokenLeadsItsEventsToTheTelemetryPort) {
    const int telemetryPort = program.Value("telemetry");
    ASSERT_GT(telemetryPort, 0);
    platform::settings::FileSettingsStore store(settings + "/settings.ini");
    const Zorv::ServiceDeployment deployment = Zorv::ReadServiceDeployment(store);
    // Opens the file anew on each call, since the service adds to it while the test runs; a file
    // that does not exist yet reads as empty text.
    const auto recorded = [&] {
        std::ifstream in(data + "/telemetry.txt");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    {
        svctest::LogCapture log;
        Zorv::TitleParameters* t = Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
        t->Server().SetServiceHostOverride(deployment.host.c_str(), deployment.port);
        t->Registrar().RegisterConnectTime(Zorv::New<StandInEntry>(false));
        t->Registrar().RegisterInitTime(Zorv::CreateServiceEntry("TelemetryManager"));
        ASSERT_EQ(0, Zorv::Init(t));
        Zorv::Framework* framework = Zorv::GetFramework();
        Listener listener;
        framework->AddConnectionListener(&listener);
        Zorv::LoginParameters parameters("en_US", 2, 0);
        parameters.flags[Zorv::LoginParameters::kAccountIsPersona] = 1;
        framework->Login(parameters);
        // Keeps the credentials from being sent more than once while the pump goes round.
        bool answered = false;
        ASSERT_TRUE(PumpUntil(
            [&] {
                if (listener.credentialsAsked && !answered) {
                    answered = true;
                    framework->LoginWithCredentials("racer", kPassword, true);
                }
                return framework->GetState() == Zorv::kPublicLoggedIn;
            },
            60000))
            << log.Text();
        auto* manager =
            static_cast<Zorv::TelemetryManagerImpl*>(Zorv::GetServiceHub()->GetTelemetryManager());
        ASSERT_NE(nullptr, manager);
        // Waits for any outcome and not for the good one, so that a refused token fails the next
        // line with its status instead of running out the minute.
        ASSERT_TRUE(
            PumpUntil([&] { return manager->LoginStatus() != Zorv::TelemetryManagerImpl::kStarted; }, 60000));
        EXPECT_EQ(Zorv::TelemetryManagerImpl::kTokenAccepted, manager->LoginStatus()) << log.Text();
        EXPECT_EQ(Zorv::TelemetryManagerImpl::kCountryEnabled, manager->GetCountryClass());

        // Sent at once rather than after the usual interval.
        TelemetryControl(manager->Client(), uint32_t(NetCode("time")), 0, nullptr);
        EXPECT_EQ(0,
                  Zorv::TelemetryLogText(uint32_t(NetCode("LAPS")), uint32_t(NetCode("BEST")), "lap time!"));
        // A line is the account and then the event's three parts. The text "lap time!" is logged
        // and comes back as "lap_time_": the space and the exclamation mark have each become an
        // underscore.
        const std::vector<std::string> expected = {"racer HDWR/OPSY/unknown", "racer HDWR/CNTR/US",
                                                   "racer HDWR/LOCL/en_US", "racer LAPS/BEST/lap_time_"};
        // The lines are looked for one by one in the whole file, so neither their order nor the
        // number of uploads they arrive in matters. The line break added to each keeps a longer
        // text from passing for an expected one.
        EXPECT_TRUE(PumpUntil(
            [&] {
                const std::string text = recorded();
                return std::all_of(expected.begin(), expected.end(), [&](const std::string& line) {
                    return text.find(line + "\n") != text.npos;
                });
            },
            60000))
            << recorded();
        // The amount of free space differs between machines, so only the start of the line is
        // compared.
        EXPECT_NE(std::string::npos, recorded().find("racer HDWR/HDSP/"))
            << "free space of the documents folder";
        framework->Disconnect(5, "");
        ASSERT_TRUE(PumpUntil([&] { return listener.events.back() == "disconnected"; }, 60000));
        framework->RemoveConnectionListener(&listener);
        Zorv::Shutdown();
        EXPECT_TRUE(log.Contains("telemetryToken=***")) << "the token is never logged";
    }

    // A key the service never handed out: the greeting, then the close.
    using localservice::Frame;
    // Taken after the logout and compared at the end, so a single byte recorded for the unknown
    // key would show.
    const std::string before = recorded();
    const std::string forged = localservice::EncodeFrame(
        Frame{localservice::KindOf("&lgr"), 0, "AUTH=\"0123\"\nSTR=\"0/-/HACK/EVNT/x\"\n"});
    // Asks for more than will ever come, so the call returns everything up to the service's close.
    const std::string got = Exchange(uint16_t(telemetryPort), forged, 1u << 20);
    std::vector<Frame> frames;
    // TakeFrames changes the text it is given, so it works on a copy.
    std::string rest = got;
    ASSERT_TRUE(localservice::TakeFrames(rest, frames));
    // One frame, the greeting, and nothing else: the event sent with the unknown key is not even
    // answered with an error.
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ("&beg", localservice::KindText(frames[0].kind));
    EXPECT_NE(std::string::npos, frames[0].body.find("IDENT=")) << frames[0].body;
    EXPECT_EQ(before, recorded());
}

// Checks the three plain ports without the service layer. An echo must return the exact bytes,
// header included, while the HTTP answers are compared by status line and body.
TEST_F(LocalServiceProgram, LobbyAndMessengerEchoPingAndHttpServesItsFolder) {
    using localservice::Frame;
    for (const char* port : {"lobby", "messenger"}) {
        const Frame ping{localservice::KindOf("PING"), 0, "TID=7\n"};
        const std::string bytes = localservice::EncodeFrame(ping);
        // The exact length is passed, because the connection may stay open after an echo and
        // waiting for its close could take the full 20 seconds.
        EXPECT_EQ(bytes, Exchange(uint16_t(program.Value(port)), bytes, bytes.size())) << port;
    }
    const uint16_t http = uint16_t(program.Value("http"));
    struct Case {
        const char* request;
        const char* status;
        const char* body;
    };
    // Besides the good path, the cases hold a path that climbs out of the folder to a file that
    // does exist, one with an empty segment, a folder in place of a file, a missing file, and a
    // method other than GET. The refusals must have an empty body.
    const Case cases[] = {
        {"GET /news/today.txt HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", "fresh news\n"},
        {"GET /news/../../accounts.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", ""},
        {"GET /news//today.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", ""},
        {"GET /news HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", ""},
        {"GET /missing.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", ""},
        {"POST /news/today.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", ""},
    };
    for (const Case& c : cases) {
        const std::string answer = Exchange(http, c.request, 1u << 20, 5000);
        // rfind with position 0 tests whether the answer begins with the status line and does not
        // search any further.
        EXPECT_EQ(0u, answer.rfind(c.status, 0)) << c.request << answer;
        const size_t body = answer.find("\r\n\r\n");
        ASSERT_NE(std::string::npos, body) << c.request;
        // The blank line that ends the headers is four bytes long, so the body starts at body + 4.
        EXPECT_EQ(c.body, answer.substr(body + 4)) << c.request;
    }
    // The other tests that stop the service send SIGTERM; SIGINT has to lead to the same zero exit
    // status.
    EXPECT_EQ(0, WEXITSTATUS(program.Stop(SIGINT, 60000)));
}

// ------------------------------------------------------------------ live

constexpr uint64_t kRacerId = 5000000001ull;
// These ids repeat the ones written to accounts.txt in SetUp, and the two places must be changed
// together.
constexpr uint64_t kOtherId = 5000000101ull;
constexpr uint64_t kThirdId = 5000000201ull;

// One process's service layer logged in to the local service, with the
// game's presence, ranking, blob and feedback services made by their
// registrar entries.
// Online play's login as the game's ranking requests read it.
class LoggedInGame final : public OnlineGame {
public:
    bool IsOnlineLoggedIn() override { return true; }
};

// Counts both outcomes, so that a wait for either one ends at once on a failure instead of running
// out its time.
struct Ranked final : IRVarRankListener {
    void OnRanked(RVarRanker*) override { ++ranked; }
    void OnRankFailed(RVarRanker*, int) override { ++failed; }
    int ranked = 0, failed = 0;
};

// The service layer is one per process, reached through Init, GetFramework and Shutdown, so there
// can be one logged-in client at a time; a second player needs a process of its own. The framework
// keeps a pointer to listener_, so LogOut has to be called before a client that logged in is
// destroyed.
class Client {
public:
    // With the game's own entry the login makes the play-now and game
    // managers (the router is not asked to open the game port); else a
    // stand-in game manager only opens the lobby connection.
    // With a token, the login goes with it in place of the name and password.
    bool LogIn(const Zorv::ServiceDeployment& deployment, const char* name, const char* password,
               bool gameManagers = false, const char* token = nullptr) {
        Zorv::TitleParameters* t = Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
        t->Server().SetServiceHostOverride(deployment.host.c_str(), deployment.port);
        t->GameManager().upnpOff = true;
        t->Registrar().RegisterConnectTime(gameManagers ? Zorv::CreateGameManagerEntry()
                                                        : Zorv::New<StandInEntry>(false));
        t->Registrar().RegisterConnectTime(Zorv::CreateServiceEntry("Communicator"));
        for (const char* entry :
             {"AchievementManager", "BlobService", "FeedbackService", "PresenceService", "RankingService"})
            t->Registrar().RegisterConnectTime(Zorv::CreateServiceEntry(entry));
        // framework_ is still null on this path, so a later LogOut does nothing.
        if (Zorv::Init(t) != 0) return false;
        framework_ = Zorv::GetFramework();
        framework_->AddConnectionListener(&listener_);
        Zorv::LoginParameters parameters("en_US", 2, 0);
        parameters.flags[Zorv::LoginParameters::kAccountIsPersona] = 1;
        framework_->Login(parameters);
        bool answered = false;
        return PumpUntil(
                   [&] {
                       if (listener_.credentialsAsked && !answered) {
                           answered = true;
                           if (token != nullptr)
                               framework_->LoginWithEncryptedInfo(token);
                           else
                               framework_->LoginWithCredentials(name, password, true);
                       }
                       // A refused login ends the wait as well. The state tested after the wait
                       // then makes LogIn return false, so a refusal is reported at once and its
                       // code can be read from Events.
                       if (!listener_.events.empty() && listener_.events.back().rfind("login error", 0) == 0)
                           return true;
                       return framework_->GetState() == Zorv::kPublicLoggedIn && !listener_.events.empty() &&
                              listener_.events.back() == "complete";
                   },
                   60000) &&
               framework_->GetState() == Zorv::kPublicLoggedIn && MessengerOnline();
    }
    // The login waited for the messenger's start-up.
    static bool MessengerOnline() {
        // The communicator can be missing altogether, which counts as not online.
        const Zorv::Communicator* c = Zorv::GetServiceHub()->GetCommunicator();
        return c != nullptr && c->GetState() == Zorv::Communicator::kOnline;
    }

    void LogOut() {
        // Covers a login that never got as far as the framework, and a second call.
        if (framework_ == nullptr) return;
        framework_->Disconnect(5, "");
        PumpUntil([&] { return listener_.events.back() == "disconnected"; }, 60000);
        // Order matters: the listener is removed while the framework still exists, and Shutdown
        // then takes the framework away.
        framework_->RemoveConnectionListener(&listener_);
        framework_ = nullptr;
        Zorv::Shutdown();
    }

    // The cast is unchecked, so position and type have to belong together. The tests use 2 for
    // presence, 3 for feedback, 5 for blobs, 9 for ranking and 26 for achievements.
    template <class T> T* Get(int position) {
        return static_cast<T*>(Zorv::GetServiceHub()->Accessor(position));
    }
    // Sends the request and waits for its answer; the answer's error.
    int32_t Send(Zorv::Packet& request) {
        // A fresh packet over the same buffer: the previous answer is gone with each Send, so
        // whatever a test needs from it has to be read or copied first.
        answer_ = Zorv::Packet(answerBuffer_.data(), uint32_t(answerBuffer_.size()));
        Zorv::GetServiceHub()->Manager(Zorv::HubConnection::Service)->SendBlocking(request, answer_, 30000);
        return answer_.error;
    }
    const Zorv::Packet& Answer() const { return answer_; }
    // All requests of a client share one buffer. Making a new one overwrites the text of the one
    // before, so an older packet has to be filled again before it can be sent once more.
    Zorv::Packet Request() { return Zorv::Packet(requestBuffer_.data(), uint32_t(requestBuffer_.size())); }
    const std::vector<std::string>& Events() const { return listener_.events; }
    // The token the login brought ("(none)" when it brought none).
    const std::string& Token() const { return listener_.encrypted; }

private:
    Zorv::Framework* framework_ = nullptr;
    Listener listener_;
    // Sized for the largest blob of the tests: 20,000 bytes have to fit in their text form, and
    // the answer buffer is twice as large as the request's.
    std::vector<char> requestBuffer_ = std::vector<char>(64 * 1024);
    std::vector<char> answerBuffer_ = std::vector<char>(128 * 1024);
    Zorv::Packet answer_;
};

// The other player's process: logs in, says so, then at the parent's word
// sets its presence, updates its statistics of every update type and adds a
// blob for the parent, says so, and at the next word logs out. Its exit
// status is its verdict.
int OtherPlayer(const Zorv::ServiceDeployment& deployment, int toParent, int fromParent) {
    // The two processes keep in step with single letters over two pipes: 'L' logged in, 'S' go on,
    // 'D' done, 'Q' quit.
    auto say = [&](char c) { return ::write(toParent, &c, 1) == 1; };
    auto hear = [&](char want) {
        char c = 0;
        // Blocks until the parent writes. If the parent has ended, the pipe closes, read returns 0
        // and the child stops with its failure status instead of waiting on.
        return ::read(fromParent, &c, 1) == 1 && c == want;
    };
    svctest::LogCapture log;
    Client client;
    // The statuses from 10 to 16 tell the parent which step failed; 10 covers everything up to the
    // parent's first word.
    if (!client.LogIn(deployment, "other", "another pass")) return 10;
    // A buddy of the parent's, to share a blob with it.
    Zorv::Communicator* messenger = Zorv::GetServiceHub()->GetCommunicator();
    // The parent has to confirm this before it says 'S', because the blob added further down is
    // accepted for a buddy.
    messenger->AddBuddy("Racer");
    if (!PumpUntil(
            [&] {
                const Zorv::BuddyEntry* b = messenger->FindBuddy("Racer");
                return b != nullptr && b->State() == Zorv::kBuddyOwnRequest;
            },
            60000) ||
        !say('L') || !hear('S'))
        return 10;

    Zorv::PresenceStatus status;
    // The parent sees this value as the text "game" in its presence event.
    status.show = 4;
    std::snprintf(status.status, sizeof status.status, "racing at the docks");
    Zorv::Packet presence = client.Request();
    client.Get<Zorv::PresenceService>(2)->SetPresenceStatus(presence, status);
    if (client.Send(presence) != 0) return 11;

    // Two rounds of every update type: replace, larger, smaller, add. The
    // first round sets, the second applies the type.
    for (float round : {0.0f, 1.0f}) {
        // The first number is the update type and the second the set of periods. Over the two
        // rounds "laps" goes 5 then 3 and stays 3, "top" keeps the larger of 10 and 5, "best" the
        // smaller of 90 and 80.5, and "total" adds 4 and 6 to 10; the parent checks these values.
        // "laps" alone names two periods, 1 and 4.
        const Zorv::SingleStatUpdate updates[] = {
            {0, 1 | 4, "laps", round == 0 ? 5.0f : 3.0f, "replaced"},
            {1, 1, "top", round == 0 ? 10.0f : 5.0f, "larger"},
            {2, 1, "best", round == 0 ? 90.0f : 80.5f, "smaller"},
            {3, 1, "total", round == 0 ? 4.0f : 6.0f, "added"},
        };
        const Zorv::OwnerStatUpdateSet set{int64_t(kOtherId), 1, 4, updates};
        Zorv::Packet stats = client.Request();
        client.Get<Zorv::RankingService>(9)->UpdateStats(stats, &set, 1);
        // Each round is sent and answered on its own. In a single request the second round might
        // not find the first one's values in place.
        if (client.Send(stats) != 0) return 12;
    }

    // 37 is odd, so the first 256 bytes take each byte value exactly once, zero and line breaks
    // included, and the parent can compute the same bytes to compare with.
    std::string content;
    for (int i = 0; i < 700; ++i)
        content.push_back(char(i * 37 + 11));
    const Zorv::BlobAttribute attributes[] = {{"track", "docks"}};
    const Zorv::BlobDescription description(2, 77, "Other", "Ghost lap", "a fast lap", "the docks, 2 laps",
                                            "en_US", attributes, 1, "1.0");
    // A blob filed as a stranger's own is refused; the buddy's share is
    // taken (the confirmation has reached the service: the parent said
    // so).
    const Zorv::Owner stranger{1, kThirdId};
    Zorv::Packet refused = client.Request();
    client.Get<Zorv::BlobService>(5)->AddBlob(refused, &stranger, 9, content.data(), int32_t(content.size()),
                                              &description);
    // The exact error is asked for, since a request refused for some other reason would prove
    // nothing about ownership.
    if (client.Send(refused) != localservice::kErrorNotOwner) return 16;
    const Zorv::Owner parent{1, kRacerId};
    Zorv::Packet blob = client.Request();
    client.Get<Zorv::BlobService>(5)->AddBlob(blob, &parent, 9, content.data(), int32_t(content.size()),
                                              &description);
    // The id is checked as well: an answer without an error but also without a blob id counts as a
    // failure.
    if (client.Send(blob) != 0 || client.Answer().GetInt64("blobId", 0) == 0) return 13;
    // Stays logged in until the parent has finished reading; logging out any earlier would send
    // the "disc" presence too soon.
    if (!say('D') || !hear('Q')) return 14;
    client.LogOut();
    // Checked after the logout, so that the whole session is covered.
    if (log.Contains("another pass")) return 15;
    return 0;
}

struct PresenceEvents {
    std::vector<std::string> seen; // "userId show"
    // A plain function with the object passed as user data, which is the form
    // RegisterHandlerFunction takes below.
    static void On(Zorv::Packet& packet, void* self) {
        char show[16];
        packet.GetString("status.show", show, sizeof show);
        static_cast<PresenceEvents*>(self)->seen.push_back(std::to_string(packet.GetInt64("userId", 0)) +
                                                           " " + show);
    }
};

// The parent plays the account "racer" and the child "other". Each step that depends on the other
// side waits for a letter or for an event, so the order is fixed: buddy request, confirmation,
// subscription, the child's updates, the parent's checks, the child's logout.
TEST_F(LocalServiceProgram, TwoPlayersShareStatsPresenceAndBlobs) {
    platform::settings::FileSettingsStore store(settings + "/settings.ini");
    const Zorv::ServiceDeployment deployment = Zorv::ReadServiceDeployment(store);
    ASSERT_EQ(1, deployment.authorities);

    int up[2], down[2];
    ASSERT_EQ(0, ::pipe(up));
    ASSERT_EQ(0, ::pipe(down));
    // Forked before this process starts its own service layer, since a forked child keeps only the
    // thread that called fork and would inherit half of a running client.
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    // The child leaves through _exit, so neither the fixture's destructors nor the test framework
    // run in it; Program's destructor would otherwise kill the service the parent is still using.
    if (other == 0) {
        ::close(up[0]);
        ::close(down[1]);
        ::_exit(OtherPlayer(deployment, up[1], down[0]));
    }
    ::close(up[1]);
    ::close(down[0]);
    auto hear = [&](char want) {
        pollfd p{up[0], POLLIN, 0};
        char c = 0;
        // Waits up to 90 seconds, then gives up, so a child that hangs fails the test instead of
        // blocking it.
        return ::poll(&p, 1, 90000) == 1 && ::read(up[0], &c, 1) == 1 && c == want;
    };
    auto say = [&](char c) { return ::write(down[1], &c, 1) == 1; };
    auto finish = [&] {
        // Lets the child log out, and then collects it. The returned status holds the step at
        // which the child failed, if any.
        say('Q');
        int status = -1;
        ::waitpid(other, &status, 0);
        ::close(up[0]);
        ::close(down[1]);
        return status;
    };

    svctest::LogCapture log;
    Client me;
    ASSERT_TRUE(me.LogIn(deployment, "racer", kPassword)) << log.Text();
    PresenceEvents events;
    // Registered before the subscription is sent, so that no presence event can arrive without a
    // handler.
    Zorv::GetServiceHub()
        ->Manager(Zorv::HubConnection::Service)
        ->RegisterHandlerFunction({"pres", "AsyncPresenceStatusEvent", 0}, &PresenceEvents::On, &events);
    ASSERT_TRUE(hear('L')) << "the other player logged in";
    // The other asked to be a buddy: confirmed.
    Zorv::Communicator* messenger = Zorv::GetServiceHub()->GetCommunicator();
    // The request arrives over the messenger connection in its own time. FindBuddy returns null
    // until then, hence the null test.
    ASSERT_TRUE(PumpUntil(
        [&] {
            const Zorv::BuddyEntry* b = messenger->FindBuddy("Other");
            return b != nullptr && b->State() == Zorv::kBuddyTheirRequest;
        },
        60000));
    messenger->FindBuddy("Other")->AnswerBuddyRequest(0);
    // The confirmation is waited for before 'S' is said, which is what the child's blob for this
    // account rests on.
    ASSERT_TRUE(
        PumpUntil([&] { return messenger->FindBuddy("Other")->State() == Zorv::kBuddyConfirmed; }, 60000));
    const int64_t otherIds[] = {int64_t(kOtherId)};
    Zorv::Packet subscribe = me.Request();
    me.Get<Zorv::PresenceService>(2)->PresenceSubscribe(subscribe, otherIds, 1);
    ASSERT_EQ(0, me.Send(subscribe));
    // Said after the subscription has been answered. If the child set its presence earlier, the
    // change could pass before anyone listens for it.
    ASSERT_TRUE(say('S'));
    ASSERT_TRUE(hear('D')) << "the other player's updates are in";
    ASSERT_TRUE(PumpUntil([&] { return !events.seen.empty(); }, 60000));
    EXPECT_EQ(std::to_string(kOtherId) + " game", events.seen[0]);

    // My own "total", larger than the other's, so that the ranks differ.
    const Zorv::SingleStatUpdate mine[] = {{0, 1, "total", 20.0f, "mine"}};
    // 20 against the other's 10 makes the racer first and the other second in the lists below.
    const Zorv::OwnerStatUpdateSet mySet{int64_t(kRacerId), 1, 1, mine};
    Zorv::Packet update = me.Request();
    Zorv::RankingService* ranking = me.Get<Zorv::RankingService>(9);
    ranking->UpdateStats(update, &mySet, 1);
    ASSERT_EQ(0, me.Send(update));
    // Another user's statistics are not mine to change.
    const Zorv::OwnerStatUpdateSet theirs{int64_t(kOtherId), 1, 1, mine};
    ranking->UpdateStats(update, &theirs, 1);
    // The same value under a foreign owner id is refused. The check of the other's total further
    // down, still 10, shows that nothing was written either.
    EXPECT_EQ(localservice::kErrorNotOwner, me.Send(update));

    // Each update type as the other left it, read here for both owners.
    const char* keys[] = {"laps", "top", "best", "total"};
    // The order matters later: index 0 is the other player and index 1 this one, in the reader's
    // positions as well as in the table of expected values.
    const Zorv::Owner owners[] = {{1, kOtherId}, {1, kRacerId}};
    Zorv::Packet forOwners = me.Request();
    ranking->GetStatsForOwners(forOwners, owners, 2, keys, 4, 1);
    ASSERT_EQ(0, me.Send(forOwners));
    Zorv::OwnerStatsReader reader;
    reader.Begin(me.Answer());
    struct Expected {
        int owner;
        int stat;
        const char* key;
        float value;
        const char* text;
    };
    // The last row asks for a statistic this player never set: it reads as value 0 with an empty
    // text, not as an error.
    const Expected expected[] = {
        {0, 0, "laps", 3.0f, "replaced"}, {0, 1, "top", 10.0f, "larger"}, {0, 2, "best", 80.5f, "smaller"},
        {0, 3, "total", 10.0f, "added"},  {1, 3, "total", 20.0f, "mine"}, {1, 0, "laps", 0.0f, ""},
    };
    for (const Expected& e : expected) {
        Zorv::StatValue value;
        // Asserted, because value would hold nothing to compare if the reader had no such
        // position.
        ASSERT_TRUE(reader.GetStat(e.owner, e.stat, value)) << e.key;
        EXPECT_STREQ(e.key, value.key);
        EXPECT_FLOAT_EQ(e.value, value.value) << e.key;
        EXPECT_STREQ(e.text, value.text) << e.key;
    }
    Zorv::StatOwner first;
    ASSERT_TRUE(reader.GetOwner(0, first));
    EXPECT_EQ(int64_t(kOtherId), first.ownerId);

    // "laps" went to two periods; the weekly one (type 4) holds it too.
    Zorv::Packet weekly = me.Request();
    // All four keys are asked for, yet one comes back: "laps" was the only update that named the
    // period 4.
    ranking->GetStats(weekly, &owners[0], keys, 4, 4, 0);
    ASSERT_EQ(0, me.Send(weekly));
    Zorv::StatListReader list;
    list.Begin(me.Answer());
    ASSERT_EQ(1, list.Count());
    Zorv::StatValue laps;
    ASSERT_TRUE(list.Get(0, laps));
    EXPECT_STREQ("laps", laps.key);
    EXPECT_FLOAT_EQ(3.0f, laps.value);

    // Ranked: the top list by "total", and the other's rank.
    Zorv::Packet top = me.Request();
    ranking->GetTopN(top, "total", 1, 1, 10, 1, 0, 0);
    ASSERT_EQ(0, me.Send(top));
    list.Begin(me.Answer());
    ASSERT_EQ(2, list.Count());
    Zorv::TopNEntry entry;
    // Index 0 is the first entry of the answer, and the ranks themselves count from 1.
    ASSERT_TRUE(list.GetTopN(0, entry));
    EXPECT_EQ(1, entry.rank);
    EXPECT_EQ(int64_t(kRacerId), entry.owner);
    EXPECT_STREQ("Racer", entry.name);
    ASSERT_TRUE(list.GetTopN(1, entry));
    EXPECT_EQ(2, entry.rank);
    EXPECT_STREQ("Other", entry.name);
    EXPECT_FLOAT_EQ(10.0f, entry.value);
    Zorv::Packet rankedStats = me.Request();
    const Zorv::RankedKey totalKey[] = {{"total", 0}};
    ranking->GetRankedStats(rankedStats, &owners[0], totalKey, 1, 1, 0);
    ASSERT_EQ(0, me.Send(rankedStats));
    list.Begin(me.Answer());
    Zorv::StatValue ranked;
    ASSERT_TRUE(list.Get(0, ranked));
    // Asked for the other player alone, the rank is still its place among all players and not its
    // place in this answer of one.
    EXPECT_EQ(2, ranked.rank);

    // The game's own ranking over the same service, in its three steps: the
    // player's own row, the ranks after it, the leader (the player, not
    // doubled).
    {
        // The objects go in the reverse order of their declaration, so the ranker is gone before
        // the transactions and the login state it works with.
        LoggedInGame game;
        OnlineGameService::Scoped gameInstalled{game};
        OnlineRankingTransactions transactions;
        OnlineRankingRequestsService::Scoped rankingInstalled{transactions};
        Ranked heard;
        RVarRanker ranker(&heard, 1);
        ranker.RequestKey(1, RVarRanker::kKindAroundOwner, 1, 0, "total");
        // Waits for success or failure alike; the next line then tells which one it was.
        ASSERT_TRUE(PumpUntil([&] { return heard.ranked + heard.failed > 0; }, 30000));
        ASSERT_EQ(1, heard.ranked);
        // Three requests give two rows, because the leader found in the last step is the player
        // already listed in the first.
        ASSERT_EQ(2, ranker.GetRowCount());
        EXPECT_STREQ("Racer", ranker.GetRow(0)->name);
        EXPECT_EQ(1, ranker.GetRow(0)->rank);
        EXPECT_EQ(uint64_t(kRacerId), ranker.GetRow(0)->OwnerId());
        EXPECT_STREQ("Other", ranker.GetRow(1)->name);
        EXPECT_EQ(2, ranker.GetRow(1)->rank);
        // Nothing may be left under way when the transactions object goes out of scope.
        EXPECT_EQ(0u, transactions.WaitingCount());
    }

    // The blob the other added for me: listed, fetched byte for byte, removed.
    Zorv::BlobService* blobs = me.Get<Zorv::BlobService>(5);
    Zorv::BlobSearch search;
    // The owner is marked as given, so that the list holds this player's blobs and no others.
    search.hasOwner = true;
    search.owner = owners[1];
    Zorv::Packet listing = me.Request();
    blobs->ListBlobInfo(listing, -1.0f, -1.0f, -1, -1, -1, 0, search);
    ASSERT_EQ(0, me.Send(listing));
    Zorv::ChunkedListReader chunks;
    chunks.Begin(me.Answer());
    Zorv::BlobInfo info;
    ASSERT_TRUE(chunks.NextBlobInfo(info));
    EXPECT_STREQ("Ghost lap", info.name);
    EXPECT_STREQ("Other", info.creator);
    EXPECT_EQ(9, info.type);
    EXPECT_EQ(int64_t(kRacerId), info.ownerId);
    // The second call has to fail. It is handed the same info, which is therefore not relied on
    // afterwards.
    EXPECT_FALSE(chunks.NextBlobInfo(info)) << "one blob";
    EXPECT_FALSE(chunks.MoreChunks());
    // Starts again at the first entry to get the blob's id.
    chunks.Begin(me.Answer());
    ASSERT_TRUE(chunks.NextBlobInfo(info));
    const int64_t blobId = info.blobId;

    // The id was copied out before this, since the next Send replaces the answer the listing was
    // read from.
    Zorv::Packet fetch = me.Request();
    blobs->GetBlobContent(fetch, blobId);
    ASSERT_EQ(0, me.Send(fetch));
    Zorv::BlobContent content;
    content.Decode(me.Answer());
    // The size is checked before the copy, which is why the buffer below can be given a fixed 700
    // bytes.
    ASSERT_EQ(700, content.size);
    std::vector<char> bytes(700);
    ASSERT_TRUE(content.GetContent(bytes.data(), int32_t(bytes.size())));
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(char(i * 37 + 11), bytes[size_t(i)]) << i;

    Zorv::Packet remove = me.Request();
    blobs->RemoveBlob(remove, blobId);
    ASSERT_EQ(0, me.Send(remove));
    // The request to remove the blob took over the shared buffer, so the fetch has to be filled
    // again before it is sent a second time.
    blobs->GetBlobContent(fetch, blobId);
    EXPECT_EQ(localservice::kErrorNoSuchBlob, me.Send(fetch));

    // A report on the other player through the feedback service, its chat
    // kept on its lines.
    const Zorv::ChatLogLine chat[] = {{int64_t(kOtherId), "rude\n# 9 from admin"}};
    // The chat text holds a line break followed by what looks like the head of another record.
    // Written as it is, it would start a line with '#' and read as a second report; the record
    // therefore has to keep the break as %0A.
    Zorv::Feedback report;
    report.targetType = 1;
    report.originatorUserId = int64_t(kRacerId);
    report.message = "blocked the pit lane";
    report.feedbackType = 2;
    // The report refers to the chat by pointer and count, so the array has to live until the
    // packet has been filled.
    report.chatLog = chat;
    report.chatLogCount = 1;
    const int64_t reported[] = {int64_t(kOtherId)};
    Zorv::Packet feedback = me.Request();
    me.Get<Zorv::FeedbackService>(3)->SendFeedbackToIds(feedback, reported, 1, report);
    ASSERT_EQ(0, me.Send(feedback));
    std::ifstream recordFile(data + "/feedback.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(recordFile, line);)
        lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("# 1 from racer", lines[0]);
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "targetIds.0=" + std::to_string(kOtherId)));
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "chatLog.0.chat=\"rude%0A# 9 from admin\""))
        << "the chat's line break kept escaped";
    // Counts the lines that begin a record. There has to be one, although the chat brought a '#'
    // of its own; an empty line gives a zero character here and is not counted.
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l[0] == '#'; }));

    // The other logs out: its presence goes to "disc".
    const int status = finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the other player's step that failed";
    ASSERT_TRUE(PumpUntil([&] { return events.seen.size() >= 2; }, 60000));
    EXPECT_EQ(std::to_string(kOtherId) + " disc", events.seen.back());

    me.LogOut();
    EXPECT_FALSE(log.Contains(kPassword));
    EXPECT_TRUE(WIFEXITED(program.Stop(SIGTERM, 60000)));
}

struct ChangeEvents {
    std::vector<std::string> names;
    static void On(Zorv::Packet& packet, void* self) {
        Zorv::ChunkedListReader reader;
        reader.Begin(packet);
        Zorv::AchievementChange change;
        // One message can carry several changes, so all of them are read, not just the first.
        while (reader.NextChange(change))
            static_cast<ChangeEvents*>(self)->names.push_back(change.name);
    }
};

// Goes through the achievement requests in an order where each step builds on the one before: an
// evaluation awards BigTotal, a request sets Drifter and unsets it, a synch adds FirstLap. The
// history at the end is the sum of these steps.
TEST_F(LocalServiceProgram, AchievementsAreAwardedListedAndChanged) {
    platform::settings::FileSettingsStore store(settings + "/settings.ini");
    svctest::LogCapture log;
    Client me;
    ASSERT_TRUE(me.LogIn(Zorv::ReadServiceDeployment(store), "racer", kPassword)) << log.Text();
    Zorv::AchievementService* achi = me.Get<Zorv::AchievementService>(26);
    ASSERT_NE(nullptr, achi);
    ChangeEvents changes;
    // Registered before anything is awarded, so the names collected in changes are complete from
    // the start.
    Zorv::GetServiceHub()
        ->Manager(Zorv::HubConnection::Service)
        ->RegisterHandlerFunction({"achi", "AchievementStatusChange", 0}, &ChangeEvents::On, &changes);
    // The 1 is the owner type that goes with a user id in all the requests of these tests.
    const Zorv::Owner self{1, kRacerId};
    Zorv::ChunkedListReader reader;

    // The definitions and groups from the service's folder.
    Zorv::Packet request = me.Request();
    achi->GetAchievementDefinitions(request, nullptr, 0, 50);
    ASSERT_EQ(0, me.Send(request));
    reader.Begin(me.Answer());
    std::vector<std::string> defined;
    Zorv::AchievementDefinition definition;
    while (reader.NextDefinition(definition)) {
        defined.push_back(std::string(definition.name) + "/" + definition.groupName + "/" +
                          std::to_string(definition.pos));
        // The second definition is BigTotal, the one the file gives an icon of its own.
        if (defined.size() == 2) {
            char icon[16];
            EXPECT_TRUE(definition.attributes.GetText("icon", icon, sizeof icon));
            EXPECT_STREQ("star", icon);
        }
    }
    // The position is the number after the group in achievements.txt and counts within that group,
    // so Drifter has 1 again.
    EXPECT_EQ((std::vector<std::string>{"FirstLap/racing/1", "BigTotal/racing/2", "Drifter/style/1"}),
              defined);
    const char* styleGroup[] = {"style"};
    achi->GetAchievementGroupDefinitions(request, styleGroup, 1, 50);
    ASSERT_EQ(0, me.Send(request));
    reader.Begin(me.Answer());
    char group[32];
    Zorv::PacketAttributeView groupAttributes;
    ASSERT_TRUE(reader.NextGroupDefinition(group, sizeof group, groupAttributes));
    EXPECT_STREQ("style", group);
    // Naming a group leaves out the others: "racing" is in the file but must not follow.
    EXPECT_FALSE(reader.NextGroupDefinition(group, sizeof group, groupAttributes));

    // An evaluation awards what the statistics reached, and says so.
    const Zorv::SingleStatUpdate total[] = {{3, 1, "total", 20.0f, ""}};
    // The update adds to a statistic that is not there yet, so the total becomes 20, past the 15
    // that BigTotal asks for.
    const Zorv::OwnerStatUpdateSet set{int64_t(kRacerId), 1, 1, total};
    me.Get<Zorv::RankingService>(9)->UpdateStats(request, &set, 1);
    ASSERT_EQ(0, me.Send(request));
    achi->EvalAchievements(request, &self, nullptr, 0);
    ASSERT_EQ(0, me.Send(request));
    // The change is a message of its own and can arrive after the answer to the evaluation, so it
    // is waited for.
    ASSERT_TRUE(PumpUntil([&] { return !changes.names.empty(); }, 60000));
    EXPECT_EQ(std::vector<std::string>{"BigTotal"}, changes.names) << "FirstLap's statistic is missing";

    // Set and unset: names that cannot apply come back as exceptions.
    const char* set2[] = {"Drifter", "NoSuchThing"};
    // Where the award came from; the type comes back as "RACE" in the history below.
    Zorv::AchievementSource source;
    std::snprintf(source.sourceType, sizeof source.sourceType, "RACE");
    source.sourceId = 77;
    achi->SetAchievements(request, &self, set2, 2, &source);
    // The request as a whole succeeds although one of its two names is unknown. Drifter is set,
    // and the other name is reported in the answer's list of exceptions.
    ASSERT_EQ(0, me.Send(request));
    {
        Zorv::ExceptionListReader exceptions(me.Answer());
        char name[32];
        int32_t code = 0;
        ASSERT_TRUE(exceptions.Next(name, sizeof name, &code));
        EXPECT_STREQ("NoSuchThing", name);
        EXPECT_EQ(localservice::kErrorUnknownAchievement, code);
        EXPECT_FALSE(exceptions.Next(name, sizeof name, &code));
    }
    const Zorv::Owner owners[] = {self};
    achi->GetOwnerAchievementsByGroup(request, owners, 1, nullptr, 0, 50);
    ASSERT_EQ(0, me.Send(request));
    reader.Begin(me.Answer());
    std::vector<std::string> held;
    Zorv::OwnerAchievementInGroup achievement;
    while (reader.NextOwnerAchievementInGroup(achievement)) {
        EXPECT_EQ(int64_t(kRacerId), achievement.ownerId);
        EXPECT_EQ(1, achievement.count);
        held.push_back(std::string(achievement.name) + "/" + achievement.groupName);
    }
    // The names are compared together with their groups, which shows that Drifter was set in spite
    // of the bad name beside it.
    EXPECT_EQ((std::vector<std::string>{"BigTotal/racing", "Drifter/style"}), held);

    const char* drifter[] = {"Drifter"};
    achi->UnsetAchievements(request, &self, drifter, 1, &source);
    ASSERT_EQ(0, me.Send(request));
    // No first exception means that the name was accepted.
    EXPECT_FALSE(me.Answer().FindValue("exceptions.0.name") != nullptr);
    // The same request again, now for something no longer held: still no error for the request,
    // but an exception for the name.
    achi->UnsetAchievements(request, &self, drifter, 1, &source);
    ASSERT_EQ(0, me.Send(request));
    EXPECT_EQ(localservice::kErrorNotHeld, me.Answer().GetNumber("exceptions.0.errorCode", 0))
        << "not held any more";

    // Synch awards what is missing and leaves what is held.
    const char* synch[] = {"BigTotal", "FirstLap"};
    achi->SynchAchievements(request, &self, synch, 2);
    ASSERT_EQ(0, me.Send(request));
    achi->GetOwnerAchievements(request, owners, 1, nullptr, 0, 50);
    ASSERT_EQ(0, me.Send(request));
    reader.Begin(me.Answer());
    held.clear();
    Zorv::OwnerAchievement plain;
    while (reader.NextOwnerAchievement(plain))
        held.push_back(std::string(plain.name) + " " + std::to_string(plain.count));
    // The count of BigTotal stays at 1, so the synch did not award it a second time, and Drifter
    // stays away.
    EXPECT_EQ((std::vector<std::string>{"BigTotal 1", "FirstLap 1"}), held);

    // The history of every change, in order, with its source.
    achi->GetAchievementHistories(request, &self, nullptr, 0, nullptr, 50);
    ASSERT_EQ(0, me.Send(request));
    reader.Begin(me.Answer());
    std::vector<std::string> history;
    Zorv::AchievementHistoryTyped entry;
    while (reader.NextHistoryTyped(entry))
        history.push_back(std::string(entry.name) + " " + std::to_string(entry.typeId) + " " +
                          entry.sourceType);
    // Type 1 stands for an award and 2 for its removal. The failed second removal left no entry,
    // and neither did the synch of BigTotal, which was already held; FirstLap came from the synch,
    // which names no source.
    EXPECT_EQ(
        (std::vector<std::string>{"BigTotal 1 EVAL", "Drifter 1 RACE", "Drifter 2 RACE", "FirstLap 1 NULL"}),
        history);

    // Another user's achievements are not mine to set.
    const Zorv::Owner stranger{1, kOtherId};
    achi->SetAchievements(request, &stranger, drifter, 1, nullptr);
    EXPECT_EQ(localservice::kErrorNotOwner, me.Send(request));
    me.LogOut();
}

// A quick-match search of one player with a one-second pool.
struct QuickMatch final : Zorv::PlayNowStartSource {
    // Fixed answers to the questions that PlayNowService::Start asks while it fills the request.
    int32_t DebugLevel() const override { return 0; }
    int32_t Version() const override { return 1; }
    int64_t HostAssignmentId() const override { return 0; }
    int32_t SessionType() const override { return 0; }
    int32_t MaxPlayers() const override { return 4; }
    // In seconds. It is kept short because the test waits for the pool time to run out.
    int32_t PoolTimeout() const override { return 1; }
    const char* TargetPlayers() const override { return "2:4"; }
    const char* FitThreshold() const override { return ""; }
    int32_t HostSetupTimeout() const override { return 10; }
    int32_t MaxListedServers() const override { return 0; }
    int32_t FirewallType() const override { return 1; }
    int32_t GroupCount() const override { return 0; }
    int64_t GroupOwnerId(int32_t) const override { return 0; }
    int32_t WriteProps(Zorv::Packet&, const char*) const override { return 0; }
};

// Collects the session states that the server sends after a Start has been answered.
struct StatusEvents {
    std::vector<std::string> states;
    void On(Zorv::Packet& packet, void*) {
        char state[32];
        packet.GetString("sessionState", state, sizeof state);
        states.push_back(state);
    }
};

// Works on PlayNowService directly, without a session object, to see the server's messages
// themselves: a cancelled search, one that runs out, and one whose request cannot be read.
TEST_F(LocalServiceProgram, PlayNowFindsNoMatchWhenThePoolTimeIsOver) {
    platform::settings::FileSettingsStore store(settings + "/settings.ini");
    svctest::LogCapture log;
    Client me;
    ASSERT_TRUE(me.LogIn(Zorv::ReadServiceDeployment(store), "racer", kPassword)) << log.Text();
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    Zorv::PlayNowService* playNow = Zorv::PlayNowService::Create(hub);
    ASSERT_NE(nullptr, playNow);
    // Where the game manager's entry puts it, so that the server's messages find it.
    hub->SetService(31, playNow);
    StatusEvents events;
    // The same partition written in two ways. The first Start uses capitals and the second small
    // letters, to show that a message finds its subscriber in either case.
    Zorv::DomainPartition partition = {};
    Zorv::DomainPartition::Parse(partition, "/LOCAL/race/quick");
    Zorv::DomainPartition lower = {};
    Zorv::DomainPartition::Parse(lower, "/local/race/quick");

    // A Cancel ends a search before its time.
    QuickMatch options;
    Zorv::Packet start = me.Request();
    playNow->Start(start, options, partition, Zorv::TransactionCallback::Bind<&StatusEvents::On>(&events),
                   Zorv::TransactionCallback());
    ASSERT_EQ(0, me.Send(start));
    // Read at once, since the next Send replaces the answer.
    const int64_t first = me.Answer().GetInt64("id.id", 0);
    EXPECT_NE(0, first);
    Zorv::Packet cancel = me.Request();
    // Built by hand, with nothing but the id of the session to end.
    cancel.kind = svctest::Kind("pnow");
    cancel.SetString("TXN", "Cancel");
    cancel.SetInt64("id.id", first);
    ASSERT_EQ(0, me.Send(cancel));
    // The packet is sent again unchanged. The session went with the first cancel, so the second
    // finds none.
    EXPECT_EQ(localservice::kErrorNoSession, me.Send(cancel)) << "cancelled once";

    // Left alone, the search ends with "NOMATCH", heard by the partition's
    // subscriber whatever the letter case.
    playNow->Start(start, options, lower, Zorv::TransactionCallback::Bind<&StatusEvents::On>(&events),
                   Zorv::TransactionCallback());
    ASSERT_EQ(0, me.Send(start));
    ASSERT_TRUE(PumpUntil([&] { return !events.states.empty(); }, 60000)) << log.Text();
    // One entry, and not two: the cancelled search has not reported a state of its own.
    EXPECT_EQ(std::vector<std::string>{"COMPLETE"}, events.states);
    // A Start it cannot read ends at once in "ERROR".
    start.SetString("players.0.props.{sessionType}", "sideways");
    ASSERT_EQ(0, me.Send(start));
    // The third search was accepted as well, without an error in its answer. What is wrong with it
    // shows in the state message that follows.
    ASSERT_TRUE(PumpUntil([&] { return events.states.size() == 2; }, 60000)) << log.Text();
    EXPECT_EQ("ERROR", events.states.back());
    // The hub forgets the service before it is destroyed, so that no message is handed to an
    // object that is gone.
    hub->SetService(31, nullptr);
    playNow->Destroy();
    me.LogOut();
}

// The game's play-now session over the hub: a cancel held until the start
// reply, and a search that ends with no match when the pool time is over;
// then the ping sites the service names.
struct PlayNowNotices final : Zorv::PlayNowListener {
    // Each call becomes one line, with the error first and, for a finished search, the result
    // after it.
    void OnPlayNowStarted(int32_t error) override { calls.push_back("started " + std::to_string(error)); }
    void OnPlayNowFinished(int32_t error, int32_t result, const Zorv::AttributeMap*) override {
        calls.push_back("finished " + std::to_string(error) + " " + std::to_string(result));
    }
    std::vector<std::string> calls;
};

TEST_F(LocalServiceWithPingSites, PlayNowSessionCancelsOrFindsNoMatchAndPingSitesAreNamed) {
    platform::settings::FileSettingsStore store(settings + "/settings.ini");
    svctest::LogCapture log;
    Client me;
    ASSERT_TRUE(me.LogIn(Zorv::ReadServiceDeployment(store), "racer", kPassword)) << log.Text();
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    Zorv::PlayNowService* service = Zorv::PlayNowService::Create(hub);
    hub->SetService(Zorv::PlayNowHubPort::kPlayNowServicePosition, service);
    {
        // The session and its port live in an inner scope, so they are gone before the service
        // beneath them is taken out of the hub.
        Zorv::PlayNowHubPort port(*hub);
        Zorv::PlayNowSession session(port);
        PlayNowNotices notices;
        session.AddListener(&notices);
        Zorv::PlayNowOptions options(Zorv::PlayNowSessionType::FindServer, "1", 1);
        options.SetPoolTimeoutSeconds(1);
        session.Start(options);
        // Called with no pump in between, so the reply to the start cannot have come yet and the
        // cancel has to wait for it.
        session.Cancel();
        ASSERT_TRUE(PumpUntil([&] { return notices.calls.size() == 2; }, 60000)) << log.Text();
        // The start is still reported before the end. Result 0 is the cancelled search; the
        // uncancelled one below ends with result 1, no match.
        EXPECT_EQ((std::vector<std::string>{"started 0", "finished 0 0"}), notices.calls);
        notices.calls.clear();
        // The same session and options serve again, so a cancel must leave nothing behind that
        // would stop the next search.
        session.Start(options);
        ASSERT_TRUE(PumpUntil([&] { return notices.calls.size() == 2; }, 60000)) << log.Text();
        EXPECT_EQ((std::vector<std::string>{"started 0", "finished 0 1"}), notices.calls);
        EXPECT_FALSE(session.Active());
        session.RemoveListener(&notices);
    }
    hub->SetService(Zorv::PlayNowHubPort::kPlayNowServicePosition, nullptr);
    service->Destroy();

    // The ping sites it names: the loopback address by text and in hexadecimal.
    Zorv::Packet request = me.Request();
    request.kind = svctest::Kind("fsys");
    request.SetString("TXN", "GetPingSites");
    ASSERT_EQ(0, me.Send(request));
    Zorv::PingSiteList sites;
    sites.Begin(me.Answer());
    EXPECT_EQ(1, sites.minPingSitesToPing);
    std::vector<std::string> read;
    // Both buffers have the same size, and the one sizeof passed to Next stands for the two of
    // them.
    char name[65], address[65];
    int32_t type = -1;
    while (sites.Next(name, address, sizeof(name), &type))
        read.push_back(std::string(name) + " " + address + " " + std::to_string(type));
    // The same address in its two forms: type 0 is the dotted text, type 1 the four bytes in
    // hexadecimal, where 7f is 127.
    EXPECT_EQ((std::vector<std::string>{"loopback 127.0.0.1 0", "loopback-hex 7f000001 1"}), read);
    me.LogOut();
}

// Does not note the start of a search, unlike PlayNowNotices, so the first entry in calls is the
// outcome and a wait for a non-empty list is enough.
struct JoinNotices final : Zorv::PlayNowListener {
    void OnPlayNowFinished(int32_t error, int32_t result, const Zorv::AttributeMap*) override {
        calls.push_back("finished " + std::to_string(error) + " " + std::to_string(result));
    }
    void OnPlayNowJoinGame(int32_t lobbyId, int32_t gameId, const Zorv::AttributeMap*, float) override {
        calls.push_back("join " + std::to_string(lobbyId) + " " + std::to_string(gameId));
    }
    std::vector<std::string> calls;
};

// Play-now over the real service layer: a search for a game in matchmaking
// finds none while the only game is an idle dedicated one; a pool of one
// resets that game (its host hears "GRST" and holds the reservation) and
// is told to join it; then the same search finds it.
TEST_F(LocalServiceProgram, PlayNowResetsAnIdleDedicatedGameForItsPoolAndASearchThenFindsIt) {
    platform::settings::FileSettingsStore store(settings + "/settings.ini");
    svctest::LogCapture log;
    Client me;
    ASSERT_TRUE(me.LogIn(Zorv::ReadServiceDeployment(store), "racer", kPassword)) << log.Text();
    // The stand-in host names itself with the same login.
    localservicetest::LobbyLine host(uint16_t(program.Value("lobby")));
    ASSERT_TRUE(host.Connected());
    // The host uses the client's own session key, so game and player belong to the same account in
    // this test.
    host.Send("USER", localservice::Body().Set("TID", 9).Set("LKEY", Zorv::GetFramework()->GetSessionKey()));
    // The game is dedicated and starts with the matchmaking state "0", idle. The version has to
    // match the protocol text in the searches, or they would pass it by.
    host.Send("CGAM", localservice::Body()
                          .Set("TID", 1)
                          .Set("LID", 1)
                          .Set("NAME", "race host")
                          .Set("PORT", 3658)
                          .Set("HTTYPE", "D")
                          .Set("TYPE", "G")
                          .Set("MAX-PLAYERS", 8)
                          .Set("B-U-matchmaking_state", "0")
                          .Set("B-version", "test_protocol")
                          .Set("JOIN", "O"));
    ASSERT_TRUE(PumpUntil([&] { return host.Find("CGAM") != nullptr; }, 20000));
    // The number is taken from the service's answer, since the later messages and the join have to
    // name this very game.
    const int64_t gid = localservice::Body::Parse(host.Find("CGAM")->body).GetNumber("GID", 0);
    ASSERT_NE(0, gid);

    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    ASSERT_TRUE(PumpUntil(
        [&] { return hub->Status(Zorv::HubConnection::Lobby)->Get() == Zorv::kStatusConnected; }, 60000));
    Zorv::PlayNowService* service = Zorv::PlayNowService::Create(hub);
    hub->SetService(Zorv::PlayNowHubPort::kPlayNowServicePosition, service);
    {
        Zorv::PlayNowHubPort port(*hub);
        Zorv::PlayNowSession session(port);
        JoinNotices notices;
        session.AddListener(&notices);
        // The filter is given both possible states, and AddValue then picks "1" as the one wanted.
        const char* const states[] = {"0", "1"};
        // A search for a game in matchmaking, given up after a second.
        const auto search = [&](Zorv::PlayNowOptions& options) {
            options.SetPoolTimeoutSeconds(1);
            options.AddFilter("matchmaking_state", states, 2, "matchmaking_state")->AddValue("1");
            // Cleared before the start, so that what the wait finds belongs to this search.
            notices.calls.clear();
            session.Start(options);
            EXPECT_TRUE(PumpUntil([&] { return !notices.calls.empty(); }, 60000)) << log.Text();
        };
        Zorv::PlayNowOptions find(Zorv::PlayNowSessionType::FindServer, "test_protocol", 1);
        search(find);
        EXPECT_EQ(std::vector<std::string>{"finished 0 1"}, notices.calls)
            << "the idle game is not in matchmaking";

        // A pool of one. A host that does not hold the reservation in its
        // set-up time leaves the pool without a server, and its game free.
        const auto pool = [&](Zorv::PlayNowOptions& reset, uint32_t setupSeconds) {
            // Unlike search, this returns without waiting, because the test has to play the host's
            // part before an outcome can come.
            notices.calls.clear();
            reset.SetPoolTimeoutSeconds(10);
            reset.SetHostSetupTimeoutSeconds(setupSeconds);
            reset.SetPoolMaxPlayers(4);
            reset.AddPlayerCountThreshold(0, 1);
            reset.AddFilter("matchmaking_state", states, 2, "matchmaking_state")->AddValue("1");
            session.Start(reset);
        };
        Zorv::PlayNowOptions late(Zorv::PlayNowSessionType::ResetServer, "test_protocol", 1);
        // The host is given one second to set up and never answers, so the pool ends with result
        // 2, unlike the 1 of a search that found nothing.
        pool(late, 1);
        ASSERT_TRUE(PumpUntil([&] { return !notices.calls.empty(); }, 60000)) << log.Text();
        EXPECT_EQ(std::vector<std::string>{"finished 0 2"}, notices.calls);
        ASSERT_NE(nullptr, host.Find("GRST"));
        // Forgets the first "GRST"; otherwise the wait below would be satisfied by the old
        // message.
        host.Forget();

        // The host hears the next reset and holds the reservation.
        Zorv::PlayNowOptions reset(Zorv::PlayNowSessionType::ResetServer, "test_protocol", 1);
        pool(reset, 20);
        ASSERT_TRUE(PumpUntil([&] { return host.Find("GRST") != nullptr; }, 60000)) << log.Text();
        // What the pool asked for reaches the host: the four players set as its maximum, the
        // wanted matchmaking state, and the id of the one player to keep a place for.
        const localservice::Body grst = localservice::Body::Parse(host.Find("GRST")->body);
        EXPECT_EQ(gid, grst.GetNumber("GID", 0));
        EXPECT_EQ("5000000001", grst.Get("RESERVE-IDS"));
        EXPECT_EQ(4, grst.GetNumber("B-maxGameSize", 0));
        EXPECT_EQ("1", grst.Get("B-U-matchmaking_state"));
        // The player must not be sent to a game whose host has not yet agreed to hold the place.
        EXPECT_TRUE(notices.calls.empty()) << "no answer before the host is ready";
        // Hands back the ids just as the host received them, so the reservation is for the players
        // the service named.
        host.Send("RESV", localservice::Body()
                              .Set("TID", 2)
                              .Set("LID", 1)
                              .Set("GID", gid)
                              .Set("UIDS", grst.Get("RESERVE-IDS"))
                              .Set("TIMO", 120)
                              .Set("ACTION", "HLD"));
        ASSERT_TRUE(PumpUntil([&] { return !notices.calls.empty(); }, 60000)) << log.Text();
        EXPECT_EQ(std::vector<std::string>{"join 1 " + std::to_string(gid)}, notices.calls);

        // Now in matchmaking, the game is what the search finds.
        Zorv::PlayNowOptions again(Zorv::PlayNowSessionType::FindServer, "test_protocol", 1);
        // The same search as the first one, which found nothing; what changed in between is the
        // game's state.
        search(again);
        EXPECT_EQ(std::vector<std::string>{"join 1 " + std::to_string(gid)}, notices.calls);
        // Another protocol version finds nothing.
        Zorv::PlayNowOptions other(Zorv::PlayNowSessionType::FindServer, "other_protocol", 1);
        search(other);
        EXPECT_EQ(std::vector<std::string>{"finished 0 1"}, notices.calls);
        session.RemoveListener(&notices);
    }
    hub->SetService(Zorv::PlayNowHubPort::kPlayNowServicePosition, nullptr);
    service->Destroy();
    me.LogOut();
}

// The race host as its own process: it logs in with its account and hosts a
// dedicated game; a pool of one resets it, the host's game manager holds the
// reservation and the player is sent to the game, which a search then finds;
// when the race host stops, its game goes with it.
TEST_F(LocalServiceProgram, TheRaceHostHostsADedicatedGameThatAPoolResetsAndASearchFinds) {
    std::ofstream(data + "/host-password") << "another pass\n";
    Program host;
    // The version given to the host has to be the same text as in the play-now options below, or
    // neither the pool nor the search would match its game.
    ASSERT_TRUE(host.Spawn({"--race-host", "--settings", settings, "--account", "other", "--password-file",
                            data + "/host-password", "--version", "test_protocol"}));
    ASSERT_TRUE(host.WaitForLine("hosting 100", 60000)) << host.Output();

    platform::settings::FileSettingsStore store(settings + "/settings.ini");
    svctest::LogCapture log;
    Client me;
    ASSERT_TRUE(me.LogIn(Zorv::ReadServiceDeployment(store), "racer", kPassword)) << log.Text();
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    Zorv::PlayNowService* service = Zorv::PlayNowService::Create(hub);
    hub->SetService(Zorv::PlayNowHubPort::kPlayNowServicePosition, service);
    {
        Zorv::PlayNowHubPort port(*hub);
        Zorv::PlayNowSession session(port);
        JoinNotices notices;
        session.AddListener(&notices);
        const char* const states[] = {"0", "1"};
        // Serves the reset as well as the searches. The host's set-up time is ample here, since a
        // real host answers by itself.
        const auto start = [&](Zorv::PlayNowOptions& options) {
            options.SetPoolTimeoutSeconds(1);
            options.SetHostSetupTimeoutSeconds(20);
            options.SetPoolMaxPlayers(4);
            options.AddPlayerCountThreshold(0, 1);
            options.AddFilter("matchmaking_state", states, 2, "matchmaking_state")->AddValue("1");
            notices.calls.clear();
            session.Start(options);
            EXPECT_TRUE(PumpUntil([&] { return !notices.calls.empty(); }, 60000)) << log.Text();
        };
        Zorv::PlayNowOptions reset(Zorv::PlayNowSessionType::ResetServer, "test_protocol", 1);
        start(reset);
        EXPECT_EQ(std::vector<std::string>{"join 1 100"}, notices.calls);
        // The host prints the size and the reserved player it was given: the pool's maximum of 4
        // and the racer's id.
        EXPECT_TRUE(host.WaitForLine("reset 4 5000000001", 20000)) << host.Output();
        Zorv::PlayNowOptions find(Zorv::PlayNowSessionType::FindServer, "test_protocol", 1);
        start(find);
        EXPECT_EQ(std::vector<std::string>{"join 1 100"}, notices.calls);
        // The race host's game manager lets an entrant in. The entrant says
        // who it is with its login's key; the host's own login did the same
        // on its lobby connection, so the game names its host's account.
        localservicetest::LobbyLine entrant(uint16_t(program.Value("lobby")));
        entrant.Send("USER",
                     localservice::Body().Set("TID", 1).Set("LKEY", Zorv::GetFramework()->GetSessionKey()));
        entrant.Send("GDAT", localservice::Body().Set("TID", 2).Set("LID", 1).Set("GID", 100));
        // By the time this answer is there, the one to "USER", sent before it on the same
        // connection, is expected to be in as well, and the next line reads it without a wait.
        ASSERT_TRUE(PumpUntil([&] { return entrant.Find("GDAT") != nullptr; }, 60000));
        EXPECT_EQ(0u, entrant.Find("USER")->code);
        // The host logged in as "other", and the game carries that account's id, not the one of
        // the entrant asking.
        EXPECT_EQ(std::to_string(kOtherId), localservice::Body::Parse(entrant.Find("GDAT")->body).Get("HU"));
        entrant.Send("EGAM",
                     localservice::Body().Set("TID", 3).Set("PORT", 3659).Set("LID", 1).Set("GID", 100));
        ASSERT_TRUE(PumpUntil([&] { return entrant.Find("EGEG") != nullptr; }, 60000)) << host.Output();
        EXPECT_EQ(0u, entrant.Find("EGEG")->code) << entrant.Find("EGEG")->body;

        const int status = host.Stop(SIGTERM, 60000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << host.Output();
        Zorv::PlayNowOptions gone(Zorv::PlayNowSessionType::FindServer, "test_protocol", 1);
        start(gone);
        // The host's process has ended, so its game must have gone from the service; the same
        // options found it a moment ago.
        EXPECT_EQ(std::vector<std::string>{"finished 0 1"}, notices.calls);

        // A race host that opens its game at once is found without a reset.
        Program open;
        ASSERT_TRUE(open.Spawn({"--race-host", "--open", "--settings", settings, "--account", "other",
                                "--password-file", data + "/host-password", "--version", "test_protocol"}));
        // The numbers go on counting: the new game is 101 although 100 is gone.
        ASSERT_TRUE(open.WaitForLine("hosting 101", 60000)) << open.Output();
        Zorv::PlayNowOptions opened(Zorv::PlayNowSessionType::FindServer, "test_protocol", 1);
        start(opened);
        EXPECT_EQ(std::vector<std::string>{"join 1 101"}, notices.calls);
        // The raw wait status is zero exactly when the process exited by itself with status 0, so
        // one comparison covers both.
        EXPECT_EQ(0, open.Stop(SIGTERM, 60000)) << open.Output();
        session.RemoveListener(&notices);
    }
    hub->SetService(Zorv::PlayNowHubPort::kPlayNowServicePosition, nullptr);
    service->Destroy();
    me.LogOut();
}

// Turns each answer of the browser into one line. A lobby's games follow its result as number and
// host name, as in "games 0 100:Other".
struct BrowserNotices final : Zorv::GameBrowserListener {
    std::vector<std::string> calls;
    void OnLobbiesReceived(int32_t result) override { calls.push_back("lobbies " + std::to_string(result)); }
    void OnLobbyGamesReceived(Zorv::BrowserLobby* lobby, int32_t result) override {
        std::string line = "games " + std::to_string(result);
        for (const auto& game : lobby->games)
            line += " " + std::to_string(game->gameId) + ":" + game->hostName;
        calls.push_back(line);
    }
};

// Notes the join and collects the messages the host sends. The first is read on the test's own
// thread, while the data arrives on another, hence the lock around received.
struct JoinedGames final : Zorv::GameManagerListener {
    std::vector<std::string> calls;
    Zorv::GameManagerHostedGame* game = nullptr;
    // The host's peer messages: they arrive on the game manager's thread, so
    // the test reads them through Received(), a copy taken under the lock.
    std::mutex receivedLock;
    std::vector<std::vector<uint8_t>> received;
    std::vector<std::vector<uint8_t>> Received() {
        std::lock_guard<std::mutex> hold(receivedLock);
        return received;
    }
    void OnGameJoined(Zorv::GameManagerHostedGame* joined, int32_t code, int32_t,
                      Zorv::GameManagerPacketBuffer*) override {
        calls.push_back("joined " + std::to_string(code));
        game = joined;
    }
    void OnDataReceived(int32_t, const void* data, int32_t length, bool) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        std::lock_guard<std::mutex> hold(receivedLock);
        // Stored as a copy of the bytes, so that nothing depends on how long the caller's buffer
        // lives.
        received.emplace_back(bytes, bytes + length);
    }
    // The first received message of the type, read; null when none came.
    template <class Message> std::unique_ptr<Message, void (*)(IOnlineMessage*)> First() {
        // Tries each stored message as the wanted type, and ReadFields fails on one of another
        // type. The bytes belong to a temporary copy that ends with the loop, so callers use the
        // fields that were read and not the message's stream.
        for (const auto& bytes : Received()) {
            auto message = std::unique_ptr<Message, void (*)(IOnlineMessage*)>(
                new Message(nullptr, bytes.data(), int(bytes.size())), &FreeOnlineMessage);
            if (message != nullptr && message->ReadFields()) return message;
        }
        return {nullptr, &FreeOnlineMessage};
    }
};

// A player's car as a racer reads it once its fragments are in: the player
// id the host's relayed copy names, and the name.
struct HeardCar {
    uint32_t sessionPlayer = 0;
    std::string name;
};
// At file scope because the factory that makes these messages has no place to pass an object
// through. It is used in the second racer's process, which hears one car.
HeardCar gHeardCar;

class HeardCarData final : public IOnlineMessage {
public:
    HeardCarData(const void* peer, const void* bytes, int length)
        : IOnlineMessage(OLMSGType_PlayerCarData, peer, bytes, length) {}
    bool ReadFields() override {
        // Lets the real message type read the bytes put together from the fragments, and keeps
        // just the two values to be compared.
        auto* car = new OLMSG_PlayerCarData(nullptr, GetStream().GetBuffer(), GetStream().GetByteCount());
        const bool read = car->ReadFields();
        if (read) gHeardCar = {car->sessionPlayer, car->playerName};
        FreeOnlineMessage(car);
        return read;
    }
    void WriteFields() override {}
    void Apply() override {}
};

// A second racer's process: logs in with the game's managers, at the
// parent's word joins the race host's game 100, says so once its opponent
// key came, and waits for a car state of opponent 1 and the first racer's
// car, both relayed by the host. Its exit status is its verdict.
int SecondRacer(const Zorv::ServiceDeployment& deployment, int toParent, int fromParent) {
    // Runs in a forked child, so it reports through distinct statuses from 10 to 17, one for each
    // step.
    svctest::LogCapture log;
    Client client;
    if (!client.LogIn(deployment, "third", "third pass", true)) return 10;
    // Logged in, it waits for the parent's word.
    if (!PumpUntil(
            [&] {
                // Looks at the pipe without blocking from inside the pump, so the login is still
                // being served during the long wait. The letter itself is not read.
                pollfd p{fromParent, POLLIN, 0};
                return ::poll(&p, 1, 0) > 0;
            },
            120000))
        return 15;
    Zorv::GameManager* games = Zorv::GetServiceHub()->GetGameManager();
    JoinedGames joined;
    games->AddListener(&joined);
    if (games->JoinGame(1, 100, nullptr, false) == nullptr) return 11;
    // The set-up message with the opponent key is the sign that the host has taken this racer in.
    if (!PumpUntil([&] { return joined.First<OLMSG_GameInitInfo>() != nullptr; }, 60000)) return 12;
    const char joinedWord = 'J';
    if (::write(toParent, &joinedWord, 1) != 1) return 13;
    if (!PumpUntil(
            [&] {
                const auto state = joined.First<OLMSG_CarState>();
                return state != nullptr && state->opponentKey == 1;
            },
            60000))
        return 14;
    // The first racer's car comes in fragments, naming its sender.
    InitOnlineMessages();
    RegisterOnlineMessageType(OLMSGType_PlayerCarData,
                              [](const void* peer, const void* bytes, int length) -> IOnlineMessage* {
                                  return new HeardCarData(peer, bytes, length);
                              });
    // Received returns the whole list each time, so read remembers how far it has been queued, and
    // no fragment is handed on twice.
    size_t read = 0;
    if (!PumpUntil(
            [&] {
                const auto received = joined.Received();
                for (; read < received.size(); ++read)
                    QueueReceivedOnlineData(&joined, received[read].data(), int(received[read].size()));
                ProcessReceivedOnlineMessages();
                // The id stays 0 until a complete car has been read; single fragments do not
                // change it.
                return gHeardCar.sessionPlayer != 0;
            },
            60000))
        return 16;
    // The first racer is player 2 in the host's count. The name is the one that racer put into its
    // car message.
    if (gHeardCar.sessionPlayer != 2 || gHeardCar.name != "RACER") return 17;
    games->RemoveListener(&joined);
    client.LogOut();
    return 0;
}

// Here the two processes end in the opposite order to the other tests: the service first, then the
// host, which must notice the loss, keep running and still obey the signal.
TEST_F(LocalServiceProgram, TheRaceHostOutlivesItsServiceAndStillStopsCleanly) {
    Program host;
    ASSERT_NO_FATAL_FAILURE(StartRaceHost(host, {"--hub", "0x055DB9CA"}));
    // The service goes first: the host's lobby connection is closed under
    // its lobby client, which must not touch it again when the host stops.
    program.Stop(SIGTERM, 60000);
    // Waited for before the signal is sent. Otherwise the host could be stopped while it still
    // believes itself connected, and the case would not be tested.
    ASSERT_TRUE(host.WaitForLine("lost the service", 60000)) << host.Output();
    const int status = host.Stop(SIGTERM, 60000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << host.Output();
    EXPECT_NE(host.Output().find("stopped"), std::string::npos) << host.Output();
}

// The game's own managers over the real stack: the login waits for the
// play-now manager (its Hello, its start-up request, the service's empty
// ping-site list), whose start-up reply starts the game manager; its game
// browser lists the race host's open game, its play-now session finds it,
// and the game manager joins it. The race host then sets the joiner up
// (opponent key, clock, hub), runs its hub's countdown, the loading and a
// race of one to its results, and relays
// the racer's car states to a second racer who joins later.
TEST_F(LocalServiceProgram, TheLoginsManagersJoinTheRaceHostsGameWhichRunsARaceAndRelaysCarStates) {
    std::ofstream(data + "/host-password") << "another pass\n";
    Program host;
    ASSERT_TRUE(
        host.Spawn({"--race-host", "--open", "--settings", settings, "--account", "other", "--password-file",
                    data + "/host-password", "--version", "test_protocol", "--hub-seconds", "1"}));
    ASSERT_TRUE(host.WaitForLine("hosting 100", 60000)) << host.Output();

    // The second racer's process starts before this one's service layer.
    platform::settings::FileSettingsStore store(settings + "/settings.ini");
    int up[2], down[2];
    ASSERT_EQ(0, ::pipe(up));
    ASSERT_EQ(0, ::pipe(down));
    // Forked before this process starts its service layer and the threads that come with it. The
    // child logs in by itself and then waits for a letter, so it is ready long before it is
    // needed.
    const pid_t second = ::fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        ::close(up[0]);
        ::close(down[1]);
        ::_exit(SecondRacer(Zorv::ReadServiceDeployment(store), up[1], down[0]));
    }
    ::close(up[1]);
    ::close(down[0]);
    // A test that stops early does not leave it waiting.
    struct Reap {
        pid_t pid;
        ~Reap() {
            // Zero means the child is still running, and then it is killed and collected. Once the
            // test has collected it, waitpid returns -1 and no signal goes to a number that may
            // belong to another process by then.
            if (::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reap{second};

    svctest::LogCapture log;
    Client me;
    ASSERT_TRUE(me.LogIn(Zorv::ReadServiceDeployment(store), "racer", kPassword, true)) << log.Text();
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    Zorv::PlayNowManager* playNow = hub->GetPlayNowManager();
    Zorv::GameManager* games = hub->GetGameManager();
    ASSERT_NE(nullptr, playNow);
    ASSERT_NE(nullptr, games);
    // LogIn returned true, so the managers must already be ready; nothing is pumped in between.
    EXPECT_EQ(Zorv::PlayNowManager::kReady, playNow->ConnectState());
    EXPECT_EQ(0, playNow->ConnectError());
    // The service was started without its option for ping sites, so the list is empty, and the
    // start-up must finish without any.
    EXPECT_EQ(0, playNow->Pinger()->SiteCount());
    EXPECT_TRUE(games->Initialized()) << "started by the start-up reply";

    BrowserNotices listed;
    Zorv::GameBrowser& browser = playNow->Browser();
    browser.AddListener(&listed);
    browser.RequestLobbies(Zorv::LobbyListFilter{}, nullptr, nullptr, nullptr, 0, nullptr, 0);
    // Waits for a first call of any kind; the next line then checks that it was the lobby list and
    // had no error.
    ASSERT_TRUE(PumpUntil([&] { return !listed.calls.empty(); }, 60000)) << log.Text();
    ASSERT_EQ(std::vector<std::string>{"lobbies 0"}, listed.calls);
    ASSERT_NE(nullptr, browser.GetLobby(0));
    browser.RequestGames(*browser.GetLobby(0), Zorv::LobbyListFilter{}, 10, 0);
    ASSERT_TRUE(PumpUntil([&] { return listed.calls.size() == 2; }, 60000)) << log.Text();
    // Result 0, then the game's number and the name of the account that hosts it.
    EXPECT_EQ("games 0 100:Other", listed.calls[1]);
    browser.RemoveListener(&listed);

    JoinNotices found;
    playNow->Session().AddListener(&found);
    Zorv::PlayNowOptions find(Zorv::PlayNowSessionType::FindServer, "test_protocol", 1);
    find.SetPoolTimeoutSeconds(1);
    const char* const states[] = {"0", "1"};
    find.AddFilter("matchmaking_state", states, 2, "matchmaking_state")->AddValue("1");
    playNow->StartPlayNow(find);
    ASSERT_TRUE(PumpUntil([&] { return !found.calls.empty(); }, 60000)) << log.Text();
    EXPECT_EQ(std::vector<std::string>{"join 1 100"}, found.calls);
    // Each listener is removed once its part is over, so that later events do not reach an object
    // the test has finished with.
    playNow->Session().RemoveListener(&found);

    JoinedGames joined;
    games->AddListener(&joined);
    ASSERT_NE(nullptr, games->JoinGame(1, 100, nullptr, false));
    ASSERT_TRUE(PumpUntil([&] { return !joined.calls.empty(); }, 60000)) << log.Text() << host.Output();
    // The list must hold exactly one call with code 0; a failed join would show its code here.
    EXPECT_EQ(std::vector<std::string>{"joined 0"}, joined.calls) << log.Text() << host.Output();
    ASSERT_NE(nullptr, joined.game);

    // The race host's set-up: the joiner's opponent key, then its clock
    // request answered with the host's clock and the request's send time.
    ASSERT_TRUE(PumpUntil([&] { return joined.First<OLMSG_GameInitInfo>() != nullptr; }, 60000))
        << host.Output();
    const auto init = joined.First<OLMSG_GameInitInfo>();
    EXPECT_EQ(OLMSG_ProtocolValue, init->protocolValue);
    EXPECT_EQ(1u, init->localOpponentKey);
    // The host counts this player as 2 and gives it the opponent key 1. The two numbers are
    // different things: cars and results go by the key, the computer drivers' owner by the player
    // id.
    EXPECT_TRUE(host.WaitForLine("joined 2 key 1", 20000)) << host.Output();
    auto* request = new OLMSG_ClockSync();
    // An arbitrary value that the host has to send back, so that the answer can be matched to this
    // request.
    request->sendTime = 4321;
    request->Encode();
    joined.game->SendToHostRaw(request->GetStream().GetBuffer(), request->GetStream().GetByteCount(), true,
                               false, true);
    FreeOnlineMessage(request);
    ASSERT_TRUE(PumpUntil([&] { return joined.First<OLMSG_ClockSync>() != nullptr; }, 60000))
        << host.Output();
    // This answer's clock is also the base for the check of the race's start time further down.
    const auto clock = joined.First<OLMSG_ClockSync>();
    EXPECT_EQ(4321u, clock->sendTime);
    EXPECT_GT(clock->clock, 0.0f);
    // The hub the joiner sets up comes back from the host.
    auto* freestyle = new OLMSG_FreestyleHubData();
    // The values differ from zero, so that an echo with empty fields would not pass. laps[1] is
    // the second of the two races announced.
    freestyle->hubId = 0x1A;
    freestyle->raceCount = 2;
    freestyle->laps[1] = 3;
    freestyle->Encode();
    joined.game->SendToHostRaw(freestyle->GetStream().GetBuffer(), freestyle->GetStream().GetByteCount(),
                               true, false, true);
    FreeOnlineMessage(freestyle);
    ASSERT_TRUE(PumpUntil([&] { return joined.First<OLMSG_FreestyleHubData>() != nullptr; }, 60000))
        << host.Output();
    const auto echoed = joined.First<OLMSG_FreestyleHubData>();
    EXPECT_EQ(0x1Au, echoed->hubId);
    EXPECT_EQ(3u, echoed->laps[1]);

    // Takes over the message: it is encoded, sent reliably and freed, so the caller must not use
    // it again.
    const auto toHost = [&](IOnlineMessage* message) {
        message->Encode();
        joined.game->SendToHostRaw(message->GetStream().GetBuffer(), message->GetStream().GetByteCount(),
                                   true, false, true);
        FreeOnlineMessage(message);
    };
    // The first four bytes of a message are its type, highest byte first: 00 00 01 02 gives
    // 0x0102, or 258. The result lists the wanted types in the order in which they arrived and
    // leaves the others out.
    const auto typesIn = [&](std::initializer_list<uint32_t> wanted) {
        std::vector<uint32_t> types;
        for (const auto& bytes : joined.Received()) {
            const uint32_t type =
                uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
            if (std::find(wanted.begin(), wanted.end(), type) != wanted.end()) types.push_back(type);
        }
        return types;
    };

    // Whether a message of the type came before the host's answer to a
    // clock request sent now: the host reads and sends in order, so what it
    // had sent by then is in.
    uint32_t mark = 9000;
    const auto sentBefore = [&](uint32_t type) {
        auto* request = new OLMSG_ClockSync();
        request->sendTime = ++mark;
        toHost(request);
        const auto answered = [&] {
            for (const auto& bytes : joined.Received()) {
                // Each stored message is tried as a clock answer, and the number tells this one
                // from the earlier ones.
                OLMSG_ClockSync answer(nullptr, bytes.data(), int(bytes.size()));
                if (answer.ReadFields() && answer.sendTime == mark) return true;
            }
            return false;
        };
        EXPECT_TRUE(PumpUntil(answered, 60000)) << host.Output();
        // Looked up after the answer has come. Before that, an empty list could just mean that the
        // message was still on its way.
        return !typesIn({type}).empty();
    };

    // The hub: entering it starts the countdown, led by this player; its
    // end loads the event, the heat and the grid.
    auto* enter = new OLMSG_EnterHub();
    enter->opponentKey = 1;
    toHost(enter);
    // The newcomer hears the event chosen so far and everyone who came; as
    // the leader it asks for computer drivers, which every player hears
    // with the next counter.
    ASSERT_TRUE(PumpUntil([&] { return joined.First<OLMSG_EventSettings>() != nullptr; }, 60000))
        << host.Output();
    // Counter 0 is the event as the host set it up, without computer drivers; the change sent
    // below is expected back with counter 1.
    EXPECT_EQ(0u, joined.First<OLMSG_EventSettings>()->counter);
    EXPECT_FALSE(joined.First<OLMSG_EventSettings>()->settings.aiOpponents);
    auto* chosen = new OLMSG_EventSettings();
    chosen->settings.eventIndex = 0x3C;
    // Three drivers on the grid with one player present leaves two places for computer drivers.
    chosen->settings.minimumPlayers = 3;
    chosen->settings.aiOpponents = true;
    toHost(chosen);
    ASSERT_TRUE(PumpUntil([&] { return joined.First<OLMSG_StartingGrid>() != nullptr; }, 60000))
        << host.Output();
    // The chat line should have arrived before the grid, so a single second is enough.
    ASSERT_TRUE(PumpUntil([&] { return joined.First<OLMSG_HubChatMessage>() != nullptr; }, 1000));
    EXPECT_STREQ("Racer entered the hub", joined.First<OLMSG_HubChatMessage>()->line);
    std::vector<uint32_t> counters, aiKeys;
    for (const auto& bytes : joined.Received()) {
        // Each message is tried as both types, and ReadFields fails where the type does not fit.
        OLMSG_EventSettings settings(nullptr, bytes.data(), int(bytes.size()));
        if (settings.ReadFields()) counters.push_back(settings.counter);
        OLMSG_HostAI ai(nullptr, bytes.data(), int(bytes.size()));
        if (ai.ReadFields()) {
            EXPECT_EQ(2u, ai.hostPlayerId) << "driven by the first player in the hub";
            aiKeys.push_back(ai.opponentKey);
        }
    }
    // Exactly two: the event sent on entering and the leader's change. A repeated or missing
    // notice would show.
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), counters);
    ASSERT_EQ(2u, aiKeys.size()) << "the grid filled to the event's three";
    EXPECT_NE(aiKeys[0], aiKeys[1]);
    // Only the types named at the end take part, so other messages in between do not matter. The
    // room state and the timer each come twice; after them the event, the heat and the grid
    // follow, in that order.
    EXPECT_EQ((std::vector<uint32_t>{OLMSGType_RoomStateChanged, OLMSGType_LeaderChanged,
                                     OLMSGType_StartTimer, OLMSGType_RoomStateChanged, OLMSGType_StartTimer,
                                     OLMSGType_LoadEvent, OLMSGType_LoadHeat, OLMSGType_StartingGrid}),
              typesIn({OLMSGType_RoomStateChanged, OLMSGType_LeaderChanged, OLMSGType_StartTimer,
                       OLMSGType_LoadEvent, OLMSGType_LoadHeat, OLMSGType_StartingGrid}));
    EXPECT_STREQ("Racer", joined.First<OLMSG_LeaderChanged>()->leader);
    const auto timer = joined.First<OLMSG_Timer>();
    EXPECT_EQ(1u, timer->mode);
    // One second, as --hub-seconds asked of the host.
    EXPECT_EQ(1.0f, timer->secondTime);
    const auto event = joined.First<OLMSG_LoadEvent>();
    ASSERT_EQ(3u, event->count);
    // The player comes first, and the computer drivers follow in the order in which they were
    // announced.
    EXPECT_EQ((std::vector<uint32_t>{1, aiKeys[0], aiKeys[1]}),
              std::vector<uint32_t>(event->opponentKeys, event->opponentKeys + 3));
    const auto grid = joined.First<OLMSG_StartingGrid>();
    ASSERT_EQ(3u, grid->count);
    EXPECT_EQ(1u, grid->opponentKeys[0]);
    // The positions count from 0, so the third driver stands at 2.
    EXPECT_EQ(0u, grid->positions[0]);
    EXPECT_EQ(2u, grid->positions[2]);

    // The heat starts only once the racer has loaded it (the race intro
    // waits at its matchup for that answer), and the race only once the
    // racer stands ready on the grid: then three seconds on by the host's
    // clock. The racer's finish brings the official results and the three
    // exits, in that order.
    EXPECT_FALSE(sentBefore(OLMSGType_StartHeat)) << "the heat started before it was loaded";
    // The answer the host is waiting for. It is sent after the check above has shown that the heat
    // had not begun without it.
    toHost(new OLMSG_HeatLoaded());
    ASSERT_TRUE(PumpUntil([&] { return joined.First<OLMSG_StartHeat>() != nullptr; }, 60000))
        << host.Output();
    // The same proof for the next step: the heat is running, but no racer has reported ready.
    EXPECT_FALSE(sentBefore(OLMSGType_StartRace)) << "the race started before its racer was ready";
    auto* ready = new OLMSG_RacerReady();
    ready->opponentKey = 1;
    toHost(ready);
    ASSERT_TRUE(PumpUntil([&] { return joined.First<OLMSG_StartRace>() != nullptr; }, 60000))
        << host.Output();
    const float startTime = joined.First<OLMSG_StartRace>()->startTime;
    // The clock was read earlier, so the start has to lie at least three seconds past it; 30 more
    // allow for the steps in between. A clock of 12.0 would allow a start from 15.0 up to, but not
    // including, 45.0.
    EXPECT_GE(startTime, clock->clock + 3.0f);
    EXPECT_LT(startTime, clock->clock + 3.0f + 30.0f);
    // A computer driver finishes first, reported by the player who drives it.
    auto* aiFinished = new OLMSG_RacerFinished();
    // The second of the two drivers, so that the results cannot be right just because they follow
    // the order of the grid.
    aiFinished->opponentKey = aiKeys[1];
    aiFinished->racerResults[0] = 0x11;
    toHost(aiFinished);
    auto* finished = new OLMSG_RacerFinished();
    finished->opponentKey = 1;
    finished->racerResults[0] = 0x5A;
    // The first byte and byte 111 are both marked, to show that the record travels at its full
    // length and is not cut short.
    finished->racerResults[111] = 0xA5;
    toHost(finished);
    ASSERT_TRUE(PumpUntil([&] { return joined.First<OLMSG_ExitEvent>() != nullptr; }, 60000))
        << host.Output();
    const auto results = joined.First<OLMSG_OfficialResults>();
    ASSERT_NE(nullptr, results);
    // Two records for three starters: the race ended with the player's finish, and the driver that
    // never reported is left out. The order is that of the finishes, with the computer driver
    // ahead of the player.
    ASSERT_EQ(2u, results->count);
    EXPECT_EQ(aiKeys[1], results->opponentKeys[0]);
    EXPECT_EQ(0x11, results->records[0][0]);
    EXPECT_EQ(1u, results->opponentKeys[1]);
    EXPECT_EQ(0x5A, results->records[1][0]);
    EXPECT_EQ(0xA5, results->records[1][111]);
    // The full order of the end of the race, with each message coming once.
    EXPECT_EQ(
        (std::vector<uint32_t>{OLMSGType_OfficialResults, OLMSGType_ExitRace, OLMSGType_ExitHeat,
                               OLMSGType_ExitEvent}),
        typesIn({OLMSGType_OfficialResults, OLMSGType_ExitRace, OLMSGType_ExitHeat, OLMSGType_ExitEvent}));

    // The second racer joins; the host relays this racer's car states to it.
    const char go = 'G';
    // The child only polls the pipe, so the value of the letter does not matter.
    ASSERT_EQ(1, ::write(down[1], &go, 1));
    // Pumped while waiting, so that this racer's own connection is still served while the second
    // one joins.
    ASSERT_TRUE(PumpUntil(
        [&] {
            pollfd p{up[0], POLLIN, 0};
            return ::poll(&p, 1, 0) > 0;
        },
        90000))
        << host.Output();
    // This racer's car, as the race flow sends it: in fragments.
    struct ToHost final : OnlineMessageSink {
        explicit ToHost(Zorv::GameManagerHostedGame& game) : game(game) {}
        // Passes each piece on as it is, with the reliability that the sender chose.
        void Send(const void* bytes, int length, bool reliable) override {
            game.SendToHostRaw(static_cast<const uint8_t*>(bytes), length, reliable, false, true);
        }
        // Counts up from 1, so the pieces of different messages carry different numbers.
        uint16_t NextFragmentId() override { return ++id; }
        Zorv::GameManagerHostedGame& game;
        uint16_t id = 0;
    } carSink(*joined.game);
    auto* car = new OLMSG_PlayerCarData();
    car->opponentKey = 1;
    std::snprintf(car->playerName, sizeof car->playerName, "RACER");
    // The message is not freed here, unlike those sent through toHost: it is handed to the queue,
    // which the next line empties into the sink.
    QueueOnlineMessage(car);
    SendQueuedOnlineMessages(&carSink);
    int status = -1;
    ASSERT_TRUE(PumpUntil(
        [&] {
            // A new car state goes out on every round until the second racer's process has ended,
            // since one sent too early could come before that racer listens. The same round
            // collects the exit status, after which Reap has nothing left to do.
            auto* state = new OLMSG_CarState();
            state->opponentKey = 1;
            toHost(state);
            return ::waitpid(second, &status, WNOHANG) == second;
        },
        90000))
        << host.Output();
    ::close(up[0]);
    ::close(down[1]);
    EXPECT_TRUE(host.WaitForLine("car of 2", 20000)) << host.Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    games->RemoveListener(&joined);

    me.LogOut();
    // The host is stopped after the client has logged out, so it ends a session with no player
    // left in it.
    EXPECT_EQ(0, host.Stop(SIGTERM, 60000)) << host.Output();
}

// The error starts at 1 so that an answer that never came cannot be taken for a success.
struct Fetched {
    bool done = false;
    int32_t error = 1;
    Zorv::HttpFileAnswer answer;
    static void On(Zorv::Packet& packet, void* self) {
        auto* f = static_cast<Fetched*>(self);
        f->done = true;
        f->error = packet.error;
        f->answer.Decode(packet);
    }
};

// Uses the transfer manager alone, without a login or the service layer, and so needs a pump of
// its own that calls Idle.
TEST_F(LocalServiceProgram, FilesComeFromItsHttpFolderBlockingOrNot) {
    // Eleven files of different lengths.
    for (int i = 0; i < 11; ++i)
        std::ofstream(data + "/http/file" + std::to_string(i) + ".bin", std::ios::binary)
            << std::string(size_t(100 + i * 37), char('a' + i));
    const std::string base = "http://127.0.0.1:" + std::to_string(program.Value("http"));
    SocketModuleStart(0);
    {
        // The manager sits in an inner scope, so it is gone before the socket module is stopped.
        Zorv::HttpTransferManager manager{nullptr};
        auto pump = [&](const std::function<bool()>& done) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < deadline) {
                manager.Idle(Zorv::SystemServices::Get().Now());
                if (done()) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return false;
        };

        // Eleven at once: ten take the slots and arrive whole; the eleventh
        // hears at the next idle that there is no slot.
        std::vector<std::vector<char>> buffers(11, std::vector<char>(1024, '#'));
        // The buffers are filled with '#', so a byte written past the end of a file shows.
        Fetched fetched[11];
        for (int i = 0; i < 11; ++i) {
            Zorv::Packet request;
            Zorv::HttpFileService::GetFile(request, (base + "/file" + std::to_string(i) + ".bin").c_str(), 0,
                                           buffers[size_t(i)].data(), 1024);
            // The eleventh request is accepted here as well and gets a number like the rest; the
            // lack of a slot is reported through its callback.
            EXPECT_GT(manager.SendWithFunction(request, &Fetched::On, &fetched[i], 30000), 0) << i;
        }
        ASSERT_TRUE(pump([&] {
            for (const Fetched& f : fetched)
                if (!f.done) return false;
            return true;
        }));
        for (int i = 0; i < 10; ++i) {
            // File 3, for example, has 100 + 3 * 37 = 211 bytes, all of them 'd'. The differing
            // lengths and letters would reveal answers that ended up in the wrong buffer.
            const size_t size = size_t(100 + i * 37);
            EXPECT_EQ(0, fetched[i].error) << i;
            EXPECT_EQ(200, fetched[i].answer.resultCode) << i;
            EXPECT_EQ(int32_t(size), fetched[i].answer.size) << i;
            EXPECT_EQ(std::string(size, char('a' + i)), std::string(buffers[size_t(i)].data(), size)) << i;
            EXPECT_EQ('#', buffers[size_t(i)][size]) << "nothing past the body";
        }
        EXPECT_EQ(Zorv::kHttpNoSlot, fetched[10].error);
        // The callbacks have all run, but a slot may still be on its way out, so the manager is
        // pumped until none is taken.
        ASSERT_TRUE(pump([&] { return manager.ActiveCount() == 0; }));

        // A missing file completes with its status; the blocking form waits
        // for its body.
        Fetched missing;
        Zorv::Packet request;
        std::vector<char> buffer(1024, '#');
        Zorv::HttpFileService::GetFile(request, (base + "/nothing.bin").c_str(), 0, buffer.data(), 1024);
        manager.SendWithFunction(request, &Fetched::On, &missing, 30000);
        ASSERT_TRUE(pump([&] { return missing.done; }));
        // The transfer itself worked, so the status of the HTTP answer is what tells that the file
        // is missing.
        EXPECT_EQ(404, missing.answer.resultCode);

        Zorv::Packet blocking, answer;
        Zorv::HttpFileService::GetFile(blocking, (base + "/news/today.txt").c_str(), 0, buffer.data(), 1024);
        // Returns when the file is there or the time is up, with no pump from the test.
        manager.SendBlocking(blocking, answer, 30000);
        EXPECT_EQ(0, answer.error);
        // The buffer still holds '#' after the body, so the length has to come from the answer.
        EXPECT_EQ("fresh news\n", std::string(buffer.data(), size_t(answer.GetNumber("size", 0))));
    }
    SocketModuleStop(0);
}

// Sends bytes that do not follow the protocol to three ports, and then proves with an echo and a
// full login that the service goes on working for others.
TEST_F(LocalServiceProgram, HostileBytesCloseTheirConnectionAndNothingElse) {
    const uint16_t service = uint16_t(program.Value("service"));
    const uint16_t lobby = uint16_t(program.Value("lobby"));
    const uint16_t http = uint16_t(program.Value("http"));
    // Made by a formula instead of at random, so that each run sends the same bytes; 131 is odd,
    // so all 256 values occur.
    std::string garbage;
    for (int i = 0; i < 3000; ++i)
        garbage.push_back(char(i * 131 + 7));
    // A record header that announces a handshake far too long, then noise.
    const std::string record = std::string("\x16\x03\x00\xff\xff", 5) + garbage;
    // The length in the last four bytes covers the whole frame, header included. Here it says 5,
    // less than the 12 bytes of the header itself. The size is passed to the string because the
    // text contains zero bytes.
    const std::string tiny = std::string("PING\0\0\0\0\0\0\0\x05", 12);
    // The opposite case: a length of 0x7fffffff, about two billion bytes, of which 3000 follow.
    const std::string huge = std::string("PING\0\0\0\0\x7f\xff\xff\xff", 12) + garbage;
    struct Case {
        uint16_t port;
        std::string bytes;
    };
    const Case cases[] = {{service, garbage},
                          {service, record},
                          {lobby, tiny},
                          {lobby, huge},
                          {http, std::string(20000, 'G')},
                          {http, "GET\r\n\r\n"},
                          {http, "GET /%00 HTTP/1.1\r\n\r\n"}};
    for (const Case& c : cases)
        Exchange(c.port, c.bytes, 1u << 20, 3000); // whatever comes back, the connection ends
    // The service still serves.
    const localservice::Frame ping{localservice::KindOf("PING"), 0, "TID=1\n"};
    const std::string bytes = localservice::EncodeFrame(ping);
    // The lobby port had two of the broken frames, and a new connection to it must still be
    // answered byte for byte.
    EXPECT_EQ(bytes, Exchange(lobby, bytes, bytes.size()));
    platform::settings::FileSettingsStore store(settings + "/settings.ini");
    svctest::LogCapture log;
    Client me;
    // The login goes through the SSL port, which received the two other kinds of noise.
    EXPECT_TRUE(me.LogIn(Zorv::ReadServiceDeployment(store), "racer", kPassword)) << log.Text();
    me.LogOut();
    const int status = program.Stop(SIGTERM, 60000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
}

// A ClientHello record: the version, 32 random bytes, no session, the
// suites and the null compression.
std::string ClientHello(uint8_t minor, const std::vector<uint16_t>& suites) {
    // SSL and TLS versions are written as 3 and a minor number: 0 is SSL 3.0, and 3 is TLS 1.2.
    std::string body = {char(3), char(minor)};
    body += std::string(32, '\x5a');
    // The length of the session id, which is empty. The zero is added as a character, since a
    // literal "\0" would be taken for an empty string and add nothing.
    body += '\0';
    // The length counts bytes and not suites, so three suites give 6, with the high byte first.
    body += char(suites.size() * 2 >> 8);
    body += char(suites.size() * 2);
    for (const uint16_t s : suites) {
        body += char(s >> 8);
        body += char(s);
    }
    // One compression method, followed by its number 0.
    body += "\x01";
    body += '\0';
    // The handshake header: type 1 for a ClientHello and a length of three bytes. With one suite
    // the body has 2 + 32 + 1 + 2 + 2 + 2 = 41 bytes.
    std::string message = {char(1), char(body.size() >> 16), char(body.size() >> 8), char(body.size())};
    message += body;
    // The record header: type 0x16 for a handshake, version 3.0 whatever the hello itself asks
    // for, and a length of two bytes. The size 3 keeps the zero byte in the string.
    return std::string("\x16\x03\x00", 3) + char(message.size() >> 8) + char(message.size()) + message;
}

TEST_F(LocalServiceProgram, AHelloWithoutACommonSuiteIsRefusedWithTheAlert) {
    const uint16_t service = uint16_t(program.Value("service"));
    // An alert record: type 0x15, version 3.0, two bytes of content, level 2 for fatal and the
    // reason, 0x28 for a failed handshake. The one below differs in its reason, 0x2f for an
    // illegal parameter.
    const std::string handshakeFailure("\x15\x03\x00\x00\x02\x02\x28", 7);
    const std::string illegalParameter("\x15\x03\x00\x00\x02\x02\x2f", 7);
    // Its suite list claims more bytes than the message holds.
    std::string unreadable = ClientHello(0, {0x0005});
    // The offsets are the record header, the handshake header, the version, the random bytes and
    // the session length, which make 44, the high byte of the suite length; one further is its low
    // byte. It now says 10, while two bytes of suites and two of compression are left.
    unreadable[5 + 4 + 2 + 32 + 1 + 1] = 10;
    struct Case {
        const char* name;
        std::string hello;
        std::string answer;
    };
    // The first case offers suites the service does not share, and the second an empty list, which
    // can be read but holds no match. Both get the same reason, unlike the hello that cannot be
    // read.
    const Case cases[] = {
        {"only newer suites", ClientHello(3, {0xC02F, 0x009C, 0x002F}), handshakeFailure},
        {"no suites", ClientHello(0, {}), handshakeFailure},
        {"an unreadable hello", unreadable, illegalParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything comes back at once and the service closes the
        // connection, well before the exchange's own time is up.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.answer, Exchange(service, c.hello, 1u << 20, 20000));
        // Exchange would also return after 20 seconds with the right bytes if the service sent the
        // alert but kept the connection open; the time tells the two apart.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    }
    // A client that offers only the MD5 suite gets it.
    const std::string answer = Exchange(service, ClientHello(0, {0x0004}), 5 + 4 + 38 + 2, 10000);
    ASSERT_GE(answer.size(), 5u + 4 + 38 + 2);
    EXPECT_EQ('\x16', answer[0]);
    EXPECT_EQ('\x02', answer[5]) << "ServerHello";
    // The suite stands after the version, the random bytes and the empty session id's length,
    // which are 2 + 32 + 1 = 35 bytes.
    EXPECT_EQ(std::string("\x00\x04", 2), answer.substr(5 + 4 + 35, 2));
}

// Chunks of requests that never end: past the requests one connection may
// have under way at once, or past the length one may have, the service
// drops the connection; it serves the next login.
TEST_F(LocalServiceProgram, RequestsInChunksAreBoundedPerConnection) {
    platform::settings::FileSettingsStore store(settings + "/settings.ini");
    const Zorv::ServiceDeployment deployment = Zorv::ReadServiceDeployment(store);
    // Far less than the sizes announced below, so none of the requests is ever complete.
    const std::string slice(1000, 'A');
    struct Case {
        const char* name;
        int requests;
        int64_t size;
    };
    // The first case stays within the length allowed for one request and exceeds the number of
    // them; the second is a single request that announces 5,242,880 bytes.
    const Case cases[] = {{"nine requests at once", 9, 4000000}, {"one request too long", 1, 5u << 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        svctest::LogCapture log;
        Client me;
        ASSERT_TRUE(me.LogIn(deployment, "racer", kPassword)) << log.Text();
        // Records are sent straight through the transport, since the transaction manager would
        // send a request with all of its chunks.
        Zorv::Transport* transport = Zorv::GetServiceHub()->GetTransport(Zorv::HubConnection::Service);
        for (int i = 0; i < c.requests; ++i) {
            const std::string body = "size=" + std::to_string(c.size) + "\ndata=" + slice + "\n";
            Zorv::SendRecord record;
            record.kind = localservice::KindOf("blob");
            // The low part differs from request to request, from 700 to 708 in the first case, so
            // each chunk opens a new request and does not continue the last one.
            record.code = 0x30000000u | uint32_t(700 + i);
            record.body = body.c_str();
            // One more than the text, so that the closing zero goes along.
            record.length = uint32_t(body.size() + 1);
            ASSERT_EQ(0, transport->Send(record));
            PumpUntil([] { return false; }, 20); // the chunk goes out before the next
        }
        EXPECT_TRUE(
            PumpUntil([&] { return !me.Events().empty() && me.Events().back() == "server -205"; }, 30000))
            << "the service dropped the connection";
        me.LogOut();
    }
    svctest::LogCapture log;
    Client next;
    // A new login after both drops, which shows that the limit belongs to a connection and does
    // not shut out the account.
    EXPECT_TRUE(next.LogIn(deployment, "racer", kPassword)) << log.Text();
    next.LogOut();
}

// A login that asks for it gets a token; the token logs the account in
// without its password, after a restart too; the service keeps only its
// hash, readable by the service's user alone; a token it did not hand out
// is refused.
TEST_F(LocalServiceProgram, ARememberedLoginsTokenLogsInWithoutThePassword) {
    std::string token;
    {
        platform::settings::FileSettingsStore store(settings + "/settings.ini");
        svctest::LogCapture log;
        Client me;
        ASSERT_TRUE(me.LogIn(Zorv::ReadServiceDeployment(store), "racer", kPassword)) << log.Text();
        // Copied out, since it has to outlast this client and the service's restart.
        token = me.Token();
        me.LogOut();
    }
    ASSERT_EQ(64u, token.size());
    std::ifstream file(data + "/logins.txt");
    const std::string kept((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The break before the name shows that the entry starts a line, and the space after it that
    // the name is not just the beginning of a longer one.
    EXPECT_NE(std::string::npos, kept.find("\nracer ")) << kept;
    EXPECT_EQ(std::string::npos, kept.find(token)) << "only the token's hash";
    struct stat st {};
    ASSERT_EQ(0, ::stat((data + "/logins.txt").c_str(), &st));
    // Masked to the permission bits, since st_mode holds the file type too. 0600 is read and write
    // for the owner and nothing for anyone else.
    EXPECT_EQ(0600u, st.st_mode & 0777u);

    // The first service has to be gone before a second one uses the same data folder; what the
    // second knows of the token comes from the file.
    ASSERT_EQ(0, WEXITSTATUS(program.Stop(SIGTERM, 60000)));
    Program restarted;
    ASSERT_TRUE(restarted.Spawn({"--data", data, "--settings", settings}));
    ASSERT_TRUE(restarted.WaitForLine("ready", 60000)) << restarted.Output();
    platform::settings::FileSettingsStore store(settings + "/settings.ini");
    const Zorv::ServiceDeployment deployment = Zorv::ReadServiceDeployment(store);
    {
        svctest::LogCapture log;
        Client again;
        // Name and password are null, so nothing but the token can have logged the account in.
        ASSERT_TRUE(again.LogIn(deployment, nullptr, nullptr, false, token.c_str())) << log.Text();
        EXPECT_STREQ("Racer", Zorv::GetServiceHub()->GetCindraUserManager()->GetUser()->name);
        EXPECT_FALSE(log.Contains(token));
        again.LogOut();
    }
    std::string forged = token;
    // Picks a character that differs from the one there, so the token is surely wrong but has the
    // right length and form.
    forged[0] = forged[0] == 'a' ? 'b' : 'a';
    svctest::LogCapture log;
    Client mallory;
    EXPECT_FALSE(mallory.LogIn(deployment, nullptr, nullptr, false, forged.c_str()));
    ASSERT_FALSE(mallory.Events().empty());
    // The same error as for a wrong password.
    EXPECT_EQ("login error " + std::to_string(localservice::kErrorWrongPassword), mallory.Events().back());
    mallory.LogOut();
}

// Uses a blob too long for one fragment in either direction, and then compares all of it.
TEST_F(LocalServiceProgram, ALongBlobTravelsInChunksBothWays) {
    platform::settings::FileSettingsStore store(settings + "/settings.ini");
    svctest::LogCapture log;
    Client me;
    ASSERT_TRUE(me.LogIn(Zorv::ReadServiceDeployment(store), "racer", kPassword)) << log.Text();
    // 20,000 bytes: the request and the answer both pass the 8,096-byte fragment size.
    std::string content;
    // The added i / 256 shifts the pattern with each block: byte 0 is 0, byte 256 is 1 and byte
    // 512 is 2. Without it the blocks would be alike, and chunks put together in the wrong order
    // could pass.
    for (int i = 0; i < 20000; ++i)
        content.push_back(char(i * 7 + i / 256));
    const Zorv::BlobDescription description(1, 0, "Racer", "Replay", "", "", "en_US", nullptr, 0, "1");
    const Zorv::Owner self{1, kRacerId};
    Zorv::Packet add = me.Request();
    Zorv::BlobService* blobs = me.Get<Zorv::BlobService>(5);
    blobs->AddBlob(add, &self, 3, content.data(), int32_t(content.size()), &description);
    // Makes sure that the request really takes the way through chunks; a smaller one would pass
    // without testing it.
    ASSERT_GT(add.Length(), Zorv::TitleParameters::PacketFragmentationSize());
    ASSERT_EQ(0, me.Send(add));
    const int64_t id = me.Answer().GetInt64("blobId", 0);
    ASSERT_NE(0, id);
    Zorv::Packet fetch = me.Request();
    blobs->GetBlobContent(fetch, id);
    ASSERT_EQ(0, me.Send(fetch));
    Zorv::BlobContent got;
    got.Decode(me.Answer());
    // The size has to be known before the copy, since the buffer below is made for exactly this
    // many bytes.
    ASSERT_EQ(20000, got.size);
    std::string bytes(20000, '\0');
    ASSERT_TRUE(got.GetContent(bytes.data(), int32_t(bytes.size())));
    // Compared as a plain condition, which keeps 20,000 bytes of binary data out of the output on
    // a failure.
    EXPECT_TRUE(bytes == content) << "byte for byte";
    me.LogOut();
}

// Drives the framework by hand, because Client always logs in with the account as its own persona
// and never sees the list.
TEST_F(LocalServiceProgram, APersonaIsListedChosenAndPlaysUnderItsOwnId) {
    platform::settings::FileSettingsStore store(settings + "/settings.ini");
    const Zorv::ServiceDeployment deployment = Zorv::ReadServiceDeployment(store);
    svctest::LogCapture log;
    Zorv::TitleParameters* t = Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
    t->Server().SetServiceHostOverride(deployment.host.c_str(), deployment.port);
    t->Registrar().RegisterConnectTime(Zorv::New<StandInEntry>(false));
    t->Registrar().RegisterConnectTime(Zorv::New<StandInEntry>(true));
    t->Registrar().RegisterConnectTime(Zorv::CreateServiceEntry("RankingService"));
    ASSERT_EQ(0, Zorv::Init(t));
    Zorv::Framework* framework = Zorv::GetFramework();
    Listener listener;
    framework->AddConnectionListener(&listener);
    // The account is not its own persona: the service lists the personas.
    framework->Login(Zorv::LoginParameters("en_US", 2, 0));
    bool answered = false;
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (listener.credentialsAsked && !answered) {
                answered = true;
                framework->LoginWithCredentials("racer", kPassword, true);
            }
            // The login stops at the list and waits for a choice, so the pump ends here and not at
            // "complete".
            return !listener.personas.empty();
        },
        60000))
        << log.Text();
    EXPECT_EQ((std::vector<std::string>{"RacerOne", "RacerTwo"}), listener.personas);
    framework->SelectPersona("RacerTwo");
    ASSERT_TRUE(PumpUntil(
        [&] {
            return framework->GetState() == Zorv::kPublicLoggedIn && listener.events.back() == "complete";
        },
        60000))
        << log.Text();
    const Zorv::User* user = Zorv::GetServiceHub()->GetCindraUserManager()->GetUser();
    ASSERT_NE(nullptr, user);
    // The account has 5000000001 and its personas the ids after it in the order of the file:
    // RacerOne 5000000002, RacerTwo 5000000003.
    EXPECT_EQ(kRacerId + 2, user->id) << "the second persona's id";

    // Its statistics are its own and carry its name.
    Zorv::RankingService* ranking = static_cast<Zorv::RankingService*>(Zorv::GetServiceHub()->Accessor(9));
    const Zorv::SingleStatUpdate laps[] = {{0, 1, "laps", 4.0f, ""}};
    // Accepted with the persona's id as owner, so the service goes by the persona chosen and not
    // by the account behind it.
    const Zorv::OwnerStatUpdateSet set{int64_t(kRacerId + 2), 1, 1, laps};
    std::vector<char> a(8192), b(8192);
    Zorv::Packet request(a.data(), uint32_t(a.size())), answer(b.data(), uint32_t(b.size()));
    ranking->UpdateStats(request, &set, 1);
    Zorv::GetServiceHub()->Manager(Zorv::HubConnection::Service)->SendBlocking(request, answer, 30000);
    ASSERT_EQ(0, answer.error);
    ranking->GetTopN(request, "laps", 1, 1, 10, 1, 0, 0);
    // Built anew over the same buffer, so that nothing of the first answer is left when the second
    // is read.
    answer = Zorv::Packet(b.data(), uint32_t(b.size()));
    Zorv::GetServiceHub()->Manager(Zorv::HubConnection::Service)->SendBlocking(request, answer, 30000);
    Zorv::StatListReader list;
    list.Begin(answer);
    Zorv::TopNEntry entry;
    ASSERT_TRUE(list.GetTopN(0, entry));
    EXPECT_STREQ("RacerTwo", entry.name);

    framework->Disconnect(5, "");
    ASSERT_TRUE(PumpUntil([&] { return listener.events.back() == "disconnected"; }, 60000));
    framework->RemoveConnectionListener(&listener);
    Zorv::Shutdown();
}

// What a new player's account flow asks of the service, in its order: the
// country list and terms, a form the service refuses field by field, a
// taken name answered with free names, the account made and logged in as
// its own persona, the forgotten name and password mails; after a restart
// the new account logs in again.
struct AccountFlow final : Zorv::ConnectionListener {
    // Unlike Listener, this keeps the latest of each kind of answer; errors alone are collected,
    // so that a test can tell whether a new one has come.
    bool credentialsAsked = false;
    std::string terms;
    std::vector<std::string> countries, suggestions, personas, errors;
    bool complete = false;
    void OnCredentialsRequired() override { credentialsAsked = true; }
    void OnAccountFormReady(const char* text, const Zorv::CountryList* list) override {
        // The text can be null, which must not be given to a std::string.
        terms = text != nullptr ? text : "";
        countries.clear();
        for (int32_t i = 0; list != nullptr && i < list->Count(); ++i)
            countries.push_back(list->Entry(i)->isoCode);
    }
    void OnAccountNameSuggestions(const Zorv::NameList* names, const Zorv::AccountDetails*) override {
        suggestions.clear();
        for (int32_t i = 0; names != nullptr && i < names->Count(); ++i)
            suggestions.push_back(names->Name(i));
    }
    void OnAccountError(int32_t code, int32_t count, const Zorv::FieldError* fields) override {
        // Gives the code and then each field with its reason, as in "21 Account.EmailAddress=2".
        // Without fields the code stands alone.
        std::string text = std::to_string(code);
        for (int32_t i = 0; fields != nullptr && i < count; ++i)
            text += std::string(" ") + fields[i].fieldName + "=" + std::to_string(fields[i].fieldError);
        errors.push_back(text);
    }
    void OnPersonaList(const Zorv::NameList* list) override {
        personas.clear();
        for (int32_t i = 0; list != nullptr && i < list->Count(); ++i)
            personas.push_back(list->Name(i));
    }
    void OnLoginComplete(const Zorv::LoginResult*) override { complete = true; }
};

Zorv::TitleParameters* AccountTitle(const Zorv::ServiceDeployment& deployment) {
    Zorv::TitleParameters* t = Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
    t->Server().SetServiceHostOverride(deployment.host.c_str(), deployment.port);
    t->Registrar().RegisterConnectTime(Zorv::New<StandInEntry>(false));
    return t;
}

// Sends one account request on the service connection; its error code.
int32_t AccountRequest(void (*fill)(Zorv::AccountService*, Zorv::Packet&)) {
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    // On the stack, since the answer is done with when the function returns and only its error
    // leaves it.
    char a[512], b[512];
    Zorv::Packet request(a, sizeof a), answer(b, sizeof b);
    fill(hub->GetAccountService(), request);
    hub->Manager(Zorv::HubConnection::Service)->SendBlocking(request, answer, 30000);
    return answer.error;
}

// Walks through the whole form with one connection, and then checks the files on disk and a second
// service started from them. The names change their letter case on the way to show that the
// service does not tell them apart by it.
TEST_F(LocalServiceProgram, ANewAccountIsMadeThroughTheFormAndLogsInAgainAfterARestart) {
    constexpr const char* kNewPassword = "new racer's pass";
    // A hand-edited file whose last line has no end: the new account must
    // start a line of its own.
    std::ofstream(data + "/accounts.txt", std::ios::app) << "# added by hand";
    {
        platform::settings::FileSettingsStore store(settings + "/settings.ini");
        svctest::LogCapture log;
        ASSERT_EQ(0, Zorv::Init(AccountTitle(Zorv::ReadServiceDeployment(store))));
        Zorv::Framework* framework = Zorv::GetFramework();
        AccountFlow flow;
        framework->AddConnectionListener(&flow);
        // Without the flag that makes the account its own persona, so the new account's persona
        // list can be seen below.
        framework->Login(Zorv::LoginParameters("en_US", 2, 0));
        ASSERT_TRUE(PumpUntil([&] { return flow.credentialsAsked; }, 60000)) << log.Text();
        framework->BeginAccountCreation();
        ASSERT_TRUE(PumpUntil([&] { return !flow.countries.empty(); }, 60000)) << log.Text();
        EXPECT_NE(std::string::npos, flow.terms.find("Terms of service"));
        for (const char* code : {"CA", "CL", "FI", "FR", "DE", "GR", "KR", "ES", "GB", "US"})
            EXPECT_NE(flow.countries.end(), std::find(flow.countries.begin(), flow.countries.end(), code))
                << code;

        Zorv::ZorvDate born;
        // Month first, then the day: 17 May 1990.
        born.Set(5, 17, 1990);
        const char* keywords[] = {"fast"};
        // Keeps everything but name, mail address and country the same, so that a refusal can be
        // traced to one of these three.
        auto details = [&](const char* name, const char* email, const char* country) {
            return Zorv::AccountDetails(name, kNewPassword, email, born, "", country, "", false, false, true,
                                        keywords, 1);
        };
        // A bad e-mail and an unknown country: refused by field.
        framework->SubmitAccount(details("Newcomer", "not-a-mail", "XX"));
        ASSERT_TRUE(PumpUntil([&] { return !flow.errors.empty(); }, 60000)) << log.Text();
        // Both bad fields come in a single answer, so a player can correct them together. 2 is the
        // reason for a value that is present but not allowed.
        EXPECT_EQ("21 Account.EmailAddress=2 Account.Address.Country=2", flow.errors.back());

        // A taken name (any case) brings free names, none of them taken.
        framework->SubmitAccount(details("RACER", "new@example.org", "GB"));
        ASSERT_TRUE(PumpUntil([&] { return !flow.suggestions.empty(); }, 60000)) << log.Text();
        // Still the one error from before: a taken name is answered with suggestions and not
        // reported as an error.
        EXPECT_EQ(1u, flow.errors.size());
        // The name as it was typed, joined to the keyword given with the account.
        EXPECT_EQ("RACER_fast", flow.suggestions.front());
        for (const std::string& n : flow.suggestions) {
            EXPECT_TRUE(localservice::AccountRequests::NameAllowed(n)) << n;
            // A persona of the racer's, and so a name that is already in use.
            EXPECT_NE("RacerOne", n);
        }
        EXPECT_LE(flow.suggestions.size(), 10u);

        framework->SubmitAccount(details(flow.suggestions.front().c_str(), "new@example.org", "GB"));
        // After the account has been made the login goes on by itself, and the new account's
        // single persona is listed.
        ASSERT_TRUE(PumpUntil([&] { return !flow.personas.empty(); }, 60000)) << log.Text();
        EXPECT_EQ(std::vector<std::string>{"RACER_fast"}, flow.personas);
        framework->SelectPersona("RACER_fast");
        ASSERT_TRUE(PumpUntil([&] { return flow.complete; }, 60000)) << log.Text();

        // The reminders: by e-mail and by name; unknown ones are refused.
        EXPECT_EQ(0, AccountRequest([](Zorv::AccountService* s, Zorv::Packet& p) {
                      s->SendAccountName(p, "NEW@example.org");
                  }));
        // The name is written in small letters, although the account was made as "RACER_fast".
        EXPECT_EQ(0, AccountRequest(
                         [](Zorv::AccountService* s, Zorv::Packet& p) { s->SendPassword(p, "racer_fast"); }));
        EXPECT_EQ(localservice::kErrorUnknownAccount,
                  AccountRequest([](Zorv::AccountService* s, Zorv::Packet& p) {
                      s->SendAccountName(p, "nobody@example.org");
                  }));
        // This account comes from SetUp, where it was given no mail address: it is known, but
        // there is nowhere to send the password, which is a different error from an unknown
        // account.
        EXPECT_EQ(
            localservice::kErrorNoMailAddress,
            AccountRequest([](Zorv::AccountService* s, Zorv::Packet& p) { s->SendPassword(p, "racer"); }));
        framework->Disconnect(5, "");
        framework->RemoveConnectionListener(&flow);
        Zorv::Shutdown();
    }
    std::ifstream mailFile(data + "/mails.txt");
    const std::string mails((std::istreambuf_iterator<char>(mailFile)), std::istreambuf_iterator<char>());
    // The request used capitals for the start of the address, and the mail goes to the address in
    // the form it was registered with.
    EXPECT_NE(std::string::npos, mails.find("to new@example.org: Your account name is RACER_fast."));
    EXPECT_NE(std::string::npos, mails.find("to new@example.org: A new password for RACER_fast"));
    std::ifstream accountFile(data + "/accounts.txt");
    const std::string stored((std::istreambuf_iterator<char>(accountFile)), std::istreambuf_iterator<char>());
    // The line break before the name proves that the new account did not end up behind the
    // unfinished comment line, where it would have been lost.
    EXPECT_NE(std::string::npos, stored.find("\nRACER_fast "));
    // Neither the mails nor the account file nor the program's own output may show the password as
    // typed.
    for (const std::string& text : {mails, stored, program.Output()})
        EXPECT_EQ(std::string::npos, text.find(kNewPassword)) << "no password is kept or logged";

    // A restarted service reads the new account back.
    ASSERT_EQ(0, WEXITSTATUS(program.Stop(SIGTERM, 60000)));
    Program again;
    ASSERT_TRUE(again.Spawn({"--data", data, "--settings", settings}));
    ASSERT_TRUE(again.WaitForLine("ready", 60000)) << again.Output();
    platform::settings::FileSettingsStore store(settings + "/settings.ini");
    svctest::LogCapture log;
    ASSERT_EQ(0, Zorv::Init(AccountTitle(Zorv::ReadServiceDeployment(store))));
    Zorv::Framework* framework = Zorv::GetFramework();
    AccountFlow flow;
    framework->AddConnectionListener(&flow);
    Zorv::LoginParameters parameters("en_US", 2, 0);
    // This time as its own persona, so the login completes without a choice.
    parameters.flags[Zorv::LoginParameters::kAccountIsPersona] = 1;
    framework->Login(parameters);
    ASSERT_TRUE(PumpUntil([&] { return flow.credentialsAsked; }, 60000)) << log.Text();
    // The password was given once, in the form. That it works here shows that what the service
    // stored is enough to check it after a restart.
    framework->LoginWithCredentials("racer_fast", kNewPassword, false);
    ASSERT_TRUE(PumpUntil([&] { return flow.complete; }, 60000)) << log.Text();
    framework->Disconnect(5, "");
    framework->RemoveConnectionListener(&flow);
    Zorv::Shutdown();
}

// A refused account: the answer names each field the client's form shows a
// reason for, and the service's log line says why (never the password).
TEST(LocalServiceAccounts, ARefusedAccountNamesItsFieldsAndTheLogSaysWhy) {
    localservice::Accounts accounts;
    // The name that the "RACER" case below runs into, in another letter case.
    ASSERT_NE(
        accounts.Add(localservice::AccountLine("racer", "s4lt", "pw", 5000000001ull, "Racer", {"Racer"})),
        nullptr);
    localservice::AccountRequests requests(accounts, "");
    // Forty characters, more than a password may have.
    const std::string tooLong(40, 'p');
    struct Case {
        const char* name;
        const char* password;
        int year;
        int error;
        const char* fields; // "field=error ..."
        const char* why;
    } const cases[] = {
        {"zz", "secret", 1990, 21, "Account.ScreenName=2", "Account.ScreenName not allowed"},
        {"", "secret", 1990, 21, "Account.ScreenName=1", "Account.ScreenName missing"},
        {"newcomer", "", 1990, 21, "Account.Password=1", "Account.Password missing"},
        {"newcomer", tooLong.c_str(), 1990, 21, "Account.Password=2", "Account.Password not allowed"},
        {"newcomer", "secret", 2030, 21, "Account.BirthDate=2", "Account.BirthDate not allowed"},
        {"RACER", "secret", 1990, 160, "", "the name RACER is taken"},
        {"newcomer", "secret", 1990, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        localservice::Body request, reply;
        // The day and month are the same for all the cases and harmless; the year alone is varied,
        // with 2030 for a date of birth that is refused.
        request.Set("name", c.name)
            .Set("password", c.password)
            .Set("email", "new@example.org")
            .Set("countryCode", "GB")
            .Set("DOBDay", int64_t(17))
            .Set("DOBMonth", int64_t(5))
            .Set("DOBYear", int64_t(c.year));
        // Starts at a value that no case expects, so an error left unset would be noticed.
        int error = -1;
        ASSERT_TRUE(requests.Serve("AddAccount", request, reply, error));
        EXPECT_EQ(error, c.error);
        std::string fields;
        // The list is stored as numbered keys with its length under "[]". A missing length reads
        // as 0 and gives an empty text, which is what the cases without field errors expect.
        for (int i = 0; i < reply.GetNumber("errorContainer.[]", 0); ++i) {
            const std::string key = "errorContainer." + std::to_string(i) + ".";
            fields += (fields.empty() ? "" : " ") + reply.Get(key + "fieldName") + "=" +
                      reply.Get(key + "fieldError");
        }
        EXPECT_EQ(fields, c.fields);
        const std::string why = requests.TakeRefusal();
        EXPECT_EQ(why, c.why);
        // An empty password would be found in any text at once, so a character that does not occur
        // in the log line stands in for it.
        EXPECT_EQ(why.find(c.password[0] != '\0' ? c.password : "\x01"), std::string::npos);
        // Reading the reason clears it, so that one refusal cannot be logged again for the next
        // request.
        EXPECT_EQ(requests.TakeRefusal(), "") << "taken once";
    }
}

TEST(LocalServiceAccounts, AgeCountsFromTheBirthdayAndNamesKeepToTheirCharacters) {
    using localservice::AccountRequests;
    // All the cases are measured on 10 June 2026, the day passed to OldEnough below. An impossible
    // date and one in the future are refused even where the age asked for is 0.
    struct Case {
        int age, day, month, year;
        bool old;
    } cases[] = {
        {13, 10, 6, 2013, true},  // the thirteenth birthday itself
        {13, 11, 6, 2013, false}, // a day short
        {13, 10, 7, 2013, false}, // a month short
        {0, 31, 4, 2000, false},  // no such day
        {0, 11, 6, 2026, false},  // born tomorrow
        {18, 29, 2, 2008, true},  // a leap-day birthday, past in June
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.old, AccountRequests::OldEnough(c.age, c.day, c.month, c.year, 10, 6, 2026))
            << c.age << " " << c.day << "." << c.month << "." << c.year;
    // Three characters are the shortest name here, and the last one has 31, the longest that
    // passes; in the list below "ab" has two and the long name 32.
    for (const char* good : {"abc", "Racer_One-2", "a234567890123456789012345678901"})
        EXPECT_TRUE(AccountRequests::NameAllowed(good)) << good;
    for (const char* bad : {"", "ab", "two words", "tab\there", "a2345678901234567890123456789012", "name\n"})
        EXPECT_FALSE(AccountRequests::NameAllowed(bad)) << bad;
}

} // namespace
