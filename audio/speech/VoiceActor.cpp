/*
 * Keeps the position, speed and distance of a speaker that follows a simulation object. The object
 * is looked up again from its handle on each update, so no pointer to it outlives a call.
 */
#include "audio/speech/VoiceActor.h"

#include "audio/speech/SpeechRequests.h"
#include "game/sim/Simable.h"
#include "physics/dynamics/RigidBody.h"

#include <cmath>
#include <cstring>

namespace Speech {

VoiceActor::~VoiceActor() {
    ForgetSpeaker(this);
}

void VoiceActor::SetPosition(const float p[3]) {
    std::memcpy(mPosition, p, sizeof mPosition);
}

void VoiceActor::GetPosition(float out[3]) const {
    std::memcpy(out, mPosition, sizeof mPosition);
}

void VoiceActor::Update() {
    ISimable* simable =
        mOwner != 0 ? ISimable::FindInstance(reinterpret_cast<HSIMABLE>(uintptr_t(mOwner))) : nullptr;
    const IRigidBody* body = simable != nullptr ? simable->GetRigidBody() : nullptr;
    // A lost object clears the handle too, and this check comes before the tracking test, so it
    // happens even while tracking is off.
    if (body == nullptr) {
        mTracking = 0;
        mOwner = 0;
        return;
    }
    const SpeechWorld& world = TheSpeechWorld();
    if (!world.soundAI || mTracking == 0) return;
    const Vector3& p = body->GetPosition();
    mPosition[0] = p.x;
    mPosition[1] = p.y;
    mPosition[2] = p.z;
    mSpeed = body->GetSpeed() * 2.23699f;
    const float dx = p.x - world.listener[0], dy = p.y - world.listener[1], dz = p.z - world.listener[2];
    mDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool VoiceActor::Reset() {
    std::memset(mPosition, 0, sizeof mPosition);
    // Gain becomes 0 here although a new actor starts at 1.
    mSpeed = mDistance = mGain = 0.0f;
    mState = mTracking = mMarker = 0;
    return false;
}

} // namespace Speech
