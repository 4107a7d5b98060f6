/*
 * Fills the two-entry listener block from the players' cars and view cameras and answers
 * nearest-listener queries from it. An update asks the sound manager for both player states; a
 * state with a car has its camera taken first, then the car's motion, then its view kind. A player
 * state without a car fills listener 0 from the first view's camera instead. Queries read the
 * block as the last update left it, and a camera action set between updates reaches the view kind
 * only when a later update compares it with the stored one.
 */
#include "audio/game/AudioListeners.h"

#include "attrib/Key.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundServices.h"
#include "audio/game/StateManagers.h"
#include "audio/game/car/CarAudio.h"

#include <cmath>

int AudioListenerCount = 0;
AudioListener AudioListeners[2];

namespace {

constexpr uint32_t kActionDrive = Attrib::StringToKey("CDActionDrive");
constexpr uint32_t kActionTrackCar = Attrib::StringToKey("CDActionTrackCar");
constexpr uint32_t kActionIce = Attrib::StringToKey("CDActionIce");
constexpr int kCinematicPlaying = 13;

// (x, y) normalised; (1, 0) for a zero vector.
void Heading(float x, float y, float out[2]) {
    const float length = std::sqrt(x * x + y * y);
    // Written as a negated comparison so that a NaN length also takes the fixed heading instead of
    // reaching the divisions.
    if (!(length > 0.0f)) {
        out[0] = 1.0f;
        out[1] = 0.0f;
        return;
    }
    out[0] = x / length;
    out[1] = y / length;
}

Vector3 Row(const float v[3]) {
    return Vector3{v[0], v[1], v[2]};
}

void TakeCamera(AudioListener& l, const AudioCamera& c) {
    l.hasCamera = true;
    l.cameraPosition = Row(c.position);
    l.cameraForward = Row(c.forward);
    l.cameraThird = Row(c.third);
    l.cameraVelocity = Row(c.velocity);
    Heading(c.forward[0], c.forward[1], l.cameraHeading[0]);
    l.cameraHeading[1][0] = l.cameraHeading[0][0];
    l.cameraHeading[1][1] = l.cameraHeading[0][1];
    l.cameraXY[0][0] = l.cameraXY[1][0] = c.position[0];
    l.cameraXY[0][1] = l.cameraXY[1][1] = c.position[1];
}

bool CinematicPlays() {
    return AudioService<AudioCinematicServices>().StateWord() == kCinematicPlaying;
}

void UpdateViewKind(AudioListener& l, const QZXCar& state) {
    // Copied before the early return, so the previous and current kinds differ only until the next
    // call, even when the action stays the same.
    l.previousViewKind = l.viewKind;
    if (l.actionKey == l.storedActionKey) return;
    l.storedActionKey = l.actionKey;
    l.storedActionData = l.actionData;
    // The action key decides first and a playing cinematic is asked about only for other keys,
    // ahead of the ice action. A key that matches nothing keeps the kind already set.
    if (l.actionKey == kActionDrive)
        l.viewKind = state.mCameraView == 0 ? kViewBumper : state.mCameraView == 1 ? kViewHood : kViewOther;
    else if (l.actionKey == kActionTrackCar)
        l.viewKind = kViewTrackCar;
    else if (CinematicPlays())
        l.viewKind = kViewCinematic;
    else if (l.actionKey == kActionIce)
        l.viewKind = kViewIce;
}

} // namespace

