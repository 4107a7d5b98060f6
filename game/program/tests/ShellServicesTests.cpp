// The program's answers to the shell flows: the hub root's career calls
// reach the career and its hub, and the online answers come from the
// connection.
#include "frontend/dal/tests/DALCareerData.h"
#include "frontend/dal/DALGameHubs.h"
#include "frontend/screens/common/FEShellServices.h"
#include "game/program/ShellFlows.h"
#include "gameplay/GCareer.h"
#include "online/play/ConnectionSys.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgramShellServices, TheHubRootsCareerCallsReachTheCareerAndItsHub) {
    DALTest::CareerData data;
    ASSERT_EQ(GCareer::Get(), data.career.get());
    InstallShellFlows();
    FEShellServices& services = FEShellServicesService::Get();
    services.SetCareerResume(false);
    EXPECT_FALSE(data.career->CapturesHubKey());
    services.SetCareerResume(true);
    EXPECT_TRUE(data.career->CapturesHubKey());
    data.career->SavedBlock().hub.hubKey = DALTest::kCareerHubA;
    ASSERT_TRUE(data.career->HasSavedHub());
    services.ClearCareerStats();
    EXPECT_FALSE(data.career->HasSavedHub());

    // A restart needs a current hub.
    EXPECT_FALSE(services.ResetCurrentHub());
    data.Enter(DALTest::kCareerHubA);
    EXPECT_TRUE(services.ResetCurrentHub());
    EXPECT_EQ(DALGameHubs::CurrentHub(), &data.Hub(DALTest::kCareerHubA));

    // Offline: no login, the connection as it was created.
    EXPECT_FALSE(services.IsOnlineLoggedIn());
    EXPECT_NE(services.ConnectionState(), int(ConnectionSys::kLoggedOut));
    FEShellServicesService::Install(nullptr);
}

} // namespace
