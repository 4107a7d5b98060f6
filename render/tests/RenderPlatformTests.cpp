/*
 * Drives the render platform against a recording graphics system: scripted adapters, modes,
 * capabilities and failure codes go in, and the calls the device received come out as a log to
 * compare. The tests follow a device through its life, from choosing a display mode and filling
 * the present parameters to creation with its retries, default state, loss, reset and shutdown.
 * Script and stored options have to be in place before StartDevice, because creation acts on both.
 * Objects and Entries boil the log down to short strings, so order and counts can be checked
 * without depending on object numbers. Much of the platform is static state, so a test that
 * changes a global may have to put it back.
 */
#include "render/tests/PlatformTestSupport.h"
#include "render/tests/StandInThread.h"
#include "render/tests/TestTexture.h"

#include "platform/sys/Thread.h"
#include "render/device/GammaRamp.h"
#include "render/device/RenderDeviceContext.h"
#include "render/device/VertexBufferManager.h"
#include "render/effects/EffectSystem.h"
#include "render/handoff/PlatformTexture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace platform::gfx;
using platform::sys::AtomicLoad;
using platform::sys::AtomicStore;

namespace {

// --- display modes -----------------------------------------------------------

TEST(DisplayModes, TheListRunsFromTheLargestModeHighestRefreshFirst) {
    // The modes are scripted out of order, and 1280x720 at 60 comes in two formats, so the result
    // shows the ordering by size, then refresh rate, then format.
    RecordingScript script;
    script.modes = {{640, 480, 60, Format::X8R8G8B8},   {1366, 768, 60, Format::X8R8G8B8},
                    {1280, 720, 50, Format::X8R8G8B8},  {1920, 1080, 60, Format::X8R8G8B8},
                    {1280, 720, 60, Format::X8R8G8B8},  {1280, 720, 60, Format::A2R10G10B10},
                    {1920, 1080, 75, Format::X8R8G8B8}, {800, 600, 60, Format::X8R8G8B8}};
    // Made on the heap because its life ends with the Release at the bottom of the test, as with a
    // COM object, and not with the scope.
    RecordingSystem* system = new RecordingSystem(script);
    std::vector<DisplayModeEntry> modes;
    BuildDisplayModes(*system, 0, false, modes);
    std::vector<std::vector<uint32_t>> got;
    for (const DisplayModeEntry& e : modes) {
        // Each entry is flattened to four numbers so that the whole list can be compared in one
        // go. The back buffer and second formats are checked apart, because they are X8R8G8B8 even
        // for the A2R10G10B10 mode.
        got.push_back({e.width, e.height, e.refreshRate, e.format});
        EXPECT_EQ(e.backBufferFormat, uint32_t(Format::X8R8G8B8));
        EXPECT_EQ(e.secondFormat, uint32_t(Format::X8R8G8B8));
    }
    // Eight modes went in and seven come out: 1366x768 is not in the list. At 1280x720 and 60 the
    // A2 entry stands before the X8 one although it was scripted after it, so the order does not
    // come from the input.
    const uint32_t x8 = uint32_t(Format::X8R8G8B8), a2 = uint32_t(Format::A2R10G10B10);
    EXPECT_EQ(got, (std::vector<std::vector<uint32_t>>{{1920, 1080, 75, x8},
                                                       {1920, 1080, 60, x8},
                                                       {1280, 720, 60, a2},
                                                       {1280, 720, 60, x8},
                                                       {1280, 720, 50, x8},
                                                       {800, 600, 60, x8},
                                                       {640, 480, 60, x8}}));
    // Modes the device type check refuses are left out.
    system->Script().deviceTypeSupported = false;
    // The vector still holds the seven entries of the first call, so finding it empty also proves
    // that the old contents are dropped and not appended to.
    BuildDisplayModes(*system, 0, false, modes);
    EXPECT_TRUE(modes.empty());
    system->Release();
}

// Builds mode entries from width, height and refresh triples, in the order given. Nothing is
// sorted here, so the caller has to write the list largest first, as BuildDisplayModes would
// deliver it.
std::vector<DisplayModeEntry> Modes(std::initializer_list<std::array<uint32_t, 3>> list) {
    std::vector<DisplayModeEntry> out;
    for (const auto& m : list)
        out.push_back({m[0], m[1], m[2], uint32_t(Format::X8R8G8B8), 0, 0, 0});
    return out;
}

TEST(DisplayModes, SelectionExactThenDesktopShapeThenSmallest) {
    // The expected results below are positions in this list: 2 and 3 are 1280x720 at 75 and at 60,
    // and 5 is 640x480, the last entry. Adding or moving a mode shifts them.
    const std::vector<DisplayModeEntry> list = Modes({{1920, 1080, 60},
                                                      {1600, 1200, 60},
                                                      {1280, 720, 75},
                                                      {1280, 720, 60},
                                                      {1024, 768, 60},
                                                      {640, 480, 60}});
    // No mode in the list has the shape 2.5, so that value switches the shape match off and leaves
    // only the exact match or the fallback to the smallest mode.
    const float wide = 1920.0f / 1080.0f, square = 4.0f / 3.0f, odd = 2.5f;
    const struct {
        int32_t width, height, refresh;
        float desktop;
        int32_t index;
    } cases[] = {
        {1280, 720, 60, wide, 3},   // exact
        {1280, 720, 75, odd, 2},    // exact wins over shape
        {1366, 768, 60, wide, 3},   // smallest 16:9 of enough pixels, lowest refresh
        {1366, 768, 60, square, 5}, // 640 x 480 has the 4:3 shape and enough pixels
        {0, 0, 0, odd, 5},          // 640 x 480 at 60
        {1366, 768, 60, odd, 5},    // nothing fits: the smallest
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseDisplayModeIndex(list, c.width, c.height, c.refresh, c.desktop), c.index)
            << c.width << "x" << c.height << "@" << c.refresh;
    // With no modes there is no smallest one to fall back on, so the answer is -1, which must not
    // be used as an index.
    EXPECT_EQ(ChooseDisplayModeIndex({}, 640, 480, 60, wide), -1);
}

// Adds nothing to PlatformTest; it gives these tests a suite of their own and a base for the two
// fixtures further down.
class DeviceTest : public PlatformTest {};

// The stored size, 1366x768, is not the mode that gets chosen: 1280x720 at 60 is. That result has
// to reach the options, the screen size, the window's client area and the back buffer alike, or
// the window and the picture would differ in size.
TEST_F(DeviceTest, TheOptionsModeIsSelectedAndCopiedBack) {
    MakeSystem(DesktopScript());
    store.Seed({{"FirstTime", 0}, {"g_Width", 1366}, {"g_Height", 768}, {"g_Refresh", 60}});
    ASSERT_TRUE(StartDevice());
    DisplayModeEntry mode{};
    ASSERT_TRUE(RenderPlatform::CurrentDisplayMode(mode));
    EXPECT_EQ(mode.width, 1280u);
    EXPECT_EQ(mode.height, 720u);
    EXPECT_EQ(mode.refreshRate, 60u);
    // Options 20 and 21 hold the width and height. They were seeded as 1366 and 768, so 1280 and
    // 720 show that the chosen mode was written back over the request.
    EXPECT_EQ(RenderPlatform::GetOption(20), 1280);
    EXPECT_EQ(RenderPlatform::GetOption(21), 720);
    EXPECT_EQ(RenderPlatform::DisplayModeCount(), 8u);
    EXPECT_EQ(RenderPlatform::ScreenWidth(), 1280);
    EXPECT_EQ(window.ClientRect().Width(), 1280);
    EXPECT_EQ(device->Parameters().backBufferWidth, 1280u);
    EXPECT_EQ(device->Parameters().fullScreenRefreshRate, 60u);
    EXPECT_TRUE(RenderPlatform::IsWideScreen());
}

TEST_F(DeviceTest, AnEmptyModeListLeavesNoSelectionAndThePresentParametersUntouched) {
    // The steps are called one by one instead of through StartDevice, since only the selection and
    // the present parameters are under test and no device is needed.
    MakeSystem(RecordingScript{});
    RenderPlatform::CreateGraphicsObject();
    RenderPlatform::ChooseDisplayMode();
    EXPECT_EQ(RenderPlatform::CurrentDisplayModeIndex(), -1);
    EXPECT_EQ(RenderPlatform::GetOption(20), 640);
    D3DEngine& e = RenderPlatform::Engine();
    // Without a selected mode this call has to return before it writes anything; a partly filled
    // block would not compare equal to the zeroed one below.
    e.BuildPresentParameters(RenderPlatform::Options());
    PresentParameters none{};
    // Comparing the raw bytes covers all fields at once, including one added to the structure
    // later.
    EXPECT_EQ(std::memcmp(&e.PresentParameters(), &none, sizeof none), 0);
}

// 1680 / 1050 gives 1.6, while a desktop height of 0 gives 4:3 in place of a division by zero.
// DesktopAspect only measures: the recorded value is still 0 after two calls, and ScreenAspect
// follows the desktop once RecordDesktopAspect has run, here 1280 / 1024 = 1.25, which does not
// count as wide.
TEST_F(DeviceTest, DesktopAspect) {
    window.SetDesktop(1680, 1050);
    EXPECT_FLOAT_EQ(RenderPlatform::DesktopAspect(0), 1.6f);
    window.SetDesktop(1024, 0);
    EXPECT_FLOAT_EQ(RenderPlatform::DesktopAspect(0), 1.3333334f);
    EXPECT_EQ(RenderPlatform::RecordedDesktopAspect(), 0.0f);
    window.SetDesktop(1280, 1024);
    RenderPlatform::RecordDesktopAspect();
    EXPECT_FLOAT_EQ(RenderPlatform::ScreenAspect(), 1.25f);
    EXPECT_FALSE(RenderPlatform::IsWideScreen());
}

// --- present parameters and device creation ------------------------------------

TEST_F(DeviceTest, PresentParameters) {
    MakeSystem(DesktopScript());
    RenderPlatform::CreateGraphicsObject();
    // One mode, 1024x768 at 75, stays selected for all the cases, so a 1024 or a 75 in the results
    // can be traced to the mode and an 800 to the options.
    RenderPlatform::SetDisplayMode(RenderPlatform::SelectDisplayMode(1024, 768, 75));
    D3DEngine& e = RenderPlatform::Engine();
    // Full screen takes size and refresh rate from the mode and ignores the option width of 800.
    // Windowed takes the option width, or the mode's 1024 when the option is not positive (-5),
    // and a refresh rate of 0, which Direct3D 9 demands of a windowed device. The swap effect is
    // Copy in the plain rows and Discard in the row with the capability bit and in the one with
    // anti-aliasing; Direct3D 9 allows multisampling only with Discard.
    const struct {
        int32_t windowed;
        uint32_t caps3, fsaa;
        int32_t vsync, width;
        uint32_t wantWidth, wantRefresh;
        SwapEffect swap;
        MultiSampleType ms;
        uint32_t interval;
    } cases[] = {
        {0, 0, 0, 0, 800, 1024, 75, SwapEffect::Copy, MultiSampleType::None, kPresentIntervalImmediate},
        {0, kCaps3AlphaFullscreenFlipOrDiscard, 0, 1, 800, 1024, 75, SwapEffect::Discard,
         MultiSampleType::None, kPresentIntervalOne},
        {0, 0, 2, 0, 800, 1024, 75, SwapEffect::Discard, MultiSampleType::NonMaskable,
         kPresentIntervalImmediate},
        {1, 0, 0, 0, 800, 800, 0, SwapEffect::Copy, MultiSampleType::None, kPresentIntervalImmediate},
        {1, 0, 0, 0, -5, 1024, 0, SwapEffect::Copy, MultiSampleType::None, kPresentIntervalImmediate},
    };
    for (const auto& c : cases) {
        // A copy, so the changes of one case do not reach the platform's own options. The windowed
        // flag and the capabilities live in the engine and do carry over, which is why each pass
        // sets both again.
        RenderOptions o = RenderPlatform::Options();
        o.fsaaLevel = c.fsaa;
        o.vsync = c.vsync;
        o.width = c.width;
        o.height = 600;
        e.SetWindowed(c.windowed);
        e.MutableCaps().caps3 = c.caps3;
        e.BuildPresentParameters(o);
        const PresentParameters& p = e.PresentParameters();
        EXPECT_EQ(p.backBufferWidth, c.wantWidth);
        EXPECT_EQ(p.fullScreenRefreshRate, c.wantRefresh);
        EXPECT_EQ(p.swapEffect, c.swap);
        EXPECT_EQ(p.multiSampleType, c.ms);
        // The level is passed through as the quality even when it is 0 and multisampling is off.
        EXPECT_EQ(p.multiSampleQuality, c.fsaa);
        EXPECT_EQ(p.presentationInterval, c.interval);
        EXPECT_EQ(p.windowed, c.windowed);
        EXPECT_EQ(p.backBufferFormat, Format::X8R8G8B8);
        EXPECT_EQ(p.backBufferCount, 1u);
        EXPECT_EQ(p.enableAutoDepthStencil, 1);
        EXPECT_EQ(p.autoDepthStencilFormat, Format::D24S8);
    }
}

// The device-log entries of one kind, with the object labels cut off.
std::vector<std::string> Entries(const RecordingDevice& device, const std::string& prefix) {
    // An entry counts if the prefix stands at its very start. The cut is made at the last space,
    // so "CreateQuery 8" followed by a label becomes "CreateQuery 8", and a release shrinks to the
    // bare word "Release", good only for counting.
    std::vector<std::string> out;
    for (const std::string& e : device.Log())
        if (e.rfind(prefix, 0) == 0) out.push_back(e.substr(0, e.rfind(' ')));
    return out;
}

// What the device was asked to make and release, in order: one entry per
// object kind (with the size of a texture or a buffer), repeats counted
// ("CreateTexture 320x240 x2"); state changes are left out except the first
// render state of the default state ("default state").
std::vector<std::string> Objects(const RecordingDevice& device) {
    // The log is walked once. Each entry is first cut to its call name, then either given a detail
    // worth comparing or skipped, and at last merged with the entry before it if both read the
    // same.
    std::vector<std::string> kinds;
    for (const std::string& e : device.Log()) {
        std::string k = e.substr(0, e.find(' '));
        if (k == "Release") {
            // Position 8 is the first character after "Release ". An entry without a label would
            // make substr throw, so each release has to be logged with one.
            const std::string label = e.substr(8);
            // Cutting at the first '#' or digit drops the object's number and keeps its kind, so
            // the expected lists survive a change in how many objects were made earlier.
            k += " " + label.substr(0, label.find_first_of("#0123456789"));
        } else if (k == "CreateTexture" || k == "CreateVertexBuffer" || k == "CreateIndexBuffer") {
            // The size is the second word: for "CreateTexture 320x240 ..." from is 14 and the text
            // up to the next space is taken. If no space follows, the length becomes huge and
            // substr stops at the end of the entry.
            const size_t from = k.size() + 1;
            k += " " + e.substr(from, e.find(' ', from) - from);
        } else if (e == "SetRenderState 19 1") {
            k = "default state";
        } else if (k != "Reset" && k.rfind("Create", 0) != 0) {
            // Other Create calls, such as CreateQuery, get past this test with their bare name.
            // Clears, draws and the remaining state changes end here.
            continue;
        }
        // Only neighbours are merged, so the order of the calls is kept: the same kind after a
        // different one starts a new entry. The space in " x" keeps the x inside a size such as
        // 160x120 from being taken for a counter.
        if (!kinds.empty() && (kinds.back() == k || kinds.back().rfind(k + " x", 0) == 0)) {
            const size_t x = kinds.back().rfind(" x");
            // A first repeat finds the plain name and counts from 1, giving "x2"; the next one
            // reads that 2 back and writes "x3". The position x is npos for a plain name, but it
            // is not used then.
            const int n = kinds.back() == k ? 1 : std::stoi(kinds.back().substr(x + 2));
            kinds.back() = k + " x" + std::to_string(n + 1);
        } else {
            kinds.push_back(k);
        }
    }
    return kinds;
}

// Groups the tests that go through device creation; ResetTest builds on it.
class CreationTest : public DeviceTest {};

TEST_F(CreationTest, CreationMakesEverythingInOrderAfterOneEmptyFrame) {
    MakeSystem(DesktopScript());
    // Shadow option 2 is what brings in the 1600x1600 map. The shader option 1 ends up as shader
    // level 3 further down, so the stored option and the level the techniques use are two
    // different scales.
    store.Seed({{"FirstTime", 0}, {"g_ShaderDetailLevel", 1}, {"g_ShadowEnable", 2}});
    ASSERT_TRUE(StartDevice());
    // The device's view of the creation: the render targets (scene target,
    // scene copy, the 1600 shadow map of shadow option 2, the cube map,
    // the smoke buffer), the effects' declarations, the event query, the
    // immediate-geometry and sorted-quad buffers, the reduced targets and
    // the white texture, in that order.
    EXPECT_EQ(Objects(*device), (std::vector<std::string>{
                                    "CreateRenderTarget",
                                    "CreateTexture 640x480",
                                    "CreateTexture 1600x1600",
                                    "CreateDepthStencilSurface",
                                    "CreateCubeTexture",
                                    "CreateDepthStencilSurface x6",
                                    "CreateTexture 160x120",
                                    "CreateDepthStencilSurface",
                                    "CreateVertexDeclaration x32",
                                    "CreateQuery",
                                    "CreateVertexBuffer 480000 x3",
                                    "CreateVertexBuffer 163840",
                                    "CreateIndexBuffer 12288",
                                    "CreateVertexBuffer 163840",
                                    "CreateIndexBuffer 12288",
                                    "CreateTexture 320x240 x2",
                                    "CreateTexture 160x120 x2",
                                    "CreateTexture 80x60 x2",
                                    "CreateVertexBuffer 160000",
                                    "CreateTexture 1x1",
                                }));
    // The effects were made on the device and their techniques chosen for
    // shader level 3 and shadow detail 2.
    ASSERT_NE(GetEffect(EEFFECT_WORLD), nullptr);
    EXPECT_EQ(EffectDevice(), device);
    EXPECT_TRUE(GetEffect(EEFFECT_WORLD)->RejectedTechniques().empty());
    EXPECT_EQ(GetEffect(EEFFECT_WORLD)->AcceptedTechniques().front().shaderLevel, 3);
    // The first frame must be the empty one: opened, cleared, closed and presented with no draw
    // between. The assertion comes first because indexing an empty list would be undefined.
    ASSERT_FALSE(device->Frames().empty());
    EXPECT_EQ(device->Frames()[0],
              (std::vector<std::string>{"BeginScene", "Clear 7 00000000 1 0", "EndScene", "Present"}));
    // A single call means the first attempt worked, with hardware vertex processing and none of
    // the retries.
    ASSERT_EQ(system->CreateCalls().size(), 1u);
    EXPECT_EQ(system->CreateCalls()[0].type, DeviceType::Hal);
    EXPECT_EQ(system->CreateCalls()[0].behaviourFlags, kCreateHardwareVertexProcessing);

    // Reduced targets: three halvings of 640 x 480, two each.
    const uint32_t sizes[3][2] = {{320, 240}, {160, 120}, {80, 60}};
    // Two targets share a size, so i / 2 picks the row: 0 and 1 are 320x240, 2 and 3 are 160x120,
    // 4 and 5 are 80x60. The table has three rows, so a target count above 6 would read past its
    // end.
    for (int i = 0; i < kReducedTargetCount; ++i) {
        const ReducedTarget& t = RenderPlatform::ReducedRenderTarget(i);
        ASSERT_NE(t.texture, nullptr);
        EXPECT_EQ(t.width, sizes[i / 2][0]);
        EXPECT_EQ(t.height, sizes[i / 2][1]);
        EXPECT_EQ(t.texture->GetPool(), Pool::Default);
    }
    ASSERT_NE(RenderPlatform::EventQuery(), nullptr);
    EXPECT_EQ(RenderPlatform::EventQuery()->GetQueryType(), QueryType::Event);
    ASSERT_NE(RenderPlatform::Fog(), nullptr);
    EXPECT_EQ(RenderPlatform::Fog()->values[10], 1.0f);
    ASSERT_NE(render::BufferManager(), nullptr);
    // Stage 2 is the value that lets the game thread go on. It is read atomically because two
    // threads share it.
    EXPECT_EQ(AtomicLoad(&RenderStartupStage), 2);

    // White 1 x 1, managed.
    ITexture* white = RenderPlatform::WhiteTexture();
    ASSERT_NE(white, nullptr);
    // Direct3D keeps managed textures across a reset, which is why this one does not turn up in
    // the lists of released and recreated objects in the reset test.
    EXPECT_EQ(white->GetPool(), Pool::Managed);
    LockedRect rect;
    ASSERT_EQ(white->LockRect(0, &rect, kLockReadOnly), kOk);
    // The texture is 1 x 1, so the first four bytes are all of it, with each channel at full
    // value.
    EXPECT_EQ(*static_cast<uint32_t*>(rect.bits), 0xFFFFFFFFu);
    white->UnlockRect(0);

    // The gamma ramp of exponent 0.81 was set.
    const GammaRamp& ramp = device->GetGammaRamp();
    // Worked out with the same float operations, since an exact match depends on equal rounding;
    // adding 0.5 before the truncation rounds to the nearest step. 128 / 255 raised to 0.81 is
    // about 0.572, so the entry is near 37500 where a straight ramp would have 32896.
    EXPECT_EQ(ramp.red[128], uint16_t(std::trunc(std::pow(128.0f / 255.0f, 0.81f) * 65535.0f + 0.5f)));
    // At the top the power is 1, and 65535.5 truncates to 65535, so the rounding cannot push the
    // last entry over the 16-bit range.
    EXPECT_EQ(ramp.blue[255], 65535);
    // The query made is the event query.
    EXPECT_EQ(Entries(*device, "CreateQuery"), (std::vector<std::string>{"CreateQuery 8"}));
}

TEST_F(CreationTest, ATuningToolAdapterIsUsedWithTheReferenceDevice) {
    RecordingScript script = DesktopScript();
    // Adapters 1 and 2 both carry the tool's description, so getting adapter 1 shows that the
    // first match wins over a later one and over the default adapter 0.
    script.adapters.resize(3);
    std::strcpy(script.adapters[1].description, "NVIDIA PerfHUD");
    std::strcpy(script.adapters[2].description, "NVIDIA PerfHUD");
    MakeSystem(script);
    ASSERT_TRUE(StartDevice());
    ASSERT_EQ(system->CreateCalls().size(), 1u);
    EXPECT_EQ(system->CreateCalls()[0].adapter, 1u);
    EXPECT_EQ(system->CreateCalls()[0].type, DeviceType::Reference);
}

TEST_F(CreationTest, AFailureIsRetriedWithSoftwareVerticesThenWithoutAntiAliasing) {
    RecordingScript script = DesktopScript();
    // Three scripted failures make the fourth call the first to succeed. Tries 0 and 1 keep
    // anti-aliasing, with hardware and then software vertices; tries 2 and 3 go without it.
    script.createDeviceResults = {kNotAvailable, kNotAvailable, kNotAvailable};
    MakeSystem(script);
    store.Seed({{"FirstTime", 0}, {"g_FSAALevel", 2}});
    ASSERT_TRUE(StartDevice());
    const auto& calls = system->CreateCalls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].behaviourFlags, kCreateHardwareVertexProcessing);
    EXPECT_EQ(calls[0].parameters.multiSampleType, MultiSampleType::NonMaskable);
    EXPECT_EQ(calls[0].parameters.multiSampleQuality, 2u);
    EXPECT_EQ(calls[1].behaviourFlags, kCreateSoftwareVertexProcessing);
    EXPECT_EQ(calls[2].parameters.multiSampleType, MultiSampleType::None);
    EXPECT_EQ(calls[3].behaviourFlags, kCreateSoftwareVertexProcessing);
    // Option 2 is the anti-aliasing level. It was seeded as 2 and is now 0, so the options agree
    // with the device that was really made.
    EXPECT_EQ(RenderPlatform::GetOption(2), 0);
}

