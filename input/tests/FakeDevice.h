/*
 * Lets tests play a device by hand: they fill `next`, and Poll shifts the current values into the
 * previous ones before taking `next` over. The input system creates the object, so tests reach it
 * through Last().
 */
#pragma once
// A small input device with five named channels whose values tests set
// directly. Registered under "KeyboardDevice", so the input system creates it
// at port 1 after the game device.
#include "input/InputDevice.h"

namespace InputTest {

class FakeDevice : public InputDevice {
public:
    static constexpr int kChannels = 5;
    static constexpr const char* kNames[kChannels] = {"A", "B", "C", "PEDAL", "TRIGGER"};
    enum { A, B, C, PEDAL, TRIGGER };

    explicit FakeDevice(int port) : InputDevice(port) {
        // The base class and the channels point at arrays inside this object, so a copy would
        // still refer to the original's values.
        mChannels = mStorage;
        mPrevious = mPreviousValues;
        mCurrent = mCurrentValues;
        for (int i = 0; i < kChannels; ++i)
            mStorage[i] =
                InputChannel{1, UCrc32(kNames[i]).GetValue(), &mPreviousValues[i], &mCurrentValues[i]};
        sLast = this;
    }
    ~FakeDevice() override {
        // An older device that dies must not clear the pointer to a newer one.
        if (sLast == this) sLast = nullptr;
    }
    bool IsConnected() const override { return connected; }
    void Init() override {}
    void Poll() override {
        for (int i = 0; i < kChannels; ++i) {
            // Saved before it is overwritten, since a change shows only as a difference between
            // the two.
            mPreviousValues[i] = mCurrentValues[i];
            mCurrentValues[i] = next[i];
        }
    }
    int GetChannelCount() const override { return kChannels; }
    bool IsListedModel() const override { return false; }
    void NotifyFirst() override {}
    void NotifySecond() override {}
    uint32_t GetCapabilities() const override { return capabilities; }

    static FakeDevice* Last() { return sLast; }

    float next[kChannels] = {};
    bool connected = true;
    uint32_t capabilities = 0;

private:
    InputChannel mStorage[kChannels];
    float mPreviousValues[kChannels] = {};
    float mCurrentValues[kChannels] = {};
    static inline FakeDevice* sLast = nullptr;
};

} // namespace InputTest
