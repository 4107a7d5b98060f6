/*
 * Takes a photo request from idle through requested to done. RequestPhotoCapture arms it,
 * CompletePendingPhoto captures the back buffer and tells the listener, and cancelling or
 * releasing makes it idle again. The request owns the JPEG bytes through bufferObject; buffer
 * merely points into them.
 */
#include "render/post/PhotoCapture.h"

#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/image/JpegImage.h"
#include "render/device/RenderDeviceContext.h"

#include <new>

namespace render {

using namespace platform::gfx;

namespace {

PhotoRequest gRequest;

// Leaves buffer pointing at freed bytes, so each caller must replace or clear it straight
// afterwards.
void DropBuffer(PhotoRequest& r) {
    if (r.bufferObject != nullptr) {
        delete r.bufferObject;
        r.bufferObject = nullptr;
        r.bufferSize = 0;
    }
}

} // namespace

PhotoRequest& GetPhotoRequest() {
    return gRequest;
}

PhotoListener* RequestPhotoCapture(PhotoRequest& request, PhotoListener* listener) {
    // The listener is stored before the state, because CompletePendingPhoto acts on the request
    // once it reads kRequested.
    request.completion = listener;
    request.state = PhotoRequest::kRequested;
    return listener;
}

void CancelPhotoCapture(PhotoRequest& request) {
    if (request.state == PhotoRequest::kDone) {
        DropBuffer(request);
        request.buffer = nullptr;
        request.bufferSize = 0;
        request.completion = nullptr;
    }
    request.state = PhotoRequest::kIdle;
}

void ReleasePhotoCapture(PhotoRequest& request) {
    DropBuffer(request);
    request.state = PhotoRequest::kIdle;
    request.buffer = nullptr;
    request.bufferSize = 0;
    request.completion = nullptr;
}

bool CapturePhoto(PhotoRequest& request) {
    IGfxDevice* device = RenderDevice();
    if (device == nullptr) return false;
    Caps caps{};
    if (device->GetDeviceCaps(&caps) != kOk) return false;
    TextureFilter filter;
    if ((caps.stretchRectFilterCaps & kFilterCapsMagLinear) != 0)
        filter = TextureFilter::Linear;
    else if ((caps.stretchRectFilterCaps & kFilterCapsMagPoint) != 0)
        filter = TextureFilter::Point;
    else
        return false;
    ISurface* back = nullptr;
    if (device->GetBackBuffer(&back) != kOk || back == nullptr) return false;
    LevelDesc desc{};
    ISurface* target = nullptr;
    bool stored = false;
    // The chain stops at the first failing step, so target may still be null at the releases
    // below.
    if (back->GetDesc(&desc) == kOk &&
        device->CreateRenderTarget(640, 480, desc.format, MultiSampleType::None, 0, true, &target) == kOk &&
        target != nullptr && device->StretchRect(back, target, filter) == kOk) {
        auto* bytes = new (std::nothrow) std::vector<uint8_t>();
        if (bytes != nullptr && image::SaveSurfaceToJpegMemory(*device, *target, *bytes) == kOk &&
            !bytes->empty()) {
            // The old photo is dropped only now that the new one is complete; a failed capture
            // keeps it.
            DropBuffer(request);
            request.bufferObject = bytes;
            request.buffer = bytes->data();
            request.bufferSize = uint32_t(bytes->size());
            stored = true;
        } else {
            delete bytes;
        }
    }
    if (target != nullptr) target->Release();
    back->Release();
    return stored;
}

void CompletePendingPhoto() {
    if (gRequest.state != PhotoRequest::kRequested) return;
    CapturePhoto(gRequest);
    // The request becomes done even if the capture stored nothing, and before the callback, so the
    // listener already sees the final state.
    gRequest.state = PhotoRequest::kDone;
    if (gRequest.completion != nullptr) gRequest.completion->OnPhotoReady();
}

} // namespace render
