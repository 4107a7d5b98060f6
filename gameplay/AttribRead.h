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

// The text of a text element: a plain text pointer, or a string key whose
// text pointer follows its 4-byte hash. Null when absent.
inline const char* ReadText(const Attrib::Instance* instance, uint32_t key, uint32_t index = 0) {
    if (!instance || !instance->IsValid()) return nullptr;
    const Attrib::Attribute a = instance->Get(key);
    if (!a.IsValid()) return nullptr;
    if (a.mNode->mDefinition->IsArray() ? index >= a.GetLength() : index != 0) return nullptr;
    const uint8_t* p = static_cast<const uint8_t*>(a.GetElementPointer(index));
    const uint32_t size = a.mNode->mDefinition->mElementSize;
    const char* text = nullptr;
    if (p && size >= 4 + sizeof(text))
        std::memcpy(&text, p + 4, sizeof(text));
    else if (p && size >= sizeof(text))
        std::memcpy(&text, p, sizeof(text));
    return text;
}

inline uint32_t ListLength(const Attrib::Instance* instance, uint32_t key) {
    if (!instance || !instance->IsValid()) return 0;
    const Attrib::Attribute a = instance->Get(key);
    return a.IsValid() ? a.GetLength() : 0;
}

} // namespace GameplayAttrib
