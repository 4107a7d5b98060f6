#pragma once
// What the steering wheel's forces are made from: the strength option, the
// scale from a 0..255 force to the kit's device units, and the local
// player's car as the input library sees it (through a service the program
// installs over the player's vehicle and the race status; its null form
// answers "no vehicle", which holds the wheel in its idle spring).
#include "core/Service.h"

#include <cstdint>

// The force-feedback strength option (1 at start; the options set it).
void SetForceFeedbackStrength(float strength);
float GetForceFeedbackStrength();
// x (0..255) in the kit's device units, scaled by the strength option.
float ForceScale(float x);

// The ground under one front wheel, as its vibration reads it.
struct WheelSurfaceFeel {
    bool present = false;   // a surface record is under the wheel
    float threshold = 0;    // the surface speed above which it vibrates
    int32_t effectKind = 0; // 1 or 2 pick the wave; anything else wave 0
    float scale = 0;        // surface speed -> vibration amount
    uint8_t base = 0;       // the vibration's least magnitude (0..255)
    uint16_t period = 0;    // its period
};

// One frame of the car under the local player.
struct WheelFeedbackFrame {
    bool raceActive = false;  // the live race has a racer racing
    bool inputPaused = false; // the game's state pauses input
    float speed = 0;          // signed forward speed, m/s
    bool frontContact[2] = {};
    // The chassis's steering feel.
    bool springMode = false;
    float side = 0, amount = 0, range = 0;
    float frontForce[2] = {};    // per front wheel
    WheelSurfaceFeel surface[2]; // under each front wheel
    float surfaceSpeed[2] = {};
    float rearSkid[2] = {}; // wheels 3 and 2
    bool hasEngine = false;
    bool engineBuzz = false; // both of the engine's buzz conditions hold
    float engineSpeed = 0, engineSpeedLimit = 0;
    int raceMode = 0; // 1: drag
    bool staged = false;
};

class WheelFeedbackSource {
public:
    virtual ~WheelFeedbackSource() = default;
    // Fills the frame; false when there is no car to feel (no game object,
    // no player's vehicle, chassis or steering feel).
    virtual bool Read(WheelFeedbackFrame& frame) = 0;
    // The game's time in seconds.
    virtual float GetTime() = 0;
    // The input port of the local player whose car it reads; -1 for none.
    virtual int GetPlayerPort() = 0;
};
class NullWheelFeedbackSource final : public WheelFeedbackSource {
public:
    bool Read(WheelFeedbackFrame&) override { return false; }
    float GetTime() override { return 0.0f; }
    int GetPlayerPort() override { return -1; }
};

// The frame's forces: the local player's device's wheel, when it has one.
void UpdatePlayerWheelForces();
using WheelFeedbackService = Service<WheelFeedbackSource, NullWheelFeedbackSource>;
