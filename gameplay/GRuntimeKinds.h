#pragma once
// The seven kinds of runtime instance built from gameplay collections, the
// room each takes in a pack's runtime block and the links a collection
// gives its instance. The classes are in GRuntimeInstance.h.
#include <cstdint>

namespace Attrib {
class Collection;
}

enum GRuntimeKind : int {
    kKindActivity = 0,
    kKindHandler = 1,
    kKindState = 2,
    kKindCharacter = 3,
    kKindTrigger = 4,
    kKindMarker = 5,
    kKindTrackLayout = 6,
    kNumRuntimeKinds = 7,
};

// The kind attribute of a collection (1-based, 0: no runtime instance). Its
// order differs from the kind numbers: 5 is a marker, 6 a trigger.
constexpr uint32_t kRuntimeKindAttribute = 0x0357A77Bu;
// The kind of an attribute value, -1 for 0 or a value outside 1..7.
int RuntimeKindFromAttribute(int32_t value);

// Bytes one instance of the kind takes in a runtime block: the size of its
// class rounded up to a multiple of 16.
uint32_t RuntimeObjectSize(int kind);

// The `Children` list and the type of attributes that name collections.
constexpr uint32_t kChildrenAttribute = 0x916E0E78u;
uint32_t CollectionKeyTypeKey();

// Links a collection gives its instance: the entries of its `Children` list,
// plus, over it and its ancestors, the elements of every other attribute of
// the collection-key type (an array counts its elements, others count 1).
uint32_t CountCollectionLinks(const Attrib::Collection* collection);
