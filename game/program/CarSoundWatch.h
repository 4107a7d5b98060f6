#pragma once
// What the player's car sounds did in a run, for the run's summary: the
// frames in which the sound system's listener followed the player's car
// through a view's camera, the skid sound's strongest slide and the frame
// it came, the drive-by wooshes started, and the world around the car: the
// frames in a reverb zone with the world reverb's preset, and the tunnel
// entries asked for; the impact and damage sounds the collision states
// took up that play from their sound collection; the loudspeakers the
// loudspeaker reverb found, with its preset in the reverb zone; and the
// crowd's cluster emitters.
#include <string>

struct CarSoundWatch {
    int frames = 0;
    int listenerFrames = 0; // the listener on the car with a camera
    int peakSlide = 0;      // the skid voices' slide word, strongest
    int peakSlideFrame = -1;
    int slideFrames = 0; // frames in which a skid voice heard a slide
    // The first frame the skid sound heard the car (its voices made and the
    // car's record filled, once the race's sound banks were all in): in a
    // live run the banks come in when their reads do, so the figures above
    // may differ between two runs of one race (a replay keeps the frame).
    int skidsHeardFrom = -1;
    int wooshes = 0; // drive-by wooshes started
    int firstWooshFrame = -1;
    int reverbZoneFrames = 0; // the track-path controller in a reverb zone
    int reverbPreset = -1;    // the world reverb's preset there, last seen
    int tunnelEntries = 0;    // entry sounds the tunnel controller asked for
    int impacts = 0;          // impact sounds played from their collection
    int firstImpactFrame = -1;
    int damageSounds = 0; // the cars' damage sounds, counted apart from impacts
    int firstDamageFrame = -1;
    int loudspeakers = 0;       // speakers in the loudspeaker reverb's list, most seen
    int boundLoudspeakers = 0;  // of its four slots, most that followed a speaker at once
    int loudspeakerPreset = -1; // its preset in the reverb zone, last seen
    int crowdEmitters = 0;      // the crowd's cluster emitters, most seen
    int propWooshes = 0;        // wooshes of loose props passed (not counted above)
    int firstPropWooshFrame = -1;
};

// Watches the sound system after every audio step of the frame.
void InstallCarSoundWatch();
// One audio frame's look (the frame hook calls it; public for tests).
void WatchCarSounds(CarSoundWatch& watch);
const CarSoundWatch& LastCarSoundWatch();
std::string FormatCarSoundSummary(const CarSoundWatch& watch);
