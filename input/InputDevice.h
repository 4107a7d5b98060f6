#pragma once
// Input devices of the input system: named channels with a previous and a
// current value each, created by class name with their port number.
#include "core/Factory.h"
#include "core/Hash.h"
#include "core/UCOM.h"

#include <cstdint>

class IFeedback;
class SteeringWheelDevice;

// One channel: kind 1, the key of its name and its two values.
struct InputChannel {
    int32_t kind;
    uint32_t nameKey;
    float* previous;
    float* current;
};

class InputDevice : public UCOM::Object, public UCOM::Factory<int, InputDevice, UCrc32> {
public:
    explicit InputDevice(int port, unsigned interfaceRoom = 0) : UCOM::Object(interfaceRoom), mPort(port) {}
    virtual ~InputDevice() = default;

    virtual bool IsConnected() const { return false; }
    virtual bool HasSteeringWheel() const { return false; }
    virtual void Init() = 0;
    virtual void Poll() = 0;
    virtual int GetChannelCount() const = 0;
    virtual bool IsListedModel() const = 0;
    virtual void NotifyFirst() = 0;
    virtual void NotifySecond() = 0;
    virtual IFeedback* GetFeedback() { return nullptr; }
    virtual SteeringWheelDevice* GetSteeringWheel() { return nullptr; }
    virtual int Query(int) const { return 0; }
    virtual bool QueryFlag() const { return false; }
    virtual uint32_t GetCapabilities() const { return 0; }
    // True when some channel moved by more than the dead zone since the
    // last poll.
    virtual bool HasActivity() const;
    virtual bool HasNonZeroChannel() const;
    // A copy of every current value; the caller frees it with delete[].
    virtual float* SnapshotChannels() const;
    virtual void RestoreChannels(const float* values);
    virtual float GetDeadZone() const { return 0.03f; }

    int GetPort() const { return mPort; }
    const InputChannel* GetChannel(int i) const {
        return mChannels != nullptr && i >= 0 && i < GetChannelCount() ? &mChannels[i] : nullptr;
    }
    // The current value of channel i; 0 for a channel the device lacks.
    float GetChannelValue(int i) const {
        const InputChannel* c = GetChannel(i);
        return c != nullptr ? *c->current : 0.0f;
    }
    // The index of the first channel whose name key is `key`, -1 for none.
    int FindChannel(uint32_t key) const;
    // Sets every current value to 0.
    void ZeroChannels();

protected:
    InputChannel* mChannels = nullptr;
    float* mPrevious = nullptr;
    float* mCurrent = nullptr;
    int mPort;
};
