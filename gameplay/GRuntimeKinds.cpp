/*
 * Maps kind attribute values to kind numbers and counts the links a collection may need, which
 * sizes the link tables before they are filled.
 */
#include "gameplay/GRuntimeKinds.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Key.h"

// The value is an index into the table: 5 gives kKindMarker (5), but 6 gives kKindTrigger (4).
int RuntimeKindFromAttribute(int32_t value) {
    static constexpr int kByAttribute[8] = {-1,           kKindActivity,   kKindHandler,
                                            kKindState,   kKindCharacter,  kKindMarker,
                                            kKindTrigger, kKindTrackLayout};
    return value >= 1 && value <= 7 ? kByAttribute[value] : -1;
}

uint32_t CollectionKeyTypeKey() {
    // Hashed on the first call and kept.
    static const uint32_t key = Attrib::StringToKey("GCollectionKey");
    return key;
}

// Must visit the same attributes as GRuntimeInstance::ResolveLinks. Targets are not looked up
// here, so the result is an upper bound on the links stored.
uint32_t CountCollectionLinks(const Attrib::Collection* collection) {
    if (!collection) return 0;
    uint32_t links = 0;
    Attrib::Instance self(collection);
    const Attrib::Attribute children = self.Get(kChildrenAttribute);
    if (children.IsValid()) links += children.GetLength();
    const uint32_t typeKey = CollectionKeyTypeKey();
    // Bounded walk: a parent chain never holds more collections than exist.
    int depth = 0;
    for (const Attrib::Collection* c = collection; c && depth < 256; c = c->GetParent(), ++depth) {
        const uint32_t nodes = c->GetNodeCount();
        for (uint32_t n = 0; n < nodes; ++n) {
            const Attrib::Node* node = c->GetNode(n);
            if (!node || !node->mDefinition || node->mKey == kChildrenAttribute) continue;
            if (node->mDefinition->mTypeKey != typeKey) continue;
            if (node->mDefinition->IsArray()) {
                // Bound to the ancestor being visited, so its own array is measured.
                Attrib::Instance owner(c);
                links += owner.Get(node->mKey).GetLength();
            } else {
                links += 1;
            }
        }
    }
    return links;
}
