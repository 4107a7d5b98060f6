#include "tools/localservice/PingSites.h"

namespace localservice {

void WritePingSites(Body& reply, bool listed) {
    if (!listed) {
        reply.Set("minPingSitesToPing", int64_t(0)).Set("pingSite.[]", int64_t(0));
        return;
    }
    reply.Set("minPingSitesToPing", int64_t(1))
        .Set("pingSite.[]", int64_t(2))
        .Set("pingSite.0.name", "loopback")
        .Set("pingSite.0.addr", "127.0.0.1")
        .Set("pingSite.0.type", int64_t(0))
        .Set("pingSite.1.name", "loopback-hex")
        .Set("pingSite.1.addr", "7f000001")
        .Set("pingSite.1.type", int64_t(1));
}

} // namespace localservice
