/*
 * Holds two fixed tables of equal size, one of channel entries and one of queue voice handles,
 * behind range-checked getters and setters. Only pointers to the entries are kept, so an entry
 * must outlive its time in the table. No lock is taken here.
 */
#include "audio/codecs/legacy/TamselStreamTables.h"

namespace {

TamselStreamEntry* gChannels[kTamselStreamSlots] = {};
// Written out because a zeroed slot would read as voice handle 0.
int32_t gQueueHandles[kTamselStreamSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                             -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

bool Inside(int index) {
    return index >= 0 && index < kTamselStreamSlots;
}

} // namespace

TamselStreamEntry* TamselStreamChannelAt(int channel) {
    return Inside(channel) ? gChannels[channel] : nullptr;
}

bool TamselSetStreamChannel(int channel, TamselStreamEntry* entry) {
    if (!Inside(channel)) return false;
    gChannels[channel] = entry;
    return true;
}

int32_t TamselStreamQueueHandle(int index) {
    return Inside(index) ? gQueueHandles[index] : -1;
}

bool TamselSetStreamQueueHandle(int index, int32_t handle) {
    if (!Inside(index)) return false;
    gQueueHandles[index] = handle;
    return true;
}

void TamselClearStreamTables() {
    for (int i = 0; i < kTamselStreamSlots; ++i) {
        gChannels[i] = nullptr;
        gQueueHandles[i] = -1;
    }
}
