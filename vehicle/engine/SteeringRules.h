#pragma once
// Rules of the players' steering models (degrees unless stated): the angle
// of a wheel-like controller, the rate limit of a digital steer, the lock
// reduction after a hard hit and the low-speed lock blend.

enum class SteeringKind { Racing, Drag, SpeedChallenge };

// Wheel-like controller (control kind 3). `response` is the response curve
// at |input| (read by the speed challenge only).
float WheelLikeSteerAngle(SteeringKind kind, float input, float speed, float response);

// Steering rate of a digital steer, limited to 15..250 degrees per second.
float ClampSteeringRate(float rate);

// A hit whose speed change passes 10 m/s holds the lock down, up to 1 at 40.
float RaiseImpactHold(float hold, float speedChange);
// Lock scale while the hold decays (1 outside 0 < hold < 1).
float ImpactLockScale(float hold, float forwardSpeed);

// 45 degrees at a standstill blended to the model's maximum from 8 to 11 m/s.
float BaseMaxAngle(float speed, float modelMaximum);
