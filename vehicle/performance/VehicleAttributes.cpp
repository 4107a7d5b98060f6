/*
 * Copies array attributes out of attribute collections into plain caller memory, using the element
 * size the class defines as the gate. VehicleView's methods apply that gate to its own instance,
 * and Read hands over to ReadElements.
 */
#include "vehicle/performance/VehicleAttributes.h"

namespace Physics {

uint32_t ElementSize(const Attrib::Attribute& attribute) {
    return attribute.IsValid() ? attribute.mNode->mDefinition->GetElementSize() : 0;
}

uint32_t ReadElements(const Attrib::Instance& instance, uint32_t key, void* out, uint32_t elementSize,
                      uint32_t capacity) {
    const Attrib::Attribute attribute = instance.Get(key);
    // An absent attribute has size 0 and fails here too; larger elements pass, and only their
    // leading bytes are copied.
    if (ElementSize(attribute) < elementSize) return 0;
    uint32_t count = attribute.GetLength();
    if (count > capacity) count = capacity;
    auto* bytes = static_cast<uint8_t*>(out);
    for (uint32_t i = 0; i < count; ++i) {
        const void* element = attribute.GetElementPointer(i);
        if (element != nullptr)
            std::memcpy(bytes + size_t(i) * elementSize, element, elementSize);
        else
            std::memset(bytes + size_t(i) * elementSize, 0, elementSize);
    }
    return count;
}

const Curve& VehicleView::TorqueCurve() const {
    // Refers into the layout bytes without copying, so the reference must not outlive them.
    return *reinterpret_cast<const Curve*>(mInstance.GetLayoutBytes() + VehicleLayout::kTorqueCurve);
}

uint32_t VehicleView::Count(uint32_t key, uint32_t elementSize) const {
    const Attrib::Attribute attribute = mInstance.Get(key);
    // Not cut to a capacity, so it can exceed what Read returns.
    return ElementSize(attribute) < elementSize ? 0 : attribute.GetLength();
}

uint32_t VehicleView::Read(uint32_t key, void* out, uint32_t elementSize, uint32_t capacity) const {
    return ReadElements(mInstance, key, out, elementSize, capacity);
}

float VehicleView::Element(uint32_t key, uint32_t index) const {
    const Attrib::Attribute attribute = mInstance.Get(key);
    if (ElementSize(attribute) < sizeof(float)) return 0.0f;
    const void* element = attribute.GetElementPointer(index);
    float v = 0.0f;
    // A null element leaves v at zero.
    if (element != nullptr) std::memcpy(&v, element, sizeof v);
    return v;
}

} // namespace Physics
