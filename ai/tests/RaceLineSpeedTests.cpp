// The speed model's questions, the speed plan along a stretch of the race
// line, and the human driver's plan over the loaded race line.
#include "ai/AISpeedModel.h"
#include "ai/AIVehicleHuman.h"
#include "ai/roadnav/PathSolver.h"
#include "ai/tests/support/DriveRig.h"
#include "world/WorldRaceLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

AISpeedModel TestModel() {
    AISpeedModel m;
    m.power = 120.0f;
    m.nitrousPower = 180.0f;
    m.grip = 1.0f;
    m.traction = 0.8f;
    m.drag = 0.0005f;
    return m;
}

// The lateral acceleration a speed asks for in a curve, as the model counts it.
float LateralDemand(const AISpeedModel& m, float curvature, float speed) {
    return speed * speed * (m.curveFactor * curvature * curvature + std::fabs(curvature));
}

TEST(SpeedModel, TheQuestionsAnswerWhatTheGripAndEngineAllow) {
    const AISpeedModel m = TestModel();
    EXPECT_EQ(CorneringLimit(m, 0.0f, 0.0f, 0.0f, 1.0f), 10000.0f) << "a straight without downforce";
    // At the limit the curve asks exactly for the grip.
    for (float radius : {20.0f, 60.0f, 300.0f}) {
        const float v = CorneringLimit(m, 1.0f / radius, 0.0f, 0.0f, 1.0f);
        EXPECT_NEAR(LateralDemand(m, 1.0f / radius, v), m.gravity * m.grip, 1e-3f) << "radius " << radius;
        EXPECT_EQ(Traction(m, 1.0f / radius, 0.0f, 0.0f, 1.01f * v, 1.0f), 0.0f) << "past the limit";
    }
    // Left and right alike; the bank's side matters.
    EXPECT_EQ(CorneringLimit(m, 0.02f, 0.0f, 0.1f, 1.0f), CorneringLimit(m, -0.02f, 0.0f, -0.1f, 1.0f));
    EXPECT_NE(CorneringLimit(m, 0.02f, 0.0f, 0.1f, 1.0f), CorneringLimit(m, 0.02f, 0.0f, -0.1f, 1.0f));
    // Below 50 km/h the power counts as at 50 km/h; nitrous adds power.
    EXPECT_EQ(Acceleration(m, 0.0f, 0.0f, 0.0f, 1.0f, false) + m.drag * 1.0f,
              Acceleration(m, 0.0f, 0.0f, 0.0f, 13.888889f, false) + m.drag * 13.888889f * 13.888889f);
    EXPECT_GT(Acceleration(m, 0.0f, 0.0f, 0.0f, 30.0f, true),
              Acceleration(m, 0.0f, 0.0f, 0.0f, 30.0f, false));
    // Uphill takes from the acceleration and adds to the braking.
    EXPECT_LT(Acceleration(m, 0.0f, 0.1f, 0.0f, 30.0f, false),
              Acceleration(m, 0.0f, 0.0f, 0.0f, 30.0f, false));
    EXPECT_GT(Braking(m, 0.0f, 0.1f, 0.0f, 30.0f, 1.0f), Braking(m, 0.0f, 0.0f, 0.0f, 30.0f, 1.0f));
    // A car without grip answers numbers, not NaN.
    const AISpeedModel none{};
    EXPECT_EQ(CorneringLimit(none, 0.0f, 0.0f, 0.0f, 1.0f), 10000.0f);
    EXPECT_EQ(Traction(none, 0.0f, 0.0f, 0.0f, 10.0f, 1.0f), 0.0f);
    // The plan's copy scales power by the cube of the speed factor.
    const AISpeedModel scaled = ScaleModel(m, 0.5f, 0.9f, 2.0f);
    EXPECT_EQ(scaled.power, 8.0f * m.power);
    EXPECT_EQ(scaled.grip, 0.9f * m.grip);
    EXPECT_EQ(scaled.traction, 0.5f * m.traction);
}