TEST_F(CreationTest, ASecondFailureShowsAMessageAndStopsTheGameInOrder) {
    RecordingScript script = DesktopScript();
    // All four attempts of the retry sequence fail, so nothing is left to try.
    script.createDeviceResults = {kNotAvailable, kNotAvailable, kNotAvailable, kNotAvailable};
    MakeSystem(script);
    testing::internal::CaptureStderr();
    RenderThreadLink link;
    // Set to 1 beforehand so that the 2 read later has to come from the failing path itself.
    AtomicStore(&RenderStartupStage, 1);
    // The call returns true although no device exists. The failure shows in the quit request, so a
    // caller cannot go by the return value alone.
    EXPECT_TRUE(StartRenderPlatform(link));
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("graphics device could not be created"), std::string::npos) << message;
    EXPECT_TRUE(IsQuitRequested());
    EXPECT_EQ(AtomicLoad(&RenderStartupStage), 2); // the game thread is let go on
    EXPECT_EQ(GetEffect(EEFFECT_WORLD), nullptr);  // nothing made without a device
    EXPECT_EQ(render::BufferManager(), nullptr);
    EXPECT_EQ(render::RenderDevice(), nullptr);
    // Shutdown has to cope with a platform that never got a device, and still take the window
    // down.
    ShutdownRenderPlatform();
    EXPECT_FALSE(window.Exists());
}

