/*
 * Checks how FEButtonList::FindNext picks the button to focus next, and that the navigation and
 * direction tables agree. Each search test lays out buttons by position, starts from one of them
 * and compares the result with the expected button or null.
 */
#include "frontend/engine/fe/FEButtonList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
// Builds a package whose button array follows the order of the given positions, so b[2] is the
// third one listed.
struct Buttons {
    explicit Buttons(std::initializer_list<std::pair<float, float>> positions) {
        package.buttons = new FEObject*[positions.size()];
        for (const auto& p : positions) {
            auto* b = new FEObject(1);
            b->AllocateData(68);
            b->SetPosition({p.first, p.second, 0}, false);
            package.objects.Append(b);
            package.buttons[package.buttonCount++] = b;
        }
    }
    FEObject* operator[](uint32_t i) const { return package.buttons[i]; }
    FEObject* Next(uint32_t from, int direction, uint32_t wrap = 0) {
        return FEButtonList::FindNext(&package, package.buttons[from], direction, &game, wrap);
    }
    FEPackage package;
    FEGameInterface game;
};

// Indexes into kFEDirections. Y grows downwards, so up leads to negative y.
constexpr int kUp = 0, kRight = 2, kDown = 4, kLeft = 6;
} // namespace

TEST(FEButtonList, ScoresPreferNearDiagonalsOverFarStraightButtons) {
    const float d = 100.0f / std::sqrt(2.0f);
    // 45° at 100 scores 200 and beats straight ahead at 300.
    Buttons b({{0, 0}, {300, 0}, {d, d}});
    EXPECT_EQ(b.Next(0, kRight), b[2]);
    // 61° off the direction never qualifies.
    const float a = 61.0f * 3.14159265f / 180.0f;
    // Places the button at about (24.2, 43.7), only 50 away, so closeness cannot make up for the
    // angle.
    Buttons wide({{0, 0}, {50 * std::cos(a), 50 * std::sin(a)}});
    EXPECT_EQ(wide.Next(0, kRight), nullptr);
    // Equal scores: the first in button order wins.
    Buttons tie({{0, 0}, {0, -100}, {0, -100.0f}});
    EXPECT_EQ(tie.Next(0, kUp), tie[1]);
    // Disabled buttons and the focused one are never chosen.
    Buttons off({{0, 0}, {0, 100}});
    off[1]->flags |= FEObjFlag_Disabled;
    EXPECT_EQ(off.Next(0, kDown), nullptr);
}

TEST(FEButtonList, WrapSearchesTheNeighbouringScreen) {
    Buttons b({{300, 0}, {-300, 0}});
    EXPECT_EQ(b.Next(0, kRight), nullptr);
    EXPECT_EQ(b.Next(0, kRight, 1), b[1]); // 340 away through the right edge
    // Wrap value 1 opens the left and right edges; with 2 the same move to the right finds
    // nothing.
    EXPECT_EQ(b.Next(0, kRight, 2), nullptr);
    EXPECT_EQ(b.Next(1, kLeft, 1), b[0]);
}

TEST(FEButtonList, DirectionTablesMatchTheirPadBits) {
    for (const FENavigationEntry& e : kFENavigation) {
        const FEDirection& d = kFEDirections[e.direction];
        const float x = ((e.padBits & FEPad_Right) ? 1.0f : 0.0f) - ((e.padBits & FEPad_Left) ? 1.0f : 0.0f);
        const float y = ((e.padBits & FEPad_Down) ? 1.0f : 0.0f) - ((e.padBits & FEPad_Up) ? 1.0f : 0.0f);
        // The dot product must come within 1% of the pad vector's length. Up and right together
        // have length 1.414, so a table direction of plain right would score only 1 and fail.
        EXPECT_GT(d.x * x + d.y * y, 0.99f * std::sqrt(x * x + y * y)) << e.direction;
    }
}
