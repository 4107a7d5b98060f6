#pragma once
// An object the hub's idle pass runs: the transaction managers and the
// server directory's pending look-ups.
#include <cstdint>

namespace Zorv {

class IdleClient {
public:
    // now: the layer's clock in milliseconds, read afresh for each client.
    virtual void Idle(uint32_t now) = 0;

protected:
    ~IdleClient() = default;
};

} // namespace Zorv
