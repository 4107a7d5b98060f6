/*
 * Turns stick, pointer and queued controller input into orbit and zoom calls on the camera
 * interface. OnStick works on changes: a zoom is sent when it leaves zero and again when it
 * returns, while a drag is sent on each call and closed with one pair of zeros. OnActions keeps a
 * signed value per axis in mAnalogue, which also tells it whether a zero event is a release worth
 * passing on. Both leave quietly without a camera. The marker lookup stands apart and shares no
 * state with them.
 */
#include "frontend/garage/GarageInput.h"

#include "core/Hash.h"
#include "frontend/engine/framework/FENames.h"

namespace Garage {

namespace {

float ClampDrag(float v) {
    // Every comparison with NaN is false, so the negated test catches it; a plain v < -limit would
    // pass NaN on to the camera.
    if (!(v >= -kGarageDragLimit)) return -kGarageDragLimit; // NaN too
    return v > kGarageDragLimit ? kGarageDragLimit : v;
}

} // namespace

// pointerInUse lets the pointer drive the camera while the input is inactive; a call that fails
// this gate changes neither the camera nor the flags.
void GarageCameraInput::OnStick(float zoom, bool dragging, float drag0, float drag1, bool pointerInUse) {
    if (mCamera == nullptr || !(mActive || pointerInUse)) return;
    if (zoom != 0.0f && !mZoomActive) {
        mCamera->SetZoom(zoom * kGarageZoomScale);
        mZoomActive = true;
    } else if (zoom == 0.0f && mZoomActive) {
        mCamera->SetZoom(0.0f);
        mZoomActive = false;
    }
    if (dragging) {
        // The second orbit input follows the first drag value, the first
        // input the second.
        mCamera->SetOrbit(1, ClampDrag(drag0));
        mCamera->SetOrbit(0, ClampDrag(drag1));
        mDragging = true;
    } else if (mDragging) {
        // Sent once, when the drag ends; without the zeros the camera would be left with the last
        // drag values as its input.
        mCamera->SetOrbit(0, 0.0f);
        mCamera->SetOrbit(1, 0.0f);
        mDragging = false;
    }
}

void GarageCameraInput::OnActions(const GarageActionEvent* events, int count, bool editorUp, bool photoMode) {
    if (mCamera == nullptr || events == nullptr || !mActive) return;
    float zoomIn = 0.0f, zoomOut = 0.0f;
    bool zoomSeen = false;
    for (int i = 0; i < count; ++i) {
        int action = events[i].mAction;
        // A disconnected controller's event becomes a release, so an axis it held returns to 0.
        const float value = events[i].mConnected ? events[i].mValue : 0.0f;
        // A zero matters only as a release, so it is dropped when all three axes already rest.
        if (value == 0.0f && mAnalogue[0] == 0.0f && mAnalogue[1] == 0.0f && mAnalogue[2] == 0.0f) continue;
        if (action >= kGarageActionAltFirst && action < kGarageActionAltFirst + 4) {
            if (editorUp) continue;
            // Shifts by 4: action 46 becomes 50 and 49 becomes 53, so the switch needs no cases
            // for the alternates.
            action += kGarageActionOrbitFirstUp - kGarageActionAltFirst;
        }
        switch (action) {
        case kGarageActionOrbitFirstUp:
        case kGarageActionOrbitFirstDown:
            // Both directions share one signed slot: action 51 with value 0.5 stores -0.5.
            mAnalogue[0] = action == kGarageActionOrbitFirstUp ? value : -value;
            mCamera->SetOrbit(0, mAnalogue[0]);
            break;
        case kGarageActionOrbitSecondUp:
        case kGarageActionOrbitSecondDown:
            mAnalogue[1] = action == kGarageActionOrbitSecondUp ? value : -value;
            mCamera->SetOrbit(1, mAnalogue[1]);
            break;
        case kGarageActionZoomIn:
        case kGarageActionZoomOut:
            if (photoMode) break;
            (action == kGarageActionZoomIn ? zoomIn : zoomOut) = value;
            zoomSeen = true;
            break;
        default:
            break;
        }
    }
    // Settled after the loop because one batch can hold both directions: in 0.3 and out 0.8 store
    // -0.8 and send -0.02. A tie goes to zooming in.
    if (zoomSeen) {
        // The stronger of the two wins.
        mAnalogue[2] = zoomIn >= zoomOut ? zoomIn : -zoomOut;
        mCamera->SetZoom(mAnalogue[2] * kGarageZoomScale);
    }
}

int GetCarPositionKind(const char* markerName) {
    if (markerName == nullptr) return 0;
    const uint32_t hash = FEHashUpper(markerName);
    // The order is the result: a name's kind is its index plus 1, so inserting or moving an entry
    // renumbers the kinds after it.
    const uint32_t kinds[] = {FENames::kCarPositionMuscle,      FENames::kCarPositionTuner,
                              FENames::kCarPositionExotic,      FENames::kCarPositionCarLotMuscle,
                              FENames::kCarPositionCarLotTuner, FENames::kCarPositionCarLotExotic,
                              FENames::kCarPositionCarLotMazda, FENames::kCarPositionMain,
                              FENames::kCarPositionGeneric,     FENames::kCarPositionCarClass};
    for (int i = 0; i < int(sizeof(kinds) / sizeof(kinds[0])); ++i)
        if (kinds[i] == hash) return i + 1;
    return 0;
}

} // namespace Garage
