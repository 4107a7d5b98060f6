// The screens' small queries: the controller of a message's flags, the
// package in front without an engine, and the mask corners of a multi-image.
#include "frontend/engine/framework/FEScreenQueries.h"

#include "frontend/engine/fe/FEObject.h"

#include <gtest/gtest.h>

namespace {

TEST(FEScreenQueries, ControllerOfTheFlags) {
    const struct {
        uint32_t flags;
        int index;
    } cases[] = {{0, 4}, {1, 0}, {2, 1}, {6, 1}, {8, 3}, {0x10, 4}, {0xFF, 0}, {0xF0, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(ControllerIndexFromFlags(c.flags), c.index) << c.flags;
}

TEST(FEScreenQueries, WithoutAnEngineNoPackageIsInFront) {
    EXPECT_EQ(FEFindTopPackage(), nullptr);
    EXPECT_FALSE(FEIsTopPackage("X360_Pause.fng"));
}

TEST(FEScreenQueries, MaskCornersOfAMultiImage) {
    FEMultiImage image;
    image.AllocateData(140);
    image.SetMaskCoords(1, 0.1f, 0.2f, 0.3f, 0.4f);
    image.flags = 0;
    FESetMaskUpperLeft(&image, 0.5f, 0.6f, 1);
    float ulx, uly, lrx, lry;
    ASSERT_TRUE(image.GetMaskCoords(1, &ulx, &uly, &lrx, &lry));
    EXPECT_EQ(ulx, 0.5f);
    EXPECT_EQ(uly, 0.6f);
    EXPECT_EQ(lrx, 0.3f);
    EXPECT_EQ(lry, 0.4f);
    EXPECT_NE(image.flags & 0x400000u, 0u);
    FESetMaskLowerRight(&image, 0.9f, 1.0f, 1);
    image.GetMaskCoords(1, &ulx, &uly, &lrx, &lry);
    EXPECT_EQ(ulx, 0.5f);
    EXPECT_EQ(lrx, 0.9f);
    FESetMaskWindowU(&image, 0.25f);
    image.GetMaskCoords(0, &ulx, &uly, &lrx, &lry);
    EXPECT_EQ(ulx, -0.75f);
    EXPECT_EQ(uly, 0.0f);
    EXPECT_EQ(lrx, 0.25f);
    EXPECT_EQ(lry, 1.0f);
    // Mask 3, a null object and an object of another kind change nothing.
    FESetMaskUpperLeft(&image, 7.0f, 7.0f, 3);
    FESetMaskWindowU(nullptr, 1.0f);
    FEString text;
    text.flags = 0;
    FESetMaskUpperLeft(&text, 1.0f, 1.0f, 0);
    EXPECT_EQ(text.flags, 0u);
}

} // namespace
