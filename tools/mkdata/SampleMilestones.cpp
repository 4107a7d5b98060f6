/*
 * Fills the gameplay class with one milestone and one speed trap. Five fields are defined on the
 * class first, then two base collections are added without values, and last a collection derived
 * from each base receives the values.
 */
#include "tools/mkdata/SampleMilestones.h"

#include "attrib/Key.h"

namespace SampleData {

void AddMilestones(Attrib::VaultWriter& w, uint32_t gameplayClass) {
    const uint32_t i32 = Attrib::StringToKey("QZ::Reflection::Int32");
    const uint32_t f32 = Attrib::StringToKey("QZ::Reflection::Float");
    const uint32_t text = Attrib::StringToKey("QZ::Reflection::Text");
    w.Define(gameplayClass, 0x704F72E8u, text, 4); // milestone name
    w.Define(gameplayClass, 0x6CE23062u, i32, 4);  // value A
    w.Define(gameplayClass, 0x8445AF47u, f32, 4);  // milestone goal
    w.Define(gameplayClass, 0x52DC742Cu, i32, 4);  // speed trap value B
    w.Define(gameplayClass, 0xC3710777u, f32, 4);  // speed trap speed, km/h
    const uint32_t milestone = 0xA3D34781u, speedtrap = 0xB05871D3u;
    w.AddCollection(gameplayClass, milestone);
    w.AddCollection(gameplayClass, speedtrap);
    const uint32_t firstMilestone = Attrib::StringToKey("milestone_sample");
    const uint32_t firstTrap = Attrib::StringToKey("speedtrap_sample");
    // The last argument names the parent, so each base is added before the collection derived from
    // it.
    w.AddCollection(gameplayClass, firstMilestone, milestone);
    w.AddCollection(gameplayClass, firstTrap, speedtrap);
    w.SetText(gameplayClass, firstMilestone, 0x704F72E8u, "SAMPLE_TOP_SPEED");
    w.Set(gameplayClass, firstMilestone, 0x6CE23062u, int32_t(1));
    w.Set(gameplayClass, firstMilestone, 0x8445AF47u, 150.0f);
    // The trap fills this field as the milestone does, so a change to its type touches both
    // collections.
    w.Set(gameplayClass, firstTrap, 0x6CE23062u, int32_t(1));
    w.Set(gameplayClass, firstTrap, 0x52DC742Cu, int32_t(2));
    w.Set(gameplayClass, firstTrap, 0xC3710777u, 180.0f);
}

} // namespace SampleData
