/*
 * Answers the sound system's camera questions afresh on each call from the movers of views 1 and
 * 2, and keeps no copy in between. ViewCamera is the shared lookup behind the layout mode and the
 * camera read. The first mover's type and point of view come from the mover itself, so they can be
 * had even while it has no camera.
 */
#include "game/program/AudioCameras.h"

#include "camera/Camera.h"
#include "camera/CameraMover.h"
#include "render/resources/Views.h"

namespace {

void Copy(const bVector3& v, float out[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

const Camera* ViewCamera(int view) {
    if (view != 1 && view != 2) return nullptr;
    const CameraMover* mover = GetViewCameraMover(view);
    return mover != nullptr ? mover->GetCamera() : nullptr;
}

class AudioCamerasFromMovers final : public AudioCameraServices {
public:
    int ViewLayoutMode() override {
        // View 1 decides first: without a camera there the mode is 0, even if view 2 has one.
        if (ViewCamera(1) == nullptr) return 0;
        return ViewCamera(2) != nullptr ? 2 : 1;
    }
    bool GetCamera(int view, AudioCamera& out) override {
        const Camera* camera = ViewCamera(view);
        if (camera == nullptr) return false;
        Copy(camera->GetPosition(), out.position);
        Copy(camera->GetDirection(), out.forward);
        Copy(*eGetViewYAxis(camera->current.matrix), out.third);
        Copy(camera->GetVelocity(), out.velocity);
        return true;
    }
    bool GetFirstMover(int view, int& type, int& viewNumber) override {
        if (view != 1 && view != 2) return false;
        const CameraMover* mover = GetViewCameraMover(view);
        if (mover == nullptr) return false;
        type = mover->GetType();
        viewNumber = mover->GetPov();
        return true;
    }
};

} // namespace

AudioCameraServices& AudioCamerasFromViews() {
    static AudioCamerasFromMovers cameras;
    return cameras;
}

void InstallAudioCameras() {
    InstallAudioService<AudioCameraServices>(&AudioCamerasFromViews());
}
