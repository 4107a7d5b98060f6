// A whole login against the project's own servers: the service over SSL 3.0,
// the lobby server and the messenger in plain framed packets.
#include "net/crypto/tests/Vectors.h"
#include "net/socket/Socket.h"
#include "net/socket/tests/support/SslFixture.h"
#include "online/service/CindraUserManager.h"
#include "online/service/Helpers.h"
#include "online/service/ServiceHub.h"
#include "online/service/ServiceRegistrar.h"
#include "online/service/TitleParameters.h"
#include "online/service/TransactionManager.h"
#include "online/service/framework/Framework.h"
#include "online/service/tests/support/LogCapture.h"
#include "online/service/tests/support/ServiceTestServer.h"
#include "online/service/tests/support/StandInEntries.h"
#include "platform/net/Net.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using svctest::FramedServer;
using svctest::Message;
using svctest::PumpUntil;
using svctest::TidMode;

using svctest::StandInEntry;

// Writes each callback as a short text into one list, so a test can compare which callbacks came
// and in what order. The encrypted text is copied into a string and can be checked after the
// callback has returned.
struct Listener final : Zorv::ConnectionListener {
    std::vector<std::string> events;
    bool credentialsAsked = false;
    int32_t serverDisconnect = 0;
    std::string encrypted;
    void OnLoginComplete(const Zorv::LoginResult* result) override {
        events.push_back("complete");
        // The result can be null, and the completion is recorded all the same.
        if (result != nullptr) encrypted = result->encryptedLoginInfo;
    }
    void OnCredentialsRequired() override {
        credentialsAsked = true;
        events.push_back("credentials");
    }
    void OnServerDisconnect(int32_t code) override {
        serverDisconnect = code;
        events.push_back("server " + std::to_string(code));
    }
    void OnNetworkError(int32_t code) override { events.push_back("network " + std::to_string(code)); }
    void OnLoginError(int32_t code, int32_t count, const Zorv::FieldError*) override {
        events.push_back("login error " + std::to_string(code) + " " + std::to_string(count));
    }
    void OnDisconnected() override { events.push_back("disconnected"); }
};

constexpr const char* kPassword = "s3cret pass";
constexpr const char* kSessionKey = "LKEY-0123456789";
constexpr const char* kEncrypted = "ENCRYPTED/INFO+";

