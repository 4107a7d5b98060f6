/*
 * Brings the framework up, forces its state machine into chosen states and checks what a recording
 * listener and a recording component were told. The fixture prepares the title parameters, Start
 * runs Init and fetches the framework and its machine, and TearDown shuts the layer down again. A
 * typical test transitions or calls the framework, runs Update, then compares the listener's whole
 * event list, so missing and extra callbacks both show. Calls that land on different objects share
 * one list, gOrder, which is how the order of a shutdown is checked. The last test needs no
 * framework and covers the listener list by itself.
 */
#include "net/socket/Socket.h"
#include "online/service/Allocator.h"
#include "online/service/InstrumentationHook.h"
#include "online/service/ServiceHub.h"
#include "online/service/ServiceRegistrar.h"
#include "online/service/TitleParameters.h"
#include "online/service/framework/Framework.h"
#include "online/service/framework/FrameworkStateMachine.h"
#include "online/service/tests/support/LogCapture.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Zorv::FrameworkStateMachine;
using Zorv::TransitionRecord;

// Shared by Component, ComponentEntry and Hook, so that calls on separate objects form one
// sequence. It outlives each test, which is why SetUp clears it.
std::vector<std::string> gOrder;

// Turns each callback into a short text with its code, for example "network -202", so one vector
// comparison checks kind, code, order and count together.
struct Listener final : Zorv::ConnectionListener {
    std::vector<std::string> events;
    void OnLoginComplete(const Zorv::LoginResult* r) override {
        // The plus sign records that a result object was passed; a null result gives plain
        // "complete", as the managers' login test expects.
        events.push_back(r ? "complete+" : "complete");
    }
    void OnLocalConnectComplete() override { events.push_back("local"); }
    void OnReloginRequired() override { events.push_back("relogin"); }
    void OnDisconnected() override { events.push_back("disconnected"); }
    void OnNetworkError(int32_t c) override { events.push_back("network " + std::to_string(c)); }
    void OnManagerError(int32_t c) override { events.push_back("manager " + std::to_string(c)); }
    void OnServerDisconnect(int32_t c) override { events.push_back("server " + std::to_string(c)); }
    void OnAccountFormReady(const char* terms, const Zorv::CountryList*) override {
        // The terms are appended as they come, so they must not be null. Empty terms give "form "
        // with its trailing space.
        events.push_back(std::string("form ") + terms);
    }
    void OnCredentialsRequired() override { events.push_back("credentials"); }
};

// A managed component whose answers the test sets. In these tests a login status of 3 lets the
// start succeed, 1 holds the managers' login, 4 lets it finish and 5 makes it fail with the error
// field as its code.
struct Component final : Zorv::ManagedComponent {
    int32_t login = 3;
    int32_t local = 0;
    // Both error queries return this one value, so only the event's word tells which path failed:
    // "network" for a login, "manager" for a local connect.
    int32_t error = 0;
    int polls = 0;
    std::vector<void*> tags;
    void Poll(uint32_t) override { ++polls; }
    void LoginPhaseBegins() override { gOrder.push_back("login phase"); }
    void Disconnected() override { gOrder.push_back("component disconnected"); }
    void Shutdown() override { gOrder.push_back("component shutdown"); }
    void SessionTagChanged(void* tag) override { tags.push_back(tag); }
    int32_t LoginStatus() override { return login; }
    int32_t LocalConnectStatus() override { return local; }
    int32_t LoginErrorCode() override { return error; }
    int32_t LocalConnectErrorCode() override { return error; }
};

// An init-time entry that adds a component to the framework as the
// layer's managers do.
Component* gInitComponent = nullptr;
class ComponentEntry final : public Zorv::ServiceRegistrationEntry {
public:
    // The entry comes from Zorv::New and releases itself with the matching Zorv::Delete, so it
    // must not be touched after this call.
    void Destroy() override { Zorv::Delete(this); }
    void Create(Zorv::ServiceHubImpl*) override {
        // GetFramework is used without a check, so the framework must already be reachable when
        // init-time entries are created.
        if (gInitComponent != nullptr) Zorv::GetFramework()->AddManagedComponent(gInitComponent);
    }
    void DestroyObjects(Zorv::ServiceHubImpl*) override { gOrder.push_back("init entry removed"); }
    const char* Name() override { return "TestManager"; }
};

