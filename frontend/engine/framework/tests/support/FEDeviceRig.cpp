/*
 * Lets a frame be built without a window and its vertices read back. The constructor makes a fresh
 * quad ring, sets the recording device as the render device and then installs the front-end
 * drawing. The destructor withdraws all three before it releases the device and its system, so the
 * renderer is never left holding a released device.
 */
#include "frontend/engine/framework/tests/support/FEDeviceRig.h"

#include "frontend/engine/framework/cFEng.h"

#include "render/device/RenderCommandBuffer.h"
#include "render/device/RenderDeviceContext.h"
#include "render/device/RenderServices.h"
#include "render/frame/FrameBuild.h"

#include <cstdlib>
#include <cstring>

namespace fetest {

FEDeviceRig::FEDeviceRig() : mSystem(new platform::gfx::RecordingSystem()) {
    render::DestroyQuadRing();
    render::CreateQuadRing(256, 32);
    platform::gfx::PresentParameters pp;
    pp.windowed = 1;
    if (mSystem->CreateDevice(0, platform::gfx::DeviceType::Hal, nullptr,
                              platform::gfx::kCreateHardwareVertexProcessing, &pp,
                              &mBase) != platform::gfx::kOk)
        std::abort(); // the recording device never refuses unless told to
    render::SetRenderDevice(mBase);
    InstallFrontEndDrawing();
}

FEDeviceRig::~FEDeviceRig() {
    render::FrontEndDrawingService::Install(nullptr);
    render::SetRenderDevice(nullptr);
    render::DestroyQuadRing();
    mBase->Release();
    mSystem->Release();
}

std::vector<render::QuadVertex> FEDeviceRig::DrawFrame() {
    RenderCommandBuffer frame;
    frame.Init();
    render::BuildRenderFrame(frame);
    const std::vector<uint8_t>& bytes = Device()->LastUserVertices();
    // The division rounds down, so bytes after the last whole vertex are dropped.
    std::vector<render::QuadVertex> vertices(bytes.size() / sizeof(render::QuadVertex));
    if (!vertices.empty())
        std::memcpy(vertices.data(), bytes.data(), vertices.size() * sizeof(render::QuadVertex));
    return vertices;
}

} // namespace fetest
