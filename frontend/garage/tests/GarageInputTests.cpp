// The garage camera's stick, drag and action rules and the car position kinds.
#include "frontend/garage/GarageInput.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Garage;

// Every value starts at 99, which no check expects from the camera input, so a value never sent
// cannot pass for a sent 0. The call count covers orbit and zoom together.
struct Recorder final : GarageCameraInputs {
    void SetOrbit(int which, float value) override { orbit[which] = value, ++calls; }
    void SetZoom(float value) override { zoom = value, ++calls; }
    float orbit[2] = {99, 99};
    float zoom = 99;
    int calls = 0;
};

TEST(GarageInput, StickZoomAndDrags) {
    Recorder cam;
    GarageCameraInput in(&cam);
    // The stick is scaled by 0.025 on its way to the zoom: 2.0 gives 0.05.
    in.OnStick(2.0f, false, 0, 0, false);
    EXPECT_FLOAT_EQ(cam.zoom, 0.05f);
    EXPECT_TRUE(in.IsZoomActive());
    // Puts the marker value back, so that a second send would show.
    cam.zoom = 99;
    in.OnStick(3.0f, false, 0, 0, false); // already active: unchanged
    EXPECT_FLOAT_EQ(cam.zoom, 99);
    // Only a return to zero ends the active zoom, and it sends one 0 so that the camera stops.
    in.OnStick(0.0f, false, 0, 0, false);
    EXPECT_FLOAT_EQ(cam.zoom, 0.0f);
    EXPECT_FALSE(in.IsZoomActive());

    in.OnStick(0.0f, true, 40.0f, -7.0f, false); // drags clamped to +-25, swapped
    EXPECT_FLOAT_EQ(cam.orbit[1], 25.0f);
    EXPECT_FLOAT_EQ(cam.orbit[0], -7.0f);
    // The horizontal drag goes to orbit 1 and is limited on the negative side as well: -80 becomes
    // -25.
    in.OnStick(0.0f, true, -80.0f, 3.0f, false);
    EXPECT_FLOAT_EQ(cam.orbit[1], -25.0f);
    // The end of a drag must zero both orbits, or the camera would keep turning at the last drag
    // speed.
    in.OnStick(0.0f, false, 0, 0, false); // drag ended
    EXPECT_FLOAT_EQ(cam.orbit[0], 0.0f);
    EXPECT_FLOAT_EQ(cam.orbit[1], 0.0f);

    in.SetActive(false);
    const int calls = cam.calls;
    // The zoom was at rest before this call, so a stick of 1.0 would have been sent had the input
    // been active.
    in.OnStick(1.0f, false, 0, 0, false);
    EXPECT_EQ(cam.calls, calls);
    in.OnStick(1.0f, false, 0, 0, true); // the pointer still works
    EXPECT_GT(cam.calls, calls);
}

TEST(GarageInput, ActionsMapToOrbitAndZoom) {
    // Actions 46 to 49 and 50 to 53 drive the same two orbits. With an editor up the first group
    // is kept from the camera, as the row for 46 shows, while 50 still passes.
    struct Case {
        int action;
        bool editorUp;
        int which; // -1: zoom, -2: nothing
        float expected;
    } cases[] = {
        {50, false, 0, 0.5f},  {51, false, 0, -0.5f}, {52, false, 1, 0.5f},     {53, false, 1, -0.5f},
        {46, false, 0, 0.5f},  {47, false, 0, -0.5f}, {48, false, 1, 0.5f},     {49, false, 1, -0.5f},
        {46, true, -2, 0.0f},  {50, true, 0, 0.5f},   {64, false, -1, 0.0125f}, {65, false, -1, -0.0125f},
        {70, false, -2, 0.0f},
    };
    for (const Case& c : cases) {
        // Each case gets a new input, because the input remembers whether something was moving and
        // that changes how a zero is treated.
        Recorder cam;
        GarageCameraInput in(&cam);
        // Half deflection: an orbit takes the 0.5 as it is, the zoom takes 0.5 * 0.025 = 0.0125.
        const GarageActionEvent e{c.action, 0.5f, true};
        in.OnActions(&e, 1, c.editorUp, false);
        if (c.which == -2)
            EXPECT_EQ(cam.calls, 0) << c.action;
        else if (c.which == -1)
            EXPECT_FLOAT_EQ(cam.zoom, c.expected) << c.action;
        else
            EXPECT_FLOAT_EQ(cam.orbit[c.which], c.expected) << c.action;
    }

    Recorder cam;
    GarageCameraInput in(&cam);
    const GarageActionEvent idle{50, 0.0f, true};
    in.OnActions(&idle, 1, false, false); // zero while all still: skipped
    EXPECT_EQ(cam.calls, 0);
    // Opposite zoom actions are not summed: 0.8 beats 0.3, and as action 65 zooms the other way
    // the result is -0.8 * 0.025 = -0.02.
    const GarageActionEvent both[] = {{64, 0.3f, true}, {65, 0.8f, true}};
    in.OnActions(both, 2, false, false); // the stronger wins
    EXPECT_FLOAT_EQ(cam.zoom, -0.8f * kGarageZoomScale);
    // Depends on the zoom left running by the call before; with everything at rest this zero would
    // be skipped like the idle one above.
    const GarageActionEvent unplugged{50, 1.0f, false};
    in.OnActions(&unplugged, 1, false, false); // counts as 0, passes once moving
    EXPECT_FLOAT_EQ(cam.orbit[0], 0.0f);
    Recorder photo;
    GarageCameraInput inPhoto(&photo);
    const GarageActionEvent zoom{64, 1.0f, true};
    // The last argument alone silences the camera, even for a full zoom action.
    inPhoto.OnActions(&zoom, 1, false, true);
    EXPECT_EQ(photo.calls, 0);
}

TEST(GarageInput, PositionKinds) {
    // The match ignores case, and a name outside the known ones, an empty name and a null one all
    // give 0. A numbered position such as CarPosition_3 has no kind of its own.
    const struct {
        const char* name;
        int kind;
    } cases[] = {{"CarPosition_Muscle", 1},
                 {"CarPosition_CarLot_Mazda", 7},
                 {"CarPosition_Main", 8},
                 {"carposition_main", 8},
                 {"CarPosition_CarClass", 10},
                 {"CarPosition_3", 0},
                 {"", 0},
                 {nullptr, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(GetCarPositionKind(c.name), c.kind) << (c.name ? c.name : "null");
}

} // namespace
