#pragma once
// The control of a car while an in-game cinematic drives it: the cinematic
// hands the car its transform every frame, spins and locks its wheels,
// steers it, limits its tilt, pins it, and asks for the pitch, roll and
// shake the drawn car shows.
#include "core/Matrix.h"
#include "core/UCOM.h"

class INISCarControl : public UCOM::IUnknown {
public:
    static const char* IdName() { return "INISCarControl"; }
    explicit INISCarControl(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<INISCarControl>()) {}

    // Animation modes: physical, pinned to the transform, re-placed on the
    // next transform.
    enum Mode : int { kPhysical = 0, kFullyAnimated = 1, kReplace = 2 };

    virtual float GetBurnout() const = 0;
    virtual void SetBurnout(float spin) = 0; // m/s
    virtual void SetBrakeLock(bool front, bool rear) = 0;
    virtual void SetMaxTilt(float degrees) = 0;
    virtual void SetSteering(float turns, float weight) = 0;
    // The car's transform this frame (rows right, up, forward, position);
    // `replace` places it anew. False when it could not be placed.
    virtual bool SetTransform(const Matrix4& matrix, bool replace, float dt) = 0;
    virtual void ResetControl() = 0;
    virtual void SetAnimationMode(int mode) = 0;
    virtual bool IsFullyAnimated() const = 0;
    // Pitch and roll by a height over a duration; a shake of a height, a
    // period and a ramp time over a duration.
    virtual void StartPitch(float height, float duration) = 0;
    virtual void StartRoll(float height, float duration) = 0;
    virtual void StartShake(float height, float period, float ramp, float duration) = 0;
    // The values in half-turns.
    virtual float GetPitch() const = 0;
    virtual float GetRoll() const = 0;
    virtual float GetShake() const = 0;

    // The three values the drawn car follows: pitch, roll and shake.
    void GetControlValues(float out[3]) const {
        out[0] = GetPitch();
        out[1] = GetRoll();
        out[2] = GetShake();
    }

protected:
    ~INISCarControl() override = default;
};

// The engine side of a car a cinematic drives; reset with its controls.
class INISCarEngine : public UCOM::IUnknown {
public:
    static const char* IdName() { return "INISCarEngine"; }
    explicit INISCarEngine(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<INISCarEngine>()) {}

    virtual void ResetControl() = 0;

protected:
    ~INISCarEngine() override = default;
};
