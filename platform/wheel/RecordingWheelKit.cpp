/*
 * Replaces real wheels with a log and a few preset answers. Play, stop and restore calls append a
 * Call through Log and have no other effect, while the queries answer from flags set by the test.
 * IsConnected and ConstantForceBlocked answer without logging, so polling them does not change the
 * counts.
 */
#include "platform/wheel/RecordingWheelKit.h"

namespace platform::wheel {

void RecordingWheelKit::SetConnected(int channel, bool connected) {
    // Channels other than 0 and 1 are ignored, which keeps the write inside the two-element array.
    if (ValidChannel(channel)) connected_[channel] = connected;
}

void RecordingWheelKit::SetConstantForceBlocked(int channel, bool blocked) {
    if (ValidChannel(channel)) blocked_[channel] = blocked;
}

int RecordingWheelKit::Count(const std::string& op) const {
    int n = 0;
    for (const Call& c : calls_)
        if (c.op == op) ++n;
    return n;
}

void RecordingWheelKit::Log(const char* op, int channel, int a, int b, int c, int d) {
    // Arguments keep the order of the logged call, and unused places hold 0. A PlayDamper(1, 3000)
    // is stored as channel 1 with {3000, 0, 0, 0}.
    calls_.push_back(Call{op, channel, {a, b, c, d}});
}

bool RecordingWheelKit::Create(void* window) {
    Log("Create", -1);
    // The window is kept even when the preset result is a failure, and a failing call after a
    // successful one clears created_ again.
    window_ = window;
    created_ = createOk_;
    return createOk_;
}

void RecordingWheelKit::Update() {
    Log("Update", -1);
}

bool RecordingWheelKit::IsConnected(int channel) {
    // A wheel marked as connected stays hidden until Create has succeeded.
    return created_ && ValidChannel(channel) && connected_[channel];
}

bool RecordingWheelKit::QueryMode(int channel, int mode) {
    Log("QueryMode", channel, mode);
    // One answer serves all channels and modes; the mode asked for is found in args[0].
    return modeAnswer_;
}

bool RecordingWheelKit::ConstantForceBlocked(int channel) {
    // Unlike the connection, this does not depend on Create; a channel out of range counts as not
    // blocked.
    return ValidChannel(channel) && blocked_[channel];
}

void RecordingWheelKit::PlaySpring(int channel, int offset, int saturation, int coefficient) {
    Log("PlaySpring", channel, offset, saturation, coefficient);
}
void RecordingWheelKit::StopSpring(int channel) {
    Log("StopSpring", channel);
}
void RecordingWheelKit::PlayConstantForce(int channel, int magnitude, int angleDegrees) {
    Log("PlayConstantForce", channel, magnitude, angleDegrees);
}
void RecordingWheelKit::PlayDamper(int channel, int coefficient) {
    Log("PlayDamper", channel, coefficient);
}
void RecordingWheelKit::PlaySurfaceEffect(int channel, int waveType, int magnitude, int period,
                                          int duration) {
    Log("PlaySurfaceEffect", channel, waveType, magnitude, period, duration);
}
void RecordingWheelKit::StopConstantForce(int channel) {
    Log("StopConstantForce", channel);
}
void RecordingWheelKit::StopSurfaceEffect(int channel) {
    Log("StopSurfaceEffect", channel);
}
void RecordingWheelKit::StopDamper(int channel) {
    Log("StopDamper", channel);
}
void RecordingWheelKit::RestoreFirst(int channel) {
    Log("RestoreFirst", channel);
}
void RecordingWheelKit::RestoreSecond(int channel) {
    Log("RestoreSecond", channel);
}

} // namespace platform::wheel
