// The options screens' terms of service as the program wires them: the
// account service's request with its 30 s limit, the text handed over once
// and cut at 165,000 bytes, a failure or a time-out reported, a cancelled
// request reaching nobody, and no request without the service layer.
#include "game/program/OnlineOptionsWiring.h"

#include "online/play/OnlineTerms.h"
#include "online/service/AccountService.h"
#include "online/service/ServiceHub.h"
#include "online/service/SystemServices.h"
#include "online/service/TitleParameters.h"
#include "online/service/TransactionManager.h"
#include "online/service/tests/support/PacketText.h"
#include "online/service/tests/support/RecordingTransport.h"
#include "platform/sys/Time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Packed with the first letter in the highest byte: 0x61, 0x63, 0x63, 0x74 give 0x61636374.
constexpr uint32_t kAcct = uint32_t('a') << 24 | uint32_t('c') << 16 | uint32_t('c') << 8 | uint32_t('t');

// Logs a text by its size alone, so that a failed comparison of the 165,000 byte case stays
// readable; the text itself is kept in last.
struct Screen final : ITosOnlineNotifyFrontend {
    void OnTermsArrived(const char* utf8) override {
        events.push_back("text " + std::to_string(std::string(utf8).size()));
        last = utf8;
    }
    void OnTermsFailed() override { events.push_back("failed"); }
    std::vector<std::string> events;
    std::string last;
};

class OnlineTermsWiring : public ::testing::Test {
protected:
    // Puts a recording transport under the account service's transaction manager and sets its
    // status to greeted by hand, as no server is there to greet it.
    void SetUp() override {
        Zorv::TitleParameters* t = Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1);
        ASSERT_EQ(0, Zorv::Init(t));
        hub = Zorv::GetServiceHub();
        ASSERT_TRUE(hub->CreateServiceConnection());
        // Made only if the hub has none; the flag makes TearDown destroy just what was created
        // here.
        if (hub->GetAccountService() == nullptr) {
            hub->SetService(1, Zorv::AccountService::Create(hub));
            madeAccount = true;
        }
        manager = hub->GetAccountService()->GetTransactionManager();
        manager->SetTransport(&wire);
        manager->Status()->Set(Zorv::kStatusGreeted, nullptr);
    }
    // A request still pending would refer to the screen, and the manager to the wire, both of
    // which die with the fixture. So the request is cancelled and the hub's transport put back
    // before the service layer shuts down.
    void TearDown() override {
        OnlineTerms::Cancel();
        manager->SetTransport(hub->GetTransport(Zorv::HubConnection::Service));
        if (madeAccount) {
            hub->Accessor(1)->Destroy();
            hub->SetService(1, nullptr);
        }
        Zorv::Shutdown();
    }
    // Without a code the reply goes to the latest request sent: its id with the top bit set, so id
    // 3 is answered as 0x80000003.
    void Answer(const std::string& body, uint32_t code = 0) {
        // A failed assertion leaves only this helper; the calling test runs on.
        ASSERT_FALSE(wire.sent.empty());
        svctest::Deliver(manager, kAcct, code != 0 ? code : 0x80000000u | wire.sent.back().tid, body);
    }

    svctest::RecordingTransport wire;
    Zorv::ServiceHubImpl* hub = nullptr;
    Zorv::TransactionManager* manager = nullptr;
    bool madeAccount = false;
    OnlineOptionsServices options;
    Screen screen;
};

TEST_F(OnlineTermsWiring, TheTextArrivesOnceWithinItsBound) {
    ASSERT_TRUE(options.RequestTerms(&screen));
    ASSERT_EQ(1u, wire.sent.size());
    EXPECT_EQ("GetTos", wire.sent[0].keys["TXN"]);
    EXPECT_EQ(0u, wire.sent[0].keys.count("countryCode"));
    Answer("TXN=GetTos\ntos=\"Drive nicely.\"\n");
    // The 13 characters are the text without the quotes that surround it in the reply.
    EXPECT_EQ((std::vector<std::string>{"text 13"}), screen.events);
    EXPECT_EQ("Drive nicely.", screen.last);
    EXPECT_FALSE(OnlineTerms::Pending());

    // A text beyond 165,000 bytes is cut there.
    screen.events.clear();
    ASSERT_TRUE(options.RequestTerms(&screen));
    // 5,000 bytes more than the bound, and this time without quotes.
    Answer("TXN=GetTos\ntos=" + std::string(170000, 'a') + "\n");
    EXPECT_EQ((std::vector<std::string>{"text 165000"}), screen.events);
}

TEST_F(OnlineTermsWiring, FailuresAreReportedAndACancelledRequestReachesNobody) {
    ASSERT_TRUE(options.RequestTerms(&screen));
    // The error reply accounts for the first "failed" in the lists below.
    Answer("TXN=GetTos\nerrorCode=163\n");
    platform::sys::SetTickCountStart(1000);
    // Read before the request is made, so the request cannot have started earlier than this. The
    // checks at 29,900 and 30,100 ms leave 100 ms on either side of the limit.
    const uint32_t start = Zorv::SystemServices::Get().Now();
    ASSERT_TRUE(options.RequestTerms(&screen));
    manager->Idle(start + OnlineTerms::kTimeoutMs - 100);
    EXPECT_EQ((std::vector<std::string>{"failed"}), screen.events) << "still waiting before 30 s";
    manager->Idle(start + OnlineTerms::kTimeoutMs + 100);
    EXPECT_EQ((std::vector<std::string>{"failed", "failed"}), screen.events) << "the time-out";

    ASSERT_TRUE(options.RequestTerms(&screen));
    options.CancelTerms();
    EXPECT_FALSE(OnlineTerms::Pending());
    // Still the two failures from before: cancelling adds no event of its own.
    EXPECT_EQ(2u, screen.events.size());
}

TEST(OnlineTermsWithoutService, NoRequestIsMade) {
    // Runs without the fixture, so it depends on no other test leaving the service layer up; the
    // fixture's TearDown shuts it down.
    ASSERT_EQ(nullptr, Zorv::GetServiceHub());
    OnlineOptionsServices options;
    Screen screen;
    EXPECT_FALSE(options.RequestTerms(&screen));
    EXPECT_TRUE(screen.events.empty());
}

} // namespace
