/*
 * Builds small front-end packages in memory and reads back what a screen did to their objects. A
 * PackageBuilder gathers object specs made by PackageObject, and Build turns them into bytes. The
 * readers at the end accept a null object, so the result of a failed lookup can be passed straight
 * in.
 */
#pragma once
// Packages for screen tests: objects by name hash (images, or strings with
// room for 64 characters), each with an INIT script and the named ones, and
// the readers of what the screens set on them.
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/tests/support/FETestRecords.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"

#include "core/Hash.h"

#include <initializer_list>
#include <string>

namespace screentest {

// Kind 2 is a string, which gets other object data and an extra "Sb" record; the builder passes 1
// for images.
inline fetest::ObjectSpec PackageObject(uint32_t kind, uint32_t guid, uint32_t hash,
                                        std::initializer_list<const char*> scripts) {
    using namespace fetest;
    ObjectSpec o;
    PutRecord(&o.definition, "Ot", U32s({kind}));
    Bytes op = U32s({guid, hash, 0});
    PutU16(&op, 0xFFFF);
    PutRecord(&o.definition, "OP", op);
    PutRecord(&o.definition, "SA", FEWriters::ObjectData(kind == 2 ? 68 : 84, 0, 0, 10, 10, 1));
    if (kind == 2) PutRecord(&o.definition, "Sb", U32s({64}));
    o.scripts.push_back(Script("INIT", 100, 0, {}));
    for (const char* s : scripts)
        o.scripts.push_back(Script(s, 100, 0, {}));
    return o;
}

struct PackageBuilder {
    explicit PackageBuilder(const std::string& name) { spec.name = name; }
    PackageBuilder& Image(uint32_t hash, std::initializer_list<const char*> scripts = {}) {
        // Images and texts draw on one counter, so guids are unique within a builder and follow
        // call order: 1, 2, 3.
        spec.objects.push_back(PackageObject(1, guid++, hash, scripts));
        return *this;
    }
    PackageBuilder& Image(const std::string& name, std::initializer_list<const char*> scripts = {}) {
        return Image(FEHashUpper(name.c_str()), scripts);
    }
    PackageBuilder& Text(uint32_t hash) {
        spec.objects.push_back(PackageObject(2, guid++, hash, {}));
        return *this;
    }
    PackageBuilder& Text(const std::string& name) { return Text(FEHashUpper(name.c_str())); }
    fetest::Bytes Build() const { return fetest::BuildPackage(spec); }
    fetest::PackageSpec spec;
    uint32_t guid = 1;
};

// The type is checked before the cast, and a missing object reads the same as an empty text.
// Characters keep only their low byte: 0x0141 would come back as 'A' (0x41).
inline std::string TextOf(const FEObject* object) {
    std::string s;
    if (object == nullptr || object->type != FEObjType_String) return s;
    for (const uint16_t* t = static_cast<const FEString*>(object)->GetText(); t != nullptr && *t != 0; ++t)
        s.push_back(char(*t));
    return s;
}
// Looks at the object's own flag alone, not at a parent's; null counts as not shown.
inline bool Shown(const FEObject* object) {
    return object != nullptr && (object->flags & FEObjFlag_Hidden) == 0;
}
inline std::string ScriptOf(const FEObject* object) {
    return object != nullptr && object->currentScript != nullptr && object->currentScript->name != nullptr
               ? object->currentScript->name
               : "";
}

} // namespace screentest
