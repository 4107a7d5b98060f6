// The renderer end to end on the OpenGL device: the render thread makes the
// game window and the device as the program does, a texture pack and a
// solid pack come from a bundle through the bundle loader, a world model
// stands in front of the player's camera, and the frames go through the
// hand-off. What the device presents shows the model's texture where the
// model's projection falls and the clear colour elsewhere, and follows the
// camera when it moves.
#include "core/FrameAllocator.h"
#include "core/Hash.h"
#include "core/Matrix.h"
#include "files/Bundle.h"
#include "files/writers/BundleWriter.h"
#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "platform/gfx/gl/GlDevice.h"
#include "platform/settings/MemorySettingsStore.h"
#include "platform/sys/Atomic.h"
#include "platform/window/SdlWindow.h"
#include "render/device/DeviceSide.h"
#include "render/device/RenderDeviceContext.h"
#include "render/device/RenderServices.h"
#include "render/device/RenderThread.h"
#include "render/device/RenderWindow.h"
#include "render/effects/EffectSystem.h"
#include "render/frame/FrameBuild.h"
#include "render/frame/QuadRing.h"
#include "render/handoff/FrameHandOff.h"
#include "render/handoff/RenderPlatform.h"
#include "render/handoff/RendererStart.h"
#include "render/lighting/Lighting.h"
#include "render/resources/RendererResources.h"
#include "render/resources/Textures.h"
#include "render/resources/Views.h"
#include "render/view/Poly.h"
#include "render/world/WorldModel.h"
#include "render/writers/SolidPackWriter.h"
#include "render/writers/TexturePackWriter.h"
#include "world/streaming/TrackStreamer.h"
#include "world/streaming/TrackStreamingStartup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace render;

// The texture's two halves, left red and right green; the clear colour.
constexpr uint32_t kLeftColour = 0xFFFF0000u;
constexpr uint32_t kRightColour = 0xFF00FF00u;
constexpr uint32_t kClearColour = 0xFF000000u;
// What the present's gamma ramp and the filtering may move a channel by.
constexpr int kTolerance = 24;

int Distance(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}

