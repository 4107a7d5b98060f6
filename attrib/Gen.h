#pragma once
// The mechanism behind generated attribute classes: an instance bound to
// collections of one class whose fixed layout the caller reads by offset.
// A missing collection, or one of another class or with a shorter layout
// than the generated class reads, leaves the instance unbound, so its
// layout is the zero block.
#include "attrib/Instance.h"
#include "attrib/Key.h"

#include <cstdint>

namespace Attrib {
namespace Gen {

// True when `collection` may back a generated class of `classKey` (0: any
// class) that reads `layoutSize` bytes of layout.
bool Fits(const Collection* collection, uint32_t classKey, uint32_t layoutSize);

template <uint32_t ClassKey, uint32_t LayoutSize> class TypedInstance : public Instance {
public:
    static_assert(LayoutSize <= kDefaultDataAreaSize, "layout larger than the zero block");
    static constexpr uint32_t kClassKey = ClassKey;
    static constexpr uint32_t kLayoutSize = LayoutSize;

    TypedInstance() = default;
    explicit TypedInstance(uint32_t collectionKey, const void* owner = nullptr)
        : Instance(Checked(FindCollection(ClassKey, collectionKey)), owner) {}
    explicit TypedInstance(const Collection* collection, const void* owner = nullptr)
        : Instance(Checked(collection), owner) {}
    explicit TypedInstance(const RefSpec& ref, const void* owner = nullptr)
        : Instance(Checked(ref.GetCollection()), owner) {}

    // Rebinds, with the same checks as construction.
    void Bind(const Collection* collection) { ChangeCollection(Checked(collection)); }
    void BindKey(uint32_t collectionKey) { Bind(FindCollection(ClassKey, collectionKey)); }
    void BindOrDefault(uint32_t collectionKey) { Bind(FindCollectionOrDefault(ClassKey, collectionKey)); }

    template <typename Layout> const Layout* GetLayout() const {
        static_assert(sizeof(Layout) <= LayoutSize);
        return static_cast<const Layout*>(GetLayoutPointer());
    }
    const uint8_t* GetLayoutBytes() const { return static_cast<const uint8_t*>(GetLayoutPointer()); }

    static const Collection* Checked(const Collection* collection) {
        return Fits(collection, ClassKey, LayoutSize) ? collection : nullptr;
    }
};

// Releases a generated instance's reference; it reads zeros afterwards.
void ReleaseInstance(Instance* instance);

// The attribute class with the 248-byte layout (the surface class).
inline constexpr uint32_t kClassKey248 = 0xFB111FEFu;
using Instance248 = TypedInstance<kClassKey248, 248>;

// The static instance of that class bound to its "default" collection. It
// binds on first use and again whenever its collection has gone with its
// vault (or was never found).
const Instance248& DefaultInstance248();
// Binds `out` to `collection` (null or of another class: unbound); the
// owner word is stored with it.
void InstanceFromCollection248(Instance* out, const Collection* collection, const void* owner);
// Binds `out` to `collection`, or to the default instance's collection when
// none is given.
void InstanceOrDefault248(Instance* out, const Collection* collection);
void CopyInstance248(Instance* out, const Instance& from);

// Element 0 of the instance's 32-bit attribute 0xC0DC1031, or a zero word of
// the default data area when the instance has no such attribute; never null.
inline constexpr uint32_t kAttributeC0DC1031 = 0xC0DC1031u;
const uint32_t* GetAttributeC0DC1031(const Instance& instance);

} // namespace Gen

// Binds a collection of a class given at run time whose layout is read up to
// 416 bytes; a null collection binds the class's "default" collection.
class AttribAccessor416 : public Instance {
public:
    static constexpr uint32_t kLayoutSize = 416;
    AttribAccessor416(uint32_t classKey, const Collection* collection);
    const uint8_t* GetLayoutBytes() const { return static_cast<const uint8_t*>(GetLayoutPointer()); }
};

} // namespace Attrib
