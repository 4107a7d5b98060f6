#pragma once
// The stream tables as the voice layer sees them: each stream channel's
// pitch scale and voice handle, and each stream queue's voice handle. The
// stream channels and queues fill them as they open and start voices.
#include <cstdint>

constexpr int kTamselStreamSlots = 32;

struct TamselStreamEntry {
    uint16_t pitchScale; // 4.12, 4096 = unity
    int32_t voiceHandle; // -1 while no voices run
};

// The channel's entry, or null outside the table or when it is empty.
TamselStreamEntry* TamselStreamChannelAt(int channel);
// Makes an entry live (entry non-null) or empty (null); false outside the
// table.
bool TamselSetStreamChannel(int channel, TamselStreamEntry* entry);

// The voice handle of stream queue `index` (-1 when it has none or the
// index is outside the table).
int32_t TamselStreamQueueHandle(int index);
bool TamselSetStreamQueueHandle(int index, int32_t handle);
// Empties both tables.
void TamselClearStreamTables();
