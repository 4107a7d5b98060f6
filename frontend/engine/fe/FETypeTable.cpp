/*
 * Builds the list of object kinds, each with an ordered set of named, typed fields and their
 * default values. Build creates the types and fills them through AddField, which lays the fields
 * out back to back in bytes. Lookups then walk the lists by kind, name or index and return
 * pointers the table still owns.
 */
#include "frontend/engine/fe/FETypeTable.h"

#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FEUtil.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

// The buffer is 16 bytes whatever the type, enough for the largest, a quaternion or colour. It
// starts zeroed, so a null value means a zero default; an unknown type has size 0 and copies
// nothing.
FEFieldNode::FEFieldNode(const char* name, uint32_t type, const void* value)
    : FENode(name), paramType(type), size(FEParamTypeSize(type)), defaultValue(new unsigned char[16]()) {
    if (value != nullptr) std::memcpy(defaultValue, value, size);
}

FEFieldNode::~FEFieldNode() {
    delete[] defaultValue;
}

FEFieldNode* FETypeNode::AddField(const char* name, uint32_t paramType, const void* defaultValue) {
    auto* field = new FEFieldNode(name, paramType, defaultValue);
    fields.Append(field);
    uint32_t offset = 0;
    // Offsets are recomputed from the first field on each call. A 16-byte colour followed by two
    // 12-byte vectors gives 0, 16 and 28.
    for (FEMinNode* n = fields.GetHead(); n != nullptr; n = n->next) {
        auto* f = static_cast<FEFieldNode*>(n);
        f->offset = offset;
        offset += f->size;
    }
    return field;
}

FEFieldNode* FETypeNode::FindField(const char* name) const {
    return static_cast<FEFieldNode*>(fields.FindByName(name));
}

FEFieldNode* FETypeNode::GetField(uint32_t index) const {
    FEMinNode* n = fields.GetHead();
    // The walk stops at the end of the list, so an index past the last field leaves n null and
    // returns null.
    for (; n != nullptr && index != 0; --index)
        n = n->next;
    return static_cast<FEFieldNode*>(n);
}

FETypeNode* FETypeTable::FindType(uint32_t kind) const {
    for (FEMinNode* n = mTypes.GetHead(); n != nullptr; n = n->next)
        if (static_cast<FETypeNode*>(n)->kind == kind) return static_cast<FETypeNode*>(n);
    return nullptr;
}

void FETypeTable::Build() {
    // Clearing first lets Build run again without duplicate kinds, but type and field pointers
    // obtained earlier become invalid.
    mTypes.DeleteAll();
    const FEColor white{255, 255, 255, 255};
    const FEVector3 zero3{0, 0, 0}, one3{1, 1, 1};
    const FEQuaternion identity{0, 0, 0, 1};
    const FEVector2 zero2{0, 0}, one2{1, 1};
    const int32_t zeroInt = 0;
    // These five fields come first in every kind, so they have the same offsets everywhere: 0, 16,
    // 28, 40 and 56, with kind-specific fields starting at 68. The type joins the table here, and
    // further fields are added through the returned pointer.
    auto base = [&](FETypeNode* t) {
        t->AddField("Color", FEParamType_Color, &white);
        t->AddField("Pivot", FEParamType_Vector3, &zero3);
        t->AddField("Position", FEParamType_Vector3, &zero3);
        t->AddField("Rotation", FEParamType_Quaternion, &identity);
        t->AddField("Size", FEParamType_Vector3, &one3);
        mTypes.Append(t);
        return t;
    };
    auto source = [&](FETypeNode* t) {
        t->AddField("Source: Upper Left", FEParamType_Vector2, &zero2);
        t->AddField("Source: Lower Right", FEParamType_Vector2, &one2);
    };
    source(base(new FETypeNode("Image", FEObjType_Image)));
    FETypeNode* cbv = base(new FETypeNode("CBV Image", FEObjType_ColoredImage));
    source(cbv);
    for (const char* corner : {"Top Left", "Top Right", "Bottom Right", "Bottom Left"})
        cbv->AddField(corner, FEParamType_Color, &white);
    FETypeNode* anim = base(new FETypeNode("Anim Image", FEObjType_AnimImage));
    source(anim);
    anim->AddField("Frame Number", FEParamType_Int, &zeroInt);
    FETypeNode* multi = base(new FETypeNode("MultiImage", FEObjType_MultiImage));
    source(multi);
    char name[32];
    for (int mask = 1; mask <= 3; ++mask) {
        if (mask == 1)
            std::snprintf(name, sizeof name, "Mask: Upper Left");
        else
            std::snprintf(name, sizeof name, "Mask %d: Upper Left", mask);
        multi->AddField(name, FEParamType_Vector2, &zero2);
    }
    // The lower right corners follow all three upper left ones rather than pairing with them. The
    // upper lefts sit at 84, 92 and 100, the lower rights at 108, 116 and 124, so swapping the
    // loops would move the offsets.
    for (int mask = 1; mask <= 3; ++mask) {
        if (mask == 1)
            std::snprintf(name, sizeof name, "Mask: Lower Right");
        else
            std::snprintf(name, sizeof name, "Mask %d: Lower Right", mask);
        multi->AddField(name, FEParamType_Vector2, &one2);
    }
    multi->AddField("Pivot Rot (Z)", FEParamType_Vector3, &zero3);
    const struct {
        const char* name;
        uint32_t kind;
    } plain[] = {{"Simple Image", FEObjType_SimpleImage},
                 {"String", FEObjType_String},
                 {"Model", FEObjType_Model},
                 {"Movie", FEObjType_Movie},
                 {"Effect", FEObjType_Effect},
                 {"List", FEObjType_List},
                 {"Group", FEObjType_Group},
                 {"Code List", FEObjType_CodeList}};
    for (const auto& p : plain)
        base(new FETypeNode(p.name, p.kind));
}
