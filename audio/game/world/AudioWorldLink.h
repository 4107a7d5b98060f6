#pragma once
// The sound system's reading of the loaded track: the drive-by markers of
// the drivable section at a point. Installed as the sound system's world
// service with the game's audio.
class AudioWorldServices;

AudioWorldServices& TrackAudioWorld();
