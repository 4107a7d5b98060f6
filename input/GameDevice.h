#pragma once
// The PC's one input device: keyboard, mouse buttons and wheel and up to
// eight game controllers at once, as 68 channels, one per row of the binding
// table. Each channel's value is the largest of the physical inputs bound to
// its row.
#include "input/InputDevice.h"
#include "input/SteeringWheel.h"

#include <atomic>
#include <cstdint>

class GameDevice : public InputDevice, public IFeedback {
public:
    static constexpr int kChannelStorage = 256;

    explicit GameDevice(int port);
    ~GameDevice() override;

    bool IsConnected() const override { return true; }
    bool HasSteeringWheel() const override;
    void Init() override;
    void Poll() override;
    int GetChannelCount() const override { return mChannelCount; }
    bool IsListedModel() const override;
    void NotifyFirst() override {}
    void NotifySecond() override {}
    IFeedback* GetFeedback() override { return this; }
    SteeringWheelDevice* GetSteeringWheel() override { return mWheel; }
    virtual void Notify(int) {}

    // ---- IFeedback
    void ResetFeedback() override;
    int GetWheelModel() const override;

    bool GetPauseLatch() const { return mPauseLatch; }

    // Live instances; the first builds the binding table, the last frees it.
    static int LiveCount();

    // Mouse state for the render thread's sampling (relaxed reads).
    static bool IsMouseButtonHeld(int button);
    static bool WasMouseButtonPressed(int button);
    static bool WasMouseButtonReleased(int button);
    static float GetMouseWheelDelta();

    static bool IsListedModelKey(uint32_t key);

private:
    void ClearMouse();

    InputChannel mChannelStorage[kChannelStorage] = {};
    float mPreviousStorage[kChannelStorage] = {};
    float mCurrentStorage[kChannelStorage] = {};
    int mChannelCount = 0;
    bool mPauseLatch = true;
    SteeringWheelDevice* mWheel = nullptr;

    static int sLiveCount;
};