// --- default state ----------------------------------------------------------------

// The integer parameters the default state sets on WORLD and ROAD.
std::vector<std::string> EffectInts() {
    // The lists in the test below follow the order of this table, so a row added here needs its
    // value at the same place there. The name is only printed, while the parameter picks the
    // value, so the two have to be kept in step by hand.
    std::vector<std::string> out;
    const struct {
        uint32_t id;
        const char* effect;
        uint32_t parameter;
        const char* name;
    } ints[] = {
        {EEFFECT_WORLD, "WORLD", EffectParam::ciMinFilter, "ciMinFilter"},
        {EEFFECT_WORLD, "WORLD", EffectParam::ciMagFilter, "ciMagFilter"},
        {EEFFECT_WORLD, "WORLD", EffectParam::ciMipFilter, "ciMipFilter"},
        {EEFFECT_ROAD, "ROAD", EffectParam::ciRoadMinFilter, "ciRoadMinFilter"},
        {EEFFECT_ROAD, "ROAD", EffectParam::ciRoadMagFilter, "ciRoadMagFilter"},
        {EEFFECT_ROAD, "ROAD", EffectParam::ciRoadMipFilter, "ciRoadMipFilter"},
        {EEFFECT_ROAD, "ROAD", EffectParam::ciRoadMaxAnisotropy, "ciRoadMaxAnisotropy"},
        {EEFFECT_WORLD, "WORLD", EffectParam::ColorWriteMode, "ColorWriteMode"},
    };
    for (const auto& i : ints) {
        // The effect is used without a null check: call this only after the device and its effects
        // have been made.
        const eEffect* effect = GetEffect(i.id);
        // Starting from -1 makes a failed GetInt show up as "=-1" in the comparison instead of as
        // a stray number.
        int32_t value = -1;
        effect->RuntimeEffect()->GetInt(effect->Slot(i.parameter).handle, &value);
        out.push_back(std::string(i.effect) + "." + i.name + "=" + std::to_string(value));
    }
    return out;
}

