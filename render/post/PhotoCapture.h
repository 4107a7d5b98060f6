#pragma once
// Photo capture: the one photo request through which the online photo
// service asks for a picture of the next frame. The end of the player view
// fulfils a pending request with a 640 x 480 JPEG of the back buffer held in
// memory and notifies the requester. The service drives the request on the
// game thread; the render thread completes it; `state` is written whole.
#include <cstdint>
#include <vector>

namespace render {

// Who is told that the photo is ready.
class PhotoListener {
public:
    virtual ~PhotoListener() = default;
    virtual void OnPhotoReady() = 0;
};

struct PhotoRequest {
    enum : int32_t { kIdle = 0, kRequested = 1, kDone = 2 };
    int32_t state = kIdle;
    const uint8_t* buffer = nullptr;
    uint32_t bufferSize = 0;
    PhotoListener* completion = nullptr;
    // The bytes `buffer` points into, or null.
    std::vector<uint8_t>* bufferObject = nullptr;
};

PhotoRequest& GetPhotoRequest();
// The listener is told after the next end of a player view; returns it.
PhotoListener* RequestPhotoCapture(PhotoRequest& request, PhotoListener* listener);
// A done request lets go of its photo and listener; every request becomes
// idle (a pending one keeps its listener word).
void CancelPhotoCapture(PhotoRequest& request);
// Lets go of the photo and clears the whole request.
void ReleasePhotoCapture(PhotoRequest& request);

// Render thread: the back buffer stretched onto a 640 x 480 target and kept
// as JPEG bytes in the request; false (nothing stored) when the device can
// filter neither linearly nor by point, or a step fails.
bool CapturePhoto(PhotoRequest& request);
// Render thread, at the end of a player view: a requested photo is
// captured, marked done and its listener told.
void CompletePendingPhoto();

} // namespace render
