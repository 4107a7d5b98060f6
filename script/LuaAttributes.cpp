/*
 * Connects Lua values to the attributes of runtime instances. An index operation checks its
 * userdata, hashes the name to a key, looks up the attribute and hands a record to the current
 * LuaAttributes, which picks a reader by data type. Array attributes first become a small view
 * value, whose own index handler then reads single elements. The handlers find their converters
 * through one shared pointer, set when a LuaAttributes is constructed and cleared when it is
 * destroyed; without it, attribute reads give nil.
 */
#include "script/LuaAttributes.h"

#include "attrib/Key.h"
#include "attrib/Types.h"
#include "core/Console.h"
#include "core/Hash.h"
#include "script/LuaClass.h"
#include "script/LuaRegister.h"

#include <cstring>

namespace {

// These names tie the metatables made in RegisterMetatables to the type checks on arguments, so
// both must use the same constants.
constexpr const char* kInstanceClass = "GRuntimeInstance";
constexpr const char* kArrayClass = "LuaAttribArrayInfo";

// The element's bytes, zeros when the element is missing.
template <class T> T Element(const LuaAttributeRecord& r) {
    T value{};
    // Copying the bytes avoids relying on the element's alignment or on its storage having been
    // declared as T.
    if (const void* p = r.attribute.GetElementPointer(r.index)) std::memcpy(&value, p, sizeof value);
    return value;
}

// Every numeric type passes through float, so large integers are rounded: 16777217 reaches the
// script as 16777216.
template <class T> void ReadNumber(const LuaAttributeRecord& r) {
    LuaPushFloat(r.state, static_cast<float>(Element<T>(r)));
}

// A zero character, which is also what a missing element gives, becomes an empty string rather
// than a string holding one zero byte.
void ReadChar(const LuaAttributeRecord& r) {
    const char c = Element<char>(r);
    lua_pushlstring(r.state, &c, c != 0 ? 1 : 0);
}

// Read as a byte because a bool holding anything but 0 or 1 is undefined; here any nonzero byte
// counts as true.
void ReadBool(const LuaAttributeRecord& r) {
    lua_pushboolean(r.state, Element<uint8_t>(r) != 0);
}

// The element holds a pointer to the text, so a missing element reads as null and gives nil. Lua
// makes its own copy of the string.
void ReadText(const LuaAttributeRecord& r) {
    const char* text = Element<const char*>(r);
    if (text == nullptr)
        lua_pushnil(r.state);
    else
        lua_pushstring(r.state, text);
}

void ReadStringKey(const LuaAttributeRecord& r) {
    lua_pushstring(r.state, Element<Attrib::StringKey>(r).GetString());
}

// The element's own bytes are not used. The attribute key and element index identify the linked
// instance.
void ReadLink(const LuaAttributeRecord& r) {
    LuaPushRuntimeInstance(
        r.state, LuaRuntimeInstancesService::Get().FindLink(r.instance, r.attribute.GetKey(), r.index));
}

struct ConverterRow {
    const char* typeName;
    LuaAttributeReader reader;
    LuaAttributeWriter writer;
};

// Rows are matched by exact type name when LuaAttributes is constructed. A type with no row gets
// no reader and its attributes read as nil.
const ConverterRow kConverterRows[] = {
    {"QZ::Reflection::Float", ReadNumber<float>, nullptr},
    {"QZ::Reflection::Double", ReadNumber<double>, nullptr},
    {"QZ::Reflection::Int64", ReadNumber<int64_t>, nullptr},
    {"QZ::Reflection::UInt64", ReadNumber<uint64_t>, nullptr},
    {"QZ::Reflection::Int32", ReadNumber<int32_t>, nullptr},
    {"QZ::Reflection::Int16", ReadNumber<int16_t>, nullptr},
    {"QZ::Reflection::Int8", ReadNumber<int8_t>, nullptr},
    {"QZ::Reflection::UInt32", ReadNumber<uint32_t>, nullptr},
    {"QZ::Reflection::UInt16", ReadNumber<uint16_t>, nullptr},
    {"QZ::Reflection::UInt8", ReadNumber<uint8_t>, nullptr},
    {"QZ::Reflection::Char", ReadChar, nullptr},
    {"QZ::Reflection::Bool", ReadBool, nullptr},
    {"QZ::Reflection::Text", ReadText, nullptr},
    {"Attrib::StringKey", ReadStringKey, nullptr},
    {"GCollectionKey", ReadLink, nullptr},
    {"Attrib::RefSpec", ReadLink, nullptr},
};
// Adding or removing a row requires changing this count as well.
static_assert(std::size(kConverterRows) == 16);

// luaL_argerror raises a Lua error and does not return, so the cast is reached only for a value of
// the right class.
const GRuntimeInstance* CheckInstance(lua_State* L, int arg) {
    if (!LuaIsClassValue(L, arg, kInstanceClass)) luaL_argerror(L, arg, "GRuntimeInstance expected");
    return static_cast<const GRuntimeInstance*>(LuaToObject(L, arg));
}

// The size is checked as well as the class, since callers read both fields straight from the
// userdata.
const LuaAttribArrayInfo* CheckArray(lua_State* L, int arg) {
    if (!LuaIsClassValue(L, arg, kArrayClass) || lua_objlen(L, arg) < sizeof(LuaAttribArrayInfo))
        luaL_argerror(L, arg, "LuaAttribArrayInfo expected");
    return static_cast<const LuaAttribArrayInfo*>(lua_touserdata(L, arg));
}

// An instance without attributes yields a default Attribute, so callers need no separate null
// test.
Attrib::Attribute Lookup(const GRuntimeInstance* instance, uint32_t key) {
    const Attrib::Instance* attributes = LuaRuntimeInstancesService::Get().Attributes(instance);
    return attributes != nullptr ? attributes->Get(key) : Attrib::Attribute{};
}

void PushAttribute(lua_State* L, const GRuntimeInstance* instance, const Attrib::Attribute& attribute,
                   uint32_t index, bool plain) {
    const LuaAttributeRecord record{L, instance, attribute, index};
    if (const LuaAttributes* converters = LuaAttributes::Current())
        converters->Push(record, plain);
    else
        lua_pushnil(L);
}

// Attributes take precedence over child instances of the same name. Lua also accepts a number as a
// string here, so a numeric index is converted to text and hashed; other key types use key 0.
int InstanceIndex(lua_State* L) {
    const GRuntimeInstance* instance = CheckInstance(L, 1);
    const char* name = lua_isstring(L, 2) ? lua_tostring(L, 2) : nullptr;
    const uint32_t key = name != nullptr ? Attrib::StringToKey(name) : 0;
    const Attrib::Attribute attribute = Lookup(instance, key);
    if (!attribute.IsValid()) {
        // A child instance is linked under the last part of its path.
        if (GRuntimeInstance* child = LuaRuntimeInstancesService::Get().FindLink(instance, key, 0)) {
            LuaPushRuntimeInstance(L, child);
            return 1;
        }
    }
    // An invalid attribute may get this far; Push turns it into nil.
    PushAttribute(L, instance, attribute, 0, false);
    return 1;
}

// Assignments go through the type's writer, with the new value at stack index 3. The table's
// writers are all null, so an assignment currently has no effect and raises no error.
int InstanceNewIndex(lua_State* L) {
    const GRuntimeInstance* instance = CheckInstance(L, 1);
    const char* name = lua_isstring(L, 2) ? lua_tostring(L, 2) : nullptr;
    const Attrib::Attribute attribute = Lookup(instance, name != nullptr ? Attrib::StringToKey(name) : 0);
    const LuaAttributes* converters = LuaAttributes::Current();
    if (converters == nullptr || !attribute.IsValid()) return 0;
    if (LuaAttributeWriter writer = converters->Converters(attribute.GetTypeKey()).second)
        writer(LuaAttributeRecord{L, instance, attribute, 0}, 3);
    return 0;
}

int InstanceEq(lua_State* L) {
    const GRuntimeInstance* a = CheckInstance(L, 1);
    const GRuntimeInstance* b = CheckInstance(L, 2);
    lua_pushboolean(L, LuaRuntimeInstancesEqual(a, b));
    return 1;
}

int ArrayIndex(lua_State* L) {
    const LuaAttribArrayInfo* array = CheckArray(L, 1);
    const auto* instance = reinterpret_cast<const GRuntimeInstance*>(static_cast<uintptr_t>(array->instance));
    // The view stores only an instance and a key, so the attribute is looked up again on each
    // access.
    const Attrib::Attribute attribute = Lookup(instance, array->key);
    // This test comes before the string test because Lua also treats numeric strings as numbers,
    // so "2" selects an element.
    if (lua_isnumber(L, 2)) {
        const int32_t n = LuaToInt(L, 2);
        if (n < 1) {
            lua_pushnil(L);
        } else {
            // Scripts count from 1 and elements from 0, so index 1 reads element 0. The plain flag
            // makes Push read the element; without it an array attribute would produce another
            // view.
            PushAttribute(L, instance, attribute, static_cast<uint32_t>(n - 1), true);
        }
        return 1;
    }
    if (lua_type(L, 2) == LUA_TSTRING && std::strcmp(lua_tostring(L, 2), "Count") == 0) {
        LuaPushFloat(L, static_cast<float>(attribute.GetLength()));
        return 1;
    }
    // With no result pushed, Lua gives the script nil for any other key.
    return 0;
}

// Having this handler makes writes to an array view do nothing. Without it, Lua would raise an
// error on assigning into userdata.
int ArrayNewIndex(lua_State*) {
    return 0;
}

int ArrayEq(lua_State* L) {
    const LuaAttribArrayInfo* a = CheckArray(L, 1);
    const LuaAttribArrayInfo* b = CheckArray(L, 2);
    const auto instance = [](const LuaAttribArrayInfo* v) {
        return reinterpret_cast<const GRuntimeInstance*>(static_cast<uintptr_t>(v->instance));
    };
    lua_pushboolean(L, a->key == b->key && LuaRuntimeInstancesEqual(instance(a), instance(b)));
    return 1;
}

// Expects the target table on top of the stack. After the two pushes it sits at -3, and the raw
// set pops both, leaving the table on top for the next call.
void SetField(lua_State* L, const char* name, lua_CFunction function) {
    lua_pushstring(L, name);
    lua_pushcfunction(L, function);
    lua_rawset(L, -3);
}

// True when a's collection was created at run time from the collection of b.
bool MadeFrom(const Attrib::Instance* a, const Attrib::Instance* b) {
    // Only the direct parent is compared, so a collection two steps removed does not count.
    return a != nullptr && b != nullptr && (a->GetFlags() & Attrib::Instance::kRuntime) != 0 &&
           a->GetParentCollectionKey() == b->GetCollectionKey();
}

} // namespace

