#pragma once
// The sun, the sky and the world's light flares: their resources made at
// the renderer start, the sun's occlusion queries made with the device and
// again after a reset, and the flare blink timers advanced once per frame.
// Until they exist nothing is made and no timer runs.
namespace render {

void CreateSunAndSky();
void CreateSunQueries();
void ReleaseSunQueries();
void UpdateFlareTimers();
// The world flares' types as the time of day gives them, once per frame.
void UpdateWorldFlareTypes();

} // namespace render
