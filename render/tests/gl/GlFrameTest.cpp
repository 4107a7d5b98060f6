/*
 * Runs the renderer inside a GoogleTest fixture and keeps what it presents, so that a test can
 * compare pixels. SetUp wires window, graphics system, settings and device side into process-wide
 * services, starts the render thread and then builds the renderer's resources. LoadBundle and
 * Frames pass work to that thread and wait for it to go idle; Frames then copies the last
 * presented picture into the fixture, where Pixel and ProjectPoint read its size and contents.
 * TearDown takes everything down again, since those services outlive the fixture object.
 */
#include "render/tests/gl/GlFrameTest.h"

#include "core/FrameAllocator.h"
#include "files/Bundle.h"
#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "platform/sys/Atomic.h"
#include "render/device/DeviceSide.h"
#include "render/device/RenderDeviceContext.h"
#include "render/device/RenderThread.h"
#include "render/device/RenderWindow.h"
#include "render/handoff/FrameHandOff.h"
#include "render/handoff/RenderPlatform.h"
#include "render/handoff/RendererStart.h"
#include "render/lighting/Lighting.h"
#include "render/resources/RendererResources.h"
#include "render/resources/Views.h"
#include "world/streaming/TrackStreamer.h"
#include "world/streaming/TrackStreamingStartup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace render::gltest {

namespace {

// The OpenGL graphics system of a display whose only mode is 640 x 480 (the
// smallest the game supports), whatever the X server's size: the frames
// stay small for the software rasteriser.
class SmallDisplay final : public platform::gfx::IGfxSystem {
public:
    // Holds the real OpenGL system and forwards to it all but the two mode queries, so device
    // creation and format checks are answered as they are without the wrapper.
    SmallDisplay() : gl_(new platform::gfx::gl::GlSystem) {}
    // Ends the wrapped system first, then this object. There is no reference count: the first call
    // destroys the wrapper, so it has to be the last use of it.
    uint32_t Release() override {
        gl_->Release();
        delete this;
        return 0;
    }
    uint32_t GetAdapterCount() override { return gl_->GetAdapterCount(); }
    platform::gfx::Result GetAdapterIdentifier(uint32_t adapter,
                                               platform::gfx::AdapterIdentifier* out) override {
        return gl_->GetAdapterIdentifier(adapter, out);
    }
    platform::gfx::Result GetDeviceCaps(uint32_t adapter, platform::gfx::DeviceType type,
                                        platform::gfx::Caps* out) override {
        return gl_->GetDeviceCaps(adapter, type, out);
    }
    // Has to agree with EnumAdapterModes: one X8R8G8B8 mode, hence index 0 there, and none for
    // another format.
    uint32_t GetAdapterModeCount(uint32_t, platform::gfx::Format format) override {
        return format == platform::gfx::Format::X8R8G8B8 ? 1 : 0;
    }
    platform::gfx::Result EnumAdapterModes(uint32_t, platform::gfx::Format format, uint32_t index,
                                           platform::gfx::DisplayMode* out) override {
        // Index 1 or above, another format and a null out are refused before anything is written.
        if (format != platform::gfx::Format::X8R8G8B8 || index != 0 || out == nullptr)
            return platform::gfx::kInvalidCall;
        *out = {640, 480, 60, platform::gfx::Format::X8R8G8B8};
        return platform::gfx::kOk;
    }
    platform::gfx::Result CheckDeviceType(uint32_t adapter, platform::gfx::DeviceType type,
                                          platform::gfx::Format display, platform::gfx::Format back,
                                          bool windowed) override {
        return gl_->CheckDeviceType(adapter, type, display, back, windowed);
    }
    platform::gfx::Result CheckDeviceFormat(uint32_t adapter, platform::gfx::DeviceType type,
                                            platform::gfx::Format adapterFormat, uint32_t usage,
                                            platform::gfx::ResourceType resource,
                                            platform::gfx::Format format) override {
        return gl_->CheckDeviceFormat(adapter, type, adapterFormat, usage, resource, format);
    }
    platform::gfx::Result CheckDepthStencilMatch(uint32_t adapter, platform::gfx::DeviceType type,
                                                 platform::gfx::Format adapterFormat,
                                                 platform::gfx::Format target,
                                                 platform::gfx::Format depth) override {
        return gl_->CheckDepthStencilMatch(adapter, type, adapterFormat, target, depth);
    }
    platform::gfx::Result CheckDeviceMultiSampleType(uint32_t adapter, platform::gfx::DeviceType type,
                                                     platform::gfx::Format format, bool windowed,
                                                     platform::gfx::MultiSampleType multiSample,
                                                     uint32_t* levels) override {
        return gl_->CheckDeviceMultiSampleType(adapter, type, format, windowed, multiSample, levels);
    }
    platform::gfx::Result CreateDevice(uint32_t adapter, platform::gfx::DeviceType type, void* window,
                                       uint32_t flags, platform::gfx::PresentParameters* parameters,
                                       platform::gfx::IGfxDevice** out) override {
        return gl_->CreateDevice(adapter, type, window, flags, parameters, out);
    }

private:
    // Private, so the object can only be made with new and ended through Release.
    ~SmallDisplay() = default;
    platform::gfx::gl::GlSystem* gl_;
};

// Unset, empty or beginning with '0' means not required; any other text, such as "1" or "yes",
// means required.
bool DisplayRequired() {
    const char* required = std::getenv("TARMAC_REQUIRE_DISPLAY");
    return required != nullptr && required[0] != '\0' && required[0] != '0';
}

} // namespace

