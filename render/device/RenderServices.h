#pragma once
// Services the renderer takes from the libraries above it, one typed
// interface per owning library. The program entry installs each owner's
// object once it exists; until then the null implementations answer:
//   car views             nothing to update;
//   sound pauses          no sound manager (pause reasons are not touched);
//   front end             never in the asked state, no keyboard-input object
//                         (queued keys are dropped); draws nothing;
//   online layer          the null advertising object (every operation does
//                         nothing, is-active answers false); activation
//                         changes are not heard;
//   view cameras          a camera's eye at the origin with no forward
//                         direction, an identity matrix with a 45-degree
//                         field of view and clips 0.5 and 10,000, no fade
//                         colour and no depth of field; a mover holds no
//                         camera and deleting one does nothing.
#include "core/Service.h"
#include "input/IKeyboard.h"

#include <cstdint>

// The dynamic-advertising interface.
class DynamicAds {
public:
    virtual ~DynamicAds() = default;
    virtual void Init(int flag, const char* provider) = 0;
    virtual void Shutdown() = 0;
    virtual bool IsActive() = 0;
    virtual void Update() = 0;
};

// The only implementation: does nothing and is never active.
class NullObjectAds final : public DynamicAds {
public:
    void Init(int, const char*) override {}
    void Shutdown() override {}
    bool IsActive() override { return false; }
    void Update() override {}
};

namespace render {

// Car rendering: the drawn cars' view-dependent state, once per frame before
// the views are set up.
class CarViews {
public:
    virtual ~CarViews() = default;
    virtual void UpdateForFrame() = 0;
};
class NullCarViews final : public CarViews {
public:
    void UpdateForFrame() override {}
};
using CarViewsService = Service<CarViews, NullCarViews>;

// The sound manager's pause reasons, set and cleared as the window gains and
// loses focus.
class SoundPauses {
public:
    virtual ~SoundPauses() = default;
    virtual bool ManagerExists() = 0;
    virtual void SetPauseReason(bool set, uint32_t reason, const char* caller) = 0;
};
class NullSoundPauses final : public SoundPauses {
public:
    bool ManagerExists() override { return false; }
    void SetPauseReason(bool, uint32_t, const char*) override {}
};
using SoundPausesService = Service<SoundPauses, NullSoundPauses>;

// The front end: the type of the state it is in and the object that takes
// typed keys.
class FrontEndLink {
public:
    virtual ~FrontEndLink() = default;
    virtual bool IsInStateOfType(int type) = 0;
    // The front end's text-entry object, or null.
    virtual IKeyboard* KeyboardInput() = 0;
};
class NullFrontEndLink final : public FrontEndLink {
public:
    bool IsInStateOfType(int) override { return false; }
    IKeyboard* KeyboardInput() override { return nullptr; }
};
using FrontEndLinkService = Service<FrontEndLink, NullFrontEndLink>;

// The front end's drawing: once per frame build it writes its quads into the
// 2-D quad ring (render/frame/QuadRing.h).
class FrontEndDrawing {
public:
    virtual ~FrontEndDrawing() = default;
    virtual void RenderFrontEnd() = 0;
};
class NullFrontEndDrawing final : public FrontEndDrawing {
public:
    void RenderFrontEnd() override {}
};
using FrontEndDrawingService = Service<FrontEndDrawing, NullFrontEndDrawing>;

// The online layer: the dynamic-advertising object and the application's
// activation changes.
class OnlineLink {
public:
    virtual ~OnlineLink() = default;
    virtual DynamicAds& Ads() = 0;
    virtual void ActivationChanged(bool active) = 0;
};
class NullOnlineLink final : public OnlineLink {
public:
    DynamicAds& Ads() override { return ads_; }
    void ActivationChanged(bool) override {}

private:
    NullObjectAds ads_;
};
using OnlineLinkService = Service<OnlineLink, NullOnlineLink>;

// A node of a view's camera-mover list; the camera movers of the camera
// library carry one.
struct CameraMoverNode {
    CameraMoverNode* next = nullptr;
    CameraMoverNode* prev = nullptr;
};

// What a view reads of its camera record to set itself up: the camera
// matrix (row vectors), the near and far clips, the 16-bit field-of-view
// angle, the fade colour (red, green, blue, alpha) and the depth-of-field
// values (focus distance, focus range, blur, amount).
struct CameraLens {
    float matrix[16];
    float nearClip;
    float farClip;
    uint16_t fieldOfView;
    float fadeColour[4];
    float depthOfField[4];
};

// The cameras the views read: a camera record's eye position and forward
// direction, its lens, the camera a mover holds, and a mover's deleting
// destructor.
class ViewCameras {
public:
    virtual ~ViewCameras() = default;
    virtual void EyeAndForward(const void* camera, float eye[3], float forward[3]) = 0;
    // The default lens: an identity matrix, 45 degrees, clips 0.5 and
    // 10,000, no fade colour and no depth of field.
    virtual void Lens(const void* camera, CameraLens& out) {
        (void)camera;
        out = CameraLens{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0.5f, 10000.0f, 0x2000, {}, {}};
    }
    // The camera's velocity (world axes, per second); none by default.
    virtual void Velocity(const void* camera, float out[3]) {
        (void)camera;
        out[0] = out[1] = out[2] = 0.0f;
    }
    virtual const void* MoverCamera(const CameraMoverNode* mover) = 0;
    virtual void DeleteMover(CameraMoverNode* mover) = 0;
    // A new camera record for a view the renderer wires at its start.
    virtual const void* NewViewCamera() = 0;
};
class NullViewCameras final : public ViewCameras {
public:
    void EyeAndForward(const void*, float eye[3], float forward[3]) override {
        for (int i = 0; i < 3; ++i)
            eye[i] = forward[i] = 0.0f;
    }
    const void* MoverCamera(const CameraMoverNode*) override { return nullptr; }
    void DeleteMover(CameraMoverNode*) override {}
    const void* NewViewCamera() override { return nullptr; }
};
using ViewCamerasService = Service<ViewCameras, NullViewCameras>;

} // namespace render
