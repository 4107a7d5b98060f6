#pragma once
// The one object that is told of asserts and of the framework's creation and
// destruction, that may force a transaction's error and supply extra
// listeners. The global pointer always points at an object: the default one
// does nothing and answers false, 0 or null throughout.
#include <cstdint>

namespace Zorv {

class ConnectionListener;
class GameManager;
class GameManagerListener;
class Packet;
class Service;

class InstrumentationHook {
public:
    virtual void Destroy() {}
    virtual bool IsCategoryEnabled(int32_t category, int32_t a, int32_t b);
    virtual void ReportAssert(long line, const char* text, const char* file, const char* expression,
                              const char* message);
    virtual void FrameworkCreated(int32_t result);
    virtual void FrameworkDestroyed();
    // A non-zero answer is the error the transaction completes with instead
    // of being sent.
    virtual int32_t GetTransactionOverride(const Packet& request, Service* service);
    virtual GameManager* QueryGameManager();
    virtual GameManagerListener* GameManagerExtraListener();
    virtual ConnectionListener* FrameworkExtraListener();

protected:
    virtual ~InstrumentationHook() = default;
};

// Never null.
InstrumentationHook* GetInstrumentationHook();
// Null restores the default object.
void SetInstrumentationHook(InstrumentationHook* hook);

} // namespace Zorv
