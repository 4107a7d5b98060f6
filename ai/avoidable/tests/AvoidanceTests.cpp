// The avoidance step: neighbours are the records whose squares overlap on
// both axes, rebuilt at every step.
#include "ai/avoidable/AIAvoidable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

struct Circle final : AIAvoidable {
    Circle(float x, float z, float r) : centre{x, 0.0f, z}, radius(r) {}
    bool GetAvoidShape(Vector3& p, float& r) const override {
        p = centre;
        r = radius;
        return avoidable;
    }
    Vector3 centre;
    float radius;
    bool avoidable = true;
};

bool Neighbours(const Circle& a, const Circle& b) {
    const bool ab = a.GetNeighbours().Contains(&b), ba = b.GetNeighbours().Contains(&a);
    EXPECT_EQ(ab, ba);
    return ab;
}

TEST(Avoidance, SquaresPairWhenTheyOverlapOnBothAxes) {
    struct Case {
        const char* what;
        float bx, bz, br;
        bool pair;
    };
    const Case cases[] = {
        {"overlapping", 3.0f, 3.0f, 2.0f, true},
        {"touching at an edge", 4.0f, 0.0f, 2.0f, true},
        {"touching at a corner", 4.0f, 4.0f, 2.0f, true},
        {"touching at an edge on the low side", -4.0f, 0.0f, 2.0f, true},
        {"touching at a corner on the low side", -4.0f, -4.0f, 2.0f, true},
        {"touching at an edge along z", 0.0f, -4.0f, 2.0f, true},
        {"x overlaps, z does not", 1.0f, 4.5f, 2.0f, false},
        {"z overlaps, x does not", 4.5f, 1.0f, 2.0f, false},
        {"inside", 0.5f, 0.5f, 0.5f, true},
        {"around", 0.0f, 0.0f, 9.0f, true},
        {"a point on the edge", 2.0f, 0.0f, 0.0f, true},
        {"not a number", NAN, 0.0f, 2.0f, false},
    };
    for (const Case& c : cases) {
        Circle a(0.0f, 0.0f, 2.0f), b(c.bx, c.bz, c.br);
        AIAvoidable::UpdateAvoidance();
        EXPECT_EQ(Neighbours(a, b), c.pair) << c.what;
        // A second step finds the same, after the lists were repaired.
        b.centre.x += 0.0f;
        AIAvoidable::UpdateAvoidance();
        EXPECT_EQ(Neighbours(a, b), c.pair) << c.what;
        EXPECT_EQ(a.GetNeighbours().Size(), c.pair ? 1u : 0u) << c.what;
    }
    // Squares that come to touch after steps apart are neighbours however
    // their endpoints were sorted before.
    for (const float side : {-1.0f, 1.0f}) {
        Circle a(0.0f, 0.0f, 2.0f), b(10.0f * side, 0.0f, 2.0f);
        AIAvoidable::UpdateAvoidance();
        EXPECT_FALSE(Neighbours(a, b));
        b.centre.x = 4.0f * side;
        AIAvoidable::UpdateAvoidance();
        EXPECT_TRUE(Neighbours(a, b)) << side;
        b.centre.x = -4.0f * side;
        AIAvoidable::UpdateAvoidance();
        EXPECT_TRUE(Neighbours(a, b)) << -side;
    }
}

TEST(Avoidance, ListsFollowMovesAndRecordsThatGo) {
    std::vector<std::unique_ptr<Circle>> cars;
    for (int i = 0; i < 6; ++i)
        cars.push_back(std::make_unique<Circle>(float(i) * 10.0f, 0.0f, 6.0f));
    AIAvoidable::UpdateAvoidance();
    for (int i = 0; i < 6; ++i)
        for (int j = i + 1; j < 6; ++j)
            EXPECT_EQ(Neighbours(*cars[size_t(i)], *cars[size_t(j)]), j == i + 1) << i << " " << j;
    // The last car overtakes to the front; the third stops being avoidable.
    cars[5]->centre.x = -10.0f;
    cars[2]->avoidable = false;
    AIAvoidable::UpdateAvoidance();
    EXPECT_TRUE(Neighbours(*cars[5], *cars[0]));
    EXPECT_FALSE(Neighbours(*cars[5], *cars[4]));
    EXPECT_EQ(cars[2]->GetNeighbours().Size(), 0u);
    EXPECT_FALSE(cars[2]->HasAvoidEntry());
    EXPECT_FALSE(Neighbours(*cars[1], *cars[2]));
    EXPECT_TRUE(Neighbours(*cars[3], *cars[4]));
    // Destroying a record takes it out of its neighbours' lists at once.
    Circle* first = cars[0].get();
    cars[1].reset();
    EXPECT_EQ(first->GetNeighbours().Size(), 1u);
    EXPECT_TRUE(first->GetNeighbours().Contains(cars[5].get()));
}

} // namespace
