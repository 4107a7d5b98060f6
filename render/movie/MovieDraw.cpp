/*
 * Creates, locks and releases the single-channel textures that hold a movie's picture planes, and
 * draws a frame by handing three of them to the YUV conversion. A caller fills each plane between
 * a successful LockMovieTexture and UnlockMovieTexture, then passes all three to DrawMovieYUV on
 * the render thread. The movie target is kept apart in one atomic pointer, which the draw does not
 * read: its caller passes the target in.
 */
#include "render/movie/MovieDraw.h"

#include <atomic>
#include <string>

#include "core/Console.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/device/RenderDeviceContext.h"
#include "render/handoff/DeferredCommands.h"
#include "render/post/PostProcess.h"

namespace render {

using namespace platform::gfx;

ITexture* CreateMovieTexture(uint32_t width, uint32_t height) {
    IGfxDevice* device = RenderDevice();
    if (device == nullptr || width == 0 || height == 0) return nullptr;
    ITexture* texture = nullptr;
    if (device->CreateTexture(width, height, 1, 0, Format::L8, Pool::Managed, &texture) != kOk)
        return nullptr;
    return texture;
}

bool LockMovieTexture(ITexture* texture, uint8_t** bits, uint32_t* pitch) {
    if (texture == nullptr || bits == nullptr || pitch == nullptr) return false;
    LockedRect rect;
    if (texture->LockRect(0, &rect, 0) != kOk || rect.bits == nullptr || rect.pitch <= 0) return false;
    *bits = static_cast<uint8_t*>(rect.bits);
    *pitch = uint32_t(rect.pitch);
    return true;
}

bool UnlockMovieTexture(ITexture* texture) {
    return texture != nullptr && texture->UnlockRect(0) == kOk;
}

void ReleaseD3DResource(IResource* resource) {
    QueueReleaseResource(resource);
}

namespace {

// A bare pointer: storing it takes no reference, so whoever sets a target must replace or clear it
// before that texture is released.
std::atomic<ITexture*> movieTarget{nullptr};

// The headless device's frame log names the movie pass and its planes.
void Annotate(IGfxDevice* device, const std::string& entry) {
    // The cast gives null for every other kind of device, and the entry is then dropped.
    if (RecordingDevice* recording = dynamic_cast<RecordingDevice*>(device)) recording->Note(entry);
}

} // namespace

void SetMovieRenderTarget(ITexture* target) {
    movieTarget.store(target);
}

ITexture* MovieRenderTarget() {
    return movieTarget.load();
}

void DrawMovieYUV(ITexture* target, ITexture* y, ITexture* u, ITexture* v) {
    IGfxDevice* device = RenderDevice();
    if (device == nullptr || y == nullptr || u == nullptr || v == nullptr) return;
    // The device belongs to the render thread once it runs.
    if (!IsRenderThread()) {
        ConsolePrintf("DrawMovieYUV: called off the render thread; picture not drawn\n");
        return;
    }
    ISurface* surface = nullptr;
    // The surface comes with a reference of its own, which the Release after the conversion gives
    // back. With a null target it stays null and there is nothing to release.
    if (target != nullptr && target->GetSurfaceLevel(0, &surface) != kOk) return;
    Annotate(device, std::string("MovieYUV ") + kMovieTechnique + " Y=" + RecordingLabel(y) +
                         " U=" + RecordingLabel(u) + " V=" + RecordingLabel(v));
    ConvertYUVToRGB(surface, y, u, v);
    if (surface != nullptr) surface->Release();
}

} // namespace render
