/*
 * Channel operations shared by input devices, working through each channel's value pointers, so a
 * device reporting no channels is never dereferenced.
 */
#include "input/InputDevice.h"

#include <cmath>

// With the default dead zone of 0.03, a move from 0.50 to 0.52 is ignored and one to 0.54 counts.
bool InputDevice::HasActivity() const {
    const float deadZone = GetDeadZone();
    for (int i = 0; i < GetChannelCount(); ++i)
        if (std::fabs(*mChannels[i].current - *mChannels[i].previous) > deadZone) return true;
    return false;
}

bool InputDevice::HasNonZeroChannel() const {
    for (int i = 0; i < GetChannelCount(); ++i)
        if (*mChannels[i].current != 0.0f) return true;
    return false;
}

float* InputDevice::SnapshotChannels() const {
    const int n = GetChannelCount();
    // At least one element is allocated, so the caller always has an array to free.
    float* copy = new float[n > 0 ? n : 1];
    for (int i = 0; i < n; ++i)
        copy[i] = *mChannels[i].current;
    return copy;
}

// The array must hold a value for every channel; previous values stay untouched.
void InputDevice::RestoreChannels(const float* values) {
    if (values == nullptr) return;
    for (int i = 0; i < GetChannelCount(); ++i)
        *mChannels[i].current = values[i];
}

int InputDevice::FindChannel(uint32_t key) const {
    for (int i = 0; i < GetChannelCount(); ++i)
        if (mChannels[i].nameKey == key) return i;
    return -1;
}

void InputDevice::ZeroChannels() {
    for (int i = 0; i < GetChannelCount(); ++i)
        *mChannels[i].current = 0.0f;
}