// Starts three local servers, points the client at them and starts the framework for each test.
// LogIn then drives the login by polling, and TearDown undoes the process-wide settings.
class Login : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_REFERENCE(ssltest::TestKeys().ok, "the openssl command could not make the test keys");
        // Replaces the process-wide resolver and hands back the old one, which TearDown needs to
        // restore.
        svctest::UseSslTestService(service, resolver, previousResolver);
        ASSERT_TRUE(service.Start());
        // The lobby and messenger must be listening before the Hello answer is built, because that
        // answer carries their ports to the client.
        ASSERT_TRUE(lobby.Start());
        ASSERT_TRUE(messenger.Start());
        service.Answer("Hello",
                       "TXN=Hello\ntollbrayIp=127.0.0.1\ntollbrayPort=" + std::to_string(lobby.Port()) +
                           "\nmessengerIp=127.0.0.1\nmessengerPort=" + std::to_string(messenger.Port()) +
                           "\nactivityTimeoutSecs=300\ncurTime=\"JAN-05-2030 12:00:00\"\n"
                           "domainPartition.domain=eur\n");
        // The user id is above the 32-bit range, so the full-login test would notice a cut. The
        // one lkey given here is what both key getters return later.
        service.Answer("Login",
                       std::string("TXN=Login\nlkey=") + kSessionKey +
                           "\ndisplayName=Racer\nuserId=5000000001\nencryptedLoginInfo=" + kEncrypted + "\n");

        // The title parameters, the host override and the connect-time entries are all set up
        // before Init takes the title object.
        Zorv::TitleParameters* t = Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
        t->Server().SetServiceHostOverride(ssltest::kServerName, service.Port());
        t->Registrar().RegisterConnectTime(Zorv::New<StandInEntry>(false));
        t->Registrar().RegisterConnectTime(Zorv::New<StandInEntry>(true));
        // A fatal failure here skips the test body but still runs TearDown, so the framework
        // pointer may be null there.
        ASSERT_EQ(0, Zorv::Init(t));
        framework = Zorv::GetFramework();
        ASSERT_NE(nullptr, framework);
        framework->AddConnectionListener(&listener);
    }
    void TearDown() override {
        // The pointer is also null after a test that has shut down by itself; Shutdown below then
        // runs a second time.
        if (framework != nullptr) framework->RemoveConnectionListener(&listener);
        Zorv::Shutdown();
        // The table resolver is a member of the fixture and dies with it, so it must not stay
        // installed.
        if (previousResolver != nullptr) platform::net::SetResolver(previousResolver);
    }

    // Logs in (kind 2, account as persona) and answers the credentials
    // request; records the public states seen on the way.
    void LogIn() {
        Zorv::LoginParameters parameters("en_US", 2, 0);
        // Account and persona are one here, so a single Login request is enough; the full-login
        // test checks that just one arrived.
        parameters.flags[Zorv::LoginParameters::kAccountIsPersona] = 1;
        publicStates.push_back(framework->GetState());
        framework->Login(parameters);
        // Read before any pumping, so the step from 0 to 1 is known to come from the Login call
        // itself.
        publicStates.push_back(framework->GetState());
        bool answered = false;
        // A fatal assertion in a helper returns only from the helper. Callers therefore wrap LogIn
        // in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(PumpUntil([&] {
            const int32_t state = framework->GetState();
            // Keeps only changes, so a state held over many polls is listed once.
            if (publicStates.empty() || publicStates.back() != state) publicStates.push_back(state);
            if (listener.credentialsAsked && !answered) {
                // Makes sure the credentials are sent once, although the condition is tested on
                // each poll. They are sent from here and not from inside the listener's callback.
                answered = true;
                framework->LoginWithCredentials("racer", kPassword, true);
            }
            // The state and the callback are separate signals, so both are awaited before a test
            // goes on.
            return state == Zorv::kPublicLoggedIn && !listener.events.empty() &&
                   listener.events.back() == "complete";
        })) << log.Text();
    }

    // Declared first, so it is built before the other members and destroyed after them.
    svctest::LogCapture log;
    platform::net::TableResolver resolver;
    platform::net::Resolver* previousResolver = nullptr;
    FramedServer service{TidMode::CodeWord};
    FramedServer lobby{TidMode::BodyTid};
    FramedServer messenger{TidMode::BodyId};
    Zorv::Framework* framework = nullptr;
    Listener listener;
    std::vector<int32_t> publicStates;
};