TEST_F(CreationTest, DefaultStateAndFilteringFromTheOptions) {
    RecordingScript script = DesktopScript();
    // The device is scripted as able to do anisotropic and linear mip filtering, with a limit of
    // 16, so that option 2 has something to turn on.
    script.caps.textureFilterCaps = kFilterCapsMinAnisotropic | kFilterCapsMipLinear;
    script.caps.maxAnisotropy = 16;
    MakeSystem(script);
    ASSERT_TRUE(StartDevice());
    // Going from option 0 to 2 raises the mip filter from 1 to 2 on both effects. The min filter 3
    // and the anisotropy of 16 reach ROAD alone; WORLD keeps its min filter of 2.
    const struct {
        int32_t filtering;
        std::vector<std::string> ints;
    } cases[] = {
        {0,
         {"WORLD.ciMinFilter=2", "WORLD.ciMagFilter=2", "WORLD.ciMipFilter=1", "ROAD.ciRoadMinFilter=2",
          "ROAD.ciRoadMagFilter=2", "ROAD.ciRoadMipFilter=1", "ROAD.ciRoadMaxAnisotropy=1",
          "WORLD.ColorWriteMode=7"}},
        {2,
         {"WORLD.ciMinFilter=2", "WORLD.ciMagFilter=2", "WORLD.ciMipFilter=2", "ROAD.ciRoadMinFilter=3",
          "ROAD.ciRoadMagFilter=2", "ROAD.ciRoadMipFilter=2", "ROAD.ciRoadMaxAnisotropy=16",
          "WORLD.ColorWriteMode=7"}},
    };
    D3DEngine& e = RenderPlatform::Engine();
    for (const auto& c : cases) {
        RenderOptions o = RenderPlatform::Options();
        o.textureFiltering = c.filtering;
        o.fsaaLevel = 1;
        // The default state ends by clearing the effects' draw state.
        ForcedTechniqueName = "depth";
        e.ApplyDefaultState(o);
        EXPECT_EQ(EffectInts(), c.ints);
        EXPECT_EQ(ForcedTechniqueName, nullptr);
    }
    // These checks come after the loop and so see what the last case left behind: filtering 2 with
    // anti-aliasing level 1, the latter matching the final entry.
    const struct {
        uint32_t state, value;
    } states[] = {{kRsSrcBlend, 1},  {kRsDestBlend, 1},           {kRsAlphaRef, 180},
                  {kRsCullMode, 1},  {kRsSrcBlendAlpha, 2},       {kRsDestBlendAlpha, 2},
                  {kRsZEnable, 1},   {kRsZWriteEnable, 1},        {kRsZFunc, 4},
                  {kRsAlphaFunc, 5}, {kRsSpecularEnable, 1},      {kRsColorWriteEnable, 7},
                  {kRsLighting, 0},  {kRsMultisampleAntialias, 1}};
    for (const auto& s : states)
        EXPECT_EQ(device->RenderState(s.state), s.value) << s.state;
    // Each sampler has to be set, not just the first. Its anisotropy stays at 1 even with option
    // 2; the 16 went to the ROAD effect's own parameter.
    for (uint32_t sampler = 0; sampler < kSamplerCount; ++sampler) {
        EXPECT_EQ(device->SamplerStateValue(sampler, kSsAddressW), 1u);
        EXPECT_EQ(device->SamplerStateValue(sampler, kSsBorderColor), 0xFFFFFFFFu);
        EXPECT_EQ(device->SamplerStateValue(sampler, kSsMipFilter), 2u);
        EXPECT_EQ(device->SamplerStateValue(sampler, kSsMaxAnisotropy), 1u);
    }
}

