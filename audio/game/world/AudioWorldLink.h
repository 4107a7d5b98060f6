#pragma once
// The sound system's reading of the loaded track: the drive-by markers of
// the drivable section at a point, and the loose props near a point that
// are heard as a car passes them. Installed as the sound system's world
// service with the game's audio.
#include "attrib/Key.h"

#include <cstdint>

class AudioWorldServices;

AudioWorldServices& TrackAudioWorld();

// The drive-by attributes of a prop's smackable collection: a flag byte
// (non-zero: the prop is heard as it is passed) and the kind of its woosh
// while it stands upright (an int; 0 when absent).
namespace DriveByPropKeys {
constexpr uint32_t kFlag = Attrib::StringToKey("DRIVE_BY");
constexpr uint32_t kKind = 0x7E740000u;
} // namespace DriveByPropKeys