void UpdateAudioListeners() {
    AudioListenerCount = 0;
    QZXSound* sound = QZXSound::Get();
    AudioCameraServices& cameras = AudioService<AudioCameraServices>();
    for (int i = 0; i < 2; ++i) {
        AudioListener& l = AudioListeners[i];
        CSTATE_Base* state = sound != nullptr ? sound->GetPlayerCarState(i) : nullptr;
        l.carState = state;
        // Leaves the rest of the entry as the previous update had it; only the state pointer is
        // already replaced. The class check must come before the cast below.
        if (state == nullptr || !state->GetClassRecord()->DerivesFrom(&QZXCar::kClassRecord)) continue;
        const QZXCar& car = *static_cast<const QZXCar*>(state);
        AudioCamera camera;
        if (const QZX_CarState* record = car.mCar) {
            // Counted before the camera is asked for, so a car whose view has no camera still
            // counts as a listener; its positions then stay those of an earlier update and
            // hasCamera reads false.
            ++AudioListenerCount;
            // In layout mode 1 both players read view 1; otherwise player 0 reads view 1 and
            // player 1 view 2.
            const int view = cameras.ViewLayoutMode() == 1 ? 1 : i + 1;
            l.hasCamera = false;
            if (!cameras.GetCamera(view, camera)) continue;
            TakeCamera(l, camera);
            l.carPosition = record->Position();
            l.carXY[0] = l.carPosition.x;
            l.carXY[1] = l.carPosition.y;
            l.carVelocity = record->velocity;
            l.carForward = record->Forward();
            Heading(l.carForward.x, l.carForward.y, l.carHeading);
            l.carSpeed = std::sqrt(l.carVelocity.x * l.carVelocity.x + l.carVelocity.y * l.carVelocity.y +
                                   l.carVelocity.z * l.carVelocity.z);
            l.carMinusCamera[0] = l.carPosition.x - l.cameraPosition.x;
            l.carMinusCamera[1] = l.carPosition.y - l.cameraPosition.y;
            UpdateViewKind(l, car);
        } else {
            if (!cameras.GetCamera(1, camera)) continue;
            // Without a car the first view's camera stands for listener 0.
            AudioListener& first = AudioListeners[0];
            TakeCamera(first, camera);
            // Car and camera share one point here, so the offset between them is zero and a
            // distance comes out the same by either position.
            first.carPosition = first.cameraPosition;
            first.carXY[0] = first.carPosition.x;
            first.carXY[1] = first.carPosition.y;
            first.carMinusCamera[0] = first.carMinusCamera[1] = 0.0f;
            // Must follow TakeCamera, which has just stored the camera's real velocity; without a
            // car the listener counts as standing still.
            first.carVelocity = first.cameraVelocity = Vector3{};
            first.carHeading[0] = 1.0f;
            first.carHeading[1] = 0.0f;
            first.carSpeed = 0.0f;
            first.previousViewKind = first.viewKind;
            if (CinematicPlays())
                l.viewKind = kViewCinematic;
            else if (l.storedActionKey == kActionIce)
                l.viewKind = kViewIce;
        }
    }
}

void SetAudioCameraAction(uint32_t actionKey, uint32_t actionData, int view) {
    // Views are numbered from 1 and the block from 0, so this check also keeps the index below
    // within the two entries.
    if (view != 1 && view != 2) return;
    AudioListener& l = AudioListeners[view - 1];
    l.actionKey = actionKey;
    l.actionData = actionData;
}

QZX_CarState* FindNearestListenerCar(const Vector3& p, bool useCameraPositions, int* index) {
    auto recordOf = [](int i) -> QZX_CarState* {
        CSTATE_Base* s = AudioListeners[i].carState;
        if (s == nullptr || !s->GetClassRecord()->DerivesFrom(&QZXCar::kClassRecord)) return nullptr;
        return static_cast<QZXCar*>(s)->mCar;
    };
    // Leaves the caller's index unwritten, so it means something only when the count is not zero.
    if (AudioListenerCount == 0) return nullptr;
    int chosen = 0;
    if (AudioListenerCount > 1) {
        // Squared distances are enough to compare. With p at the origin and listeners at (3, 4, 0)
        // and (0, 0, 6) the values are 25 and 36, and listener 0 is chosen.
        auto distance = [&](int i) {
            const Vector3& at =
                useCameraPositions ? AudioListeners[i].cameraPosition : AudioListeners[i].carPosition;
            const float dx = at.x - p.x, dy = at.y - p.y, dz = at.z - p.z;
            return dx * dx + dy * dy + dz * dz;
        };
        chosen = distance(1) < distance(0) ? 1 : 0;
    }
    if (index != nullptr) *index = chosen;
    return recordOf(chosen);
}

void ResetAudioListeners() {
    AudioListenerCount = 0;
    AudioListeners[0] = AudioListener{};
    AudioListeners[1] = AudioListener{};
}
