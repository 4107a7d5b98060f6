/*
 * Fills caller buffers with plain or localised text; the localised form passes on its lookup
 * result, and the plain copy turns null into an empty string.
 */
#include "frontend/dal/DALServices.h"

#include "core/String.h"

bool DALCopyText(char* buffer, int size, uint32_t key) {
    return DALCopyString(buffer, size, DALTextsService::Get().GetText(key));
}

bool DALCopyString(char* buffer, int size, const char* text) {
    if (buffer == nullptr || size <= 0) return false;
    if (text == nullptr || size < 2) {
        buffer[0] = '\0';
        return true;
    }
    StrCpyTruncate(buffer, text, size);
    return true;
}
