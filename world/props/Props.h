#pragma once
// The props placed on the track (scenery instances that become simulated
// objects when hit). The scenery groups ask the props to evaluate their
// records again whenever a group is switched.
namespace Props {
// For every record of every loaded props chunk whose instance is disabled,
// deletes its prop and hides the instance. No props chunk is loaded while the
// props' loader is not part of the world, so there is nothing to evaluate.
void DisableAll();
} // namespace Props