// Identical pointers match, including two nulls. Otherwise a run-time collection and its parent
// count as equal in either order. Two run-time collections sharing a parent each match that
// parent, but this alone does not make them match each other.
bool LuaRuntimeInstancesEqual(const GRuntimeInstance* a, const GRuntimeInstance* b) {
    if (a == b) return true;
    LuaRuntimeInstances& instances = LuaRuntimeInstancesService::Get();
    const Attrib::Instance* aa = instances.Attributes(a);
    const Attrib::Instance* ba = instances.Attributes(b);
    return MadeFrom(aa, ba) || MadeFrom(ba, aa);
}

LuaAttributes::LuaAttributes() : mClass(Attrib::Database::Get().GetClass(kGameplayClassKey)) {
    for (uint32_t i = 0; i < Attrib::TypeTable::GetCount(); ++i) {
        const Attrib::TypeRecord* type = Attrib::TypeTable::GetRecord(i);
        std::pair<LuaAttributeReader, LuaAttributeWriter> converters{nullptr, nullptr};
        for (const ConverterRow& row : kConverterRows) {
            if (type->mName != nullptr && std::strcmp(type->mName, row.typeName) == 0) {
                converters = {row.reader, row.writer};
                break;
            }
        }
        // Types without a row are stored too, with a null pair, which reads the same as a type key
        // that was never entered.
        mConverters[type->mTypeKey] = converters;
    }
    // The handlers find converters through this single pointer, so two live objects would be
    // ambiguous. It is set last, once the map is complete.
    if (sCurrent != nullptr) FatalStop("LuaAttributes: a second set of attribute converters\n");
    sCurrent = this;
}

