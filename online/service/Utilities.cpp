/*
 * Copies texts into fixed buffers through one shared helper and logs when a text did not fit. The
 * two public functions differ only in what they log.
 */
#include "online/service/Utilities.h"

#include "online/service/Debug.h"

#include <cstring>

namespace Utilities {

namespace {

// Copies and returns the source's length.
int32_t Copy(char* destination, int32_t size, const char* source) {
    // Callers guarantee a size of at least 1. With size 8 and a source of 10 characters, 7 are
    // copied, the zero goes to index 7 and 10 is returned, which tells the caller that the text
    // was cut.
    if (source == nullptr) source = "";
    const int32_t length = int32_t(std::strlen(source));
    const int32_t n = length < size - 1 ? length : size - 1;
    std::memcpy(destination, source, size_t(n));
    destination[n] = 0;
    return length;
}

} // namespace

void StringCopy(char* destination, int32_t size, const char* source) {
    if (destination == nullptr || size <= 0) return;
    const int32_t length = Copy(destination, size, source);
    // A length equal to size is a cut too, as the zero needs a byte. A null source has length 0
    // and never gets here.
    if (length >= size) {
        if (Zorv::Debug* debug = Zorv::Debug::Get())
            debug->Printf(
                1024,
                "Utilities::StringCopy Warning: string truncated!  Tried to copy \"%s\" (length: %d) into "
                "buffer sized %d.  \"%s\" is copied...\n\n",
                source, length, size, destination);
    }
}

void StringCopySecret(char* destination, int32_t size, const char* source) {
    if (destination == nullptr || size <= 0) return;
    const int32_t length = Copy(destination, size, source);
    if (length >= size) {
        if (Zorv::Debug* debug = Zorv::Debug::Get())
            debug->Printf(
                0,
                "Utilities::StringCopy Warning: secret truncated!  Tried to copy %d characters into buffer "
                "sized %d.  %d are copied...\n\n",
                length, size, size - 1);
    }
}

} // namespace Utilities