// The bundle: a texture pack with the model's texture and the default
// texture, and a solid pack with one square, two units wide at the origin
// in the x-y plane, textured left to right across the texture, drawn with
// the WORLD effect in its vertex layout.
FileWriters::Bytes SceneBundle() {
    FileWriters::BundleWriter bundle;
    TexturePackWriter pack("SCENE", "", 0);
    TextureSpec halves;
    halves.name = "HALVES";
    halves.width = halves.height = 4;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint32_t c = x < 2 ? kLeftColour : kRightColour;
            halves.image.insert(halves.image.end(),
                                {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
        }
    pack.Add(halves);
    TextureSpec fallback;
    fallback.name = kDefaultTextureName;
    fallback.image.assign(4 * 4 * 4, 0xFF);
    pack.Add(fallback);
    pack.WritePack(bundle);

    struct WorldVertex {
        float position[3];
        float normal[3];
        uint32_t colour;
        float uv[2];
        float uv2[2];
    };
    static_assert(sizeof(WorldVertex) == 44);
    auto vertex = [](float x, float y, float u, float v) {
        return WorldVertex{{x, y, 0}, {0, 0, -1}, 0xFFFFFFFFu, {u, v}, {u, v}};
    };
    const WorldVertex corners[6] = {vertex(-1, 1, 0, 0), vertex(1, 1, 1, 0),  vertex(-1, -1, 0, 1),
                                    vertex(1, 1, 1, 0),  vertex(1, -1, 1, 1), vertex(-1, -1, 0, 1)};
    SolidSpec solid{"SQUARE", {"HALVES"}, {}, {}};
    solid.vertices.resize(sizeof corners);
    std::memcpy(solid.vertices.data(), corners, sizeof corners);
    solid.vertexStride = sizeof(WorldVertex);
    solid.effect = uint16_t(EEFFECT_WORLD);
    solid.usages = {"DIFFUSE"};
    SolidPackWriter("SCENESOLIDS").Add(solid).WritePack(bundle);
    return bundle.Finish();
}

// The 2-D drawing of a frame, as the front end and the HUD do it: once per
// frame build a polygon of the virtual screen (640 x 480, top left at 0, 0)
// goes into the 2-D quad ring.
struct OnePolygonOnScreen final : FrontEndDrawing {
    void RenderFrontEnd() override {
        TextureInfo* texture = GetTextureInfo(StringHash("HALVES"), 0);
        if (texture == nullptr) return;
        ePoly poly;
        const float corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
        for (int i = 0; i < 4; ++i) {
            poly.corners[i][0] = corners[i][0];
            poly.corners[i][1] = corners[i][1];
            for (int c = 0; c < 4; ++c)
                poly.colours[i][c] = 0xFF;
        }
        BeginQuadGroup(1);
        eDrawPoly(poly, texture, nullptr);
        EndQuadGroup();
    }
    float left = 64, top = 48, right = 192, bottom = 112;
};

// The player's camera: at (x, 0, -10) looking along +z.
struct PlayerCamera final : ViewCameras {
    void EyeAndForward(const void*, float eye[3], float forward[3]) override {
        eye[0] = x;
        eye[1] = 0;
        eye[2] = -10;
        forward[0] = forward[1] = 0;
        forward[2] = 1;
    }
    void Lens(const void* camera, CameraLens& out) override {
        ViewCameras::Lens(camera, out);
        out.matrix[12] = -x; // the world moved against the eye
        out.matrix[14] = 10.0f;
    }
    const void* MoverCamera(const CameraMoverNode*) override { return nullptr; }
    void DeleteMover(CameraMoverNode*) override {}
    const void* NewViewCamera() override { return nullptr; }
    float x = 0;
};

// The OpenGL graphics system of a display whose only mode is 640 x 480 (the
// smallest the game supports), whatever the X server's size: the frames
// stay small for the software rasteriser.
class SmallDisplay final : public platform::gfx::IGfxSystem {
public:
    SmallDisplay() : gl_(new platform::gfx::gl::GlSystem) {}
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
    uint32_t GetAdapterModeCount(uint32_t, platform::gfx::Format format) override {
        return format == platform::gfx::Format::X8R8G8B8 ? 1 : 0;
    }
    platform::gfx::Result EnumAdapterModes(uint32_t, platform::gfx::Format format, uint32_t index,
                                           platform::gfx::DisplayMode* out) override {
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
    ~SmallDisplay() = default;
    platform::gfx::gl::GlSystem* gl_;
};

bool DisplayRequired() {
    const char* required = std::getenv("TARMAC_REQUIRE_DISPLAY");
    return required != nullptr && required[0] != '\0' && required[0] != '0';
}

class FrameOnGl : public ::testing::Test {
protected:
    void SetUp() override {
        // The X server of a test run (scripts/test.sh starts one), else the
        // user's display.
        const char* testDisplay = std::getenv("TARMAC_TEST_DISPLAY");
        if (testDisplay != nullptr && testDisplay[0] != '\0') setenv("DISPLAY", testDisplay, 1);
        std::string why;
        if (!platform::window::SdlWindow::DisplayAvailable(why)) {
            if (DisplayRequired()) FAIL() << why;
            GTEST_SKIP() << "no display for the OpenGL device: " << why;
        }
        // The program's wiring of the renderer: the game window, the OpenGL
        // graphics system and a settings store under the render platform,
        // installed as the device side; the bundle loader waits for the
        // render thread.
        window = std::make_unique<platform::window::SdlWindow>();
        RenderPlatform::Windowed = 1;
        RenderPlatform::SetWindow(window.get());
        RenderPlatform::SetGraphicsSystem(new SmallDisplay);
        RenderPlatform::SetSettingsStore(&settings);
        deviceInstalled = std::make_unique<DeviceSideService::Scoped>(RenderPlatform::TheDeviceSide());
        camerasInstalled = std::make_unique<ViewCamerasService::Scoped>(cameras);
        SetRenderThreadIdleWait(&::WaitForRenderThreadIdle);
        InstallRenderer();
        ASSERT_TRUE(StartRenderThread());
        // The renderer's start-up step: its frame memory from the streaming
        // pool (made by the pools' step before it), then its resources,
        // ending with the window and the device, which the render thread
        // makes.
        static const bool pool = TrackStreamer::Get().InitMemoryPool(kTrackStreamingPoolSize);
        ASSERT_TRUE(pool);
        ASSERT_TRUE(StartFrameMemory());
        eInitRendererResources();
        started = true;
        ASSERT_EQ(platform::sys::AtomicLoad(&RenderStartupStage), 2);
        device = dynamic_cast<platform::gfx::gl::GlDevice*>(RenderDevice());
        ASSERT_NE(device, nullptr) << "the OpenGL device was not made";
        // The render thread waits for frames: what each present shows is
        // kept from now on.
        device->CapturePresents(true);
        eStartLighting(); // the renderer's start, as after the boot data
    }
    void TearDown() override {
        if (started) {
            DestroyAllWorldModels();
            if (bundle) {
                UnloadChunks(bundle, bundleSize, "scene");
                std::free(bundle);
            }
            StopRenderThread();
            ShutdownRenderServices();
            gFrameAllocator.Shutdown();
        }
        SetRenderThreadBody(nullptr);
        SetShutdownRenderServices(nullptr);
        SetRenderThreadIdleWait(nullptr);
        ClearInitHooks();
        ClearFrameHooks();
        camerasInstalled.reset();
        deviceInstalled.reset();
        RenderPlatform::ResetPlatformState();
        RenderPlatform::SetSettingsStore(nullptr);
        RenderPlatform::SetWindow(nullptr);
        window.reset();
    }

    void LoadScene() {
        const FileWriters::Bytes bytes = SceneBundle();
        bundleSize = int(bytes.size());
        bundle = std::aligned_alloc(128, (bytes.size() + 127) / 128 * 128);
        std::memcpy(bundle, bytes.data(), bytes.size());
        void* memory = bundle;
        int size = bundleSize;
        ASSERT_TRUE(LoadChunksInPlace(&memory, &size, 0, "scene"));
        // The packs' device textures and buffers are made on the render
        // thread before the first frame.
        ::FlushDeferredCommandsAndWait();
    }

    // Frames through the hand-off; the last one presented, top row first.
    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            HandOffFrame();
        ::WaitForRenderThreadIdle();
        width = device->LastPresentedWidth();
        height = device->LastPresentedHeight();
        picture = device->LastPresented();
    }

    // Where a world point lands on the presented picture through the player
    // view's projection of the last frame.
    void Project(float x, float y, float& px, float& py) {
        const float* m = GetViewRenderState(1).viewProjection;
        float clip[4];
        for (int c = 0; c < 4; ++c)
            clip[c] = x * m[c] + y * m[4 + c] + m[12 + c];
        px = (clip[0] / clip[3] * 0.5f + 0.5f) * float(width);
        py = (0.5f - clip[1] / clip[3] * 0.5f) * float(height);
    }
    uint32_t Pixel(float px, float py) {
        const int x = int(std::lround(px)), y = int(std::lround(py));
        if (x < 0 || y < 0 || uint32_t(x) >= width || uint32_t(y) >= height) return 0;
        return picture[size_t(y) * width + size_t(x)];
    }

    // The model's texture inside its projection: a point of each half at a
    // quarter of the way in, and the clear colour just outside its edges and
    // at the picture's corners.
    void ExpectTheModelWhereItsProjectionFalls(const char* when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(picture.size(), size_t(width) * height);
        ASSERT_GT(width, 0u);
        float left, top, right, bottom, px, py;
        Project(-1, 1, left, top);
        Project(1, -1, right, bottom);
        ASSERT_GT(right - left, 16.0f) << "the model is too small to look at";
        const float midY = (top + bottom) * 0.5f;
        Project(-0.5f, 0, px, py);
        EXPECT_LE(Distance(Pixel(px, py), kLeftColour), kTolerance) << std::hex << Pixel(px, py);
        Project(0.5f, 0, px, py);
        EXPECT_LE(Distance(Pixel(px, py), kRightColour), kTolerance) << std::hex << Pixel(px, py);
        const float margin = 4.0f;
        const float outside[][2] = {{left - margin, midY},
                                    {right + margin, midY},
                                    {(left + right) * 0.5f, std::min(top, bottom) - margin},
                                    {(left + right) * 0.5f, std::max(top, bottom) + margin},
                                    {0, 0},
                                    {float(width - 1), float(height - 1)}};
        for (const auto& p : outside)
            EXPECT_LE(Distance(Pixel(p[0], p[1]), kClearColour), kTolerance)
                << "at " << p[0] << ", " << p[1] << ": " << std::hex << Pixel(p[0], p[1]);
    }

    platform::settings::MemorySettingsStore settings;
    std::unique_ptr<platform::window::SdlWindow> window;
    std::unique_ptr<DeviceSideService::Scoped> deviceInstalled;
    std::unique_ptr<ViewCamerasService::Scoped> camerasInstalled;
    PlayerCamera cameras;
    platform::gfx::gl::GlDevice* device = nullptr;
    bool started = false;
    void* bundle = nullptr;
    int bundleSize = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> picture;
};

TEST_F(FrameOnGl, TheWorldModelShowsItsTextureWhereItsProjectionFallsAndFollowsTheCamera) {
    LoadScene();
    static const int kCameraRecord = 0;
    GetView(1).camera = &kCameraRecord;
    const Matrix4 at = Matrix4Identity();
    WorldModel* model = WorldModel::Create(StringHash("SQUARE"), &at, false, 0);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->modelCount, 1);

    // Straight ahead: the model sits in the middle of the picture. Every
    // frame draws it again (the draw state of one frame does not carry over
    // into the next).
    Frames(2);
    float cx, cy;
    Project(0, 0, cx, cy);
    EXPECT_NEAR(cx, float(width) * 0.5f, 1.0f);
    EXPECT_NEAR(cy, float(height) * 0.5f, 1.0f);
    ExpectTheModelWhereItsProjectionFalls("straight ahead");
    const float centreBefore = cx;

    // The camera two units to the right: the model moves left.
    cameras.x = 2.0f;
    Frames(1);
    Project(0, 0, cx, cy);
    EXPECT_LT(cx, centreBefore - 16.0f);
    ExpectTheModelWhereItsProjectionFalls("camera moved");
    EXPECT_LE(Distance(Pixel(centreBefore + 32.0f, cy), kClearColour), kTolerance)
        << "the right half has left its old place";
}

