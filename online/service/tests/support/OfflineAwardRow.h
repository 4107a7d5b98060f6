#pragma once
// One row of a title's offline award ids, as the tests write them.
#include "online/service/TitleParameters.h"

#include <cstdint>
#include <cstring>

namespace svctest {

inline Zorv::OfflineAward OfflineAwardRow(const char* name, const char* group, int32_t id) {
    Zorv::OfflineAward r = {};
    std::strncpy(r.awardId, name, sizeof r.awardId - 1);
    std::strncpy(r.group, group, sizeof r.group - 1);
    r.xb360AwardId = id;
    return r;
}

} // namespace svctest
