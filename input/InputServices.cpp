/*
 * Looks up localised text through the installed service and terminates the buffer before and
 * after.
 */
#include "input/InputServices.h"

bool GetLocalizedText(uint32_t key, char* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) return false;
    buffer[0] = '\0';
    const bool ok = LocalizedTextsService::Get().Text(key, buffer, capacity);
    buffer[capacity - 1] = '\0';
    return ok;
}
