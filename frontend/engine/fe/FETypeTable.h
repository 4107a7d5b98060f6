#pragma once
// The engine's table of object kinds and their animatable parameters.
#include "frontend/engine/fe/FEList.h"

#include <cstdint>

struct FEFieldNode : FENode {
    FEFieldNode(const char* name, uint32_t paramType, const void* defaultValue);
    ~FEFieldNode() override;

    uint32_t paramType;
    uint32_t size;
    uint32_t offset = 0;
    unsigned char* defaultValue;
};

struct FETypeNode : FENode {
    FETypeNode(const char* name, uint32_t kind) : FENode(name), kind(kind) {}

    // Appends a field at the running offset.
    FEFieldNode* AddField(const char* name, uint32_t paramType, const void* defaultValue);
    // Case-insensitive.
    FEFieldNode* FindField(const char* name) const;
    // The field at an index in order, or null.
    FEFieldNode* GetField(uint32_t index) const;

    FEList fields;
    uint32_t kind;
};

class FETypeTable {
public:
    // Registers every kind with its parameter set.
    void Build();
    FETypeNode* FindType(uint32_t kind) const;
    FETypeNode* FindTypeByName(const char* name) const {
        return static_cast<FETypeNode*>(mTypes.FindByName(name));
    }

private:
    FEList mTypes;
};