struct Hook final : Zorv::InstrumentationHook {
    // Collects the result given for each creation: 0 after a good start, or the failing
    // component's own code.
    std::vector<int32_t> created;
    void FrameworkCreated(int32_t result) override { created.push_back(result); }
    void FrameworkDestroyed() override { gOrder.push_back("destroyed"); }
};

class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        gOrder.clear();
        // The hook goes in before Init, otherwise the creation result would not reach it.
        Zorv::SetInstrumentationHook(&hook);
        t = Zorv::TitleParameters::Init("SKU", "1.0", "tarmac", 18580, 1);
        // With this option the framework neither starts nor stops the network, so the tests here
        // run without it unless they set up their own parameters.
        t->Framework().options = Zorv::OPTION_TARNWHISK_NO_AUTO_INIT;
    }
    void TearDown() override {
        // Runs while the hook, listener and component members still exist, because shutdown calls
        // into them. Tests that shut down themselves, or whose Init failed, reach this call as
        // well.
        Zorv::Shutdown();
        Zorv::SetInstrumentationHook(nullptr);
        // Points at a member of the fixture, which is about to be destroyed.
        gInitComponent = nullptr;
    }
    // A fatal assertion leaves only this helper, not the test. Callers wrap it in
    // ASSERT_NO_FATAL_FAILURE so that they don't go on with null pointers.
    void Start() {
        ASSERT_EQ(0, Zorv::Init(t));
        framework = Zorv::GetFramework();
        machine = framework->Machine();
        framework->AddConnectionListener(&listener);
    }
    // The machine in the logged-in state.
    void Online() {
        machine->Transition(Zorv::kStateOnline);
        // Written directly, so that tests which depend on being logged in need not run the real
        // login steps.
        machine->publicState = Zorv::kPublicLoggedIn;
    }

    svctest::LogCapture log;
    Hook hook;
    Zorv::TitleParameters* t = nullptr;
    Zorv::Framework* framework = nullptr;
    FrameworkStateMachine* machine = nullptr;
    Listener listener;
    Component component; // outlives the framework, which TearDown shuts down
};

TEST_F(FrameworkTest, BrokenConnectionsAndTheirErrorTypes) {
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Case {
        // False passes a null code pointer, which is a different case from a code of zero.
        bool hasCode;
        int32_t code;
        std::vector<std::string> events;
    };
    // An explicit -205 is silent and leaves the public state at 5, while a missing code is
    // reported as server -205. Codes -201 to -203 count as network errors and -206 as a server
    // error; after each reported case the state reads 0.
    const Case cases[] = {
        {true, -205, {}},
        {false, 0, {"server -205"}},
        {true, -202, {"network -202"}},
        {true, -203, {"network -203"}},
        {true, -201, {"network -201"}},
        {true, -206, {"server -206"}},
    };
    for (const Case& c : cases) {
        listener.events.clear();
        Online();
        machine->OnConnectionEvent(Zorv::kStatusDisconnected, nullptr, c.hasCode ? &c.code : nullptr);
        framework->Update();
        EXPECT_EQ(c.events, listener.events) << c.code;
        EXPECT_EQ(c.events.empty() ? 5 : 0, framework->GetState()) << c.code;
    }
    EXPECT_TRUE(log.Contains("ZorvConn broken\n"));
}

