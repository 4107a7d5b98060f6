#include "car/CarTypeDatabase.h"

#include "attrib/Database.h"
#include "attrib/Key.h"

#include <cstring>

namespace {

const CarTypeInfo* gTable = nullptr;
int gCount = 0;

bool Terminated(const char* field, size_t size) {
    return std::memchr(field, 0, size) != nullptr;
}

} // namespace

namespace CarTypeDatabase {

bool LoadTable(const void* payload, uint32_t size) {
    if (payload == nullptr) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(payload);
    const uintptr_t aligned = (start + 15u) & ~uintptr_t(15);
    const uintptr_t skip = aligned - start;
    if (skip > size) return false;
    const uint32_t count = uint32_t((size - skip) / sizeof(CarTypeInfo));
    const CarTypeInfo* table = reinterpret_cast<const CarTypeInfo*>(aligned);
    for (uint32_t i = 0; i < count; ++i) {
        if (!Terminated(table[i].mName, sizeof(table[i].mName)) ||
            !Terminated(table[i].mSecondName, sizeof(table[i].mSecondName)))
            return false;
    }
    gTable = count != 0 ? table : nullptr;
    gCount = int(count);
    return true;
}

void UnloadTable() {
    gTable = nullptr;
    gCount = 0;
}

int GetCarTypeCount() {
    return gCount;
}

const CarTypeInfo* GetCarTypeInfo(int index) {
    return index >= 0 && index < gCount ? &gTable[index] : nullptr;
}

const CarTypeInfo* FindCarTypeInfoByHash(uint32_t nameHash) {
    for (int i = 0; i < gCount; ++i) {
        if (gTable[i].mKey == nameHash) return &gTable[i];
    }
    return nullptr;
}

const CarTypeInfo* FindCarTypeInfo(uint32_t carTypeKey) {
    return FindCarTypeInfoByHash(carTypeKey);
}

uint32_t GetCarTypeKey(uint32_t nameHash) {
    const CarTypeInfo* info = FindCarTypeInfoByHash(nameHash);
    return info != nullptr ? info->mKey : 0;
}

bool IsCarTypeKnown(uint32_t carTypeKey) {
    return FindCarTypeInfo(carTypeKey) != nullptr;
}

const Attrib::Collection* GetCarCollection(uint32_t carTypeKey) {
    const CarTypeInfo* info = FindCarTypeInfo(carTypeKey);
    if (info == nullptr) return nullptr;
    return Attrib::FindCollection(kCarClassKey, Attrib::HashString(info->mName));
}

} // namespace CarTypeDatabase
