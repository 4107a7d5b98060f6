/*
 * Starts SDL's video subsystem, trying the X11 driver by name up to 40 times, 25 ms apart, before
 * leaving the choice to SDL. Each successful call takes one reference, which the caller gives back
 * with SDL_QuitSubSystem.
 */
#include "platform/window/SdlVideo.h"

#include <SDL.h>

#include <cstdlib>

namespace platform::window {

int StartSdlVideo() {
    // Already started: one more reference to the driver chosen then.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return SDL_InitSubSystem(SDL_INIT_VIDEO);
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER); // the hint, else SDL_VIDEODRIVER
    const char* display = std::getenv("DISPLAY");
    if ((asked == nullptr || asked[0] == '\0') && display != nullptr && display[0] != '\0') {
        constexpr int kAttempts = 40;
        constexpr Uint32 kPauseMs = 25;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
            const int started = SDL_InitSubSystem(SDL_INIT_VIDEO);
            // Undone after success and failure alike, or DisplayAvailable would later read "x11"
            // as the user's own request.
            SDL_ResetHint(SDL_HINT_VIDEODRIVER);
            if (started == 0) return 0;
            SDL_Delay(kPauseMs);
        }
    }
    return SDL_InitSubSystem(SDL_INIT_VIDEO);
}

} // namespace platform::window
