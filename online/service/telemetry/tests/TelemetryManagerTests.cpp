// The telemetry manager through whole logins against the project's own
// servers: the token request, the country classes, the events it logs and
// the uploads they become at a telemetry server.
#include "online/service/telemetry/TelemetryManager.h"

#include "net/crypto/Base64.h"
#include "net/crypto/tests/Vectors.h"
#include "net/socket/Socket.h"
#include "net/socket/tests/support/SslFixture.h"
#include "online/service/ServiceEntries.h"
#include "online/service/ServiceHub.h"
#include "online/service/ServiceRegistrar.h"
#include "online/service/TitleParameters.h"
#include "online/service/framework/Framework.h"
#include "online/service/telemetry/TelemetryClient.h"
#include "online/service/tests/support/LogCapture.h"
#include "online/service/tests/support/ServiceTestServer.h"
#include "online/service/tests/support/StandInEntries.h"
#include "platform/net/Net.h"
#include "platform/sys/Process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using svctest::FramedServer;
using svctest::Message;
using svctest::PumpUntil;
using svctest::TidMode;
using Manager = Zorv::TelemetryManagerImpl;

// Drives the telemetry manager through complete logins, with local servers playing the service,
// the lobby, the messenger and the telemetry receiver. A test scripts the token answer, logs in
// and then checks the manager's status and country class, or the lines that reached the telemetry
// server. The fixture keeps one framework and one manager for the whole test, so tests with
// several cases log in repeatedly and must clear the listener's flags and disconnect between
// rounds. Two tests at the end work without the framework.
uint32_t C(const char (&text)[5]) {
    return uint32_t(NetCode(text));
}

// The flags are set here but never cleared. A test that logs in again must reset both first, or
// the wait in LogIn would end at once on the old result.
struct Listener final : Zorv::ConnectionListener {
    bool complete = false;
    bool credentialsAsked = false;
    void OnLoginComplete(const Zorv::LoginResult*) override { complete = true; }
    void OnCredentialsRequired() override { credentialsAsked = true; }
};

std::string Base64(const std::string& text) {
    std::string out(size_t(Base64EncodedSize(int(text.size()))), '\0');
    Base64Encode(int(text.size()), text.data(), out.data());
    // The encoded size counts one byte beyond the text. It is dropped so that it does not end up
    // inside the answer that the token is pasted into.
    out.resize(out.size() - 1);
    return out;
}

