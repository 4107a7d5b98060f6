#pragma once
// The attribute class every gameplay collection belongs to, and its fixed
// layout: name, path, position, template byte and heading.
#include "attrib/Database.h"
#include "attrib/Gen.h"

#include <cstdint>

constexpr uint32_t kGameplayClassKey = 0x5CEA9D46u;

struct GameplayLayout {
    const char* name;
    const char* path; // parts separated by "/" or "\"
    float position[3];
    uint8_t isTemplate; // a template never becomes a runtime instance
    uint8_t pad[3];
    float heading; // degrees
};
static_assert(sizeof(GameplayLayout) == 28);
static_assert(offsetof(GameplayLayout, isTemplate) == 20);

namespace Attrib::Gen {
using gameplay = TypedInstance<kGameplayClassKey, sizeof(GameplayLayout)>;
}

// The gameplay class of the loaded data; null before its vault loads.
inline Attrib::Class* GameplayClass() {
    return Attrib::Database::Get().GetClass(kGameplayClassKey);
}

// The collection's layout, or null when it has none of the gameplay size.
inline const GameplayLayout* GameplayLayoutOf(const Attrib::Collection* c) {
    if (!c || !c->GetClass() || c->GetClass()->GetLayoutSize() < sizeof(GameplayLayout)) return nullptr;
    return static_cast<const GameplayLayout*>(c->GetLayout());
}
