/*
 * Reads floats and reference keys out of attribute instances, answering 0 when nothing fits, and
 * rebinds instances to a collection found by key or by the name "default".
 */
#include "camera/CameraSettings.h"

namespace CameraSettingsData {

float ScalarFloat(const Attrib::Instance& instance, uint32_t key) {
    const Attrib::Attribute a = instance.Get(key);
    // The copy below takes four bytes, so another element size gives 0, which callers cannot tell
    // from a stored 0.
    if (!a.IsValid() || a.mNode->mDefinition->mElementSize != sizeof(float)) return 0.0f;
    const void* p = a.GetElementPointer(0);
    float value = 0.0f;
    if (p != nullptr) std::memcpy(&value, p, sizeof value);
    return value;
}

uint32_t ReferencedKey(const Attrib::Instance& instance, uint32_t key, uint32_t index) {
    const Attrib::Attribute a = instance.Get(key);
    if (!a.IsValid()) return 0;
    const auto* p = static_cast<const uint8_t*>(a.GetElementPointer(index));
    if (p == nullptr) return 0;
    const uint32_t size = a.mNode->mDefinition->mElementSize;
    uint32_t value = 0;
    // The larger size is tested first: a RefSpec yields its word at byte 4, a bare four-byte
    // element its first word, a two-byte one 0.
    if (size >= sizeof(Attrib::RefSpec))
        std::memcpy(&value, p + 4, sizeof value);
    else if (size >= sizeof(uint32_t))
        std::memcpy(&value, p, sizeof value);
    return value;
}

void BindReferenceOrDefault(Attrib::Instance& instance, uint32_t classKey, uint32_t collectionKey) {
    instance.ChangeCollection(Attrib::FindCollectionOrDefault(classKey, collectionKey));
}

void BindDefault(Attrib::Instance& instance, uint32_t classKey) {
    instance.ChangeCollection(Attrib::FindCollection(classKey, Attrib::StringToKey("default")));
}

} // namespace CameraSettingsData
