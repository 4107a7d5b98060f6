// The start grid and the checkpoint marker over runtime instances: racers
// placed behind a marker along the road, or at their own start markers;
// the next checkpoint's marker given back when nothing is to be shown.
#include "gameplay/tests/RaceRig.h"
#include "gameplay/tests/RuntimeFixture.h"

#include <cmath>

using namespace RuntimeTest;

namespace {

// A road straight along the direction it is asked about.
class StraightRoad : public RaceRig::ScriptedWorld {
public:
    bool RoadPointBehind(const Vector3& p, const Vector3& d, float back, Vector3& point,
                         Vector3& forward) override {
        point = {p.x - d.x * back, p.y - d.y * back, p.z - d.z * back};
        forward = d;
        return true;
    }
    int releasedMarkers = 0;
    void ReleaseCheckpointMarker() override { ++releasedMarkers; }
};

class RaceGrid : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        ASSERT_TRUE(Build());
        mRace = GRaceStatus::CreateInstance();
    }
    void TearDown() override {
        GRaceStatus::DestroyInstance();
        RuntimeFixture::TearDown();
    }
    RaceRig::ScriptedVehicles mVehicles;
    StraightRoad mWorld;
    RacerVehiclesService::Scoped mVehiclesInstalled{mVehicles};
    RaceWorldService::Scoped mWorldInstalled{mWorld};
    std::vector<std::unique_ptr<GOpponent>> mOpponents;
    GRaceStatus* mRace = nullptr;
};

TEST_F(RaceGrid, BehindAMarkerAlongTheRoadAlternatingSides) {
    GRuntimeInstance* marker = Find<GRuntimeInstance>(kMarker);
    ASSERT_NE(marker, nullptr);
    Vector3 at{}, facing{};
    ASSERT_TRUE(marker->GetPosition(at));
    ASSERT_TRUE(marker->GetDirection(facing));
    for (uintptr_t n = 1; n <= 3; ++n) {
        mVehicles.Add(n);
        GRacerInfo* r = mRace->AddRacer(RaceRig::ScriptedVehicles::Handle(n));
        mOpponents.push_back(
            std::make_unique<GOpponent>(GOpponent::kLocal | GOpponent::kArtificial, 300 + n));
        r->opponent = mOpponents.back().get();
        mRace->opponentKeys.push_back(r->opponent->GetKey());
    }
    mRace->PlaceGrid(marker);
    for (int i = 0; i < 3; ++i) {
        const RaceRig::Car& car = *mVehicles.Find(RaceRig::ScriptedVehicles::Handle(i + 1));
        const float dx = car.warpedTo.x - at.x, dz = car.warpedTo.z - at.z;
        // 4 m per place back along the road, 3 m to alternate sides.
        const float along = -(dx * facing.x + dz * facing.z);
        const float across = dx * facing.z - dz * facing.x;
        EXPECT_NEAR(along, 4.0f * static_cast<float>(i), 1e-4f) << i;
        EXPECT_NEAR(across, i % 2 != 0 ? 3.0f : -3.0f, 1e-4f) << i;
        EXPECT_NEAR(car.warpedFacing.x, facing.x, 1e-6f);
    }
}

TEST_F(RaceGrid, CheckpointMarkerIsGivenBackWithoutAMarkedRace) {
    GRuntimeInstance* trigger = Find<GRuntimeInstance>(kCheckpoint);
    ASSERT_NE(trigger, nullptr);
    mRace->SetNextCheckpointPos(trigger);
    EXPECT_EQ(mRace->nextCheckpoint, trigger);
    EXPECT_EQ(mWorld.releasedMarkers, 1); // no race shows markers
    mRace->SetNextCheckpointPos(nullptr);
    EXPECT_EQ(mRace->nextCheckpoint, nullptr);
    EXPECT_EQ(mWorld.releasedMarkers, 2);
}

} // namespace