// The forward plan takes a point's cornering limit and its acceleration from
// one set of roots: the figures must be those of the separate questions.
TEST(SpeedModel, TheSharedPointAnswersAsTheSeparateQuestions) {
    AISpeedModel m = TestModel();
    m.downforce = 0.002f;
    struct Case {
        float curvature, grade, bank, grip, speed;
    };
    for (const Case& c : {Case{0.0f, 0.0f, 0.0f, 1.0f, 20.0f}, Case{0.03f, 0.05f, 0.1f, 0.8f, 35.0f},
                          Case{-0.05f, -0.08f, 0.07f, 1.0f, 12.0f}, Case{0.2f, 0.0f, -0.2f, 0.2f, 50.0f},
                          Case{0.01f, 0.3f, 0.0f, 1.0f, 70.0f}}) {
        SpeedModelPoint point;
        const float limit = CorneringLimit(m, c.curvature, c.grade, c.bank, c.grip, point);
        EXPECT_EQ(limit, CorneringLimit(m, c.curvature, c.grade, c.bank, c.grip)) << c.curvature;
        const SpeedModelPoint alone = ModelPoint(m, c.curvature, c.grade, c.bank, 1.0f);
        EXPECT_EQ(point.bank, alone.bank);
        EXPECT_EQ(point.demand, alone.demand);
        EXPECT_EQ(point.bankNorm, alone.bankNorm);
        EXPECT_EQ(point.weight, alone.weight);
        EXPECT_EQ(point.gradeForce, alone.gradeForce);
        for (bool nitrous : {false, true})
            EXPECT_EQ(Acceleration(m, point, c.speed, nitrous),
                      Acceleration(m, c.curvature, c.grade, c.bank, c.speed, nitrous))
                << c.curvature << " nitrous " << nitrous;
    }
}

// A polyline: `straight` metres along +z in 10 m steps, then a clockwise
// circle of the radius (when > 0) for the given turn in 5 m steps.
struct Line {
    std::vector<Vector2> points;
    std::vector<float> heights;
};

Line MakeLine(float straight, float radius, float turns) {
    Line l;
    for (float z = 0.0f; z < straight; z += 10.0f)
        l.points.push_back(Vector2{0.0f, z});
    if (radius > 0.0f) {
        const int n = int(turns * 2.0f * 3.14159265f * radius / 5.0f);
        for (int i = 0; i < n; ++i) {
            const float a = float(i) * 5.0f / radius;
            l.points.push_back(Vector2{radius - radius * std::cos(a), straight + radius * std::sin(a)});
        }
    }
    l.heights.assign(l.points.size(), 0.0f);
    return l;
}

std::vector<float> Plan(const Line& line, int first, int count, float entrySpeed = 277.7778f) {
    RaceLineStretch s;
    s.points = &line.points;
    s.heights = &line.heights;
    s.first = first;
    s.count = count;
    std::vector<float> speeds(line.points.size(), -1.0f);
    const Vector2 p = line.points[size_t(first)];
    ProfileRaceLineSpeeds(s, speeds, Vector3{p.x, 0.0f, p.y - 10.0f}, Vector3{0.0f, 0.0f, 1.0f}, entrySpeed,
                          0.0f, TestModel());
    return speeds;
}

TEST(RaceLineSpeeds, ABendAfterAStraightIsTakenAtItsLimitAndBrakedForInTime) {
    constexpr float kRadius = 40.0f;
    const Line line = MakeLine(400.0f, kRadius, 0.5f);
    const int n = int(line.points.size());
    const std::vector<float> v = Plan(line, 0, n, 20.0f);
    const AISpeedModel m = TestModel();
    // The plan measures a line's curvature at a point without weight: half
    // that of the circle through it and its neighbours.
    const float limit = CorneringLimit(m, 0.5f / kRadius, 0.0f, 0.0f, 1.0f);
    const int bend = 40; // the first point of the circle
    // Mid-bend, at the bend's limit.
    for (int i = bend + 5; i < n - 5; ++i)
        EXPECT_NEAR(v[size_t(i)], limit, 0.02f * limit) << "point " << i;
    // On the straight the car speeds up, then brakes down to the bend.
    int peak = 0;
    for (int i = 1; i < bend; ++i)
        if (v[size_t(i)] > v[size_t(peak)]) peak = i;
    EXPECT_GT(v[size_t(peak)], 1.5f * limit);
    for (int i = 1; i <= peak; ++i)
        EXPECT_GT(v[size_t(i)], v[size_t(i) - 1]) << "accelerating at " << i;
    for (int i = peak + 1; i <= bend; ++i)
        EXPECT_LT(v[size_t(i)], v[size_t(i) - 1]) << "braking at " << i;
    // The last point carries the speed the forward pass reaches there.
    EXPECT_GT(v.back(), v[size_t(n) - 2]);
}