TEST_F(FrameworkTest, OneDisconnectAtATimeThenANewLogin) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Online();
    framework->DisconnectWithError(-1, Zorv::kErrorNetwork, 5, "first");
    // A disconnect is already pending, so neither this one nor the connection event after it
    // replaces the first. Only "network -1" comes out.
    framework->DisconnectWithError(-2, Zorv::kErrorServer, 5, "second");
    machine->OnConnectionEvent(Zorv::kStatusDisconnected, nullptr, nullptr);
    EXPECT_EQ(Zorv::kStateDisconnected, machine->CurrentNumber());
    framework->Update();
    EXPECT_EQ(std::vector<std::string>{"network -1"}, listener.events);
    // The earlier disconnect has been delivered by now, so a new one is accepted and adds its own
    // event.
    framework->Disconnect(5, "");
    framework->Update();
    EXPECT_EQ((std::vector<std::string>{"network -1", "disconnected"}), listener.events);

    framework->Login(Zorv::LoginParameters());
    EXPECT_EQ(Zorv::kStateNetworkConnect, machine->CurrentNumber()) << "through state 1";
    EXPECT_EQ(Zorv::kPublicConnectingNetwork, framework->GetState());
}

TEST_F(FrameworkTest, CancelOnlyWhereTheUserWaits) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Online();
    framework->Cancel();
    EXPECT_EQ(Zorv::kStateOnline, machine->CurrentNumber());
    // Neither Cancel nor Back moves the machine out of this state.
    machine->Transition(Zorv::kStateLobbyConnect);
    framework->Cancel();
    framework->Back();
    EXPECT_EQ(Zorv::kStateLobbyConnect, machine->CurrentNumber());

    framework->Login(Zorv::LoginParameters("en_US", 2, 0)); // the session's kind
    // Entering this state hands the form to the listener at once, before an Update. Here Cancel
    // does work and leads to a plain "disconnected".
    machine->Transition(Zorv::kStateCreateAccount);
    EXPECT_EQ(std::vector<std::string>{"form "}, listener.events);
    framework->Cancel();
    EXPECT_EQ(Zorv::kStateDisconnected, machine->CurrentNumber());
    framework->Update();
    EXPECT_EQ((std::vector<std::string>{"form ", "disconnected"}), listener.events);
}

TEST_F(FrameworkTest, StatesEnteredWithoutARecordKeepThePreviousOne) {
    ASSERT_NO_FATAL_FAILURE(Start());
    machine->Transition(Zorv::kStateDisconnected);
    framework->Update();
    EXPECT_EQ(std::vector<std::string>{"disconnected"}, listener.events) << "zeros the first time";
    // The record stays behind after its transition: the next entry without one reports "server -9"
    // a second time.
    TransitionRecord record;
    record.kind = 0;
    record.errorType = Zorv::kErrorServer;
    record.code = -9;
    machine->Transition(Zorv::kStateDisconnected, &record);
    framework->Update();
    machine->Transition(Zorv::kStateDisconnected);
    framework->Update();
    EXPECT_EQ((std::vector<std::string>{"disconnected", "server -9", "server -9"}), listener.events);

    listener.events.clear();
    TransitionRecord wait;
    wait.kind = 1;
    wait.code = 7;
    machine->Transition(Zorv::kStateReloginWait, &wait);
    EXPECT_EQ(Zorv::kPublicWaitingForRelogin, framework->GetState());
    framework->Update();
    // A second update in the same stay brings no second notice; entering the state again does.
    framework->Update();
    machine->Transition(Zorv::kStateReloginWait);
    framework->Update();
    EXPECT_EQ((std::vector<std::string>{"relogin", "relogin"}), listener.events) << "one notice per entry";
    framework->Relogin();
    EXPECT_TRUE(machine->relogin);
    EXPECT_EQ(Zorv::kStateAccountLogin, machine->CurrentNumber());
}

