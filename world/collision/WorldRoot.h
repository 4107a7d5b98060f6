#pragma once
// The world's resource root: the attributes of the world (class "world",
// collection "default") and the collision tree of the loaded track, made once
// at start-up and kept until exit.
#include "attrib/Instance.h"

namespace CARP {
struct Node;
}

namespace WorldRoot {

// Start-up makes the root once the global bundles (with the attribute
// vaults) are in.
void Install();

// Makes the root when there is none (again after Destroy); the attributes
// bind whatever the database holds for the world then.
void Create();
// Ends the root (the program's exit).
void Destroy();
bool Exists();

// The world's attributes; an unbound instance without a root.
const Attrib::Instance& GetAttributes();
// The loaded track's collision tree; null before a track's data is loaded
// and without a root.
const CARP::Node* GetTree();

} // namespace WorldRoot