TEST(RaceLineSpeeds, SpeedsGoToTheLinesIndicesWrappingAndShortStretchesPlanNothing) {
    const Line line = MakeLine(100.0f, 0.0f, 0.0f); // ten points
    struct Row {
        int first, count;
        std::vector<int> written;
    };
    const Row rows[] = {{0, 1, {}}, {3, 4, {3, 4, 5, 6}}, {8, 4, {8, 9, 0, 1}}};
    for (const Row& row : rows) {
        const std::vector<float> v = Plan(line, row.first, row.count);
        for (int i = 0; i < 10; ++i) {
            const bool expected = std::find(row.written.begin(), row.written.end(), i) != row.written.end();
            EXPECT_EQ(v[size_t(i)] >= 0.0f, expected) << "first " << row.first << " point " << i;
        }
    }
}

// The race line made the world's, reset when it goes.
struct LoadedRaceLine {
    explicit LoadedRaceLine(const Line& third) {
        WorldRaceLine& w = WorldRaceLine::Get();
        w.Reset();
        w.SetKey(0x1234u);
        for (int k = 0; k < WorldRaceLine::kPolylines; ++k) {
            for (const Vector2& p : third.points)
                w.AppendPoint(k, p);
            for (float y : third.heights)
                w.AppendHeight(k, y);
        }
        ok = w.PostProcess();
    }
    ~LoadedRaceLine() { WorldRaceLine::Get().Reset(); }
    bool ok = false;
};

TEST(RaceLineSpeeds, ThePlayersDriverPlansTheLoadedRaceLineWithItsCarsFigures) {
    DriveTest::Rig rig;
    ASSERT_NE(rig.Car(), nullptr);
    auto* human = dynamic_cast<AIVehicleHuman*>(rig.Car()->GetAI());
    ASSERT_NE(human, nullptr);
    human->ComputeRaceLineSpeeds();
    EXPECT_TRUE(human->GetRaceLineSpeeds()->empty()) << "no race line loaded";

    constexpr float kRadius = 60.0f;
    const Line loop = MakeLine(0.0f, kRadius, 1.0f);
    LoadedRaceLine loaded(loop);
    ASSERT_TRUE(loaded.ok);
    ASSERT_EQ(WorldRaceLine::Get().GetStretches().size(), 1u);
    human->ComputeRaceLineSpeeds();
    const AIRaceLineSpeeds& v = *human->GetRaceLineSpeeds();
    ASSERT_EQ(v.size(), loop.points.size());
    const AISpeedModel& model = human->GetSpeedModel();
    EXPECT_GT(model.grip, 0.0f) << "the car's tyres give it grip";
    EXPECT_GT(model.power, 0.0f);
    EXPECT_GT(model.drag, 0.0f) << "the chassis gives it drag";
    const float limit = CorneringLimit(model, 0.5f / kRadius, 0.0f, 0.0f, 1.0f); // as the plan measures it
    ASSERT_LT(limit, 100.0f);
    for (size_t i = 5; i + 5 < v.size(); ++i)
        EXPECT_NEAR(v[i], limit, 0.02f * limit) << "point " << i;
}

TEST(RaceLineSpeeds, ARaceLineWhosePointsAndHeightsDisagreeIsRefused) {
    Line bad = MakeLine(100.0f, 0.0f, 0.0f);
    struct Row {
        const char* what;
        Line line;
    };
    Line shortHeights = bad;
    shortHeights.heights.pop_back();
    Line nan = bad;
    nan.points[3].x = std::nanf("");
    for (const Row& row : {Row{"a height missing", shortHeights}, Row{"a point not a number", nan}}) {
        LoadedRaceLine loaded(row.line);
        EXPECT_FALSE(loaded.ok) << row.what;
        EXPECT_FALSE(WorldRaceLine::Get().IsLoaded()) << row.what;
        EXPECT_TRUE(WorldRaceLine::Get().GetPoints(2).empty()) << row.what;
    }
}

} // namespace
