#pragma once
// A small vault most tests share: one class with a layout, keyed scalars,
// an array, a text, a reference, class defaults and a three-level chain.
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"

#include <cstdint>

namespace AttribTest {

constexpr uint32_t kCarClass = 0x1000A001u;
constexpr uint32_t kCarLayoutSize = 32;

// Attribute keys.
constexpr uint32_t kMass = 0x2000B001u;        // float
constexpr uint32_t kTorque = 0x2000B002u;      // float
constexpr uint32_t kGears = 0x2000B003u;       // float array
constexpr uint32_t kName = 0x2000B004u;        // text
constexpr uint32_t kRef = 0x2000B005u;         // reference
constexpr uint32_t kOnlyDefault = 0x2000B006u; // int32, set in the class defaults only
constexpr uint32_t kUnset = 0x2000B007u;       // int32, defined and never set
constexpr uint32_t kSpeed = 0x2000B008u;       // float layout field at 0
constexpr uint32_t kSlots = 0x2000B009u;       // int32 array layout field at 8, room for 3

// Collection keys.
constexpr uint32_t kBase = 0x3000C001u;
constexpr uint32_t kSport = 0x3000C002u;     // parent kBase
constexpr uint32_t kSportPlus = 0x3000C003u; // parent kSport

inline uint32_t FloatType() {
    return Attrib::StringToKey("QZ::Reflection::Float");
}
inline uint32_t Int32Type() {
    return Attrib::StringToKey("QZ::Reflection::Int32");
}
inline uint32_t TextType() {
    return Attrib::StringToKey("QZ::Reflection::Text");
}
inline uint32_t RefType() {
    return Attrib::StringToKey("Attrib::RefSpec");
}

inline Attrib::Test::VaultWriter CarVaultWriter(const char* name = "cars") {
    using Attrib::Test::VaultWriter;
    VaultWriter w(name);
    w.AddClass(kCarClass, kCarLayoutSize);
    w.Define(kCarClass, kMass, FloatType(), 4);
    w.Define(kCarClass, kTorque, FloatType(), 4);
    w.Define(kCarClass, kGears, FloatType(), 4, true);
    w.Define(kCarClass, kName, TextType(), 4);
    w.Define(kCarClass, kRef, RefType(), 12);
    w.Define(kCarClass, kOnlyDefault, Int32Type(), 4);
    w.Define(kCarClass, kUnset, Int32Type(), 4);
    w.Define(kCarClass, kSpeed, FloatType(), 4, false, 0);
    w.Define(kCarClass, kSlots, Int32Type(), 4, true, 8);
    w.Set(kCarClass, 0, kOnlyDefault, int32_t(7));
    w.Set(kCarClass, 0, kMass, 1.0f);

    const uint8_t slotsHeader[8] = {3, 0, 0, 0, 4, 0, 0, 0}; // room 3, count 0, element size 4
    w.AddCollection(kCarClass, kBase);
    w.SetLayoutBytes(kCarClass, kBase, 8, slotsHeader, 8);
    w.Set(kCarClass, kBase, kMass, 1000.0f);
    const float gears[] = {3.5f, 2.0f, 1.25f};
    w.SetArray(kCarClass, kBase, kGears, 4, 3, gears);
    w.SetText(kCarClass, kBase, kName, "base car");

    w.AddCollection(kCarClass, kSport, kBase);
    w.SetLayoutBytes(kCarClass, kSport, 8, slotsHeader, 8);
    w.Set(kCarClass, kSport, kTorque, 400.0f);

    w.AddCollection(kCarClass, kSportPlus, kSport);
    const uint8_t twoSlots[20] = {3, 0, 2, 0, 4, 0, 0, 0, 11, 0, 0, 0, 22, 0, 0, 0, 0, 0, 0, 0};
    w.SetLayoutBytes(kCarClass, kSportPlus, 8, twoSlots, sizeof(twoSlots));
    w.SetLayout(kCarClass, kSportPlus, 0, 88.5f);
    w.Set(kCarClass, kSportPlus, kMass, 900.0f);
    struct {
        uint32_t mClass, mCollection, mCache;
    } ref = {kCarClass, kBase, 0xDEADBEEFu}; // the stale cache word is cleared at load
    w.Set(kCarClass, kSportPlus, kRef, ref);

    w.AddCollection(kCarClass, Attrib::kDefaultCollectionKey);
    w.SetLayoutBytes(kCarClass, Attrib::kDefaultCollectionKey, 8, slotsHeader, 8);
    w.Set(kCarClass, Attrib::kDefaultCollectionKey, kMass, 1.0f);
    return w;
}

// Counts the bytes it hands out that are not back yet.
class CountingAllocator : public Attrib::IAttribAllocator {
public:
    void* Allocate(uint32_t size) override {
        if (mLimit != 0 && mAllocations >= mLimit) return nullptr;
        ++mAllocations;
        mOutstanding += size;
        return Attrib::GetDefaultAllocator()->Allocate(size);
    }
    void Free(void* block, uint32_t size) override {
        mOutstanding -= size;
        Attrib::GetDefaultAllocator()->Free(block, size);
    }
    uint32_t GetFreeBytes() override { return 0; }

    int64_t mOutstanding = 0;
    uint32_t mAllocations = 0;
    uint32_t mLimit = 0; // refuse allocations beyond this many (0: no limit)
};

// Makes an allocator current for a scope.
class ScopedAllocator {
public:
    explicit ScopedAllocator(Attrib::IAttribAllocator* allocator)
        : mPrevious(Attrib::SetAllocator(allocator)) {}
    ~ScopedAllocator() { Attrib::SetAllocator(mPrevious); }

private:
    Attrib::IAttribAllocator* mPrevious;
};

} // namespace AttribTest