// The frame's 2-D overlay goes over the scene: the polygon shows its
// texture where it was put on the virtual screen, scaled to the picture,
// with the clear colour around it.
TEST_F(FrameOnGl, TheScreenOverlayIsDrawnOverTheScene) {
    LoadScene();
    OnePolygonOnScreen screen;
    FrontEndDrawingService::Scoped installed(screen);
    Frames(1);
    ASSERT_EQ(picture.size(), size_t(width) * height);
    const float sx = float(width) / 640.0f, sy = float(height) / 480.0f;
    const float midY = (screen.top + screen.bottom) * 0.5f * sy;
    const float quarter = (screen.right - screen.left) * 0.25f;
    EXPECT_LE(Distance(Pixel((screen.left + quarter) * sx, midY), kLeftColour), kTolerance)
        << std::hex << Pixel((screen.left + quarter) * sx, midY);
    EXPECT_LE(Distance(Pixel((screen.right - quarter) * sx, midY), kRightColour), kTolerance)
        << std::hex << Pixel((screen.right - quarter) * sx, midY);
    const float outside[][2] = {{(screen.right + 8) * sx, midY},
                                {(screen.left + quarter) * sx, (screen.bottom + 8) * sy}};
    for (const auto& p : outside)
        EXPECT_LE(Distance(Pixel(p[0], p[1]), kClearColour), kTolerance) << p[0] << ", " << p[1];
}

} // namespace