// Members outlive TearDown, so the servers, the resolver and the listener are still there while
// the framework shuts down.
class TelemetryLogin : public ::testing::Test {
protected:
    void SetUp() override {
        // The service is reached over SSL, so without the test keys no login can work, and this is
        // checked before anything is started.
        REQUIRE_REFERENCE(ssltest::TestKeys().ok, "the openssl command could not make the test keys");
        svctest::UseSslTestService(service, resolver, previousResolver);
        ASSERT_TRUE(service.Start());
        ASSERT_TRUE(lobby.Start());
        ASSERT_TRUE(messenger.Start());
        ASSERT_TRUE(telemetry.Start());
        // The answer carries the lobby's and messenger's ports, so those servers have to be
        // started before it is written.
        service.Answer("Hello",
                       "TXN=Hello\ntollbrayIp=127.0.0.1\ntollbrayPort=" + std::to_string(lobby.Port()) +
                           "\nmessengerIp=127.0.0.1\nmessengerPort=" + std::to_string(messenger.Port()) +
                           "\nactivityTimeoutSecs=300\ncurTime=\"JAN-05-2030 12:00:00\"\n");
        service.Answer("Login", "TXN=Login\nlkey=KEY\ndisplayName=Racer\nuserId=5000000001\n");
        telemetry.Answer("&lgr", "");

        Zorv::TitleParameters* t = Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
        // Differs from the client's default of 64, so a test can see that the title's setting
        // reaches the client.
        t->Framework().maxTelemetryEvents = 200;
        t->Server().SetServiceHostOverride(ssltest::kServerName, service.Port());
        t->Registrar().RegisterInitTime(Zorv::CreateServiceEntry("TelemetryManager"));
        t->Registrar().RegisterConnectTime(Zorv::New<svctest::StandInEntry>(false));
        t->Registrar().RegisterConnectTime(Zorv::New<svctest::StandInEntry>(true));
        ASSERT_EQ(0, Zorv::Init(t));
        framework = Zorv::GetFramework();
        ASSERT_NE(nullptr, framework);
        framework->AddConnectionListener(&listener);
        manager = static_cast<Manager*>(Zorv::GetServiceHub()->GetTelemetryManager());
        ASSERT_NE(nullptr, manager);
    }
    void TearDown() override {
        // TearDown also runs after a failed ASSERT in SetUp, when the framework may still be null.
        if (framework != nullptr) framework->RemoveConnectionListener(&listener);
        Zorv::Shutdown();
        // The resolver installed in SetUp belongs to this fixture, so the previous one is put back
        // once the shutdown no longer needs it.
        if (previousResolver != nullptr) platform::net::SetResolver(previousResolver);
    }
    // The token answer: the server text for the telemetry server and the
    // two country lists.
    void AnswerToken(const std::string& enabled, const std::string& disabled, int32_t error = 0,
                     const std::string& server = "") {
        // The locale enUS makes US the client's country, which the two lists are then compared
        // with. A test passes its own server text to make the token unusable.
        const std::string text =
            server.empty() ? "127.0.0.1," + std::to_string(telemetry.Port()) + ",enUS,AUTHTEXT" : server;
        // The server text travels in Base64 as the token, while the lists are sent as quoted plain
        // text.
        service.Answer("GetTelemetryToken",
                       "TXN=GetTelemetryToken\ntelemetryToken=" + Base64(text) + "\nenabled=\"" + enabled +
                           "\"\ndisabled=\"" + disabled + "\"\n",
                       error);
    }
    void LogIn(int32_t kind = 2) {
        // Kinds 0 and 1 log in unattended, from encrypted login info.
        const Zorv::LoginParameters::Block block = {"ENCRYPTED", "Racer"};
        Zorv::LoginParameters parameters("en_US", kind, 0, kind < 2 ? &block : nullptr);
        parameters.flags[Zorv::LoginParameters::kAccountIsPersona] = 1;
        framework->Login(parameters);
        // The listener's flag stays set after the request, so this second flag keeps the
        // credentials from being sent again on each pass of the pump.
        bool answered = false;
        ASSERT_TRUE(PumpUntil([&] {
            if (listener.credentialsAsked && !answered) {
                answered = true;
                framework->LoginWithCredentials("racer", "pw", true);
            }
            return listener.complete;
        })) << log.Text();
    }
    // The uploaded lines' category/code/text parts once at least count
    // have arrived.
    std::vector<std::string> Uploaded(size_t count) {
        // A handful of events is far below the threshold of a 200-event ring, so the interval is
        // set to 0 to send them now. The setting stays for the rest of the test.
        TelemetryControl(manager->Client(), C("time"), 0, nullptr);
        PumpUntil([&] { return Lines().size() >= count; }, 20000);
        // Returns whatever has arrived since the test began, even when the wait runs out, so
        // callers check the count themselves.
        return Lines();
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const Message& m : telemetry.ReceivedNamed("&lgr")) {
            std::string str = m.Get("STR");
            for (size_t start = 0; start <= str.size();) {
                size_t end = str.find(',', start);
                if (end == std::string::npos) end = str.size();
                // Skips 8 characters of time and the three of "/-/", which turns a line ending in
                // "/-/HDWR/CNTR/US" into "HDWR/CNTR/US".
                lines.push_back(str.substr(start + 11, end - start - 11));
                // For the last line, end is the string's size, so start moves one past it and the
                // loop stops.
                start = end + 1;
            }
        }
        return lines;
    }

    svctest::LogCapture log;
    platform::net::TableResolver resolver;
    platform::net::Resolver* previousResolver = nullptr;
    FramedServer service{TidMode::CodeWord};
    FramedServer lobby{TidMode::BodyTid};
    FramedServer messenger{TidMode::BodyId};
    FramedServer telemetry{TidMode::BodyTid};
    Zorv::Framework* framework = nullptr;
    Manager* manager = nullptr;
    Listener listener;
};

