#pragma once
// The context of one delivery of a message to the script handlers of the
// gameplay activities. The post office builds it for each delivered message
// and hands it to every subscribed activity; the activity records itself and
// the handler it serves, checks the handler's native conditions against the
// message (its payload from byte 16 onward) and, when they hold, has the
// payload pushed for the script (once per delivery) before running it.
#include "core/UCOM.h"

struct lua_State;
class GActivity;
class GHandler;

namespace Hermes {
class Message;
}

class IMessageFilterContext : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IMessageFilterContext"; }
    explicit IMessageFilterContext(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IMessageFilterContext>()) {}
    ~IMessageFilterContext() override = default;

    virtual lua_State* GetLuaState() = 0;
    virtual GActivity* GetActivity() = 0;
    virtual GHandler* GetHandler() = 0;
    // The message, null for a delivery without one (state enter and exit).
    virtual const Hermes::Message* GetMessage() = 0;

    // The recipient being served.
    virtual void SetActivity(GActivity* activity) = 0;
    virtual void SetHandler(GHandler* handler) = 0;
    // Pushes the payload as one script value the first time it is asked for
    // in this delivery; later calls push nothing. The value stays on the
    // script stack until the delivery ends. Returns its stack index.
    virtual int PushMessage() = 0;
};
