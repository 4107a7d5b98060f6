/*
 * Runs a Route between a source of constant channel levels and one or two SubMixes, and checks
 * which target samples it changes. Connection requests go in as events, a rendered frame puts them
 * into effect, and the captured SubMix output shows the result. The cases cover the channel
 * mapping, the short fade on disconnecting, an empty connection, and requests turned down before
 * any command is queued.
 */
#include "audio/engine/tests/submix_rig.h"

#include <cmath>

namespace xj::audio::core::testing_rig {
namespace {

class RouteTest : public MixRig {};

TEST_F(RouteTest, RoutesChosenChannelsAtUnityGain) {
    Captured captured{};
    SubMix* master = AddBus(255, 6, "Master", &captured);
    SourceLevels levels{{0.25f, 0.5f, 0.75f}};
    Route* route = AddContributor<Route>(10, 3, &levels);
    // The fields are target, first source channel, first target channel and channel count. They
    // are floats and lose their fraction, so 3.9 means channel 3.
    Route::ConnectByPointerParams connect{master, 1.0f, 3.9f, 2.0f}; // channels 1, 2 -> 3, 4
    Event(route, Route::EVENT_CONNECTBYPOINTER, &connect);
    RunFrame();
    const float expected[6] = {0, 0, 0, 0.5f, 0.75f, 0};
    for (int ch = 0; ch < 6; ++ch)
        for (int k : {0, 255})
            EXPECT_EQ(captured.samples[ch][k], expected[ch]) << ch;

    // Disconnecting fades the last values out of the same SubMix channels.
    Route::ConnectByPointerParams none{nullptr, 0, 0, 0};
    Event(route, Route::EVENT_CONNECTBYPOINTER, &none);
    RunFrame();
    // The fade lasts 16 samples with gain (16 - k) / 17 at sample k: 16/17 at the first, 1/17 at
    // sample 15, and nothing from sample 16 on.
    EXPECT_NEAR(captured.samples[3][0], 0.5f * 16.0f / 17.0f, 1e-6);
    EXPECT_NEAR(captured.samples[4][15], 0.75f / 17.0f, 1e-6);
    EXPECT_EQ(captured.samples[4][16], 0.0f);
    EXPECT_EQ(captured.samples[0][0], 0.0f);

    // No channels: connected, adding nothing.
    Route::ConnectByPointerParams empty{master, 0, 0, 0};
    Event(route, Route::EVENT_CONNECTBYPOINTER, &empty);
    RunFrame();
    RunFrame();
    EXPECT_TRUE(route->mConnection.IsConnected());
    for (int ch = 0; ch < 6; ++ch)
        EXPECT_EQ(captured.samples[ch][100], 0.0f) << ch;
}

// Connections that name channels missing on either side are refused when
// asked for; the Route keeps what it had.
TEST_F(RouteTest, RefusesConnectionsThatDoNotFit) {
    Captured captured{}, stereo{};
    SubMix* master = AddBus(255, 6, "Master", &captured);
    SubMix* small = AddBus(254, 2, "Small", &stereo);
    SourceLevels levels{{0.25f, 0.5f}};
    Route* route = AddContributor<Route>(10, 2, &levels);
    Route::ConnectByPointerParams good{master, 0, 0, 2};
    Event(route, Route::EVENT_CONNECTBYPOINTER, &good);
    RunFrame();
    ASSERT_EQ(route->mConnection.mTarget, master);

    // Each request breaks one range rule. The first, for example, wants source channels 1 and 2
    // from a voice that has only 0 and 1.
    struct Case {
        const char* what;
        Route::ConnectByPointerParams params;
    };
    const Case refused[] = {
        {"source beyond the voice", {master, 1, 0, 2}},       {"target beyond the SubMix", {small, 0, 1, 2}},
        {"more channels than the SubMix", {master, 0, 0, 7}}, {"negative channel", {master, -3, 0, 1}},
        {"not a number", {master, 0, std::nanf(""), 1}},
    };
    // An unmoved write offset shows that the request was refused inside the event call itself, not
    // later when commands are carried out.
    const uint32_t before = system->mCommandWriteOffset;
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        Route::ConnectByPointerParams p = c.params;
        Event(route, Route::EVENT_CONNECTBYPOINTER, &p);
        EXPECT_EQ(system->mCommandWriteOffset, before);
    }
    // A further frame confirms that the earlier connection still stands and still sounds.
    RunFrame();
    EXPECT_EQ(route->mConnection.mTarget, master);
    EXPECT_EQ(captured.samples[0][0], 0.25f);
    EXPECT_EQ(captured.samples[1][0], 0.5f);
}

} // namespace
} // namespace xj::audio::core::testing_rig
