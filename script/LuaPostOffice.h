#pragma once
// The bridge between the "Gameplay" message port and the script handlers of
// the gameplay activities. The post office subscribes every script-visible
// message kind on that port for as long as it exists and keeps, for each kind,
// the activities whose subscribed state handles it; each arriving message is
// handed to those activities through one delivery context, which carries the
// payload's marshaller and keeps the script runtime's call depth raised while
// scripts run.
//
// The gameplay activity creates the post office right after the script
// runtime and destroys it right before; its states subscribe and unsubscribe
// their handlers' kinds with Subscribe and Unsubscribe, and a state change
// delivers the state's own enter and exit kinds with LuaDeliverKind.
#include "core/UCOM.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/MessageFilterContext.h"
#include "script/LuaMarshal.h"

#include <lua.hpp>

#include <cstdint>
#include <map>
#include <vector>

// The context of one delivery, built on the stack by the code that delivers
// and destroyed when the delivery ends.
class LuaMessageDeliveryInfo final : public UCOM::Object, public IMessageFilterContext {
public:
    // Raises the current runtime's call depth.
    LuaMessageDeliveryInfo(uint32_t kind, const Hermes::Message* message, LuaMarshaller marshaller);
    // Takes the payload off the script stack when it was pushed, then lowers
    // the call depth, which may put the heap image back.
    ~LuaMessageDeliveryInfo() override;
    LuaMessageDeliveryInfo(const LuaMessageDeliveryInfo&) = delete;
    LuaMessageDeliveryInfo& operator=(const LuaMessageDeliveryInfo&) = delete;

    lua_State* GetLuaState() override { return mState; }
    GActivity* GetActivity() override { return mActivity; }
    GHandler* GetHandler() override { return mHandler; }
    const Hermes::Message* GetMessage() override { return mMessage; }
    void SetActivity(GActivity* activity) override { mActivity = activity; }
    void SetHandler(GHandler* handler) override { mHandler = handler; }
    // The first call pushes the payload (nil without a marshaller); later
    // calls push nothing. Returns the payload's stack index.
    int PushMessage() override;

    void SetLuaState(lua_State* state) { mState = state; }
    uint32_t GetKind() const { return mKind; }
    bool Pushed() const { return mPushed != 0; }

private:
    uint32_t mKind;
    const Hermes::Message* mMessage;
    LuaMarshaller mMarshaller;
    uint8_t mPushed = 0;
    int mTopBeforePush = 0;
    lua_State* mState = nullptr;
    GActivity* mActivity = nullptr;
    GHandler* mHandler = nullptr;
};

class LuaPostOffice {
public:
    // Subscribes every script-visible kind on "Gameplay", in ascending order of
    // kind key, accepting messages addressed to any target, and becomes the
    // current post office.
    LuaPostOffice();
    // Drops the subscriptions in the order they were made.
    ~LuaPostOffice();
    LuaPostOffice(const LuaPostOffice&) = delete;
    LuaPostOffice& operator=(const LuaPostOffice&) = delete;

    // Lists the activity for the kind unless it is listed already.
    void Subscribe(uint32_t kind, GActivity* activity);
    // Removes every occurrence of the activity from the kind's list.
    void Unsubscribe(uint32_t kind, GActivity* activity);
    // Hands the context's message to the activities listed for its kind when
    // it started, in subscription order.
    void Deliver(LuaMessageDeliveryInfo& context);

    // The activities listed for a kind (empty when none).
    std::vector<GActivity*> Subscribers(uint32_t kind) const;
    const std::vector<uint32_t>& SubscriptionIds() const { return mSubscriptionIds; }

    // The post office of the running gameplay activity, null when none.
    static LuaPostOffice* Current() { return sCurrent; }

private:
    std::map<uint32_t, std::vector<GActivity*>> mKinds;
    std::vector<uint32_t> mSubscriptionIds;
    static inline LuaPostOffice* sCurrent = nullptr;
};

// Delivers a message of `kind` without payload to one activity, outside the
// post office (a state's enter and exit): its handlers receive nil.
void LuaDeliverKind(GActivity* activity, uint32_t kind);