TEST_F(TelemetryLogin, AcceptedTokenLogsTheMachineAndTheConnection) {
    // Starting happens during Init, so the manager has this status before a login is attempted.
    EXPECT_EQ(Manager::kStarted, manager->LoginStatus());
    EXPECT_EQ(200, TelemetryStatus(manager->Client(), C("maxe"), nullptr, 0));
    AnswerToken("US,CA", "DE");
    ASSERT_NO_FATAL_FAILURE(LogIn(1));
    EXPECT_EQ(Manager::kTokenAccepted, manager->LoginStatus());
    EXPECT_EQ(Manager::kCountryEnabled, manager->GetCountryClass());
    // The free function finds the manager through the hub. The event is logged after the login's
    // own lines, so it must come last in the upload.
    EXPECT_EQ(0, Zorv::TelemetryLogInt(C("ACCT"), C("ERRR"), 160));

    const std::vector<std::string> lines = Uploaded(6);
    ASSERT_EQ(6u, lines.size()) << log.Text();
    EXPECT_EQ("HDWR/OPSY/unknown", lines[0]) << "this system answers no version query";
    EXPECT_EQ("HDWR/HDSP/", lines[1].substr(0, 10));
    // The free space depends on the machine, so only the prefix and the decimal point are checked.
    EXPECT_NE(std::string::npos, lines[1].find('.')) << "\"%f\" of the free gigabytes";
    EXPECT_EQ((std::vector<std::string>{"HDWR/CNTR/US", "CONN/EVNS/-", "HDWR/LOCL/en_US", "ACCT/ERRR/160"}),
              std::vector<std::string>(lines.begin() + 2, lines.end()))
        << "no NNAT or UPNP without a play-now manager";
    EXPECT_EQ("AUTHTEXT", telemetry.ReceivedNamed("&lgr")[0].Get("AUTH"));
    const std::vector<Message> request = service.ReceivedNamed("GetTelemetryToken");
    // One login asks for the token exactly once.
    ASSERT_EQ(1u, request.size());
    EXPECT_EQ(svctest::Kind("acct"), request[0].kind);
}

TEST_F(TelemetryLogin, CountryClassesAndOptIn) {
    struct Case {
        const char* enabled;
        const char* disabled;
        int32_t countryClass;
        bool halted;
    };
    // The client's country is US. The disabled list wins when both name it, and a country in
    // neither list is unlisted but still sends. The unlisted case must stay last, because the
    // checks after the loop rely on its class.
    const Case cases[] = {
        {"US", "US", Manager::kCountryDisabled, true},
        {"CA", "FR,DE,US", Manager::kCountryDisabled, true},
        {"GB,US", "", Manager::kCountryEnabled, false},
        {"GB", "FR", Manager::kCountryUnlisted, false},
    };
    for (const Case& k : cases) {
        AnswerToken(k.enabled, k.disabled);
        listener.complete = false;
        listener.credentialsAsked = false;
        ASSERT_NO_FATAL_FAILURE(LogIn());
        EXPECT_EQ(k.countryClass, manager->GetCountryClass()) << k.enabled << " / " << k.disabled;
        EXPECT_EQ(k.halted ? Zorv::kTelemetryHalted : 0, Zorv::TelemetryLogText(C("GAME"), C("TEST"), "x"));
        // Opting out changes only the unlisted class.
        manager->SetUserOptIn(false);
        const bool haltedNow = TelemetryStatus(manager->Client(), C("halt"), nullptr, 0) != 0;
        // Opting out halts the unlisted class, leaves the enabled one sending and finds the
        // disabled one halted already.
        EXPECT_EQ(k.halted || k.countryClass == Manager::kCountryUnlisted, haltedNow);
        manager->SetUserOptIn(true);
        EXPECT_EQ(k.halted, TelemetryStatus(manager->Client(), C("halt"), nullptr, 0) != 0);
        framework->Disconnect(5, "");
        // The next login must start from state 0, so the disconnect is pumped to its end first.
        ASSERT_TRUE(PumpUntil([&] { return framework->GetState() == 0; }));
    }
    // The class survives the disconnect, so the user's choice still takes effect while logged out.
    EXPECT_EQ(Manager::kCountryUnlisted, manager->GetCountryClass());
    manager->SetUserOptIn(false);
    EXPECT_EQ(Zorv::kTelemetryHalted, Zorv::TelemetryLogFloat(C("GAME"), C("TEST"), 1.5f));
    manager->SetUserOptIn(true);
    EXPECT_EQ(0, Zorv::TelemetryLogFloat(C("GAME"), C("TEST"), 1.5f));
}

TEST_F(TelemetryLogin, FailedOrRefusedTokensNeverHoldUpTheLogin) {
    struct Case {
        int32_t error;
        const char* server; // "" for the telemetry server's own text
        int32_t code;
    };
    // A service error is passed on as the error code. The other two answers succeed but carry a
    // server text without all four parts, which gives kTokenRefused.
    const Case cases[] = {
        {503, "", 503},
        {0, "127.0.0.1,9,enUS", Manager::kTokenRefused},
        {0, "garbage", Manager::kTokenRefused},
    };
    for (const Case& k : cases) {
        AnswerToken("US", "", k.error, k.server);
        listener.complete = false;
        listener.credentialsAsked = false;
        // LogIn itself asserts that the login completes, which is the proof that a failed token
        // does not stop it.
        ASSERT_NO_FATAL_FAILURE(LogIn());
        EXPECT_EQ(Manager::kTokenFailed, manager->LoginStatus());
        EXPECT_EQ(k.code, manager->LoginErrorCode());
        // The answer lists US as enabled, yet the class keeps its initial value, so the lists are
        // not applied when the token fails.
        EXPECT_EQ(Manager::kCountryDisabled, manager->GetCountryClass()) << "the class stays as it was";
        framework->Disconnect(5, "");
        ASSERT_TRUE(PumpUntil([&] { return framework->GetState() == 0; }));
    }
}

