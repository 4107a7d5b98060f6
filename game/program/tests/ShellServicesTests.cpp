// The program's answers to the shell flows: the hub's calls reach the
// career, its hub and the shadow records; the online answers come from the
// connection.
#include "frontend/dal/tests/DALCareerData.h"
#include "frontend/dal/DALGameHubs.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/screens/common/FEShellServices.h"
#include "game/program/ShellFlows.h"
#include "gameplay/GCareer.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/ShadowCarRecords.h"
#include "online/play/ConnectionSys.h"

#include <gtest/gtest.h>

namespace {

// The career's current event: the drift race.
class EventRace final : public CareerServices {
public:
    uint32_t CurrentEventRaceKey() override { return DALTest::kCareerDrift; }
};

TEST(ProgramShellServices, TheHubsCallsReachTheCareerItsHubAndTheShadows) {
    DALTest::CareerData data;
    ASSERT_EQ(GCareer::Get(), data.career.get());
    // The shell's flows for this case only: the table is the process's.
    FEFlows::ScopedTable flows;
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

    // A restart needs a current hub; the hub's title is its name.
    EXPECT_FALSE(services.ResetCurrentHub());
    EXPECT_EQ(services.CurrentHubNameHash(), 0u);
    data.Enter(DALTest::kCareerHubA);
    EXPECT_TRUE(services.ResetCurrentHub());
    EXPECT_EQ(DALGameHubs::CurrentHub(), &data.Hub(DALTest::kCareerHubA));
    EXPECT_EQ(services.CurrentHubNameHash(), data.Hub(DALTest::kCareerHubA).GetNameHash());

    // Practice without a shadow drops the loaded shadows.
    const bool made = ShadowCarRecords::Get() == nullptr;
    ShadowCarRecords& shadows = ShadowCarRecords::Create();
    shadows.ResizeShadows(1);
    ASSERT_EQ(shadows.GetShadowCount(), 1);
    services.ClearShadows();
    EXPECT_EQ(shadows.GetShadowCount(), 0);
    if (made) ShadowCarRecords::Destroy();

    // Without a running race the pause menu reads the current event's race.
    EXPECT_EQ(services.RaceType(), -1) << "no event";
    {
        EventRace event;
        CareerServicesService::Scoped installed{event};
        const GRaceParameters* race = GRaceDatabase::Get()->FindRaceOrAlias(DALTest::kCareerDrift);
        ASSERT_NE(race, nullptr);
        const int type = const_cast<GRaceParameters*>(race)->GetRaceType();
        ASSERT_NE(type, -1);
        EXPECT_EQ(services.RaceType(), type);
    }

    // Offline: no login, the connection as it was created.
    EXPECT_FALSE(services.IsOnlineLoggedIn());
    EXPECT_NE(services.ConnectionState(), int(ConnectionSys::kLoggedOut));
    FEShellServicesService::Install(nullptr);
}

} // namespace
