#pragma once
// The sample car's contact effects: the effect tables of the test car (a
// burst when it hits another car, a barrier or lands hard, trailing puffs
// while it scrapes along them) and the two effects they name: a burst of
// bright puffs of its own group with the material impact sound, and the
// sample's smoke group while scraping; the material sounds the sound system
// plays for those impacts; the damage sounds of the car's parts, lights and
// glass; and the car's damage model, which hands its collisions to its
// damage rig.
namespace Attrib {
class VaultWriter;
}

namespace SampleContactEffects {

// Needs the test car's pvehicle collection and the particle classes.
void AddContactEffects(Attrib::VaultWriter& w);

} // namespace SampleContactEffects
