#pragma once
// The sample car's contact effects: the effect tables of the test car (a
// burst when it hits another car, a barrier or lands hard, trailing puffs
// while it scrapes along them) and the two effects they name, drawn with
// the sample's particle group and heard through the material impact sound.
namespace Attrib {
class VaultWriter;
}

namespace SampleContactEffects {

// Needs the test car's pvehicle collection and the particle group.
void AddContactEffects(Attrib::VaultWriter& w);

} // namespace SampleContactEffects
