#pragma once
// The vehicle sub-layer (ids 2000-2038): a local player's car as the HUD
// reads it (speed, engine, boost, gear, shift light, indicators), asked of
// the player's live vehicle through its interfaces, and a few garage
// questions about the player car database. It holds no state; an id whose
// interface is missing is not handled and the caller keeps its default,
// except the ids that always write.
#include "attrib/Key.h"
#include "frontend/dal/DALInterface.h"
#include "game/flow/Pause.h"

#include <cstdint>

class DALVehicle : public DALInterface {
public:
    static constexpr int kSubLayerIndex = 2;
    // The race attribute (a boolean of the race collection) that lets the
    // cars of a race use their nitrous; id 2030 reads it.
    static constexpr uint32_t kNitrousRaceAttribute = Attrib::StringToKey("NitrousAllowed");

    bool GetFloat(DALDataId id, float* out, int a, int b, int c) override;
    bool GetInt(DALDataId id, int* out, int a, int b, int c) override;
    bool GetString(DALDataId id, char* buffer, int size, int a, int b, int c) override;
};

// Camera views 0-8 of the first player's car: the availability byte of the
// view's record in the car's camera set (class 0xA5B543B7); view 4 is never
// available, nor view 1 in a two-player race.
bool IsCameraViewAvailable(int view);
// Forgets the camera set found last (tests, and a new vehicle data set).
void ResetCameraSetLookup();
// Clamp a view number to the driving views: 0, 1, 2 and 4 are kept, any
// other becomes 3; the drive form keeps 0, 1, 3 and 4 and turns any other
// into 2.
int NormalizeCameraView(int view);
int NormalizeCameraViewForDrive(int view);

// Whether a player may pause as far as the cars go: outside a race code
// (event id 3013 not answered) always; otherwise when the car of player 0
// or player 1 can be driven (id 2022).
bool DALAnyPlayerCarDrivable();

// The pause tests this layer answers: a local player must exist (the HUD's
// own tests join it), and a car must be drivable. The front end adds its
// package and state tests on top.
class DALPauseChecks : public NullPauseChecks {
public:
    bool HudAllowsPause() override;
    bool APlayerCanDrive() override { return DALAnyPlayerCarDrivable(); }
};
