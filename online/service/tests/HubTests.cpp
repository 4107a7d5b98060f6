/*
 * Tests the service hub directly, without starting the framework. Small hubs made inside a test
 * cover idling, clients and deferred calls, with a manual clock where time matters. The HubObjects
 * fixture adds title parameters, whose registrar fills the hub with services at connect time and
 * empties it again. Its tests check which accessors are set, how messenger events reach telemetry,
 * and how messenger and lobby connections open and close.
 */
#include "net/socket/Socket.h"
#include "online/service/IdleClient.h"
#include "online/service/ServiceHub.h"
#include "online/service/Telemetry.h"
#include "online/service/TitleParameters.h"
#include "online/service/TransactionManager.h"
#include "online/service/messenger/Communicator.h"
#include "online/service/messenger/MessengerMessages.h"
#include "online/service/tests/support/LogCapture.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(ServiceHub, InitTakesOnlyTheTitleParametersObject) {
    svctest::LogCapture log;
    Zorv::TitleParameters fresh;
    // An object built by hand is refused just as null is; other tests get theirs from
    // TitleParameters::Init.
    EXPECT_EQ(Zorv::kInitNotTitleParameters, Zorv::Init(&fresh));
    EXPECT_EQ(Zorv::kInitNotTitleParameters, Zorv::Init(nullptr));
    EXPECT_EQ(nullptr, Zorv::GetServiceHub());
    // Idle before Init only marks itself.
    Zorv::Idle();
    EXPECT_FALSE(Zorv::InsideIdle());
}

TEST(ServiceHub, StarvedIdleIsLogged) {
    svctest::LogCapture log;
    platform::sys::ManualClock clock;
    platform::sys::Clock* previous = platform::sys::SetClock(&clock);
    Zorv::ServiceHubImpl* hub = Zorv::ServiceHubImpl::Create();
    // The first idle has no earlier one to measure from, so it logs nothing and only sets the
    // starting point.
    hub->Idle();
    EXPECT_EQ("", log.Text());
    clock.AdvanceMs(12000);
    hub->Idle();
    EXPECT_EQ("ServiceHubImpl::Idle starved - 12000 ms\n", log.Text());
    // A gap of exactly 10000 ms adds no line, so the count stays at the one made by the 12000 ms
    // gap.
    clock.AdvanceMs(10000);
    hub->Idle();
    EXPECT_EQ(1, log.Count("starved"));
    hub->Destroy();
    platform::sys::SetClock(previous);
}

struct CountingIdle final : Zorv::IdleClient {
    void Idle(uint32_t) override { ++calls; }
    int calls = 0;
};

TEST(ServiceHub, AClientAddedTwiceIsIdledOnceAndGoneAfterOneRemoval) {
    Zorv::ServiceHubImpl* hub = Zorv::ServiceHubImpl::Create();
    CountingIdle client;
    hub->AddIdle(&client);
    hub->AddIdle(&client);
    hub->Idle();
    EXPECT_EQ(1, client.calls);
    // One removal undoes both adds, since the client was held only once.
    hub->RemoveIdle(&client);
    hub->Idle();
    EXPECT_EQ(1, client.calls);
    hub->Destroy();
}

struct CallLog {
    std::vector<int> values;
    Zorv::ServiceHubImpl* hub = nullptr;
};
// Global because an invoker is a plain function that receives nothing but the call.
CallLog gCalls;

void Invoke(Zorv::DeferredCall& call) {
    // The data pointer is the copy's own inline storage.
    EXPECT_EQ(static_cast<void*>(call.inlineData), call.data);
    int value = 0;
    // The inline data is raw bytes, so the value is copied out instead of being read through a
    // cast pointer.
    std::memcpy(&value, call.data, sizeof(value));
    gCalls.values.push_back(value);
    if (value == 3) {
        // The copy still carries a data pointer into the running call. That does no harm, as the
        // hub points it at the new copy's own storage when it is added. Only value 3 does this, so
        // the added 100 doesn't queue another.
        Zorv::DeferredCall later = call;
        const int next = 100;
        std::memcpy(later.inlineData, &next, sizeof(next));
        gCalls.hub->AddDeferredCall(later);
    }
}

