#pragma once
// The data layer's photo commands over online play's one photo upload, and
// the photo's sources: the renderer's photo capture gives the picture, the
// blueprint summary gives its figures, and the photo upload flow in front
// hears how the upload ended. An upload prepares the car's photo with its
// blueprint and asks for a picture of the next frame; once the render thread
// has taken it, the online update sends it to the first free of the
// player's slots. The overwrite replaces the oldest stored photo once the
// slots were found full, and a cancel withdraws what is pending. While
// logged out nothing is asked of the service.
#include "frontend/dal/DALServices.h"

#include <cstdint>

namespace DALVehicleCommands {
class GetBlueprintSummary;
}

namespace OnlinePhotoWiring {

// Installs the capture, the figures and the report into the photo (once at
// start-up; again changes nothing).
void Install();

// False while logged out, and when no picture can be asked for (the failure
// is then reported to the upload flow).
bool Upload(int32_t carKey, int slot);
void Cancel();
// The prepared photo as the overwrite sends it; false while logged out or
// before a photo is held.
bool Request(DALPhotoRequest& out);
// Replaces the oldest stored photo with the prepared one; the photo upload
// screen hears the outcome through the photo's report. False while logged
// out.
bool Overwrite();

// A summary's figure by the photo's row name, for the blueprint's mode
// (0 grip, 1 drift, 2 drag, 3 speed); 0 for a name the mode does not fill.
float SummaryFigure(const DALVehicleCommands::GetBlueprintSummary& summary, int mode, const char* name);

} // namespace OnlinePhotoWiring
