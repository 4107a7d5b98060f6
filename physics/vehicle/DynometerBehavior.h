#pragma once
// Dynometer, the DYNOMETER behaviour of a player's car: it holds the car on
// the rollers where the behaviour was made (the centre of mass kept at the
// same x and z, no yaw), takes the player's input device away and runs the
// rolling-road programme (DynoProgramme) over the car's own controls, engine
// and gearbox. The programme runs only while the car has a player and all six
// of the interfaces it drives are present. On destruction it posts the last
// results, gives the player the input device back and puts the car back on
// its start position.
#include "core/Hash.h"
#include "core/Vector.h"
#include "physics/vehicle/Dynometer.h"
#include "vehicle/behavior/Behavior.h"

#include <cstdint>

class IChassis;
class ICollisionBody;
class IEngine;
class IInput;
class IInputPlayer;
class IRigidBody;
class ITransmission;

class Dynometer : public VehicleBehavior, private Physics::IDynoCar {
public:
    // Array attributes (floats) of the car's vehicle collection: the engine
    // speed at which the programme launches the car, and the speed (mph)
    // its top-speed run is put at under the quick top-speed test. Absent
    // or unusable values read 0: the car launches at once and the quick
    // top-speed rule stays off.
    static constexpr uint32_t kLaunchRpmKey = Attrib::StringToKey("DYNO_LAUNCH_RPM");
    static constexpr uint32_t kTopSpeedRatingKey = Attrib::StringToKey("DYNO_TOP_SPEED_RATING");

    static Behavior* Create(const BehaviorParams& params);
    explicit Dynometer(const BehaviorParams& params);
    ~Dynometer() override;

    // ---- Behavior
    void Reset() override { mProgramme.Reset(); }
    void OnBehaviorChange(const UCrc32& mechanic) override;
    void OnTaskSimulate(float dt) override;

    const Physics::DynoProgramme& GetProgramme() const { return mProgramme; }
    // World x and z of the centre of mass when the behaviour was made (y 0).
    const Vector3& GetAnchor() const { return mAnchor; }
    // The player's hold on the car, set while the engine is brought up to
    // the launch speed.
    bool IsHolding() const { return mHold; }
    bool IsPlayerInputDisabled() const { return mInputDisabled; }
    bool HasInterfaces() const;

private:
    void FindInterfaces();
    void DisablePlayerInput();
    void HoldOnRollers();

    // ---- IDynoCar
    float GetSpeed() const override;
    void SetSpeed(float speed) override;
    float GetRPM() const override;
    int GetGear() const override;
    void Shift(int gear) override;
    void SetGas(float value) override;
    void SetBrake(float value) override;
    void ClearSteeringAndHandbrake() override;
    void ResetInput() override;
    void SetHold(bool on) override { mHold = on; }
    void PlaceAtStart() override;
    void Stop() override;
    float GetLaunchRPM() const override;
    float GetTopSpeedRating() const override;

    Physics::DynoProgramme mProgramme;
    IInput* mInput = nullptr;
    IInputPlayer* mInputPlayer = nullptr;
    IRigidBody* mRigidBody = nullptr;
    ICollisionBody* mCollisionBody = nullptr;
    IEngine* mEngine = nullptr;
    ITransmission* mTransmission = nullptr;
    IChassis* mChassis = nullptr;
    Vector3 mAnchor{};
    Vector3 mStartPosition{};
    Vector3 mStartForward{0.0f, 0.0f, 1.0f};
    Vector3 mStartRight{1.0f, 0.0f, 0.0f};
    bool mHold = false;
    bool mInputDisabled = false;
};
