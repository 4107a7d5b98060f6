/*
 * Turns each arriving script-visible message into calls on the activities listed for its kind. The
 * constructor subscribes one generated function per kind; when called, that function builds a
 * delivery context on the stack and passes it to the current post office. Deliver fixes the list
 * of receivers, gives the context the script state and hands it to the script world once per
 * activity. The receivers share one context, so the payload is marshalled at most once, on the
 * first PushMessage.
 */
#include "script/LuaPostOffice.h"

#include "core/Console.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "script/LuaRuntime.h"
#include "script/LuaScriptWorld.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The delivery function of the script-visible kind with index I.
template <size_t I> void LuaDeliver(const Hermes::Message& message) {
    // The callback receives only the message, so the kind's index is compiled into the function as
    // I.
    const Hermes::ScriptMessageKind& kind = Hermes::ScriptMessages::All()[I];
    LuaMessageDeliveryInfo context(kind.key, &message, LuaMarshallerOf(kind.key));
    if (LuaPostOffice* office = LuaPostOffice::Current()) office->Deliver(context);
}

template <size_t... I>
constexpr std::array<Hermes::Callback, sizeof...(I)> DeliveryFunctions(std::index_sequence<I...>) {
    return {&LuaDeliver<I>...};
}

// Entry i delivers kind All()[i], so the table must be indexed by position in All(), not by key
// order.
constexpr auto kDeliver =
    DeliveryFunctions(std::make_index_sequence<Hermes::ScriptMessages::kVisibleCount>{});

} // namespace

LuaMessageDeliveryInfo::LuaMessageDeliveryInfo(uint32_t kind, const Hermes::Message* message,
                                               LuaMarshaller marshaller)
    : IMessageFilterContext(this), mKind(kind), mMessage(message), mMarshaller(marshaller) {
    if (LuaRuntimeBase* runtime = LuaRuntimeBase::Current()) runtime->BeginCall();
}

LuaMessageDeliveryInfo::~LuaMessageDeliveryInfo() {
    // Back to the height before the payload, whatever the handlers left.
    if (mPushed != 0 && mState != nullptr) lua_settop(mState, mTopBeforePush);
    // Comes after the stack is cut, because lowering the call depth may put the heap image back.
    if (LuaRuntimeBase* runtime = LuaRuntimeBase::Current()) runtime->EndCall();
    Unregister();
}

int LuaMessageDeliveryInfo::PushMessage() {
    if (mState == nullptr) return 0;
    if (mPushed == 0) {
        mTopBeforePush = lua_gettop(mState);
        if (mMarshaller != nullptr)
            mMarshaller(mState, mMessage);
        else
            lua_pushnil(mState);
        mPushed = 1;
    }
    // With a height of 3 before the push the payload sits at index 4, for the first call and later
    // ones alike.
    return mTopBeforePush + 1;
}

LuaPostOffice::LuaPostOffice() {
    if (sCurrent != nullptr) FatalStop("LuaPostOffice: a second post office\n");
    sCurrent = this;
    mSubscriptionIds.reserve(Hermes::ScriptMessages::kVisibleCount);
    // VisibleByKey yields indices into All() in key order; the same index picks both the kind and
    // its function.
    for (uint16_t index : Hermes::ScriptMessages::VisibleByKey()) {
        const Hermes::ScriptMessageKind& kind = Hermes::ScriptMessages::All()[index];
        mSubscriptionIds.push_back(
            Hermes::SubscribeFunction(kDeliver[index], UCrc32(kind.key), Hermes::Ports::kGameplay, 0));
    }
    for (uint32_t id : mSubscriptionIds)
        Hermes::SetTargetFilter(id, false);
}

LuaPostOffice::~LuaPostOffice() {
    for (uint32_t id : mSubscriptionIds)
        Hermes::Unsubscribe(id);
    mSubscriptionIds.clear();
    if (sCurrent == this) sCurrent = nullptr;
}

void LuaPostOffice::Subscribe(uint32_t kind, GActivity* activity) {
    std::vector<GActivity*>& list = mKinds[kind];
    if (std::find(list.begin(), list.end(), activity) == list.end()) list.push_back(activity);
}

void LuaPostOffice::Unsubscribe(uint32_t kind, GActivity* activity) {
    std::vector<GActivity*>& list = mKinds[kind];
    std::erase(list, activity);
}

void LuaPostOffice::Deliver(LuaMessageDeliveryInfo& context) {
    // The lookup adds an empty list for a kind nobody has subscribed yet.
    const std::vector<GActivity*>& list = mKinds[context.GetKind()];
    if (list.empty()) return;
    // Deliveries may change the lists; this message reaches the snapshot.
    const std::vector<GActivity*> snapshot = list;
    LuaRuntimeBase* runtime = LuaRuntimeBase::Current();
    context.SetLuaState(runtime != nullptr ? runtime->State() : nullptr);
    LuaScriptWorld& world = LuaScriptWorldService::Get();
    for (GActivity* activity : snapshot) {
        context.SetActivity(activity);
        world.Deliver(activity, context);
    }
}

std::vector<GActivity*> LuaPostOffice::Subscribers(uint32_t kind) const {
    // Uses find, since operator[] would insert an entry and cannot be called on a const map.
    auto it = mKinds.find(kind);
    return it != mKinds.end() ? it->second : std::vector<GActivity*>{};
}

void LuaDeliverKind(GActivity* activity, uint32_t kind) {
    // Both ends of the context test for a runtime themselves, so the early return below leaves no
    // call open.
    LuaMessageDeliveryInfo context(kind, nullptr, nullptr);
    LuaRuntimeBase* runtime = LuaRuntimeBase::Current();
    if (runtime == nullptr) return;
    context.SetLuaState(runtime->State());
    context.SetActivity(activity);
    LuaScriptWorldService::Get().Deliver(activity, context);
}
