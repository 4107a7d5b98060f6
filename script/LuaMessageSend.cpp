#include "script/LuaMessageSend.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<LuaMessageSendEntry>& Table() {
    static std::vector<LuaMessageSendEntry> table;
    return table;
}

auto LowerBound(uint32_t key) {
    auto& t = Table();
    return std::lower_bound(t.begin(), t.end(), key,
                            [](const LuaMessageSendEntry& e, uint32_t k) { return e.key < k; });
}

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

const LuaMessageSendEntry* FindLuaMessageSend(uint32_t key) {
    auto it = LowerBound(key);
    return it != Table().end() && it->key == key ? &*it : nullptr;
}