TEST_F(FrameworkTest, ManagersHoldTheLoginUntilReady) {
    gInitComponent = &component;
    // The entry is created during Init, so both the component pointer and this registration must
    // come before Start.
    t->Registrar().RegisterInitTime(Zorv::New<ComponentEntry>());
    ASSERT_NO_FATAL_FAILURE(Start());
    component.login = 1;
    machine->Transition(Zorv::kStateManagersLogin);
    for (int i = 0; i < 3; ++i)
        framework->Update();
    EXPECT_EQ(Zorv::kStateManagersLogin, machine->CurrentNumber());
    // One poll for each of the three updates; neither the start nor the forced transition polled.
    EXPECT_EQ(3, component.polls);
    component.login = 4;
    framework->Update();
    EXPECT_EQ(Zorv::kStateOnline, machine->CurrentNumber());
    EXPECT_EQ(std::vector<std::string>{"complete"}, listener.events);

    listener.events.clear();
    component.login = 5;
    component.error = -77;
    // Status 5 now fails the same state. Two updates still give a single event, carrying the
    // component's -77.
    machine->Transition(Zorv::kStateManagersLogin);
    framework->Update();
    framework->Update();
    EXPECT_EQ(std::vector<std::string>{"network -77"}, listener.events);

    // A local connect: state 0 or 17 → 2 → 4 → 5 → 16.
    listener.events.clear();
    // With a local status of 0 the whole chain runs inside this one call, with no Update needed.
    framework->ConnectLocal("local name");
    EXPECT_EQ(Zorv::kStateOnline, machine->CurrentNumber());
    EXPECT_EQ(2, framework->GetManagersPhase());
    EXPECT_EQ(std::vector<std::string>{"local"}, listener.events);
    EXPECT_STREQ("local name", framework->GetLocalName());
    component.local = 5;
    framework->ConnectLocal("again");
    framework->Update();
    EXPECT_EQ((std::vector<std::string>{"local", "manager -77"}), listener.events);

    // Session tags go to the components unless logged in.
    int tag = 0;
    framework->SetSessionTag(&tag);
    // The same tag again is not passed on, so the component has seen one change.
    framework->SetSessionTag(&tag);
    EXPECT_EQ(1u, component.tags.size());
    Online();
    // While logged in the change is ignored and the old tag stays.
    framework->SetSessionTag(nullptr);
    EXPECT_EQ(&tag, framework->GetSessionTag());
}

TEST_F(FrameworkTest, ShutdownOrder) {
    gInitComponent = &component;
    t->Registrar().RegisterInitTime(Zorv::New<ComponentEntry>());
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(std::vector<int32_t>{0}, hook.created);
    Online();
    Zorv::Shutdown();
    // Components hear of the disconnect before they are shut down, the init-time entry goes next,
    // and the hook is told last.
    EXPECT_EQ((std::vector<std::string>{"component disconnected", "component shutdown", "init entry removed",
                                        "destroyed"}),
              gOrder);
    EXPECT_EQ(std::vector<std::string>{"disconnected"}, listener.events);
    EXPECT_EQ(nullptr, Zorv::GetFramework());
}

TEST_F(FrameworkTest, AComponentFailingAtStartEndsTheStart) {
    component.login = 5;
    component.error = -31;
    gInitComponent = &component;
    t->Registrar().RegisterInitTime(Zorv::New<ComponentEntry>());
    EXPECT_EQ(Zorv::kInitFrameworkFailed, Zorv::Init(t));
    // The hook receives the component's own code, -31, while Init returns the general framework
    // failure.
    EXPECT_EQ(std::vector<int32_t>{-31}, hook.created);
    EXPECT_EQ(nullptr, Zorv::GetFramework());
    EXPECT_EQ(nullptr, Zorv::GetServiceHub());
}

TEST_F(FrameworkTest, OptionBitZeroLeavesTheNetworkToTheGame) {
    // The network must be closed at the outset, or the checks below would prove nothing.
    ASSERT_EQ(0, NetworkStatus(NetCode("open"), 0, nullptr, 0));
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(0, NetworkStatus(NetCode("open"), 0, nullptr, 0)) << "bit 0: not started";
    ASSERT_EQ(0, NetworkStart());
    Zorv::Shutdown();
    EXPECT_EQ(1, NetworkStatus(NetCode("open"), 0, nullptr, 0)) << "bit 0: not stopped";
    // The test started the network, so it also stops it; the second half has to begin with it
    // closed.
    NetworkShutdown();

    // Fresh parameters without the option set in SetUp, so the framework now manages the network
    // itself.
    t = Zorv::TitleParameters::Init("SKU", "1.0", "tarmac", 18580, 1);
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(1, NetworkStatus(NetCode("open"), 0, nullptr, 0)) << "started by the framework";
    Zorv::Shutdown();
    EXPECT_EQ(0, NetworkStatus(NetCode("open"), 0, nullptr, 0)) << "and stopped";
}