// The shifts 0, 8 and 16 visit blue, green and red; alpha at 24 is left out. For 0xFF102030 and
// 0x00122830 the differences are 0, 8 and 2, so the result is 8.
int Distance(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}

std::unique_ptr<platform::window::SdlWindow> GlFrameTest::MakeWindow() {
    return std::make_unique<platform::window::SdlWindow>();
}

void GlFrameTest::SetUp() {
    // The X server of a test run (scripts/test.sh starts one), else the
    // user's display.
    const char* testDisplay = std::getenv("TARMAC_TEST_DISPLAY");
    // The last argument replaces a DISPLAY that is already set. This has to come before
    // DisplayAvailable, which is the first to need it.
    if (testDisplay != nullptr && testDisplay[0] != '\0') setenv("DISPLAY", testDisplay, 1);
    std::string why;
    if (!platform::window::SdlWindow::DisplayAvailable(why)) {
        // FAIL and GTEST_SKIP both return from SetUp here. GoogleTest still calls TearDown
        // afterwards, which therefore has to cope with a renderer that was never started.
        if (DisplayRequired()) FAIL() << why;
        GTEST_SKIP() << "no display for the OpenGL device: " << why;
    }
    // The program's wiring of the renderer: the game window, the OpenGL
    // graphics system and a settings store under the render platform,
    // installed as the device side; the bundle loader waits for the render
    // thread.
    window_ = MakeWindow();
    RenderPlatform::Windowed = 1;
    RenderPlatform::SetWindow(window_.get());
    RenderPlatform::SetGraphicsSystem(new SmallDisplay);
    // The values go into the store before the render thread starts and the resources are made.
    // Without option settings the store stays empty.
    if (!optionSettings.empty()) {
        const platform::settings::Key key = settings_.CreateKey(GetSettingsKeyPath());
        settings_.SetDword(key, "FirstTime", 0);
        for (const auto& [name, value] : optionSettings)
            settings_.SetDword(key, name, value);
        settings_.CloseKey(key);
    }
    RenderPlatform::SetSettingsStore(&settings_);
    deviceInstalled_ = std::make_unique<DeviceSideService::Scoped>(RenderPlatform::TheDeviceSide());
    if (cameras != nullptr) camerasInstalled_ = std::make_unique<ViewCamerasService::Scoped>(*cameras);
    SetRenderThreadIdleWait(&::WaitForRenderThreadIdle);
    InstallRenderer();
    ASSERT_TRUE(StartRenderThread());
    // The renderer's start-up step: its frame memory from the streaming pool
    // (made by the pools' step before it), then its resources, ending with
    // the window and the device, which the render thread makes.
    static const bool pool = TrackStreamer::Get().InitMemoryPool(kTrackStreamingPoolSize);
    ASSERT_TRUE(pool);
    ASSERT_TRUE(StartFrameMemory());
    eInitRendererResources();
    // Set ahead of the remaining assertions, so that TearDown still shuts the renderer down when
    // one of them fails.
    started = true;
    ASSERT_EQ(platform::sys::AtomicLoad(&RenderStartupStage), 2);
    // The cast gives null both when there is no device and when it is of another type, so one
    // assertion covers the two cases.
    device = dynamic_cast<platform::gfx::gl::GlDevice*>(RenderDevice());
    ASSERT_NE(device, nullptr) << "the OpenGL device was not made";
    // The render thread waits for frames: what each present shows is kept
    // from now on.
    device->CapturePresents(true);
    eStartLighting(); // the renderer's start, as after the boot data
}

