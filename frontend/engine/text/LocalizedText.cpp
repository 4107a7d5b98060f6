#include "frontend/engine/text/LocalizedText.h"

bool LocalizerUnpackText(const char*, uint16_t*, uint32_t) {
    return false; // no language table is loaded yet
}