// Follows one session from login to the server's goodbye: the bytes the servers received, the
// state left in the hub, a ping, a blocking request and the teardown. The steps share that
// session, so their order matters.
TEST_F(Login, FullLoginOverSsl) {
    ASSERT_NO_FATAL_FAILURE(LogIn());
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 4, 5}), publicStates);
    EXPECT_EQ((std::vector<std::string>{"credentials", "complete"}), listener.events);
    EXPECT_EQ(kEncrypted, listener.encrypted) << "the login result carries the encrypted login info";
    EXPECT_TRUE(service.Connected());
    // The login can be complete before the other two servers have counted their connections, so
    // this waits. Each must have accepted exactly one.
    EXPECT_TRUE(
        FramedServer::WaitFor([&] { return lobby.Accepted() == 1 && messenger.Accepted() == 1; }, 20000));

    // The Hello as the server decoded it.
    const std::vector<Message> hello = service.ReceivedNamed("Hello");
    ASSERT_EQ(1u, hello.size());
    EXPECT_EQ(svctest::Kind("fsys"), hello[0].kind);
    // The low bits hold the transaction id, 1 for this first request. The id 0 messages below
    // carry 0x80000000 instead.
    EXPECT_EQ(0xC0000001u, hello[0].code);
    EXPECT_EQ(
        "TXN=Hello\nclientString=tarmac\nsku=TARMAC-PC\nlocale=en_US\nclientPlatform=PC\nclientVersion=1.0\n"
        "SDKVersion=3.5.5.0.12\nprotocolVersion=2.0\nfragmentSize=8096\n",
        hello[0].body);
    const std::vector<Message> login = service.ReceivedNamed("Login");
    ASSERT_EQ(1u, login.size());
    EXPECT_EQ(kPassword, login[0].Get("password"));
    EXPECT_EQ("racer", login[0].Get("name"));
    EXPECT_EQ("1", login[0].Get("returnEncryptedInfo"));

    // What the login left behind.
    EXPECT_STREQ(kSessionKey, framework->GetSessionKey());
    EXPECT_STREQ(kSessionKey, framework->GetAccountKey());
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    const Zorv::User* user = hub->GetCindraUserManager()->GetUser();
    ASSERT_NE(nullptr, user);
    EXPECT_EQ(5000000001ull, user->id);
    EXPECT_STREQ("Racer", user->name);
    // The Hello answer gave 300 seconds, and the transport keeps milliseconds: 300 * 1000.
    EXPECT_EQ(300000u, hub->GetTransport(Zorv::HubConnection::Service)->IdleTimeout());
    EXPECT_EQ(Zorv::kStatusGreeted, hub->Status(Zorv::HubConnection::Service)->Get());
    EXPECT_EQ(Zorv::kStatusConnected, hub->Status(Zorv::HubConnection::Lobby)->Get());
    EXPECT_EQ(Zorv::kStatusConnected, hub->Status(Zorv::HubConnection::Messenger)->Get());
    EXPECT_STREQ("eur", hub->GetDomainPartition()->domain);
    EXPECT_EQ(NetworkLocalAddress(), hub->LocalAddress());

    // The server's Ping is answered with a reply of id 0.
    service.Push({svctest::Kind("fsys"), 0x80000000u, "TXN=Ping\n"});
    // The client reads the ping and replies only while it is being updated, so the wait has to
    // pump it.
    ASSERT_TRUE(PumpUntil([&] { return service.ReceivedNamed("Ping").size() == 1; }));
    EXPECT_EQ(0x80000000u, service.ReceivedNamed("Ping")[0].code);

    // A blocking request waits for its answer while the layer idles.
    service.Answer("GetAccount", "TXN=GetAccount\nemail=a@b.c\n");
    char a[128], b[256];
    // Each packet works in a buffer supplied by the caller, so a and b must outlive the call.
    Zorv::Packet request(a, sizeof(a)), response(b, sizeof(b));
    request.kind = svctest::Kind("acct");
    request.SetString("TXN", "GetAccount");
    hub->Manager(Zorv::HubConnection::Service)->SendBlocking(request, response, 10000);
    EXPECT_EQ(0, response.error);
    char email[32];
    EXPECT_TRUE(response.GetString("email", email, sizeof(email)));
    EXPECT_STREQ("a@b.c", email);

    // Goodbye with reason 4 from the server: reported after the next update,
    // and the client says goodbye once.
    service.Push({svctest::Kind("fsys"), 0x80000000u, "TXN=Goodbye\nreason=4\n"});
    // The disconnect is not reported from inside the push, so the test pumps until the listener
    // has a code.
    ASSERT_TRUE(PumpUntil([&] { return listener.serverDisconnect != 0; }));
    EXPECT_EQ(Zorv::kServerGoodbyeKicked, listener.serverDisconnect);
    EXPECT_EQ(0, framework->GetState());
    ASSERT_TRUE(FramedServer::WaitFor([&] { return service.ReceivedNamed("Goodbye").size() == 1; }, 20000));
    const Message goodbye = service.ReceivedNamed("Goodbye")[0];
    EXPECT_EQ("GOODBYE_CLIENT_NORMAL", goodbye.Get("reason"));
    // The message carries both the server's own reason, 4, and the client's error number, -207.
    EXPECT_EQ("Goodbye received - code 4, err -207", goodbye.Get("message"));
    // The hub itself outlives the disconnect, but the managers do not. A pointer fetched from
    // Manager must not be kept across a disconnect.
    EXPECT_EQ(nullptr, hub->Manager(Zorv::HubConnection::Messenger)) << "connect-time objects are gone";
}

