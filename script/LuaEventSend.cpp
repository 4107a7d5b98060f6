#include "script/LuaEventSend.h"

#include "core/Hash.h"
#include "game/events/EventTypeRegistry.h"
#include "script/LuaRegister.h"

#include <cstring>
#include <deque>
#include <string>

namespace {

constexpr uint32_t kMaxEventRecord = 256;

// The one parameter record of the process: the kind word, then the fields.
alignas(8) unsigned char gEventRecord[4 + kMaxEventRecord];

const char* ArgString(lua_State* state, int index) {
    return lua_type(state, index) == LUA_TSTRING ? lua_tostring(state, index) : nullptr;
}

// Writes argument `index` by the field type at `out`; false for a type that
// scripts cannot fill or a width that does not hold the value.
bool WriteField(lua_State* state, int index, const EventFieldDescriptor& field, unsigned char* out,
                bool& heldText) {
    auto put = [&](const void* value, uint32_t size) {
        if (field.width < size) return false;
        std::memcpy(out, value, size);
        return true;
    };
    switch (field.typeKey) {
    case EventFieldType::kInt32:
    case EventFieldType::kUInt32: {
        uint32_t v = LuaToUnsigned(state, index);
        return put(&v, 4);
    }
    case EventFieldType::kInt64:
    case EventFieldType::kUInt64: {
        int64_t v = LuaTruncate64(LuaToFloat(state, index));
        return put(&v, 8);
    }
    case EventFieldType::kInt16:
    case EventFieldType::kUInt16: {
        uint16_t v = static_cast<uint16_t>(LuaToUnsigned(state, index));
        return put(&v, 2);
    }
    case EventFieldType::kInt8:
    case EventFieldType::kUInt8: {
        uint8_t v = static_cast<uint8_t>(LuaToUnsigned(state, index));
        return put(&v, 1);
    }
    case EventFieldType::kFloat: {
        float v = LuaToFloat(state, index);
        return put(&v, 4);
    }
    case EventFieldType::kDouble: {
        double v = static_cast<double>(LuaToFloat(state, index));
        return put(&v, 8);
    }
    case EventFieldType::kHashString32: {
        uint32_t v = HashString32(ArgString(state, index));
        return put(&v, 4);
    }
    case EventFieldType::kHashString64: {
        uint64_t v = HashString64(ArgString(state, index));
        return put(&v, 8);
    }
    case EventFieldType::kStringAddress: {
        // The event reads the text when its queue runs, which may follow a heap
        // restore or the runtime's end: it gets a copy held outside the heap.
        const char* text = lua_isstring(state, index) ? lua_tostring(state, index) : nullptr;
        if (text != nullptr) {
            text = LuaHeldTexts::Hold(text);
            heldText = true;
        }
        uint32_t v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(text));
        return put(&v, 4);
    }
    default:
        return false;
    }
}

} // namespace

namespace LuaHeldTexts {
namespace {

struct HeldText {
    uint32_t generation;
    std::string text;
};

// Elements of a deque stay where they are while others are added or removed
// at the ends, so a held text's characters keep their address.
std::deque<HeldText>& Texts() {
    static std::deque<HeldText> texts;
    return texts;
}
uint32_t gGeneration = 1;

void ReleaseThrough(uint32_t generation) {
    auto& texts = Texts();
    while (!texts.empty() && static_cast<int32_t>(generation - texts.front().generation) >= 0)
        texts.pop_front();
}

// Runs behind the events that read the texts of its generation and drops them.
class ELuaReleaseHeldTexts final : public EventSys::Event {
public:
    static constexpr UCrc32 kKind{"ELuaReleaseHeldTexts"};
    explicit ELuaReleaseHeldTexts(uint32_t generation) : Event(kKind.GetValue()), mGeneration(generation) {}
    void Process() override { ReleaseThrough(mGeneration); }

private:
    uint32_t mGeneration;
};

} // namespace

const char* Hold(const char* text) {
    Texts().push_back(HeldText{gGeneration, text});
    return Texts().back().text.c_str();
}

void ReleaseAfter(const EventSys::Event* event) {
    ReleaseAfterQueue(event != nullptr ? EventSys::QueueIndexOf(event) : -1);
}

void ReleaseAfterQueue(int queue) {
    const uint32_t generation = gGeneration++;
    if (queue < 0) {
        // Nothing was queued that could read them.
        ReleaseThrough(generation);
        return;
    }
    // When the queue has no room the texts stay until a later release runs.
    EventSys::Post<ELuaReleaseHeldTexts>(queue, generation);
}

uint32_t Count() {
    return static_cast<uint32_t>(Texts().size());
}

void Clear() {
    Texts().clear();
}

} // namespace LuaHeldTexts

int LuaSendEvent(lua_State* state) {
    const int upvalue = lua_upvalueindex(1);
    const char* name = lua_isstring(state, upvalue) ? lua_tostring(state, upvalue) : nullptr;
    if (name == nullptr || name[0] != 'E') return 0;

    const EventTypeRecord* record = FindEventType(HashString32(name));
    if (record == nullptr || record->function.createEvent == nullptr) return 0;
    if ((record->flags & EventTypeRecord::kScriptCreatable) == 0) return 0;
    if (static_cast<uint32_t>(lua_gettop(state)) != record->fieldCount) return 0;
    if (record->recordSize > kMaxEventRecord) return 0;
    if (record->fieldCount != 0 && record->fields == nullptr) return 0;

    std::memset(gEventRecord, 0, sizeof gEventRecord);
    std::memcpy(gEventRecord, &record->kindKey, 4);
    uint32_t offset = 0;
    bool heldText = false;
    for (uint32_t i = 0; i < record->fieldCount; ++i) {
        const EventFieldDescriptor& field = record->fields[i];
        // A field that would run past the record is refused, not written.
        if (offset + field.width > kMaxEventRecord) return 0;
        if (!WriteField(state, static_cast<int>(i + 1), field, gEventRecord + 4 + offset, heldText)) {
            if (heldText) LuaHeldTexts::ReleaseAfter(nullptr);
            return 0;
        }
        offset += field.width;
    }

    EventSequencer::DynamicContext context{};
    EventSys::Event* event = record->function.createEvent(gEventRecord, &context);
    if (heldText) LuaHeldTexts::ReleaseAfter(event);
    return 0;
}
