#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "core/FastMem.h"
#include "vehicle/performance/Curve.h"

#include <gtest/gtest.h>

namespace {

// A curve over caller arrays (not owned).
struct Points {
    float X[3] = {0.0f, 0.5f, 1.0f};
    float Y[3] = {0.0f, 1.0f, 0.5f};
    float Y2[3] = {0.0f, -2.0f, 0.0f};

    Curve View(uint32_t count = 3) {
        Curve c;
        c.xMin = 1000.0f;
        c.xMax = 3000.0f;
        c.yMin = 10.0f;
        c.yMax = 20.0f;
        c.X = X;
        c.Y = Y;
        c.Y2 = Y2;
        c.xCount = c.yCount = c.y2Count = count;
        return c;
    }
};

TEST(Curves, ValuesInsideAtAndBeyondTheEnds) {
    Points p;
    const Curve c = p.View();
    EXPECT_FLOAT_EQ(c.GetValue(500.0f), 10.0f);  // below: the first point's output
    EXPECT_FLOAT_EQ(c.GetValue(9000.0f), 15.0f); // above: the last point's
    EXPECT_FLOAT_EQ(c.GetValue(2000.0f), 20.0f); // at a point
    // Between points, by hand: t = 0.25, A = B = 0.5, h = 0.5:
    // y = 0.5 x 0 + 0.5 x 1 + ((0.125 - 0.5) x 0 + (0.125 - 0.5) x -2) x 0.25 / 6 = 0.53125.
    EXPECT_FLOAT_EQ(c.GetValue(1500.0f), 10.0f + 10.0f * 0.53125f);

    Curve flat = c;
    flat.xMax = flat.xMin; // equal input ends: the middle of the output range
    EXPECT_FLOAT_EQ(flat.GetValue(1000.0f), 15.0f);
    EXPECT_FLOAT_EQ(flat.GetValue(-7.0f), 15.0f);

    // The smallest count rules; none gives the middle of the output range.
    Curve shorter = c;
    shorter.y2Count = 2; // two points: 1000..3000 holds X 0 and 0.5
    EXPECT_FLOAT_EQ(shorter.GetValue(9000.0f), 20.0f);
    Curve none = c;
    none.yCount = 0;
    EXPECT_FLOAT_EQ(none.GetValue(1500.0f), 15.0f);
    Curve missing = c;
    missing.Y2 = nullptr;
    EXPECT_FLOAT_EQ(missing.GetValue(1500.0f), 15.0f);
}

TEST(Curves, ClonesOwnTheirArraysAndFreeThemOnce) {
    Points p;
    const Curve view = p.View();
    EXPECT_FALSE(view.IsClone());
    Curve clone;
    clone.Clone(view);
    ASSERT_TRUE(clone.IsClone());
    EXPECT_NE(clone.X, p.X);
    p.Y[1] = 0.0f; // the clone keeps its own copy
    EXPECT_FLOAT_EQ(clone.GetValue(2000.0f), 20.0f);

    // A copy of a clone is a clone of its own: both free what they own.
    Curve copy = clone;
    EXPECT_TRUE(copy.IsClone());
    EXPECT_NE(copy.X, clone.X);
    Curve assigned;
    assigned = copy;
    assigned = assigned;
    // Cloning again frees the previous arrays first; cloning itself is a no-op.
    assigned.Clone(clone);
    assigned.Clone(assigned);
    EXPECT_FLOAT_EQ(assigned.GetValue(2000.0f), 20.0f);

    clone.ReleaseClone();
    EXPECT_FALSE(clone.IsClone());
    EXPECT_EQ(clone.X, nullptr);
    clone.ReleaseClone(); // nothing left to free
    EXPECT_EQ(clone.xCount, 3u);

    // A copy of a curve read from data shares the data and frees nothing.
    Curve shared = view;
    EXPECT_FALSE(shared.IsClone());
    EXPECT_EQ(shared.X, p.X);
    // Clear forgets the arrays without freeing them: they are the caller's.
    Curve cleared;
    cleared.Clone(view);
    float* const arrays[3] = {cleared.X, cleared.Y, cleared.Y2};
    cleared.Clear();
    EXPECT_FALSE(cleared.IsClone());
    EXPECT_EQ(cleared.X, nullptr);
    EXPECT_EQ(cleared.xCount, 3u);
    for (float* a : arrays)
        FastMemFree(a, 3 * sizeof(float));
}

TEST(Curves, CurvesAreWrittenIntoRuntimeCollectionsOnly) {
    constexpr uint32_t kClass = 0x7001, kLoaded = 0x7002, kCurveKey = 0x7003;
    Attrib::Test::VaultWriter w("curves");
    w.AddClass(kClass, 0);
    w.Define(kClass, kCurveKey, CurveTypeKey(), sizeof(Curve));
    w.AddCollection(kClass, kLoaded);
    Curve zero;
    w.Set(kClass, kLoaded, kCurveKey, zero);
    auto vault = std::make_unique<Attrib::Test::LoadedVault>("curves", w.Build());
    ASSERT_NE(vault->Get(), nullptr);

    Points p;
    Attrib::Instance instance(Attrib::FindCollection(kClass, kLoaded));
    EXPECT_FALSE(WriteCurve(instance, kCurveKey, 0, p.View()));
    ASSERT_TRUE(instance.Modify(kClass, Attrib::GenerateUniqueCollectionKey(kClass, "DynamicCarFromTuning")));
    EXPECT_FALSE(WriteCurve(instance, kCurveKey, 0, p.View())); // inherited from the loaded parent
    ASSERT_TRUE(instance.AddAttribute(kCurveKey, 1));
    EXPECT_TRUE(WriteCurve(instance, kCurveKey, 0, p.View()));
    EXPECT_FALSE(WriteCurve(instance, kCurveKey, 1, p.View())); // no such element
    auto* written = static_cast<Curve*>(instance.GetAttributePointer(kCurveKey, 0));
    ASSERT_NE(written, nullptr);
    EXPECT_TRUE(written->IsClone());
    EXPECT_FLOAT_EQ(written->GetValue(2000.0f), 20.0f);
    EXPECT_TRUE(WriteCurve(instance, kCurveKey, 0, p.View())); // the old clone goes first
    written->ReleaseClone(); // the collection's builder releases what it wrote
    instance = Attrib::Instance();
    vault.reset();
    Attrib::Database::Get().CollectGarbage();
}

} // namespace