void GlFrameTest::TearDown() {
    // Stays false when SetUp left early, for example on a skip; then only the hooks and services
    // below are cleared.
    if (started) {
        if (bundle_ != nullptr) {
            // The chunks were loaded in place and live in this memory, so they are unloaded before
            // it is freed, and while the render thread is still running.
            UnloadChunks(bundle_, bundleSize_, "test bundle");
            std::free(bundle_);
            bundle_ = nullptr;
        }
        // The thread is stopped before the services and the frame memory it works with are shut
        // down.
        StopRenderThread();
        ShutdownRenderServices();
        gFrameAllocator.Shutdown();
    }
    // These hooks are global. Clearing them keeps one test's renderer from being called during the
    // next.
    SetRenderThreadBody(nullptr);
    SetShutdownRenderServices(nullptr);
    SetRenderThreadIdleWait(nullptr);
    ClearInitHooks();
    ClearFrameHooks();
    // Released in the reverse of the order in which SetUp installed them.
    camerasInstalled_.reset();
    deviceInstalled_.reset();
    RenderPlatform::ResetPlatformState();
    // The platform holds plain pointers to a member and to the window, so both are taken back
    // before the window is destroyed here and the store goes with the fixture.
    RenderPlatform::SetSettingsStore(nullptr);
    RenderPlatform::SetWindow(nullptr);
    window_.reset();
}

void GlFrameTest::LoadBundle(const FileWriters::Bytes& bytes) {
    ASSERT_EQ(bundle_, nullptr) << "one bundle per test";
    bundleSize_ = int(bytes.size());
    // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 300
    // bytes become 3 × 128 = 384. bundleSize_ keeps the real 300.
    bundle_ = std::aligned_alloc(128, (bytes.size() + 127) / 128 * 128);
    std::memcpy(bundle_, bytes.data(), bytes.size());
    // The loader gets the addresses of copies, so bundle_ and bundleSize_ keep the values TearDown
    // needs for unloading and freeing.
    void* memory = bundle_;
    int size = bundleSize_;
    ASSERT_TRUE(LoadChunksInPlace(&memory, &size, 0, "test bundle"));
    ::FlushDeferredCommandsAndWait();
}

void GlFrameTest::Frames(int count) {
    for (int i = 0; i < count; ++i) {
        BeforeFrame();
        HandOffFrame();
    }
    ::WaitForRenderThreadIdle();
    // Read only after the wait above, when the render thread has finished the frames handed off.
    // With a count of 0 this fetches the picture presented before.
    width = device->LastPresentedWidth();
    height = device->LastPresentedHeight();
    picture = device->LastPresented();
}

// Rounds to the nearest whole pixel, halves away from zero: on a 640-wide picture (10.6, 2.4)
// reads x 11, y 2, index 2 × 640 + 11 = 1291. Before the first call of Frames the size is 0 × 0,
// so each point counts as outside.
uint32_t GlFrameTest::Pixel(float px, float py) const {
    const int x = int(std::lround(px)), y = int(std::lround(py));
    if (x < 0 || y < 0 || uint32_t(x) >= width || uint32_t(y) >= height) return 0;
    return picture[size_t(y) * width + size_t(x)];
}

// Needs a picture size, so Frames has to have run. The divide by clip[3] is not guarded: pass a
// point whose w is not 0.
void GlFrameTest::ProjectPoint(float x, float y, float z, float& px, float& py) const {
    const float* m = GetViewRenderState(1).viewProjection;
    float clip[4];
    for (int c = 0; c < 4; ++c)
        clip[c] = x * m[c] + y * m[4 + c] + z * m[8 + c] + m[12 + c];
    // From −1..1 to pixels, with y turned over because row 0 is the top. On 640 × 480, a divided
    // (0.5, 0.5) lands at x 0.75 × 640 = 480 and y 0.25 × 480 = 120.
    px = (clip[0] / clip[3] * 0.5f + 0.5f) * float(width);
    py = (0.5f - clip[1] / clip[3] * 0.5f) * float(height);
}

} // namespace render::gltest