// --- loss and reset -------------------------------------------------------------------

class ResetTest : public CreationTest {
protected:
    // The log is emptied last, so a test sees just the calls it causes itself. A failed start is a
    // fatal failure in SetUp, after which the body is not run, so tests may use the device without
    // checking it.
    void SetUp() override {
        CreationTest::SetUp();
        MakeSystem(DesktopScript());
        ASSERT_TRUE(StartDevice());
        device->ClearLog();
    }
    size_t Releases() const { return Entries(*device, "Release").size(); }
};

// Direct3D refuses a reset while the device is still lost, so giving up the resources now would
// gain nothing. The call returns and leaves the request raised, and a later call can try again;
// three calls in a row show that polling changes nothing.
TEST_F(ResetTest, WhileTheDeviceIsLostNothingIsReleased) {
    device->ScriptCooperativeLevel(kDeviceLost);
    AtomicStore(&RenderPlatform::ResetRequested, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RenderPlatform::ResetDevice(), 0);
    EXPECT_EQ(Releases(), 0u);
    EXPECT_EQ(device->ResetCount(), 0u);
    EXPECT_EQ(AtomicLoad(&RenderPlatform::ResetRequested), 1); // still pending
    EXPECT_EQ(AtomicLoad(&RenderPlatform::ResourcesUsable), 1);
}