// The real clock, counting the reads made on the thread that installed it:
// the network idle is the only reader in an update of state 0.
class CountingClock final : public platform::sys::Clock {
public:
    uint64_t NowNs() override {
        // Only the owning thread touches the plain counter, so reads from other threads neither
        // disturb the count nor race with it.
        if (std::this_thread::get_id() == owner_) ++reads;
        return platform::sys::RealClock::Instance().NowNs();
    }
    uint64_t CycleCount() override { return platform::sys::RealClock::Instance().CycleCount(); }
    int64_t CalendarSeconds() override { return platform::sys::RealClock::Instance().CalendarSeconds(); }
    void Sleep(uint32_t ms) override { platform::sys::RealClock::Instance().Sleep(ms); }
    int reads = 0;

private:
    // Taken at construction, so the clock has to be created on the thread that calls Update.
    std::thread::id owner_ = std::this_thread::get_id();
};

TEST_F(FrameworkTest, OptionBitOneLeavesTheNetworkIdleToTheGame) {
    CountingClock clock;
    platform::sys::Clock* previous = platform::sys::SetClock(&clock);
    for (uint32_t options : {Zorv::OPTION_TARNWHISK_NO_AUTO_IDLE, 0u}) {
        t = Zorv::TitleParameters::Init("SKU", "1.0", "tarmac", 18580, 1);
        t->Framework().options = options;
        ASSERT_NO_FATAL_FAILURE(Start());
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // past the network idle's 5 ms spacing
        // Drops the reads made during the start, leaving those of the single Update below.
        clock.reads = 0;
        framework->Update();
        EXPECT_EQ(options == 0, clock.reads > 0) << options;
        Zorv::Shutdown();
    }
    // The clock is a local, so it is replaced before it goes out of scope, and after the layer
    // using it has shut down.
    platform::sys::SetClock(previous);
}

TEST_F(FrameworkTest, ServerTimeOffset) {
    platform::sys::ManualClock clock(1000000000);
    platform::sys::Clock* previous = platform::sys::SetClock(&clock);
    ASSERT_NO_FATAL_FAILURE(Start());
    framework->SetServerTimeFields(1, 1, 2030, 0, 0, 0);
    // 1893456000 is the start of 2030 in UTC, in seconds since 1970. With the clock at 1000000000
    // the offset is 893456000, and adding it back gives the text checked below.
    EXPECT_EQ(1893456000 - 1000000000, framework->GetServerTimeOffset());
    char text[32];
    framework->GetServerTime().ToText(text, sizeof(text));
    EXPECT_STREQ("JAN-01-2030 00:00:00 UTC", text);
    Zorv::Shutdown();
    platform::sys::SetClock(previous);
}

TEST(ServiceListenerList, SafeWhileDispatching) {
    svctest::LogCapture log;
    Zorv::ListenerList<int> list;
    int a = 1, b = 2, c = 3, d = 4;
    list.Add(&a);
    list.Add(&b);
    // A repeated add is dropped: 2 appears once in the result.
    list.Add(&b);
    list.SetExtra(&d);
    std::vector<int> seen;
    list.ForEach([&](int* v) {
        seen.push_back(*v);
        if (*v == 1) {
            // Removal during a dispatch empties the entry without moving the others, so 2 is still
            // visited. The appended 3 is reached in the same pass and the extra listener comes
            // last. Count stays 3: the emptied entry, b and c, without the extra.
            list.Remove(&a);
            list.Add(&c); // appended during a dispatch
        }
    });
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), seen);
    EXPECT_EQ(3, list.Count());
    list.Add(&a); // the emptied entry is reused outside a dispatch
    EXPECT_EQ(3, list.Count());
    EXPECT_EQ(&a, list.At(0));
}

} // namespace