LuaAttributes::~LuaAttributes() {
    // The check keeps one object's destruction from clearing a pointer that belongs to another.
    if (sCurrent == this) sCurrent = nullptr;
}

std::pair<LuaAttributeReader, LuaAttributeWriter> LuaAttributes::Converters(uint32_t typeKey) const {
    auto it = mConverters.find(typeKey);
    return it != mConverters.end() ? it->second : std::pair<LuaAttributeReader, LuaAttributeWriter>{};
}

void LuaAttributes::Push(const LuaAttributeRecord& record, bool plain) const {
    lua_State* L = record.state;
    if (!record.attribute.IsValid()) {
        lua_pushnil(L);
        return;
    }
    if (record.attribute.mNode->mDefinition->IsArray() && !plain) {
        // The new userdata stays on the stack as the result. It records the instance's address
        // without owning it, so the instance must outlive the script's use of the view.
        auto* array = static_cast<LuaAttribArrayInfo*>(lua_newuserdata(L, sizeof(LuaAttribArrayInfo)));
        array->instance = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record.instance));
        array->key = record.attribute.GetKey();
        LuaSetClassMetatable(L, kArrayClass);
        return;
    }
    if (LuaAttributeReader reader = Converters(record.attribute.GetTypeKey()).first)
        reader(record);
    else
        lua_pushnil(L);
}

void LuaAttributes::RegisterMetatables(lua_State* L) const {
    // Each new metatable stays on the stack while its fields are set, and the matching pop leaves
    // the stack as it was found.
    LuaNewClassMetatable(L, kInstanceClass);
    SetField(L, "__index", InstanceIndex);
    SetField(L, "__newindex", InstanceNewIndex);
    SetField(L, "__eq", InstanceEq);
    lua_pop(L, 1);
    LuaNewClassMetatable(L, kArrayClass);
    SetField(L, "__index", ArrayIndex);
    SetField(L, "__newindex", ArrayNewIndex);
    SetField(L, "__eq", ArrayEq);
    lua_pop(L, 1);
}
