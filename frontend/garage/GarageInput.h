#pragma once
// The garage scene's input rules: the analogue zoom and pointer drags that
// orbit and zoom the garage camera, the queued camera actions (46-49 stand
// for 50-53 unless an editor screen uses them itself), and the position kind
// of a car position marker's name.
#include <cstdint>

namespace Garage {

// What the garage camera takes: two orbit inputs and a zoom input.
class GarageCameraInputs {
public:
    virtual ~GarageCameraInputs() = default;
    virtual void SetOrbit(int which, float value) = 0; // which 0 or 1
    virtual void SetZoom(float value) = 0;
};

inline constexpr float kGarageZoomScale = 0.025f;
inline constexpr float kGarageDragLimit = 25.0f;

// Camera actions of the "FeGarageMain" queue.
enum GarageAction : int {
    kGarageActionAltFirst = 46, // 46-49: as 50-53 unless an editor screen is up
    kGarageActionOrbitFirstUp = 50,
    kGarageActionOrbitFirstDown = 51,
    kGarageActionOrbitSecondUp = 52,
    kGarageActionOrbitSecondDown = 53,
    kGarageActionZoomIn = 64,
    kGarageActionZoomOut = 65,
};

struct GarageActionEvent {
    int mAction;
    float mValue;
    bool mConnected; // a disconnected controller's actions count as 0
};

class GarageCameraInput {
public:
    explicit GarageCameraInput(GarageCameraInputs* camera) : mCamera(camera) {}
    void SetCamera(GarageCameraInputs* camera) { mCamera = camera; }
    void SetActive(bool on) { mActive = on; }
    bool IsActive() const { return mActive; }
    bool IsZoomActive() const { return mZoomActive; }

    // Every front-end tick: the analogue zoom and the pointer's drag.
    void OnStick(float zoom, bool dragging, float drag0, float drag1, bool pointerInUse);
    // The queued actions; editorUp when the vinyl transform, debug customise
    // or vinyl colour screen is up; no zoom in photo mode.
    void OnActions(const GarageActionEvent* events, int count, bool editorUp, bool photoMode);

private:
    GarageCameraInputs* mCamera;
    bool mActive = true;
    bool mZoomActive = false;
    bool mDragging = false;
    float mAnalogue[3] = {}; // first orbit, second orbit, zoom
};

// Position kind of a marker name: 1 "CarPosition_Muscle" ... 10
// "CarPosition_CarClass" (names compared by their upper-case hash); 0 else.
int GetCarPositionKind(const char* markerName);

} // namespace Garage
