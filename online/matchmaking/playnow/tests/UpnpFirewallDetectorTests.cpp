// The firewall detector against the tests' own gateway, on a manual clock:
// the mapping added before the deadline, and a gateway that never answers.
#include "online/matchmaking/playnow/UpnpFirewallDetector.h"

#include "net/socket/Socket.h"
#include "net/socket/tests/support/IgdTestDevice.h"
#include "online/service/tests/support/LogCapture.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace Zorv {
namespace {

struct AddressMapEntry {
    uint32_t match, mask, replacement;
    uint16_t portCondition, replacementPort;
};

class UpnpFirewallDetectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        SocketModuleStart(0);
        SocketControl(nullptr, NetCode("ladr"), int32_t(0x7F000001), nullptr, nullptr);
        ASSERT_TRUE(device.Ready());
        // The SSDP search goes to the test gateway.
        const AddressMapEntry map[] = {{0xEFFFFFFA, 0xFFFFFFFF, 0x7F000001, 1900, device.SsdpPort()}};
        ASSERT_EQ(0, SocketControl(nullptr, NetCode("xmap"), 1, const_cast<AddressMapEntry*>(map), nullptr));
    }
    void TearDown() override { SocketModuleStop(0); }

    svctest::LogCapture log;
    igdtest::IgdTestDevice device;
};

TEST_F(UpnpFirewallDetectorTest, OpensThePortBeforeTheDeadline) {
    auto detector = std::make_unique<UpnpFirewallDetector>();
    ASSERT_TRUE(detector->Start(6001, 4000, 10000));
    // The gateway's answers come in real time; the detector's clock stands
    // at 1,500 ms after the start until the mapping is in.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!detector->Done() && std::chrono::steady_clock::now() < until) {
        device.Service();
        detector->Update(11500);
        platform::sys::RealClock::Instance().Sleep(1);
    }
    ASSERT_TRUE(detector->Done()) << log.Text();
    EXPECT_EQ(detector->Result(), 1);
    EXPECT_TRUE(log.Contains("UpnpFirewallDetector: Trying to open port 6001...\n"));
    EXPECT_TRUE(log.Contains("UpnpFirewallDetector: opened port successfully. (took 1500 MS)\n"));
    EXPECT_EQ(log.Count("UpnpFirewallDetector: Discovered uPnP Device: "), 1);
    EXPECT_EQ(device.mappings.count("6001/UDP"), 1u) << device.mappings.size();
    detector->Update(11600); // done: nothing more
    EXPECT_EQ(log.Count("opened port successfully"), 1);
}

TEST_F(UpnpFirewallDetectorTest, GivesUpAtTheDeadline) {
    UpnpFirewallDetector detector;
    ASSERT_TRUE(detector.Start(6001, 4000, 0)); // the gateway is never serviced: no answer
    detector.Update(3999);
    EXPECT_FALSE(detector.Done());
    detector.Update(4000);
    EXPECT_TRUE(detector.Done());
    EXPECT_EQ(detector.Result(), 0);
    detector.Update(9000);
    EXPECT_EQ(log.Count("UpnpFirewallDetector: Router detection timed out."), 1);
}

} // namespace
} // namespace Zorv
