#pragma once
// The listeners: one per local player view (at most two), refreshed once per
// audio frame from each player's camera and car. Positional controllers,
// the drive-by logic, the dynamic mixer and the sound AI read the block;
// only UpdateAudioListeners and SetAudioCameraAction write it. Positions are
// in the audio frame (x = world z, y = -world x, z = world y).
#include "core/Vector.h"

#include <cstdint>

class CSTATE_Base;
class QZX_CarState;

// View kinds.
enum AudioViewKind : int {
    kViewOther = 0,
    kViewBumper = 1, // driving camera, view number 0
    kViewHood = 2,   // driving camera, view number 1
    kViewTrackCar = 3,
    kViewIce = 4,
    kViewCinematic = 6,
};

struct AudioListener {
    bool hasCamera = false; // the view had a camera at the last update
    int viewKind = 0;
    int previousViewKind = 0;
    float carSpeed = 0.0f;
    CSTATE_Base* carState = nullptr;
    Vector3 cameraPosition{};
    Vector3 cameraForward{};
    Vector3 cameraThird{};
    float cameraHeading[2][2] = {}; // kept twice
    float cameraXY[2][2] = {};      // kept twice
    float carXY[2] = {};
    Vector3 carPosition{};
    float carMinusCamera[2] = {};
    float carHeading[2] = {};
    Vector3 carVelocity{};
    Vector3 cameraVelocity{};
    Vector3 carForward{};
    uint32_t actionKey = 0;
    uint32_t actionData = 0;
    uint32_t storedActionKey = 0;
    uint32_t storedActionData = 0;
};

// The listener count (listeners with a player car state that has a car this
// frame) and the block.
extern int AudioListenerCount;
extern AudioListener AudioListeners[2];

void UpdateAudioListeners();
// The camera director's current action for view 1 or 2 (other views are
// ignored).
void SetAudioCameraAction(uint32_t actionKey, uint32_t actionData, int view);
// The car record of the listener nearest to p (by camera positions when
// asked, else by car positions), with its index; null without listeners.
// A tie goes to listener 0.
QZX_CarState* FindNearestListenerCar(const Vector3& p, bool useCameraPositions, int* index);
// The listener block back to zero (tests, and a new session).
void ResetAudioListeners();