// The request is waiting inside SendBlocking when its own connection's objects are removed, so the
// wait must end without using them again.
TEST_F(Login, ABlockingCallEndsWhenItsConnectionIsTornDown) {
    ASSERT_NO_FATAL_FAILURE(LogIn());
    // The server drops the connection instead of answering: the disconnect
    // work, run by the wait's own idle, removes the connection's objects.
    service.Respond("GetAccount", [&](const Message&, Message*) {
        service.DropConnection();
        // No reply is filled in; the dropped connection is the client's only news.
        return false;
    });
    char a[128], b[128];
    Zorv::Packet request(a, sizeof(a)), response(b, sizeof(b));
    request.kind = svctest::Kind("acct");
    request.SetString("TXN", "GetAccount");
    Zorv::GetServiceHub()->Manager(Zorv::HubConnection::Service)->SendBlocking(request, response, 60000);
    EXPECT_EQ(0, response.error);
    // The error stays 0 even though no answer came, so only the empty length tells a caller that
    // the request was cut off.
    EXPECT_EQ(0u, response.Length());
    EXPECT_EQ(0, framework->GetState());
    EXPECT_EQ(nullptr, Zorv::GetServiceHub()->Manager(Zorv::HubConnection::Service));
    // A lost connection reaches the listener as a server disconnect and not as a network error.
    EXPECT_EQ("server -205", listener.events.back());
}

TEST_F(Login, LogHoldsNoSecrets) {
    ASSERT_NO_FATAL_FAILURE(LogIn());
    framework->Disconnect(5, "");
    ASSERT_TRUE(PumpUntil([&] { return listener.events.back() == "disconnected"; }));
    // Looks for the masked fields first. Without this, an empty log would pass the search for
    // secrets below.
    EXPECT_TRUE(log.Contains("password=***")) << "the log was written";
    EXPECT_TRUE(log.Contains("lkey=***"));
    // Searches for the leading parts as well as whole values, so a secret that was cut or escaped
    // in the log is still found.
    for (const char* secret : {"s3cret", kSessionKey, kEncrypted, "ENCRYPTED"})
        EXPECT_FALSE(log.Contains(secret)) << secret;
    // Every object went with its entry.
    framework->RemoveConnectionListener(&listener);
    // Tells TearDown that there is no framework left to detach from.
    framework = nullptr;
    // Shut down here and not in TearDown, so that messages about leftover objects are already in
    // the log when it is searched.
    Zorv::Shutdown();
    EXPECT_FALSE(log.Contains("not cleaned up")) << log.Text();
}

TEST_F(Login, HelloAnswerWithAnErrorDisconnectsWithoutGreeting) {
    // Takes the place of the good answer from SetUp. The 503 is the error code, and it comes back
    // as "network 503".
    service.Answer("Hello", "TXN=Hello\n", 503);
    struct StatusLog final : Zorv::ConnectionMonitor {
        std::vector<int32_t> statuses;
        void OnConnectionEvent(int32_t status, Zorv::TransactionManager*, const int32_t*) override {
            statuses.push_back(status);
        }
    } statusLog;
    // Calls Login directly, because the LogIn helper insists on a login that succeeds.
    framework->Login(Zorv::LoginParameters("en_US", 2, 0));
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    // The connection objects exist from the login on; the connect starts
    // with the next update.
    ASSERT_NE(nullptr, hub->Status(Zorv::HubConnection::Service));
    // Added after Login, which creates the status object, and before the first pump, which starts
    // the connect. This way the monitor also sees the first change, to 1.
    hub->Status(Zorv::HubConnection::Service)->AddMonitor(&statusLog, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !listener.events.empty(); }));
    EXPECT_EQ(std::vector<std::string>{"network 503"}, listener.events);
    // The status goes up to 3 and falls straight back to 0 without the greeted value in between.
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 0}), statusLog.statuses) << "never greeted";
}

} // namespace