TEST(ServiceHub, DeferredCallsRunOnTheNextIdleWithTheirOwnData) {
    svctest::LogCapture log;
    Zorv::ServiceHubImpl* hub = Zorv::ServiceHubImpl::Create();
    gCalls = CallLog{{}, hub};
    for (int i = 0; i < 12; ++i) {
        Zorv::DeferredCall call = {};
        call.data = nullptr; // pointing anywhere: the hub re-points it
        std::memcpy(call.inlineData, &i, sizeof(i));
        call.invoker = Invoke;
        // The local call ends with each turn of the loop, so the values 0 to 11 can only come from
        // copies held by the hub.
        hub->AddDeferredCall(call);
    }
    EXPECT_TRUE(gCalls.values.empty());
    hub->Idle();
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), gCalls.values);
    EXPECT_EQ(1, hub->DeferredCallCount()) << "added during the run: waits";
    hub->Idle();
    EXPECT_EQ(100, gCalls.values.back());
    EXPECT_EQ(0, hub->DeferredCallCount());
    hub->Destroy();
}

class HubObjects : public ::testing::Test {
protected:
    void SetUp() override {
        t = Zorv::TitleParameters::Init("SKU", "1.0", "tarmac", 18580, 1);
        hub = Zorv::ServiceHubImpl::Create();
    }
    void TearDown() override {
        // The hub goes first, while the title parameters it refers to still exist.
        hub->Destroy();
        Zorv::TitleParameters::Shutdown();
    }
    svctest::LogCapture log;
    Zorv::TitleParameters* t = nullptr;
    Zorv::ServiceHubImpl* hub = nullptr;
};

TEST_F(HubObjects, CoreServicesAndTheAccessorsThatStayNull) {
    // Runs the connect-time entries against the hub; the services checked below come from this
    // step.
    t->Registrar().StartConnectTime(hub);
    EXPECT_NE(nullptr, hub->GetAccountService());
    EXPECT_NE(nullptr, hub->GetChunkService());
    EXPECT_NE(nullptr, hub->GetFsysService());
    EXPECT_NE(nullptr, hub->GetCindraUserManager());
    EXPECT_NE(nullptr, hub->GetServerDirectory());
    EXPECT_NE(nullptr, hub->GetDomainPartition());
    EXPECT_EQ(t, hub->GetTitleParameters());
    // Looking a service up by its packet kind gives the same object as its position: this kind
    // leads to position 1.
    EXPECT_EQ(hub->Accessor(1), hub->ServiceForKind(0x61636374u));
    for (int position : {4, 6, 10, 11, 13, 14, 27, 28, 2, 3, 5, 7, 9, 12, 26, 31})
        EXPECT_EQ(nullptr, hub->Accessor(position)) << position;
    // Without the Communicator entry there is no messenger at all.
    EXPECT_EQ(nullptr, hub->Accessor(30));
    EXPECT_EQ(nullptr, hub->GetCommunicator());
    EXPECT_EQ(nullptr, hub->GetTransport(Zorv::HubConnection::Messenger));
    EXPECT_NE(nullptr, hub->GetTransport(Zorv::HubConnection::Service));
    EXPECT_TRUE(hub->GetTransport(Zorv::HubConnection::Service)->IdleTimeoutEnabled());

    // No telemetry manager: the calls are refused.
    EXPECT_EQ(-1, Zorv::TelemetryLogInt(0x41435354u, 0x45525252u, 160));
    t->Registrar().StopConnectTime(hub);
    EXPECT_EQ(nullptr, hub->GetAccountService());
    EXPECT_EQ(nullptr, hub->GetServerDirectory());
    EXPECT_EQ(nullptr, hub->Manager(Zorv::HubConnection::Service));
    // Destroyed here so that the log can be checked for leftovers, then made anew because TearDown
    // destroys a hub too.
    hub->Destroy();
    hub = Zorv::ServiceHubImpl::Create();
    EXPECT_FALSE(log.Contains("not cleaned up")) << log.Text();
}

