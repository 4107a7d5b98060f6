#include "camera/writers/CameraSettingsWriter.h"

#include "attrib/Key.h"
#include "attrib/Types.h"
#include "camera/CameraSettings.h"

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
}

} // namespace CameraWriters
