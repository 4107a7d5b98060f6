#pragma once
// Reads of gameplay attributes: an absent attribute, an element past a
// list's end or a value narrower than asked reads as zero.
#include "attrib/Instance.h"

#include <cstdint>
#include <cstring>

namespace GameplayAttrib {

inline bool ReadElement(const Attrib::Instance* instance, uint32_t key, uint32_t index, void* out,
                        uint32_t size) {
    std::memset(out, 0, size);
    if (!instance || !instance->IsValid()) return false;
    const Attrib::Attribute a = instance->Get(key);
    if (!a.IsValid() || a.mNode->mDefinition->mElementSize < size) return false;
    if (a.mNode->mDefinition->IsArray() && index >= a.GetLength()) return false;
    if (!a.mNode->mDefinition->IsArray() && index != 0) return false;
    const void* p = a.GetElementPointer(index);
    if (!p) return false;
    std::memcpy(out, p, size);
    return true;
}

template <class T> T Read(const Attrib::Instance* instance, uint32_t key, uint32_t index = 0) {
    T value{};
    ReadElement(instance, key, index, &value, sizeof(T));
    return value;
}

inline uint32_t ListLength(const Attrib::Instance* instance, uint32_t key) {
    if (!instance || !instance->IsValid()) return 0;
    const Attrib::Attribute a = instance->Get(key);
    return a.IsValid() ? a.GetLength() : 0;
}

} // namespace GameplayAttrib
