#pragma once
// Script access to the attributes of gameplay runtime instances: the
// "GRuntimeInstance" value reads its collection's attributes by name (and
// reaches linked child instances), the "LuaAttribArrayInfo" value is a
// read-only view of one array attribute, and LuaAttributes turns attribute
// values into script values by their data type. One LuaAttributes exists per
// gameplay activity.
#include "attrib/Instance.h"
#include "core/Service.h"

#include <lua.hpp>

#include <cstdint>
#include <map>
#include <utility>

class GRuntimeInstance;

// What the script values need of a runtime instance. The gameplay library
// installs its own; until then an instance has no attributes and no links.
class LuaRuntimeInstances {
public:
    virtual ~LuaRuntimeInstances() = default;
    // The attribute instance of the runtime instance's collection.
    virtual const Attrib::Instance* Attributes(const GRuntimeInstance* instance) = 0;
    // The runtime instance linked under (key, element index), null when none.
    virtual GRuntimeInstance* FindLink(const GRuntimeInstance* instance, uint32_t key, uint32_t index) = 0;
};

class NullLuaRuntimeInstances final : public LuaRuntimeInstances {
public:
    const Attrib::Instance* Attributes(const GRuntimeInstance*) override { return nullptr; }
    GRuntimeInstance* FindLink(const GRuntimeInstance*, uint32_t, uint32_t) override { return nullptr; }
};

using LuaRuntimeInstancesService = Service<LuaRuntimeInstances, NullLuaRuntimeInstances>;

struct LuaAttributeRecord {
    lua_State* state;
    const GRuntimeInstance* instance;
    Attrib::Attribute attribute;
    uint32_t index; // element
};

using LuaAttributeReader = void (*)(const LuaAttributeRecord& record);
using LuaAttributeWriter = void (*)(const LuaAttributeRecord& record, int stackIndex);

// The "LuaAttribArrayInfo" userdata.
struct LuaAttribArrayInfo {
    uint32_t instance; // address of the GRuntimeInstance
    uint32_t key;      // the array attribute's key
};
static_assert(sizeof(LuaAttribArrayInfo) == 8, "array values are 8-byte userdata");

class LuaAttributes {
public:
    static constexpr uint32_t kGameplayClassKey = 0x5CEA9D46; // "gameplay"

    // Fetches the gameplay class and builds the converter map from the
    // attribute database's type table.
    LuaAttributes();
    ~LuaAttributes();
    LuaAttributes(const LuaAttributes&) = delete;
    LuaAttributes& operator=(const LuaAttributes&) = delete;

    // Creates the metatables "GRuntimeInstance" and "LuaAttribArrayInfo".
    void RegisterMetatables(lua_State* state) const;
    // Pushes one value for an attribute: nil when absent, an array value for
    // an array unless `plain`, otherwise what the type's reader makes of it.
    void Push(const LuaAttributeRecord& record, bool plain) const;

    const Attrib::Class* GetClass() const { return mClass; }
    // The converters of a data type, {null, null} when none.
    std::pair<LuaAttributeReader, LuaAttributeWriter> Converters(uint32_t typeKey) const;

    // The converters of the running gameplay activity, null when none.
    static LuaAttributes* Current() { return sCurrent; }

private:
    const Attrib::Class* mClass = nullptr;
    std::map<uint32_t, std::pair<LuaAttributeReader, LuaAttributeWriter>> mConverters;
    static inline LuaAttributes* sCurrent = nullptr;
};

// Runtime instances as script values.
bool LuaRuntimeInstancesEqual(const GRuntimeInstance* a, const GRuntimeInstance* b);