// The messenger's usage events reach the telemetry manager with their codes
// packed first character most significant, as every other sender packs them.
TEST_F(HubObjects, MessengerTelemetryCodesArePackedFirstCharacterFirst) {
    struct Recorder final : Zorv::TelemetryManager {
        // The recorder lives on the stack, so Destroy must not free it.
        void Destroy() override {}
        int32_t LogText(uint32_t category, uint32_t event, const char* text) override {
            // The text is stored as a std::string, so it stays valid whatever happens to the
            // caller's pointer.
            logged.push_back({category, event, text});
            return 0;
        }
        void SetUserOptIn(bool) override {}
        int32_t GetCountryClass() override { return 0; }
        void LogSystemInfo() override {}
        struct Event {
            uint32_t category, event;
            std::string text;
        };
        std::vector<Event> logged;
    } recorder;
    t->Registrar().StartConnectTime(hub);
    hub->SetTelemetryManager(&recorder);
    Zorv::Communicator* communicator = Zorv::Communicator::Create(hub);
    ASSERT_NE(nullptr, communicator);
    char buffer[512];
    Zorv::Packet notice(buffer, sizeof buffer);
    notice.kind = Zorv::MessengerKind("RECV");
    notice.SetString("TYPE", "C");
    notice.SetString("USER", "al");
    notice.SetString("BODY", "hi");
    // Feeds the notice straight to the communicator, so no connection is needed. One received
    // message gives one event, without the message's text.
    communicator->OnNotice(notice);
    ASSERT_EQ(1u, recorder.logged.size());
    EXPECT_EQ(0x434F4D4Du, recorder.logged[0].category); // "COMM"
    EXPECT_EQ(0x45564E52u, recorder.logged[0].event);    // "EVNR"
    EXPECT_EQ("", recorder.logged[0].text);
    communicator->Destroy();
    // Uninstalled before the services stop, since the recorder is a local of this test.
    hub->SetTelemetryManager(nullptr);
    t->Registrar().StopConnectTime(hub);
}

TEST_F(HubObjects, OverridesWithoutPortsUseTheDefaultPorts) {
    SocketModuleStart(0);
    t->Registrar().StartConnectTime(hub);
    // Port 0 means that no port was given: the messenger then uses 13505 and the lobby 14300.
    t->Server().SetMessengerHostOverride("127.0.0.1", 0);
    t->Server().SetLobbyHostOverride("127.0.0.1", 0);
    hub->OpenMessenger();
    hub->OpenLobby();
    EXPECT_EQ(Zorv::kStatusConnectRequested, hub->Status(Zorv::HubConnection::Messenger)->Get());
    // Opening only records the request; this idle resolves the addresses, so the ports are checked
    // after it.
    hub->Idle();
    EXPECT_EQ(13505, hub->Address(Zorv::HubConnection::Messenger).port);
    EXPECT_EQ(14300, hub->Address(Zorv::HubConnection::Lobby).port);
    EXPECT_EQ(0x7F000001u, hub->Address(Zorv::HubConnection::Lobby).address);
    EXPECT_EQ(Zorv::kStatusResolved, hub->Status(Zorv::HubConnection::Lobby)->Get());
    EXPECT_FALSE(hub->GetTransport(Zorv::HubConnection::Messenger)->IdleTimeoutEnabled());
    EXPECT_TRUE(hub->GetTransport(Zorv::HubConnection::Lobby)->IdleTimeoutEnabled());

    // Closing reports -205 and CloseMessenger removes the messenger's objects.
    hub->CloseAll();
    EXPECT_EQ(Zorv::kStatusDisconnected, hub->Status(Zorv::HubConnection::Lobby)->Get());
    hub->CloseMessenger(-208);
    EXPECT_EQ(nullptr, hub->Manager(Zorv::HubConnection::Messenger));
    EXPECT_EQ(nullptr, hub->Accessor(30));
    // CloseAll ended the lobby connection but left its status readable, so its objects are removed
    // separately, before the services and sockets stop.
    hub->DestroyLobbyConnection();
    t->Registrar().StopConnectTime(hub);
    SocketModuleStop(0);
}

} // namespace
