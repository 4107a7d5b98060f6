#pragma once
// "--shot-frames N,..." with the window's backends: on each of those frames
// (counted from 0, as the key script counts them) the picture the frame draws
// is read back from the window's device and written to "frame-N.ppm" in the
// "--shot-folder" (platform/gfx/gl/FrameReadBack.h). A frame that draws
// nothing (a device being reset, a minimised window) hands the read-back on
// to the next frame that draws, under the asked-for frame's name. Each file
// written, or the reason it could not be, is printed as "tarmac: frame N
// ...". "--show-every N" puts only every Nth frame and those read back in
// the window.
#include <string>

struct CommandLineOptions;
namespace platform {
struct Backends;
}

// False, with a message, when frames are asked for but the backends draw no
// picture (the headless ones).
bool InstallFrameShots(const CommandLineOptions& options, const platform::Backends& backends,
                       std::string& error);

// The file of frame N in a folder ("" : the current folder).
std::string FrameShotPath(const std::string& folder, uint32_t frame);