TEST_F(ResetTest, NotResetReleasesAndRecreatesInOrderKeepingVertexBlocks) {
    // This reference is used again after the reset, so the manager object itself has to live
    // through it; only its device buffers are replaced.
    render::eD3DBufferManager& buffers = *render::BufferManager();
    int32_t first = -1;
    // The position comes back in vertices of the 32-byte stride, not in bytes: a first of 5 would
    // mean byte 160.
    const int32_t buffer = buffers.Allocate(32, 96, first);
    ASSERT_GE(buffer, 0);
    uint8_t data[96];
    // Multiples of 7 modulo 256 do not repeat within 96 steps (37 gives 259, stored as 3), so a
    // buffer that came back zeroed or shifted cannot match.
    for (size_t i = 0; i < sizeof data; ++i)
        data[i] = uint8_t(i * 7);
    ASSERT_TRUE(buffers.WriteNow(uint32_t(first), data, sizeof data, buffer));
    // Taken as a copy; a reference would follow the manager through the reset and compare equal to
    // itself.
    const auto blocksBefore = buffers.Map(buffer)->Blocks();
    // Cleared here so that the 1 found at the end has to come from this reset. The log is emptied
    // next, to drop the calls made by the allocation above.
    RenderPlatform::Engine().SetRecreatedFlag(0.0f);
    device->ClearLog();

    device->ScriptCooperativeLevel(kDeviceNotReset);
    AtomicStore(&RenderPlatform::ResetRequested, 1);
    // Success returns 0 just as a lost device does, so the reset count and the flags tell the two
    // apart.
    EXPECT_EQ(RenderPlatform::ResetDevice(), 0);

    // The device's view: every DEFAULT-pool object released before the reset
    // (the vertex buffers, the reduced targets, the sorted quads, the event
    // query, the immediate geometry, the render targets: cube map, smoke
    // buffer, scene target and scene copy), then made again after it with
    // the default state set.
    EXPECT_EQ(Objects(*device), (std::vector<std::string>{
                                    "Release VB",
                                    "Release TEX x6",
                                    "Release VB",
                                    "Release QUERY",
                                    "Release VB",
                                    "Release IB",
                                    "Release VB",
                                    "Release IB",
                                    "Release VB x3",
                                    "Release SURF x12",
                                    "Release CUBE",
                                    "Release SURF x2",
                                    "Release TEX",
                                    "Release SURF x2",
                                    "Release TEX",
                                    "Reset",
                                    "CreateRenderTarget",
                                    "CreateTexture 640x480",
                                    "CreateCubeTexture",
                                    "CreateDepthStencilSurface x6",
                                    "CreateTexture 160x120",
                                    "CreateDepthStencilSurface",
                                    "CreateTexture 320x240 x2",
                                    "CreateTexture 160x120 x2",
                                    "CreateTexture 80x60 x2",
                                    "CreateVertexBuffer 163840",
                                    "CreateIndexBuffer 12288",
                                    "CreateVertexBuffer 163840",
                                    "CreateIndexBuffer 12288",
                                    "default state",
                                    "CreateQuery",
                                    "CreateVertexBuffer 5242880",
                                    "CreateVertexBuffer 160000",
                                    "CreateVertexBuffer 480000 x3",
                                    "CreateQuery x11",
                                }));
    EXPECT_EQ(device->ResetCount(), 1u);
    // The model vertex buffer, six targets, the query, the sorted quads'
    // two vertex and two index buffers, the spare vertex buffer, three
    // immediate-geometry buffers; the render targets: the scene target, the
    // scene copy and its surface, the cube map with six faces and six depth
    // surfaces, the smoke buffer with its surface and depth surface; the
    // sun's eleven occlusion queries.
    EXPECT_EQ(device->LiveCount(Pool::Default), 16u + 19u + 11u);

    // Blocks and bytes as they were.
    EXPECT_EQ(buffers.Map(buffer)->Blocks(), blocksBefore);
    // Contents of DEFAULT-pool buffers go with the buffer, so finding the pattern again means the
    // manager kept its own copy and wrote it into the new one. Lock takes a byte offset, hence
    // first times 32.
    void* bits = nullptr;
    ASSERT_EQ(buffers.GetVertexBuffer(buffer)->Lock(uint32_t(first) * 32, sizeof data, &bits, kLockReadOnly),
              kOk);
    EXPECT_EQ(std::memcmp(bits, data, sizeof data), 0);
    buffers.GetVertexBuffer(buffer)->Unlock();

    // Both flags must be back in place: resources usable again, and the request cleared so that
    // the next poll does not reset a second time.
    EXPECT_EQ(AtomicLoad(&RenderPlatform::ResourcesUsable), 1);
    EXPECT_EQ(AtomicLoad(&RenderPlatform::ResetRequested), 0);
    EXPECT_EQ(RenderPlatform::Engine().RecreatedFlag(), 1);
}

