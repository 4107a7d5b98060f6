/*
 * Keeps the hash call out of line, so AnimFixture.h need not include core/Hash.h itself.
 */
#include "AnimFixture.h"

#include "core/Hash.h"

namespace animtest {
uint32_t AnimTest::StringHashOf(const char* s) {
    return StringHash(s);
}
} // namespace animtest
