/*
 * Lets a test prepare a wheel kit's answers, pass it to code that expects an ISteeringWheelKit and
 * then inspect what that code asked for. The setters only store flags, so they may be called
 * before or after Create. Calls are kept in the order they came until ClearCalls.
 */
#pragma once
// The headless steering-wheel kit: tests say which channels hold a wheel and
// read back every call with its arguments.
#include "platform/wheel/SteeringWheelKit.h"

#include <string>
#include <vector>

namespace platform::wheel {

class RecordingWheelKit : public ISteeringWheelKit {
public:
    struct Call {
        std::string op; // the operation's name, e.g. "PlaySpring"
        // Holds -1 for Create and Update, which address no channel.
        int channel;
        // Filled from the front in parameter order, without the channel; the rest are 0.
        int args[4];
    };

    // Takes effect at the next Create and leaves the present created state alone.
    void SetCreateResult(bool ok) { createOk_ = ok; }
    void SetConnected(int channel, bool connected);
    void SetModeAnswer(bool answer) { modeAnswer_ = answer; }
    void SetConstantForceBlocked(int channel, bool blocked);

    // Returns the live log, not a copy: a later logged call can move the elements, so references
    // to single entries should not be held across one.
    const std::vector<Call>& Calls() const { return calls_; }
    // Empties only the log; connections, preset answers and the created state remain.
    void ClearCalls() { calls_.clear(); }
    // How often an operation was called.
    int Count(const std::string& op) const;
    bool IsCreated() const { return created_; }
    void* Window() const { return window_; }

    bool Create(void* window) override;
    void Update() override;
    bool IsConnected(int channel) override;
    bool QueryMode(int channel, int mode) override;
    bool ConstantForceBlocked(int channel) override;
    void PlaySpring(int channel, int offset, int saturation, int coefficient) override;
    void StopSpring(int channel) override;
    void PlayConstantForce(int channel, int magnitude, int angleDegrees) override;
    void PlayDamper(int channel, int coefficient) override;
    void PlaySurfaceEffect(int channel, int waveType, int magnitude, int period, int duration) override;
    void StopConstantForce(int channel) override;
    void StopSurfaceEffect(int channel) override;
    void StopDamper(int channel) override;
    void RestoreFirst(int channel) override;
    void RestoreSecond(int channel) override;

private:
    // Guards each access to the two-element arrays below.
    static bool ValidChannel(int channel) { return channel == 0 || channel == 1; }
    void Log(const char* op, int channel, int a = 0, int b = 0, int c = 0, int d = 0);

    std::vector<Call> calls_;
    bool createOk_ = true;
    bool created_ = false;
    // Only handed back through Window, never dereferenced or freed.
    void* window_ = nullptr;
    bool connected_[2] = {};
    bool blocked_[2] = {};
    bool modeAnswer_ = false;
};

} // namespace platform::wheel