TEST_F(ResetTest, OffTheRenderThreadTheResetIsOnlyRequested) {
    // Naming another thread as the render thread makes this one the wrong caller, without any real
    // concurrency in the test.
    StandInThread renderThread;
    render::SetRenderThread(renderThread.get());
    EXPECT_EQ(RenderPlatform::ResetDevice(), 0);
    // Put back before the checks, because the setting is global and the rest of the test and its
    // teardown run on this thread.
    render::SetRenderThread(platform::sys::Thread::Current());
    // The test never raises the request itself, so the 1 was set by ResetDevice for the render
    // thread to pick up.
    EXPECT_EQ(AtomicLoad(&RenderPlatform::ResetRequested), 1);
    EXPECT_EQ(Releases(), 0u);
    EXPECT_EQ(device->ResetCount(), 0u);
}

// A Direct3D 9 reset fails while a DEFAULT-pool object is still alive, and here that ends the
// process. The block runs in a child process, so the fixture's own device is untouched. Leaving
// with 3 afterwards keeps a ResetDevice that returns from passing as the expected exit with 0.
TEST_F(ResetTest, ALeakedDefaultObjectEndsTheProcessWithCodeZero) {
    EXPECT_EXIT(
        {
            IVertexBuffer* leaked = nullptr;
            device->CreateVertexBuffer(64, kUsageWriteOnly, 0, Pool::Default, &leaked);
            AtomicStore(&RenderPlatform::ResetRequested, 1);
            RenderPlatform::ResetDevice();
            std::_Exit(3); // not reached
        },
        testing::ExitedWithCode(0), "");
}