TEST_F(TelemetryLogin, NetworkFactsComeFromThePlayNowManager) {
    struct Facts final : Zorv::TelemetryNetworkFacts {
        int32_t nat = 0;
        int32_t NatType(Zorv::PlayNowManager*) override { return nat; }
    } facts;
    // Installs the facts for this scope only. They are declared earlier, so they outlive the
    // installation.
    Zorv::TelemetryNetworkFactsService::Scoped scoped(facts);
    int standIn = 0;
    // The manager only needs a pointer that is not null. It addresses a plain int, so nothing may
    // use it as a real play-now manager, and NatType above ignores it.
    Zorv::GetServiceHub()->SetPlayNowManager(reinterpret_cast<Zorv::PlayNowManager*>(&standIn));
    struct Case {
        int32_t nat;
        const char* nnat;
        const char* upnp;
    };
    const Case cases[] = {{1, "open", "yes"}, {2, "simple", "no"}, {3, "strict", "no"}, {0, "unknown", "no"}};
    // The machine's lines are logged once, and each login adds four more, with NNAT and UPNP at
    // the end. After the first login the total is 6, so they stand at indexes 4 and 5.
    size_t expected = 2; // the machine's two lines
    for (const Case& k : cases) {
        facts.nat = k.nat;
        AnswerToken("US", "");
        listener.complete = false;
        listener.credentialsAsked = false;
        ASSERT_NO_FATAL_FAILURE(LogIn());
        expected += 4;
        const std::vector<std::string> lines = Uploaded(expected);
        ASSERT_EQ(expected, lines.size());
        EXPECT_EQ(std::string("HDWR/NNAT/") + k.nnat, lines[expected - 2]);
        EXPECT_EQ(std::string("HDWR/UPNP/") + k.upnp, lines[expected - 1]);
        framework->Disconnect(5, "");
        ASSERT_TRUE(PumpUntil([&] { return framework->GetState() == 0; }));
    }
    Zorv::GetServiceHub()->SetPlayNowManager(nullptr);
}

TEST(TelemetryManager, WithoutAManagerTheFreeFunctionsRefuse) {
    EXPECT_EQ(-1, Zorv::TelemetryLogText(C("GAME"), C("TEST"), "x"));
    EXPECT_EQ(-1, Zorv::TelemetryLogInt(C("GAME"), C("TEST"), 1));
    EXPECT_EQ(-1, Zorv::TelemetryLogFloat(C("GAME"), C("TEST"), 1.0f));
    Zorv::ServiceRegistrationEntry* entry = Zorv::CreateServiceEntry("TelemetryManager");
    ASSERT_NE(nullptr, entry);
    EXPECT_STREQ("TelemetryManager", entry->Name());
    // This entry was not handed to a registrar, so the test has to end it itself.
    entry->Destroy();
}

TEST(TelemetryManager, OperatingSystemNames) {
    svctest::LogCapture log;
    struct Case {
        uint32_t major, minor, suite, product;
        const char* name;
    };
    // Bit 0x200 of the suite mask turns 5.1 from xp_pro into xp_home, but does not give 5.0 a
    // name. Versions without a name are reported as "unknown".
    const Case cases[] = {
        {5, 1, 0x200, 1, "xp_home"}, {5, 1, 0, 1, "xp_pro"}, {5, 2, 0, 3, "unknown"},
        {5, 0, 0x200, 1, "unknown"}, {6, 0, 0, 1, "vista"},  {7, 0, 0, 1, "unknown"},
    };
    for (const Case& k : cases) {
        platform::sys::OsVersion v;
        v.major = k.major;
        v.minor = k.minor;
        v.suiteMask = k.suite;
        v.productType = k.product;
        platform::sys::SetOsVersionOverride(&v);
        // Logging the system's facts needs no hub, so the manager is created with a null one.
        Manager* m = Manager::Create(nullptr);
        ASSERT_NE(nullptr, m);
        m->LogSystemInfo();
        TelemetryClient* c = m->Client();
        // The system name is the first event logged, so it is the oldest in the ring. The client
        // is read before Destroy, while the manager still holds it.
        EXPECT_STREQ(k.name, c->ring[c->readIndex].text) << k.major << "." << k.minor;
        m->Destroy();
    }
    // The override applies to the whole process and would otherwise reach later tests.
    platform::sys::SetOsVersionOverride(nullptr);
}

} // namespace
