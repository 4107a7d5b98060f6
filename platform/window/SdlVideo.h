#pragma once

namespace platform::window {

// Starts SDL's video subsystem (SDL_InitSubSystem's result: 0 when started).
// Where an X display is named and no driver is asked for, the X11 driver is
// asked for by name, its start retried for up to a second: a busy X server
// refuses connections for a moment (its socket's backlog is full), and SDL
// would then fall back to its offscreen driver, whose window nobody sees and
// whose picture never follows the window. Only after that second does SDL
// choose as it would.
int StartSdlVideo();

} // namespace platform::window