// The idle wait's part: a raised request runs the reset.
void ServeRequests() {
    // The limit of four rounds keeps a request that is never cleared, as with a lost device, from
    // hanging the test.
    for (int i = 0; i < 4 && AtomicLoad(&RenderPlatform::ResetRequested) != 0; ++i)
        RenderPlatform::ResetDevice();
}

TEST_F(ResetTest, RestoringAMinimisedFullScreenWindowResetsOnceWindowedNever) {
    for (int windowed : {0, 1}) {
        RenderPlatform::Windowed = windowed;
        // The device counts resets over its whole life and both rounds share it, so each round
        // measures the difference from its own start.
        const uint32_t before = device->ResetCount();
        RenderPlatform::SetInactive(1);
        ServeRequests();
        RenderPlatform::SetInactive(0);
        ServeRequests();
        RenderPlatform::SetInactive(0); // a second restore while not minimised
        ServeRequests();
        EXPECT_EQ(device->ResetCount() - before, windowed ? 0u : 1u) << windowed;
    }
    // The flag is static and outlives the fixture, so it goes back to full screen for the tests
    // that follow.
    RenderPlatform::Windowed = 0;
}

// --- shutdown ---------------------------------------------------------------------------

TEST_F(ResetTest, ShutdownWritesTheOptionsAndLeavesNoDeviceObject) {
    render::eD3DBufferManager& buffers = *render::BufferManager();
    int32_t first = -1;
    // Gives the manager a live vertex buffer, so that its release at the very end of the list
    // below can be seen.
    ASSERT_GE(buffers.Allocate(32, 64, first), 0);
    // A live platform texture: released first.
    render::TestTexture texture = render::PlainTexture(4);
    render::CreatePlatformTexture(texture.Info());
    ASSERT_NE(texture.platform.ownTexture, nullptr);
    device->AddRef(); // kept to look at after the platform let it go
    device->ClearLog();
    // The list merges neighbours of one kind even when they have different owners: "Release TEX
    // x7" is the six reduced targets together with the white texture.
    RenderPlatform::Shutdown();
    // Everything the device side made goes before the device: the platform
    // texture, the render targets, the event query, the sorted quads, the
    // immediate geometry, the effects' declarations, the reduced targets,
    // the white texture and the model vertex buffer.
    EXPECT_EQ(Objects(*device), (std::vector<std::string>{
                                    "Release TEX",
                                    "Release SURF x12",
                                    "Release CUBE",
                                    "Release SURF x2",
                                    "Release TEX",
                                    "Release SURF x2",
                                    "Release TEX",
                                    "Release QUERY",
                                    "Release VB",
                                    "Release IB",
                                    "Release VB",
                                    "Release IB",
                                    "Release VB x4",
                                    "Release DECL x32",
                                    "Release TEX x7",
                                    "Release VB",
                                }));
    // This count covers all pools, so the managed white texture has to be gone as well as the
    // DEFAULT-pool objects.
    EXPECT_EQ(device->LiveTotal(), 0u);
    EXPECT_EQ(store.Dword("FirstTime"), 0u);
    EXPECT_EQ(store.Dword("g_Width"), 640u);
    // The accessors have to return null again; a stale pointer would lead later callers to objects
    // that no longer exist.
    EXPECT_EQ(render::RenderDevice(), nullptr);
    EXPECT_EQ(render::BufferManager(), nullptr);
    EXPECT_EQ(RenderPlatform::GraphicsSystem(), nullptr);
    // Pairs with the AddRef above, which kept the log and the counts readable after Shutdown. The
    // fixture's system pointer is cleared too, since the platform has let go of the graphics
    // system.
    device->Release();
    system = nullptr;
}

} // namespace
