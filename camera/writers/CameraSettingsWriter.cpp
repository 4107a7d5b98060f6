#include "camera/writers/CameraSettingsWriter.h"

#include "camera/TracksideCameraMovers.h"

#include "attrib/Key.h"
#include "attrib/Types.h"
#include "camera/CameraSettings.h"
#include "camera/DCBehaviors.h"

#include <string>

namespace CameraWriters {

namespace CS = CameraSettingsData;

namespace {

// The render class's layout holds point of view 1's reference first.
constexpr uint32_t kCarRenderLayoutSize = 12;

CS::CameraTerm Flat(float value) {
    return CS::CameraTerm{0, 0.0f, {value, value}, 200.0f, {value, value}};
}

CS::CameraRange FlatRange(float value) {
    return CS::CameraRange{0.0f, value, 200.0f, value};
}

void SetTerm(Attrib::VaultWriter& w, uint32_t collection, uint32_t key, float value) {
    const CS::CameraTerm term = Flat(value);
    w.SetArray(CS::kCameraSettingsClass, collection, key, sizeof term, 1, &term);
}

void SetRange(Attrib::VaultWriter& w, uint32_t collection, uint32_t key, float value) {
    const CS::CameraRange range = FlatRange(value);
    w.SetArray(CS::kCameraSettingsClass, collection, key, sizeof range, 1, &range);
}

// A stored curve without points: its value is the middle of its output
// range everywhere, and its length the end of its input range.
struct FlatCurve {
    float xMin, xMax, yMin, yMax;
    uint32_t pointers[6]; // X, count, Y, count, Y2, count: none
    uint32_t owned;
};
static_assert(sizeof(FlatCurve) == 44);

FlatCurve Flat(float length, float value) {
    return FlatCurve{0.0f, length, value, value, {}, 0};
}

// The vibration controller's class.
constexpr uint32_t kVibrationClass = 0xE3C144F9u;

} // namespace

void SetPovValues(Attrib::VaultWriter& w, uint32_t c, const PovFigures& f) {
    const uint32_t S = CS::kCameraSettingsClass;
    w.SetLayout(S, c, CS::kUpDuration, f.upDuration);
    w.SetLayout(S, c, CS::kSnapOnSelect, uint8_t(f.snapOnSelect));
    w.SetLayout(S, c, CS::kEyeDuration, f.eyeDuration);
    w.SetLayout(S, c, CS::kTargetDuration, f.targetDuration);
    w.SetLayout(S, c, CS::kSideOffset, f.sideOffset);
    w.SetLayout(S, c, CS::kHoodView, uint8_t(f.hood));
    w.SetLayout(S, c, CS::kBumperView, uint8_t(f.bumper));
    w.SetLayout(S, c, CS::kFovDuration, f.fovDuration);
    SetTerm(w, c, CS::kFov, f.fov);
    SetTerm(w, c, CS::kPosition, f.position);
    SetTerm(w, c, CS::kHeight, f.height);
    SetTerm(w, c, CS::kPitch, f.pitch);
    SetTerm(w, c, CS::kTilt, f.tilt);
    SetRange(w, c, CS::kDirectionDuration, f.directionDuration);
    SetRange(w, c, CS::kDirectionLock, f.directionLock);
}

void DefineCameraSettings(Attrib::VaultWriter& w) {
    const uint32_t S = CS::kCameraSettingsClass;
    const uint32_t termType = Attrib::StringToKey("CameraTerm");
    const uint32_t rangeType = Attrib::StringToKey("CameraRange");
    for (uint32_t key : {CS::kFov, CS::kPosition, CS::kHeight, CS::kPitch, CS::kTilt})
        w.Define(S, key, termType, sizeof(CS::CameraTerm), true);
    for (uint32_t key : {CS::kDirectionDuration, CS::kDirectionLock})
        w.Define(S, key, rangeType, sizeof(CS::CameraRange), true);
    w.Define(S, CS::kAimAngle, Attrib::StringToKey("QZ::Reflection::Float"), 4);
}

PovFigures SamplePov(int pov) {
    PovFigures f;
    switch (pov) {
    case 0: // bumper
        f.position = -2.2f, f.height = 0.5f, f.pitch = 0.0f, f.bumper = true, f.directionLock = 0.0f;
        break;
    case 1: // hood
        f.position = -0.6f, f.height = 1.1f, f.pitch = 1.0f, f.hood = true, f.directionLock = 0.0f;
        break;
    case 3:
        f.position = 8.0f, f.height = 2.2f, f.pitch = 4.0f;
        break;
    case 4:
        f.position = 11.0f, f.height = 3.0f, f.pitch = 6.0f;
        break;
    case 5: // staged at the start line: close and low
        f.position = 4.5f, f.height = 1.2f, f.snapOnSelect = true;
        break;
    case 6: // paused
        f.position = 7.0f, f.height = 2.0f, f.snapOnSelect = true;
        break;
    case 7: // slot-car races
        f.position = 9.0f, f.height = 4.0f, f.pitch = 12.0f;
        break;
    case 8:
        break;
    default: // 2: the near chase camera
        break;
    }
    return f;
}

uint32_t PovCollectionKey(int pov) {
    return Attrib::StringToKey(("camera_pov" + std::to_string(pov)).c_str());
}

void WriteCameraSettings(Attrib::VaultWriter& w, const PovFigures (&povs)[9]) {
    const uint32_t S = CS::kCameraSettingsClass, R = CS::kCarRenderClass;
    const uint32_t refType = Attrib::RefSpecTypeKey();
    w.AddClass(S, CS::kLayoutSize);
    DefineCameraSettings(w);
    const uint32_t defaultKey = Attrib::StringToKey("default");
    w.AddClass(R, kCarRenderLayoutSize);
    for (uint32_t key : CS::kPovReferences)
        if (key != CS::kFirstInLayout) w.Define(R, key, refType, sizeof(Attrib::RefSpec));
    w.Define(R, CS::kPovReferencesAlt[5], refType, sizeof(Attrib::RefSpec));
    w.AddCollection(R, defaultKey);

    // "default" serves a point of view whose reference names nothing: the
    // near chase camera.
    w.AddCollection(S, defaultKey);
    SetPovValues(w, defaultKey, povs[2]);
    for (int pov = 0; pov < CS::kNumPointsOfView; ++pov) {
        const uint32_t c = PovCollectionKey(pov);
        w.AddCollection(S, c);
        SetPovValues(w, c, povs[pov]);
        const Attrib::RefSpec ref(S, c);
        if (CS::kPovReferences[pov] == CS::kFirstInLayout)
            w.SetLayout(R, defaultKey, 0, ref);
        else
            w.Set(R, defaultKey, CS::kPovReferences[pov], ref);
    }
    // The alternative staged view names the staged view's settings too.
    w.Set(R, defaultKey, CS::kPovReferencesAlt[5], Attrib::RefSpec(S, PovCollectionKey(5)));
}

void WriteSampleCameraSettings(Attrib::VaultWriter& w) {
    PovFigures povs[9];
    for (int pov = 0; pov < 9; ++pov)
        povs[pov] = SamplePov(pov);
    WriteCameraSettings(w, povs);
    WriteSampleBehaviours(w);
    WriteTracksideCameraSettings(w);
}

void WriteTracksideCameraSettings(Attrib::VaultWriter& w) {
    const uint32_t key = Attrib::StringToKey("default");
    const uint32_t sway = TrackCarSway::kClass;
    w.AddClass(sway, TrackCarSway::kLayoutSize);
    w.AddCollection(sway, key);
    w.SetLayout(sway, key, TrackCarSway::kLift, Flat(30.0f, 0.2f)); // metres above the aim
    w.SetLayout(sway, key, TrackCarSway::kSide, Flat(30.0f, 0.0f));
    const float scales[2] = {0.6f, 1.4f}, amplitudes[2] = {1.0f, 0.4f};
    for (int j = 0; j < 2; ++j) {
        w.SetLayout(sway, key, TrackCarSway::kFrequencyScales + 4 * j, scales[j]);
        w.SetLayout(sway, key, TrackCarSway::kAmplitudes + 4 * j, amplitudes[j]);
    }
    w.SetLayout(sway, key, TrackCarSway::kEnable, uint8_t(1));

    namespace RS = RaceStartSettings;
    w.AddClass(RS::kClass, RS::kLayoutSize);
    w.Define(RS::kClass, RS::kAimAngle, Attrib::StringToKey("QZ::Reflection::Float"), 4);
    w.AddCollection(RS::kClass, key);
    w.SetLayout(RS::kClass, key, RS::kTilt, 0.0f);
    w.SetLayout(RS::kClass, key, RS::kDistance, 12.0f);
    w.SetLayout(RS::kClass, key, RS::kPitch, 8.0f);
    w.SetLayout(RS::kClass, key, RS::kSide, 2.0f);
    w.SetLayout(RS::kClass, key, RS::kHeight, 3.0f);
    w.SetLayout(RS::kClass, key, RS::kFov, 60.0f);
    w.Set(RS::kClass, key, RS::kAimAngle, 0.0f);
}

void WriteSampleBehaviours(Attrib::VaultWriter& w) {
    const uint32_t key = Attrib::StringToKey("default");
    auto add = [&](uint32_t cls, uint32_t layout) {
        w.AddClass(cls, layout);
        w.AddCollection(cls, key);
    };
    add(DCNos::kClass, 28);
    w.SetLayout(DCNos::kClass, key, 4, 0.5f);   // fade-out, seconds
    w.SetLayout(DCNos::kClass, key, 8, 0.25f);  // fade-in, seconds
    w.SetLayout(DCNos::kClass, key, 12, 30.0f); // lowest speed, mph
    w.SetLayout(DCNos::kClass, key, 16, 0.6f);  // pull-back, metres
    w.SetLayout(DCNos::kClass, key, 20, 4.0f);  // wider view, degrees
    w.SetLayout(DCNos::kClass, key, 24, uint8_t(1));

    add(DCBraking::kClass, 24);
    w.SetLayout(DCBraking::kClass, key, 4, 20.0f); // lowest speed, mph
    w.SetLayout(DCBraking::kClass, key, 8, 0.15f); // drop, metres
    w.SetLayout(DCBraking::kClass, key, 12, 0.1f); // look-at lift, metres
    w.SetLayout(DCBraking::kClass, key, 16, uint8_t(1));
    w.SetLayout(DCBraking::kClass, key, 20, 8.0f); // deceleration, m/s²

    add(DCGearChange::kClass, 56);
    w.SetLayout(DCGearChange::kClass, key, 0, Flat(0.3f, 0.08f));
    w.SetLayout(DCGearChange::kClass, key, 48, 0.2f); // fade, seconds
    w.SetLayout(DCGearChange::kClass, key, 52, uint8_t(1));

    add(DCDrift::kClass, 108);   // off
    add(DCLookAhead::kClass, 0); // off: no point of view turns it on

    add(DCDodgeCars::kClass, 28);
    w.SetLayout(DCDodgeCars::kClass, key, 4, uint8_t(1));
    w.SetLayout(DCDodgeCars::kClass, key, 8, 10.0f);  // closing speed for no tilt, mph
    w.SetLayout(DCDodgeCars::kClass, key, 12, 60.0f); // for the full tilt, mph
    w.SetLayout(DCDodgeCars::kClass, key, 16, 4.0f);  // nearest car, metres
    w.SetLayout(DCDodgeCars::kClass, key, 20, 30.0f); // farthest car, metres
    w.SetLayout(DCDodgeCars::kClass, key, 24, 8.0f);  // fall-off distance, metres

    add(DCImpact::kClass, 104);
    w.SetLayout(DCImpact::kClass, key, 0, Flat(0.5f, 0.3f));   // side knocks push the eye
    w.SetLayout(DCImpact::kClass, key, 44, Flat(0.4f, -0.2f)); // landings drop it
    w.SetLayout(DCImpact::kClass, key, 92, 10.0f);             // lowest speed, mph
    w.SetLayout(DCImpact::kClass, key, 96, uint8_t(1));
    w.SetLayout(DCImpact::kClass, key, 100, 0.2f); // weakest knock

    add(kVibrationClass, 328);
    w.SetLayout(kVibrationClass, key, 0, Flat(200.0f, 0.5f));   // road amplitude
    w.SetLayout(kVibrationClass, key, 44, Flat(200.0f, 1.0f));  // road frequency
    w.SetLayout(kVibrationClass, key, 88, Flat(200.0f, 0.3f));  // engine amplitude
    w.SetLayout(kVibrationClass, key, 132, Flat(200.0f, 1.0f)); // engine frequency
    w.SetLayout(kVibrationClass, key, 176, Flat(200.0f, 0.0f)); // wind amplitude
    w.SetLayout(kVibrationClass, key, 220, Flat(200.0f, 0.0f)); // wind frequency
    const uint16_t gearKicks[4] = {2, 2, 4, 0};                 // allocated, count, element size, flags
    const float kicks[2] = {0.2f, 0.1f};
    w.SetLayout(kVibrationClass, key, 268, gearKicks);
    w.SetLayout(kVibrationClass, key, 276, kicks);
    w.SetLayout(kVibrationClass, key, 284, 1.0f); // overall strength
    w.SetLayout(kVibrationClass, key, 288, 0.2f); // near the rev limit: added amplitude
    w.SetLayout(kVibrationClass, key, 292, 1.5f); // and frequency factor
    w.SetLayout(kVibrationClass, key, 296, 0.6f); // nitrous amplitude
    w.SetLayout(kVibrationClass, key, 300, 2.0f); // and frequency
    w.SetLayout(kVibrationClass, key, 304, uint8_t(1));
    w.SetLayout(kVibrationClass, key, 308, 1.0f); // looking factor
    w.SetLayout(kVibrationClass, key, 312, 0.5f); // braking amplitude
    w.SetLayout(kVibrationClass, key, 316, 1.5f); // and frequency
    w.SetLayout(kVibrationClass, key, 320, 0.2f); // acceleration amplitude
    w.SetLayout(kVibrationClass, key, 324, 1.5f); // and frequency
}

} // namespace CameraWriters
