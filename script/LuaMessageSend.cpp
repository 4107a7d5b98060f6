/*
 * Maps message keys to the native functions scripts call, and builds and posts the message when
 * one of them runs. During static initialisation one LuaMessageSend instantiation per
 * script-visible kind is entered in a sorted vector, which registration, removal and lookup search
 * through LowerBound. The instantiation passes its kind to LuaPostScriptMessage, which checks the
 * argument count, fills a zeroed buffer field by field and posts it.
 */
#include "script/LuaMessageSend.h"

#include "core/Hash.h"
#include "game/hermes/ScriptMessages.h"
#include "script/LuaEventSend.h"
#include "script/LuaRegister.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

// A function-local static is built on first use, so registrations from static initialisers work in
// whatever order they run.
std::vector<LuaMessageSendEntry>& Table() {
    static std::vector<LuaMessageSendEntry> table;
    return table;
}

// Gives the first entry whose key is not below the one asked for; when the key is absent, this is
// where it must be inserted to keep the order.
auto LowerBound(uint32_t key) {
    auto& t = Table();
    return std::lower_bound(t.begin(), t.end(), key,
                            [](const LuaMessageSendEntry& e, uint32_t k) { return e.key < k; });
}

// A full userdata's block when it has exactly `width` bytes and no metatable:
// the form in which wrapped values reach scripts.
const void* WrappedBlock(lua_State* state, int index, uint32_t width) {
    if (lua_type(state, index) != LUA_TUSERDATA || lua_objlen(state, index) != width) return nullptr;
    // lua_getmetatable pushes only when there is a metatable, so the pop belongs to this branch
    // alone.
    if (lua_getmetatable(state, index)) {
        lua_pop(state, 1);
        return nullptr;
    }
    return lua_touserdata(state, index);
}

template <size_t I> int LuaMessageSend(lua_State* state) {
    return LuaPostScriptMessage(state, Hermes::ScriptMessages::All()[I]);
}

template <size_t... I> void RegisterAll(std::index_sequence<I...>) {
    (RegisterLuaMessageSend(Hermes::ScriptMessages::All()[I].key, &LuaMessageSend<I>), ...);
}

// The flag exists for the side effect of its initialiser. It reads as false until that has run,
// which LuaMessageSendTableComplete checks first.
const bool gRegistered = [] {
    RegisterAll(std::make_index_sequence<Hermes::ScriptMessages::kVisibleCount>{});
    return true;
}();

} // namespace

void RegisterLuaMessageSend(uint32_t key, lua_CFunction send) {
    auto it = LowerBound(key);
    if (it != Table().end() && it->key == key)
        it->send = send;
    else
        Table().insert(it, LuaMessageSendEntry{key, send});
}

void UnregisterLuaMessageSend(uint32_t key) {
    auto it = LowerBound(key);
    if (it != Table().end() && it->key == key) Table().erase(it);
}

// The pointer leads into the vector, so use it before the next registration or removal, which may
// move the entries.
const LuaMessageSendEntry* FindLuaMessageSend(uint32_t key) {
    auto it = LowerBound(key);
    return it != Table().end() && it->key == key ? &*it : nullptr;
}

bool LuaMessageSendTableComplete() {
    if (!gRegistered) return false;
    // Walks the kinds rather than the table, so entries added under other keys do not affect the
    // answer.
    for (uint32_t i = 0; i < Hermes::ScriptMessages::kVisibleCount; ++i) {
        const LuaMessageSendEntry* e = FindLuaMessageSend(Hermes::ScriptMessages::All()[i].key);
        if (e == nullptr || e->send == nullptr) return false;
    }
    return true;
}

int LuaPostScriptMessage(lua_State* state, const Hermes::ScriptMessageKind& kind) {
    using Hermes::MessageFieldKind;
    // Argument 1 is the port name, so a kind with two fields needs exactly three arguments.
    if (lua_gettop(state) != 1 + static_cast<int>(kind.fieldCount)) return 0;
    const Hermes::PortKey port(lua_isstring(state, 1) ? lua_tostring(state, 1) : nullptr);

    // The zero fill supplies the result for fields that are not read and for arguments of the
    // wrong type, whose cases simply leave the bytes alone.
    alignas(8) unsigned char bytes[Hermes::ScriptMessages::kMaxSize] = {};
    auto* message = new (bytes) Hermes::Message(UCrc32(kind.key), kind.size);
    bool heldText = false;
    int index = 2;
    for (const Hermes::MessageField& f : kind.Fields()) {
        unsigned char* out = bytes + f.offset;
        switch (f.kind) {
        case MessageFieldKind::Int: {
            const int32_t v = LuaToInt(state, index);
            std::memcpy(out, &v, 4);
            break;
        }
        case MessageFieldKind::Unsigned: {
            const uint32_t v = LuaToUnsigned(state, index);
            std::memcpy(out, &v, 4);
            break;
        }
        case MessageFieldKind::Float: {
            const float v = LuaToFloat(state, index);
            std::memcpy(out, &v, 4);
            break;
        }
        case MessageFieldKind::Bool:
            *out = LuaToBoolean(state, index) ? 1 : 0;
            break;
        case MessageFieldKind::Text: {
            // The message is read when the queue runs, which may follow a heap
            // restore: it carries a copy held outside the heap.
            const char* text = LuaToText(state, index);
            if (text != nullptr) {
                text = LuaHeldTexts::Hold(text);
                heldText = true;
            }
            // Stored as a 32-bit word, the form in which the marshaller's PushField reads a text
            // back.
            const uint32_t v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text));
            std::memcpy(out, &v, 4);
            break;
        }
        case MessageFieldKind::Simable:
            // The length test keeps the four-byte copy inside the userdata's block.
            if (lua_type(state, index) == LUA_TUSERDATA && lua_objlen(state, index) >= 4)
                std::memcpy(out, lua_touserdata(state, index), 4);
            break;
        case MessageFieldKind::Wrapped32:
        case MessageFieldKind::Wrapped64:
            if (const void* block = WrappedBlock(state, index, f.width)) std::memcpy(out, block, f.width);
            break;
        case MessageFieldKind::Vector3:
        case MessageFieldKind::CollectionKey:
        case MessageFieldKind::CarStateRef:
        case MessageFieldKind::SpeechEventRef:
            break; // not read: zero
        }
        // Advances for unread kinds too, so that field n keeps pairing with argument n + 2,
        // counting fields from 0.
        ++index;
    }
    const int queued = message->Post(port, EventSys::kGeneralQueue);
    // Runs once after the post, however many texts were held: the queued message carries their
    // pointers, so they must outlast this call.
    if (heldText) LuaHeldTexts::ReleaseAfterQueue(queued != 0 ? EventSys::kGeneralQueue : -1);
    return 0;
}
